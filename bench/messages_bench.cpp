// Round-trip latency of thread messages between two processes against a raw
// pipe ping-pong between the same two processes, in the same run.
//
// Process A posts to a thread of process B, which posts the message back to
// A's thread (wParam names A's thread); A waits for it before the next post.
// The two processes also bounce one 8-byte word over a pair of pipes (another
// thread of B echoes them). The two take turns of 2,000 round trips; the
// median turn of each counts. Prints both figures and
//   BENCH thread_message_round_trip ratio=<messages/pipe> target=2.0
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/messages.h"

namespace msg = zep::messages;

namespace {


constexpr int kWarmUp = 1000;
constexpr int kMostTurns = 10;
constexpr int kTurnRounds = 2000;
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

// Process B: echoes messages until kEnd, and pipe words on a thread of its own
// until the pipe closes.
int run_partner(int to_parent, int from_parent) {
  // The pipe is written by the echo thread alone once the queue's id is out.
  std::thread words;
  {
    msg::ThreadQueue queue;
    if (!queue.valid() || !write_word(to_parent, queue.thread_id())) return 1;
    words = std::thread([to_parent, from_parent] {
      uint64_t word = 0;
      while (read_word(from_parent, word))
        if (!write_word(to_parent, word)) return;
    });
    msg::Message m;
    while (queue.get(m)) {
      if (m.id == kEnd) break;
      if (!msg::post(static_cast<msg::ThreadId>(m.wparam), m.id, m.wparam, m.lparam).ok()) {
        words.detach();
        return 1;
      }
    }
  }
  words.join();
  return 0;
}

}  // namespace

int main() {
  zep::bench::program_name = "messages_bench";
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

  auto message_rounds = [&](int rounds) {
    msg::Message m;
    for (int i = 0; i < rounds; ++i) {
      if (!msg::post(partner_tid, kPing, queue.thread_id(), i).ok()) return false;
      if (!queue.get(m) || m.lparam != i) return false;
    }
    return true;
  };
  auto pipe_rounds = [&](int rounds) {
    uint64_t word = 0;
    for (int i = 0; i < rounds; ++i) {
      if (!write_word(down[1], static_cast<uint64_t>(i)) || !read_word(up[0], word) ||
          word != static_cast<uint64_t>(i))
        return false;
    }
    return true;
  };
  if (!message_rounds(kWarmUp) || !pipe_rounds(kWarmUp)) return 1;
  zep::bench::Turns turns({"messages", "pipe"}, kMostTurns);
  bool ok = true;
  while (ok && turns.next()) {
    turns.time(0, [&] { ok = message_rounds(kTurnRounds); });
    turns.time(1, [&] { ok = ok && pipe_rounds(kTurnRounds); });
  }
  msg::post(partner_tid, kEnd, 0, 0);
  ::close(down[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!ok) zep::bench::fail("a round trip failed");

  const double message_us = turns.median(0) * 1e6 / kTurnRounds;
  const double pipe_us = turns.median(1) * 1e6 / kTurnRounds;
  std::printf("%d turns of %d round trips each, medians:\n", turns.taken(), kTurnRounds);
  std::printf("thread message round trip: %.2f us each\n", message_us);
  std::printf("pipe round trip:           %.2f us each\n", pipe_us);
  zep::bench::result("thread_message_round_trip", message_us / pipe_us, 2.0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
