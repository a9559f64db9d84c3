// A loadable module that stands for the device-control library in the settings
// chain tests: the tests load it from a folder of their own, beside a
// BravCtrl.cfg, to check that "name<module>" keys read the settings file found
// beside a loaded module. It only has to be loadable and findable by name.
extern "C" __attribute__((visibility("default"))) int zep_test_module_marker() { return 1; }
