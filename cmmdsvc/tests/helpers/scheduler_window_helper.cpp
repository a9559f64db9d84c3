// A stand-in scheduler window for the service's tests: a window of class
// "cHestor" with the caption given, that writes each WM_COMMAND it takes as
// "<command id> <lParam>" on standard output. It says "ready" once the
// window is listed and ends at the end of its standard input.
#include <poll.h>
#include <unistd.h>

#include <iostream>

#include "zep/messages.h"
#include "zep/windows.h"

int main(int argc, char** argv) {
  zep::messages::ThreadQueue queue;
  auto window = zep::windows::Window::create("cHestor", argc > 1 ? argv[1] : "", [](const zep::messages::Message& msg) {
    if (msg.id == zep::messages::kWmCommand)
      std::cout << zep::windows::command_id(msg) << ' ' << msg.lparam << std::endl;
    return int64_t{0};
  });
  if (!window) return 1;
  std::cout << "ready" << std::endl;
  for (;;) {
    pollfd items[2] = {{queue.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(items, 2, -1) < 0) continue;
    if (items[1].revents != 0) {
      char c;
      if (::read(STDIN_FILENO, &c, 1) <= 0) return 0;
    }
    if (items[0].revents != 0) zep::windows::dispatch_pending(queue);
  }
}
