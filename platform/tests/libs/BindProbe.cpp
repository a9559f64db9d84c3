// A loadable module for the binding tests: two exports with known answers.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int BindProbeAnswer() { return 42; }
PROBE_EXPORT const char* BindProbeName() { return "BindProbe"; }
