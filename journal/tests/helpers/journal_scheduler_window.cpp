// journal_scheduler_window <caption>: stands in for the scheduler's window in
// another process. Lists a window of class "cHestor" with the caption, prints
// "ready", then prints the command id of each WM_COMMAND it receives and ends
// after the first one (or after 20 s).
#include <cstdio>
#include <thread>

#include "zep/messages.h"
#include "zep/windows.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  zep::messages::ThreadQueue queue;
  auto window = zep::windows::Window::create("cHestor", argv[1], [](const zep::windows::Message& msg) {
    if (msg.id == zep::messages::kWmCommand) {
      std::printf("%u\n", zep::windows::command_id(msg));
      std::fflush(stdout);
      std::_Exit(0);
    }
    return int64_t{0};
  });
  if (!window) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(4);
  }).detach();
  return zep::windows::run_message_loop(queue);
}
