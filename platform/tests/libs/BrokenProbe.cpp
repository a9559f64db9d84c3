// A loadable module that the loader must refuse: it needs a symbol that no
// loaded object defines, and binding resolves every symbol at load.
extern "C" int zep_probe_symbol_defined_nowhere();

extern "C" __attribute__((visibility("default"))) int BrokenProbeCall() {
  return zep_probe_symbol_defined_nowhere();
}
