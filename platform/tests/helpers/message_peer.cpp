// A second process for the message, window and single-instance tests. Each
// mode does one thing and reports on stdout, one line per event, flushed:
//
//   post <tid> <msg> <wparam> <lparam>        post once; exit 0 when posted, else 1
//   post-pointer <tid>                        post a pointer message; prints the status
//   echo                                      prints "tid <tid>"; posts every message back
//                                             to its sender thread given in wParam, until
//                                             WM_QUIT or message 0x7fff
//   window <class> <caption> [<prop> <value>] prints "ready <id> <tid>"; prints every window
//                                             message as "msg <id> <wparam> <lparam> <uid>";
//                                             a send returns wparam + lparam; WM_CLOSE ends it
//   find <class> <caption>                    prints "found <id>" or "none"
//   find-prop <name>                          prints "found <id> <value>" or "none"
//   key <class> <caption> <vkey>              find_window, then post_key; exit 0 when posted
//   send <class> <caption> <msg> <wp> <lp>    prints "sent <status> <value>"
//   window-pointer <class> <caption>          post_pointer to the window; prints the status
//   instance <name> <class> <caption>         first copy: "first", then a window until
//                                             WM_CLOSE; later copy: "second", posts F9 to
//                                             the first copy's window, "handed <id>"
//   crowd <tid> <senders> <posts>             forks <senders> processes that each post up to
//                                             <posts> messages (kWmUser + 7, wparam the
//                                             sender's number), stopping at the first
//                                             failure, and keep their connection until
//                                             stdin ends; prints "posted <total>" once
//                                             every sender is done posting
//   raw <socket path> <msg> [bad]             writes a wire record straight to a queue
//                                             socket, without waiting for the receiver's
//                                             answer (as a stranger would); with "bad" a
//                                             record with a wrong magic first. Prints the
//                                             answer ("accepted", "refused"). Exit 0 when
//                                             the receiver then closed the connection
//                                             within 5 s, 2 when it stayed open, 1 when
//                                             the connection failed.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/message_core.h"
#include "zep/messages.h"
#include "zep/single_instance.h"
#include "zep/windows.h"

namespace msg = zep::messages;
namespace win = zep::windows;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

uint64_t number(const char* text) { return std::strtoull(text, nullptr, 0); }
int64_t signed_number(const char* text) { return std::strtoll(text, nullptr, 0); }

int run_window(const char* class_name, const char* caption, const char* prop, const char* value) {
  msg::ThreadQueue queue;
  if (!queue.valid()) return 1;
  std::unique_ptr<win::Window> window;
  window = win::Window::create(class_name, caption, [&](const msg::Message& m) -> int64_t {
    say("msg " + std::to_string(m.id) + " " + std::to_string(m.wparam) + " " + std::to_string(m.lparam) +
        " " + std::to_string(m.sender_uid));
    if (m.id == msg::kWmClose) queue.post_quit(0);
    return static_cast<int64_t>(m.wparam) + m.lparam;
  });
  if (!window) return 1;
  if (prop != nullptr) window->set_property(prop, signed_number(value));
  say("ready " + std::to_string(window->id()) + " " + std::to_string(queue.thread_id()));
  return win::run_message_loop(queue);
}

int run_echo() {
  msg::ThreadQueue queue;
  if (!queue.valid()) return 1;
  say("tid " + std::to_string(queue.thread_id()));
  msg::Message m;
  while (queue.get(m)) {
    if (m.id == 0x7fff) break;
    msg::post(static_cast<msg::ThreadId>(m.wparam), m.id, m.wparam, m.lparam);
  }
  return 0;
}

int run_instance(const char* name, const char* class_name, const char* caption) {
  zep::instance::SingleInstance instance(name);
  if (instance.first()) {
    say("first");
    return run_window(class_name, caption, nullptr, nullptr);
  }
  if (!instance.another_runs()) return 1;
  say("second");
  auto first = zep::instance::SingleInstance::find_first(class_name, caption);
  if (!first) return 2;
  if (!win::post_key(*first, 0x78).ok()) return 3;  // VK_F9
  say("handed " + std::to_string(*first));
  return 0;
}

