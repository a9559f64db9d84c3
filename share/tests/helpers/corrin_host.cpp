// A host of Corrin.so for the sharing library's tests, standing in for the
// scheduler: it loads the Corrin.so given as its argument by that path (so
// that the library reads the BravCtrl.cfg beside it), then answers one line
// per command read from standard input:
//   start <sync>                 -> "result <CorrinStart>"
//   startex <sync> <pbget>       -> "result <CorrinStartEx>"  (no callback)
//   start35 <sync> <pbget>       -> "result <CorrinStart35>"  (the recording callback)
//   end                          -> "result <CorrinEnd>"
//   delete <name>                -> "result <CorrinSendLogDelete>"
//   engine                       -> "result <QuorrelDeviceControl(0, 1)>": the
//                                   device engine started in this process
//                                   (which makes it the engine owner), by the
//                                   fax core Corrin.so binds, as the scheduler
//                                   does before CorrinStart35
//   stopengine [forced]          -> "result <QuorrelDeviceControl(0, 0)>": the
//                                   engine stop the scheduler makes after
//                                   CorrinEnd ("forced": 0x80000000, which
//                                   does not wait for a busy device)
//   quit                         -> ends (the library is unloaded)
// It first answers "ready" when the library loaded, "load failed" otherwise.
// The recording callback appends one line per notice to the file HOST_NOTICES
// names: "type=<Type> status=<Status> connect=<flags> sections=<ids>
// com=<ComName> pop=<PopServer>", the lists up to the last non-zero entry; a
// callback entered while another runs writes "overlap" instead.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "zep/corrin.h"
#include "zep/quorrel_device.h"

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

// The engine control of the fax core beside `corrin` (the Quorrel.so of its
// folder, which Corrin.so bound at load, so the same module); -1 when it is
// missing.
int32_t control_engine(const std::string& corrin, uint32_t control_word) {
  const std::string core = corrin.substr(0, corrin.rfind('/') + 1) + "Quorrel.so";
  void* library = ::dlopen(core.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  auto control = library != nullptr
                     ? reinterpret_cast<decltype(&QuorrelDeviceControl)>(::dlsym(library, "QuorrelDeviceControl"))
                     : nullptr;
  const int32_t result = control != nullptr ? control(0, control_word) : -1;
  if (library != nullptr) ::dlclose(library);  // drops only this look-up's reference
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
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
      result = control_engine(argv[1], 1);
    } else if (command == "stopengine") {
      std::string forced;
      words >> forced;
      result = control_engine(argv[1], forced == "forced" ? 0x80000000u : 0u);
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
