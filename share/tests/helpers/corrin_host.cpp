// A host of Corrin.so for the sharing library's tests, standing in for the
// scheduler: it enters the work folder given as its second argument, if any
// (the fax core reads its Quorrel.ini there), loads the Corrin.so given as
// its first argument by that path (so that the library reads the BravCtrl.cfg
// beside it), then answers one line per command read from standard input:
//   start <sync>                 -> "result <CorrinStart>"
//   startex <sync> <pbget>       -> "result <CorrinStartEx>"  (no callback)
//   start35 <sync> <pbget>       -> "result <CorrinStart35>"  (the recording callback)
//   end                          -> "result <CorrinEnd>"
//   delete <name>                -> "result <CorrinSendLogDelete>"
//   engine <code>                -> "result <QuorrelDeviceControl(0, code)>" (code in C form) of the
//                                   Quorrel.so beside Corrin.so (1 starts the
//                                   engine and makes this process its owner)
//   quit                         -> ends (the library is unloaded)
// It first answers "ready" when the library loaded, "load failed" otherwise.
// The recording callback appends one line per notice to the file HOST_NOTICES
// names: "type=<Type> status=<Status> connect=<flags> sections=<ids>
// com=<ComName> pop=<PopServer>", the lists up to the last non-zero entry; a
// callback entered while another runs writes "overlap" instead.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "zep/corrin.h"

namespace {

std::atomic<int> inside{0};

std::string listed(const int32_t (&values)[zep::corrin::kNoticeEntries]) {
  int last = zep::corrin::kNoticeEntries - 1;
  while (last > 0 && values[last] == 0) --last;
  std::string text;
  for (int i = 0; i <= last; ++i) text += (i > 0 ? "," : "") + std::to_string(values[i]);
  return text;
}

int32_t record(const ShareNoticeRecord* notice) {
  const char* file = std::getenv("HOST_NOTICES");
  std::ofstream out(file != nullptr ? file : "/dev/null", std::ios::app);
  if (inside.fetch_add(1) != 0) out << "overlap" << std::endl;
  out << "type=" << notice->Type << " status=" << notice->Status << " connect=" << listed(notice->Connect)
      << " sections=" << listed(notice->SectionId)
      << " com=" << std::string(notice->ComName, strnlen(notice->ComName, 32))
      << " pop=" << std::string(notice->PopServer, strnlen(notice->PopServer, 128)) << std::endl;
  inside.fetch_sub(1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && ::chdir(argv[2]) != 0) return 2;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cout << "load failed " << ::dlerror() << std::endl;
    return 1;
  }
  auto start = reinterpret_cast<decltype(&CorrinStart)>(::dlsym(library, "CorrinStart"));
  auto start_ex = reinterpret_cast<decltype(&CorrinStartEx)>(::dlsym(library, "CorrinStartEx"));
  auto start35 = reinterpret_cast<decltype(&CorrinStart35)>(::dlsym(library, "CorrinStart35"));
  auto end = reinterpret_cast<decltype(&CorrinEnd)>(::dlsym(library, "CorrinEnd"));
  auto remove = reinterpret_cast<decltype(&CorrinSendLogDelete)>(::dlsym(library, "CorrinSendLogDelete"));
  if (!start || !start_ex || !start35 || !end || !remove) {
    std::cout << "load failed: an export is missing" << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    int32_t a = 0;
    int32_t b = 0;
    int32_t result = 0;
    if (command == "start") {
      words >> a;
      result = start(a);
    } else if (command == "startex") {
      words >> a >> b;
      result = start_ex(a, b, nullptr);
    } else if (command == "start35") {
      words >> a >> b;
      result = start35(a, b, record, nullptr);
    } else if (command == "end") {
      result = end();
    } else if (command == "delete") {
      std::string name;
      words >> name;
      result = remove(name.c_str());
    } else if (command == "engine") {
      std::string code;
      words >> code;
      const std::string core = (std::filesystem::path(argv[1]).parent_path() / "Quorrel.so").string();
      void* quorrel = ::dlopen(core.c_str(), RTLD_NOW | RTLD_NOLOAD);
      auto control = reinterpret_cast<int32_t (*)(int32_t, uint32_t)>(
          quorrel != nullptr ? ::dlsym(quorrel, "QuorrelDeviceControl") : nullptr);
      result = control != nullptr ? control(0, static_cast<uint32_t>(std::stoul(code, nullptr, 0))) : -1;
      if (quorrel != nullptr) ::dlclose(quorrel);  // Corrin.so keeps it loaded
    } else if (command == "quit") {
      break;
    } else {
      std::cout << "unknown " << command << std::endl;
      continue;
    }
    std::cout << "result " << result << std::endl;
  }
  ::dlclose(library);
  return 0;
}
