// An empty module that the scheduler's tests load from a test root's bin
// folder and name in the table's LogModuleName, so that the ring log finds
// the root's BravCtrl.cfg and writes BravLog.log into the root.
extern "C" __attribute__((visibility("default"))) int LogAnchor() { return 0; }
