// A stand-in Ferrad with its five entries, none of which does anything.
#include <cstdint>
#define ENTRY extern "C" __attribute__((visibility("default"))) int32_t
ENTRY FERRAD_OpenEx() { return -1; }
ENTRY FERRAD_ExecSnmpFunc() { return -1; }
ENTRY FERRAD_Close() { return 0; }
ENTRY FERRAD_GetDevList() { return -1; }
ENTRY FERRAD_PeekDevList() { return -1; }
