// A second process for the image library's tests: it binds Pixmont.so from
// the path in argv[1], as the send program and the fax printer driver do, and
// runs one command per stdin line, printing the library's answer on stdout
// (one line, flushed). It ends when its stdin closes or the test kills it.
//
//   take NAME WAIT        ImgCreateObject; prints the handle or result
//   take-empty WAIT       ImgCreateObject with the empty name
//   release HANDLE        ImgReleaseObject; prints the result
//   merge SOURCE TARGET   ImgTiffMerge; prints the result
//   file-limit BYTES      sets RLIMIT_FSIZE; prints "ok"
//   ignore-xfsz           ignores SIGXFSZ, so a write past the limit fails
//                         instead of killing the process; prints "ok"
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "zep/pixmont.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

template <class F>
F* bind(void* library, const char* name) {
  return reinterpret_cast<F*>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    say("no library");
    return 2;
  }
  auto* create = bind<decltype(ImgCreateObject)>(library, "ImgCreateObject");
  auto* release = bind<decltype(ImgReleaseObject)>(library, "ImgReleaseObject");
  auto* merge = bind<decltype(ImgTiffMerge)>(library, "ImgTiffMerge");
  if (create == nullptr || release == nullptr || merge == nullptr) return 2;

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "take") {
      std::string name;
      int32_t wait = 0;
      words >> name >> wait;
      say(std::to_string(create(name.c_str(), &wait)));
    } else if (command == "take-empty") {
      int32_t wait = 0;
      words >> wait;
      say(std::to_string(create("", &wait)));
    } else if (command == "release") {
      int32_t handle = 0;
      words >> handle;
      say(std::to_string(release(&handle)));
    } else if (command == "merge") {
      std::string source, target;
      words >> source >> target;
      int32_t zero1 = 0, zero2 = 0;
      say(std::to_string(merge(source.c_str(), target.c_str(), &zero1, &zero2)));
    } else if (command == "file-limit") {
      rlim_t bytes = 0;
      words >> bytes;
      const rlimit limit{bytes, bytes};
      say(setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "ok" : "failed");
    } else if (command == "ignore-xfsz") {
      signal(SIGXFSZ, SIG_IGN);
      say("ok");
    } else {
      say("unknown");
    }
  }
  return 0;
}
