// Round-trip latency of thread messages between two processes against a raw
// pipe ping-pong between the same two processes, in the same run.
//
// Process A posts to a thread of process B, which posts the message back to
// A's thread (wParam names A's thread); A waits for it before the next post.
// Then the two processes bounce one 8-byte word over a pair of pipes. Prints
// both figures and the ratio messages/pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/messages.h"

namespace msg = zep::messages;

namespace {

using zep::bench::Clock;
using zep::bench::seconds_since;

constexpr int kWarmUp = 1000;
constexpr int kRounds = 20000;
constexpr uint32_t kPing = msg::kWmUser + 100;
constexpr uint32_t kEnd = 0x7fff;

bool read_word(int fd, uint64_t& word) {
  std::size_t got = 0;
  while (got < sizeof word) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&word) + got, sizeof word - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_word(int fd, uint64_t word) { return ::write(fd, &word, sizeof word) == sizeof word; }

// Process B: echoes messages until kEnd, then pipe words until the pipe closes.
int run_partner(int to_parent, int from_parent) {
  {
    msg::ThreadQueue queue;
    if (!queue.valid() || !write_word(to_parent, queue.thread_id())) return 1;
    msg::Message m;
    while (queue.get(m)) {
      if (m.id == kEnd) break;
      if (!msg::post(static_cast<msg::ThreadId>(m.wparam), m.id, m.wparam, m.lparam).ok()) return 1;
    }
  }
  uint64_t word = 0;
  while (read_word(from_parent, word))
    if (!write_word(to_parent, word)) return 1;
  return 0;
}

}  // namespace

int main() {
  zep::testing::TempRoot root;
  int down[2];
  int up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(down[1]);
    ::close(up[0]);
    ::_exit(run_partner(up[1], down[0]));
  }
  ::close(down[0]);
  ::close(up[1]);

  uint64_t partner = 0;
  if (!read_word(up[0], partner)) return 1;
  msg::ThreadQueue queue;
  if (!queue.valid()) return 1;
  const auto partner_tid = static_cast<msg::ThreadId>(partner);

  // Messages.
  auto message_rounds = [&](int rounds) {
    msg::Message m;
    for (int i = 0; i < rounds; ++i) {
      if (!msg::post(partner_tid, kPing, queue.thread_id(), i).ok()) return false;
      if (!queue.get(m) || m.lparam != i) return false;
    }
    return true;
  };
  if (!message_rounds(kWarmUp)) return 1;
  auto start = Clock::now();
  if (!message_rounds(kRounds)) return 1;
  const double message_us = seconds_since(start) * 1e6 / kRounds;
  msg::post(partner_tid, kEnd, 0, 0);

  // Pipes, between the same two processes.
  auto pipe_rounds = [&](int rounds) {
    uint64_t word = 0;
    for (int i = 0; i < rounds; ++i) {
      if (!write_word(down[1], static_cast<uint64_t>(i)) || !read_word(up[0], word) ||
          word != static_cast<uint64_t>(i))
        return false;
    }
    return true;
  };
  if (!pipe_rounds(kWarmUp)) return 1;
  start = Clock::now();
  if (!pipe_rounds(kRounds)) return 1;
  const double pipe_us = seconds_since(start) * 1e6 / kRounds;
  ::close(down[1]);
  int status = 0;
  ::waitpid(child, &status, 0);

  std::printf("thread message round trip: %d rounds, %.2f us each\n", kRounds, message_us);
  std::printf("pipe round trip:            %d rounds, %.2f us each\n", kRounds, pipe_us);
  std::printf("BENCH thread_message_round_trip ratio=%.2f target=2.0\n", message_us / pipe_us);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