int run_crowd(msg::ThreadId tid, int senders, int posts) {
  int results[2];
  int release[2];
  if (::pipe2(results, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return 1;
  std::vector<pid_t> children;
  for (int i = 0; i < senders; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid > 0) {
      children.push_back(pid);
      continue;
    }
    ::close(results[0]);
    ::close(release[1]);
    int32_t posted = 0;
    while (posted < posts && msg::post(tid, msg::kWmUser + 7, static_cast<uint64_t>(i), posted).ok()) ++posted;
    if (::write(results[1], &posted, sizeof posted) != sizeof posted) ::_exit(1);
    // Hold the connection until the test lets go.
    char byte;
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(results[1]);
  ::close(release[0]);
  int64_t total = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int32_t posted = 0;
    // Writes of a few bytes into a pipe are never split.
    if (::read(results[0], &posted, sizeof posted) != sizeof posted) return 1;
    total += posted;
  }
  say("posted " + std::to_string(total));
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  ::close(release[1]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  return children.size() == static_cast<std::size_t>(senders) ? 0 : 1;
}

int run_raw(const char* path, uint32_t message, bool bad_first) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    say("connect failed " + std::to_string(errno));
    return 1;
  }
  msg::detail::WireRecord rec{};
  rec.magic = msg::detail::kWireMagic;
  rec.version = msg::detail::kWireVersion;
  rec.kind = msg::detail::kWirePost;
  rec.message = message;
  if (bad_first) {
    msg::detail::WireRecord bad = rec;
    bad.magic = 0x12345678;
    if (::send(fd, &bad, sizeof bad, MSG_NOSIGNAL) != sizeof bad) return 1;
  }
  if (::send(fd, &rec, sizeof rec, MSG_NOSIGNAL) != sizeof rec) return 1;
  say("written");
  // The receiver's answer, then the end of the connection.
  msg::detail::WireRecord answer{};
  std::size_t got = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return 2;
    char buffer[sizeof answer];
    const ssize_t n = ::read(fd, buffer, got < sizeof answer ? sizeof answer - got : sizeof buffer);
    if (n <= 0) break;
    if (got < sizeof answer) {
      std::memcpy(reinterpret_cast<char*>(&answer) + got, buffer, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      if (got == sizeof answer) say(answer.kind == msg::detail::kWireAccepted ? "accepted" : "refused");
    }
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "post" && argc == 6) {
    auto r = msg::post(static_cast<msg::ThreadId>(number(argv[2])), static_cast<uint32_t>(number(argv[3])),
                       number(argv[4]), signed_number(argv[5]));
    return r.ok() ? 0 : 1;
  }
  if (mode == "post-pointer" && argc == 3) {
    static int payload = 7;
    auto r = msg::post_pointer(static_cast<msg::ThreadId>(number(argv[2])), msg::kWmUser + 5, 0, &payload);
    say("status " + std::to_string(static_cast<int>(r.status)));
    return 0;
  }
  if (mode == "echo") return run_echo();
  if (mode == "window" && (argc == 4 || argc == 6))
    return run_window(argv[2], argv[3], argc == 6 ? argv[4] : nullptr, argc == 6 ? argv[5] : nullptr);
  if (mode == "find" && argc == 4) {
    auto id = win::find_window(argv[2], argv[3]);
    say(id ? "found " + std::to_string(*id) : "none");
    return 0;
  }
  if (mode == "find-prop" && argc == 3) {
    auto id = win::find_window_with_property(argv[2]);
    if (!id) {
      say("none");
      return 0;
    }
    auto value = win::get_property(*id, argv[2]);
    say("found " + std::to_string(*id) + " " + std::to_string(value.value_or(-1)));
    return 0;
  }
  if (mode == "key" && argc == 5) {
    auto id = win::find_window(argv[2], argv[3]);
    if (!id) return 2;
    return win::post_key(*id, static_cast<uint32_t>(number(argv[4]))).ok() ? 0 : 1;
  }
  if (mode == "send" && argc == 7) {
    auto id = win::find_window(argv[2], argv[3]);
    if (!id) return 2;
    auto r = win::send(*id, static_cast<uint32_t>(number(argv[4])), number(argv[5]), signed_number(argv[6]), 5000);
    say("sent " + std::to_string(static_cast<int>(r.status)) + " " + std::to_string(r.value));
    return 0;
  }
  if (mode == "window-pointer" && argc == 4) {
    auto id = win::find_window(argv[2], argv[3]);
    if (!id) return 2;
    static int payload = 7;
    auto r = win::post_pointer(*id, msg::kWmCommand, 1, &payload);
    say("status " + std::to_string(static_cast<int>(r.status)));
    return 0;
  }
  if (mode == "instance" && argc == 5) return run_instance(argv[2], argv[3], argv[4]);
  if (mode == "crowd" && argc == 5)
    return run_crowd(static_cast<msg::ThreadId>(number(argv[2])), static_cast<int>(number(argv[3])),
                     static_cast<int>(number(argv[4])));
  if (mode == "raw" && (argc == 4 || argc == 5))
    return run_raw(argv[2], static_cast<uint32_t>(number(argv[3])), argc == 5);
  return 64;
}
