// Test helper: another process holding the image library's named locks, as
// the fax printer or another start of the send program holds them. It binds
// Pixmont.so from argv[1] and runs one command per stdin line, printing the
// library's answer (one line, flushed); it ends when its stdin closes.
//   take <name>        ImgCreateObject without waiting (the rest of the line
//                      is the name, blanks included); prints the handle
//   release <handle>   ImgReleaseObject; prints the result
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "zep/pixmont.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 2;
  auto* create = reinterpret_cast<decltype(&ImgCreateObject)>(dlsym(library, "ImgCreateObject"));
  auto* release = reinterpret_cast<decltype(&ImgReleaseObject)>(dlsym(library, "ImgReleaseObject"));
  if (create == nullptr || release == nullptr) return 2;
  for (std::string line; std::getline(std::cin, line);) {
    int32_t answer = 0;
    if (line.rfind("take ", 0) == 0) {
      int32_t wait = 0;
      answer = create(line.substr(5).c_str(), &wait);
    } else if (line.rfind("release ", 0) == 0) {
      int32_t handle = std::stoi(line.substr(8));
      answer = release(&handle);
    }
    std::printf("%d\n", answer);
    std::fflush(stdout);
  }
  return 0;
}
