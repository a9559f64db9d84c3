// A writer that is stopped between its temporary file and the rename, for the
// tests of what a killed or a slow writer leaves in a settings folder.
//
// The kill point lives only here: this program defines rename(), which the
// platform library's call resolves to (a program's own definition comes first
// in symbol lookup), so the library itself has no test hook.
//
//   interrupted_writer die <file> <section> <key> <value>
//       a profile write that kills itself (SIGKILL) at the rename of its
//       temporary file, as a writer killed at that moment would
//   interrupted_writer pause <file> <text>
//       a lockless atomic_file::replace() that prints "paused" at the rename,
//       waits for a line on stdin, renames and prints "done" or "failed"
//   interrupted_writer die-replace <file> <text>
//       a lockless atomic_file::replace() killed at its rename
//   interrupted_writer die-copy <from> <to>
//       a file copy (zep::files::copy_file) killed at its rename
//
// Exit codes: 0 done, 1 failed, 2 bad usage; "die" never exits by itself.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <cstring>
#include <iostream>
#include <string>

#include "zep/atomic_file.h"
#include "zep/files.h"
#include "zep/profile.h"

namespace {

enum class AtRename { kPass, kDie, kPause };
AtRename g_at_rename = AtRename::kPass;

bool is_temporary(const char* from) { return std::strstr(from, ".tmp.") != nullptr; }

}  // namespace

// Default visibility: the build hides symbols unless told, and a hidden
// definition would not take the library's call.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
  if (is_temporary(from) && g_at_rename == AtRename::kDie) ::raise(SIGKILL);
  if (is_temporary(from) && g_at_rename == AtRename::kPause) {
    std::cout << "paused" << std::endl;
    std::string go;
    std::getline(std::cin, go);
  }
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "die" && argc == 6) {
    g_at_rename = AtRename::kDie;
    zep::profile::write_string(argv[2], argv[3], argv[4], argv[5]);
    return 1;  // not reached when the write came to its rename
  }
  if (mode == "die-replace" && argc == 4) {
    g_at_rename = AtRename::kDie;
    zep::atomic_file::replace(argv[2], argv[3]);
    return 1;
  }
  if (mode == "die-copy" && argc == 4) {
    g_at_rename = AtRename::kDie;
    zep::files::copy_file(argv[2], argv[3], zep::files::IfTargetExists::Overwrite);
    return 1;
  }
  if (mode == "pause" && argc == 4) {
    g_at_rename = AtRename::kPause;
    const bool ok = zep::atomic_file::replace(argv[2], argv[3]);
    std::cout << (ok ? "done" : "failed") << std::endl;
    return ok ? 0 : 1;
  }
  return 2;
}
