// Test helper: runs GetCfgSubkeyValue in a process of its own, so that a test
// can place this program (and so "the program's own folder") wherever it needs
// a BravCtrl.cfg, or none.
//
//   common_settings_probe [--load <module file>] <key> <value name>
//
// --load loads the module first (by its absolute path), as a program that has
// bound the device-control library would have. Prints "result=<0|1>" and
// "value=<buffer text>"; the buffer starts as "untouched" so that a test sees
// whether the call wrote it. Exit 0, or 2 on a usage or load error.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "zep/settings_chain.h"

int main(int argc, char** argv) {
  int next = 1;
  void* module = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--load") == 0) {
    module = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], ::dlerror());
      return 2;
    }
    next = 3;
  }
  if (argc - next != 2) {
    std::fprintf(stderr, "usage: %s [--load <module>] <key> <value name>\n", argv[0]);
    return 2;
  }
  char buffer[zep::settings::kPathBufferSize] = "untouched";
  const bool result = GetCfgSubkeyValue(argv[next], argv[next + 1], buffer);
  buffer[sizeof buffer - 1] = '\0';
  std::printf("result=%d\nvalue=%s\n", result ? 1 : 0, buffer);
  if (module != nullptr) ::dlclose(module);
  return 0;
}
