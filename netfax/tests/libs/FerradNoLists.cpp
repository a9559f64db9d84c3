// A Ferrad without its two device-list entries (copied in as Ferrad.so).
#include <cstdint>
#define ENTRY extern "C" __attribute__((visibility("default"))) int32_t
ENTRY FERRAD_OpenEx() { return -1; }
ENTRY FERRAD_ExecSnmpFunc() { return -1; }
ENTRY FERRAD_Close() { return 0; }
