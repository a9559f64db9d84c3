// A process that loads Quorrel.so the way its callers do (dlopen by absolute
// path), from a chosen current folder, and reports what it sees.
//
//   quorrel_probe <library path> <current folder or "-">
//
// Prints "key value" lines: the QuorrelUtyGetCfg result and record fields,
// the result for a null record, the attach count of the block of the object
// prefix in QUORREL_PROBE_PREFIX (when set), then "ready".
// With QUORREL_PROBE_ENGINE set it then starts the device engine
// (QuorrelDeviceControl(0, 1), which makes it the engine owner) and prints
// "engine <result>" before "ready".
// It keeps the library loaded until its standard input ends, then unloads it
// and prints "closed". Exit 2 when the library cannot be loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "zep/kernel_objects.h"
#include "zep/quorrel.h"

namespace {

using GetCfgFn = int32_t (*)(QUORREL_CFGINFO*);

void print(const char* key, const std::string& value) { std::cout << key << ' ' << value << '\n'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  if (std::string(argv[2]) != "-" && ::chdir(argv[2]) != 0) return 1;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    print("dlopen-failed", ::dlerror());
    return 2;
  }
  auto get_cfg = reinterpret_cast<GetCfgFn>(::dlsym(library, "QuorrelUtyGetCfg"));
  if (get_cfg == nullptr) return 2;

  QUORREL_CFGINFO cfg{};
  print("result", std::to_string(get_cfg(&cfg)));
  print("DeviceMax", std::to_string(cfg.DeviceMax));
  print("RoutingTableMax", std::to_string(cfg.RoutingTableMax));
  print("subkey", cfg.subkey);
  print("DirectoryPath", cfg.DirectoryPath);
  print("DBPath", cfg.DBPath);
  print("ImagePath", cfg.ImagePath);
  print("null", std::to_string(get_cfg(nullptr)));
  if (const char* prefix = std::getenv("QUORREL_PROBE_PREFIX")) {
    zep::SharedMemory block = zep::SharedMemory::open(std::string(prefix) + " QUORREL Share Memory");
    const auto* shared = block.valid() ? static_cast<const QUORREL_SHAREMEM*>(block.data()) : nullptr;
    print("attach", shared != nullptr ? std::to_string(shared->attach_count) : "none");
  }
  if (std::getenv("QUORREL_PROBE_ENGINE") != nullptr) {
    auto control = reinterpret_cast<int32_t (*)(int32_t, uint32_t)>(::dlsym(library, "QuorrelDeviceControl"));
    print("engine", control != nullptr ? std::to_string(control(0, 1)) : "missing");
  }
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  ::dlclose(library);
  std::cout << "closed" << std::endl;
  return 0;
}
