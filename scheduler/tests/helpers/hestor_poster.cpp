// A second process that posts one WM_COMMAND to the scheduler's window, as
// the device command service and the journal program do:
//   hestor_poster <caption> <command> <lparam>
// Exit 0 when posted, 1 when no window of class cHestor and that caption is
// listed, 2 when the post failed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zep/windows.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const auto window = zep::windows::find_window("cHestor", argv[1]);
  if (!window) return 1;
  const auto command = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
  const int64_t lparam = std::strtoll(argv[3], nullptr, 10);
  return zep::windows::post_command(*window, command, lparam).ok() ? 0 : 2;
}
