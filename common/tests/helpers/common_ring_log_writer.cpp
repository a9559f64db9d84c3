// Test helper: one process of a crowd writing the ring log at the same time.
//
//   common_ring_log_writer <module file> <writer id> <threads> <lines> <log file size>
//
// Loads the module (whose folder holds the BravCtrl.cfg that names the log
// folder), then runs <threads> threads that each write <lines> text lines
// "w<writer>t<thread>n<line>" through WriteBravLog. Prints "ok <text>" for every
// line whose call returned 0, so the test knows exactly which lines must be in
// the file; dropped lines (-61) are not printed. Exit 0, or 2 on a usage or
// load error, or 3 when a call returned anything but 0 or -61.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zep/ring_log.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <module> <writer id> <threads> <lines> <log file size>\n", argv[0]);
    return 2;
  }
  void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
    return 2;
  }
  const int writer = std::atoi(argv[2]);
  const int threads = std::atoi(argv[3]);
  const int lines = std::atoi(argv[4]);

  ZEP_SYSTEM_TABLE table{};
  table.LogFileSize = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  table.LogDataSize = 256;
  const std::string module_name = std::filesystem::path(argv[1]).stem().string();
  std::strncpy(table.LogModuleName, module_name.c_str(), sizeof table.LogModuleName - 1);

  std::vector<std::vector<std::string>> written(static_cast<std::size_t>(threads));
  std::atomic<bool> unexpected{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int n = 0; n < lines; ++n) {
        const std::string text = "w" + std::to_string(writer) + "t" + std::to_string(t) + "n" + std::to_string(n);
        const int32_t result = WriteBravLog(&table, writer, text.c_str(), 0);
        if (result == zep::ring_log::kOk)
          written[static_cast<std::size_t>(t)].push_back(text);
        else if (result != zep::ring_log::kOpenFailed)
          unexpected = true;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (const auto& texts : written)
    for (const auto& text : texts) std::printf("ok %s\n", text.c_str());
  ::dlclose(module);
  return unexpected ? 3 : 0;
}
