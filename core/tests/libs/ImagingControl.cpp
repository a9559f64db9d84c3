// An imaging control that lacks most of its functions: the host must refuse
// to bind it at all.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* ImagingControlCreate() {
  static int control;
  return &control;
}
extern "C" __attribute__((visibility("default"))) void ImagingControlDestroy(void*) {}
