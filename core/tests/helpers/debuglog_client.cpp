// A process that loads Quorrel.so the way its callers do (dlopen by absolute
// path, from a chosen current folder) and writes debug-log records through
// the export QuorrelUtyDebugLog, so tests can see what the built library
// writes and run several writers at once.
//
//   debuglog_client <library path> <current folder> <command>...
//
// Commands, run in order; each prints "result <value>" per call:
//   write <flags> <text> <data>  one record with a data text ("-" for NULL data)
//   account <flags> <text>       one record with a QUORREL_ACNTPARAM whose
//                                password is "TopSecret"
//   getcfg                       QuorrelUtyGetCfg with a record, then with NULL
//   writer <tag> <records>       that many records: "<tag>-<n>" with 300
//                                copies of the tag's first character, every
//                                fifth one "<tag>-dump" with an account dump;
//                                prints one "result" line: the number of
//                                calls that did not answer 0 (and the exit
//                                code becomes 3 when that is not 0)
// <flags> is read as C reads an integer (0x prefix for hexadecimal).
// Exit 2 when the library or an export cannot be loaded, 1 on a bad command.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "zep/quorrel.h"

namespace {

using DebugLogFn = int32_t (*)(int32_t, const char*, int32_t, const void*, uint32_t);
using GetCfgFn = int32_t (*)(QUORREL_CFGINFO*);

constexpr int32_t kAccountParamKind = 102;

int32_t flags_of(const char* text) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 0)));
}

QUORREL_ACNTPARAM account_param() {
  QUORREL_ACNTPARAM param{};
  std::strcpy(param.pass, "TopSecret");
  param.admin = 1;
  std::strcpy(param.mail, "user@example.com");
  return param;
}

void print_result(int32_t result) { std::cout << "result " << result << '\n'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  if (::chdir(argv[2]) != 0) return 1;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cout << "dlopen-failed " << ::dlerror() << '\n';
    return 2;
  }
  auto debug_log = reinterpret_cast<DebugLogFn>(::dlsym(library, "QuorrelUtyDebugLog"));
  auto get_cfg = reinterpret_cast<GetCfgFn>(::dlsym(library, "QuorrelUtyGetCfg"));
  if (debug_log == nullptr || get_cfg == nullptr) return 2;

  int exit_code = 0;
  for (int i = 3; i < argc;) {
    const std::string command = argv[i++];
    if (command == "write" && i + 3 <= argc) {
      const char* data = std::strcmp(argv[i + 2], "-") == 0 ? nullptr : argv[i + 2];
      print_result(debug_log(flags_of(argv[i]), argv[i + 1], 0, data, 0));
      i += 3;
    } else if (command == "account" && i + 2 <= argc) {
      const QUORREL_ACNTPARAM param = account_param();
      print_result(debug_log(flags_of(argv[i]), argv[i + 1], 0, &param, 0));
      i += 2;
    } else if (command == "getcfg") {
      QUORREL_CFGINFO cfg{};
      print_result(get_cfg(&cfg));
      print_result(get_cfg(nullptr));
    } else if (command == "writer" && i + 2 <= argc) {
      const std::string tag = argv[i];
      const int records = std::atoi(argv[i + 1]);
      i += 2;
      const std::string data(300, tag[0]);
      const QUORREL_ACNTPARAM param = account_param();
      int failures = 0;
      for (int n = 0; n < records; ++n) {
        const bool dump = n % 5 == 4;
        const std::string text = tag + (dump ? "-dump" : "-" + std::to_string(n));
        const int32_t result = dump ? debug_log(0x400 | kAccountParamKind, text.c_str(), n, &param, 0)
                                    : debug_log(0x400, text.c_str(), n, data.c_str(), 0);
        if (result != 0) ++failures;
      }
      print_result(failures);
      if (failures != 0) exit_code = 3;
    } else {
      std::cout << "bad-command " << command << '\n';
      return 1;
    }
  }
  std::cout.flush();
  ::dlclose(library);
  return exit_code;
}
