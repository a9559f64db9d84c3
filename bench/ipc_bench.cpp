// Cross-process round trip through named events, against a pipe ping-pong
// between the same two processes in the same run, and against itself while
// other processes hammer events of their own.
//
// Process A sets "ping" (auto reset); process B, asleep on it, wakes and sets
// "pong"; A wakes. Six hammer processes set and take their own events in a
// loop while the "run" event is set, and sleep while it is reset. A and B
// also bounce one byte over a pair of pipes (a thread of B echoes them). The
// three take turns, so that all see the same machine: in a turn a stretch of
// event round trips with the hammers asleep (idle), one with them running
// (loaded), the two in alternating order, and a stretch over the pipes. Each
// figure is the median turn's. Prints the microseconds per round trip of each
// and
//   "BENCH event_round_trip ratio=<events/pipe> target=2.0"
//   "BENCH event_round_trip_loaded ratio=<loaded/idle> target=1.5".
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/kernel_objects.h"

extern char** environ;

namespace {

constexpr int kWarmUp = 2000;
constexpr int kMostTurns = 10;
constexpr int kTurnRounds = 5000;
constexpr int kTurnWarmUp = 500;
constexpr int kHammers = 6;
// A hammer looks at "run" and "quit" once per this many set-and-take steps,
// so that its load falls on its own event.
constexpr int kHammerStride = 64;
constexpr char kPing[] = "bench ping";
constexpr char kPong[] = "bench pong";
constexpr char kQuit[] = "bench quit";
constexpr char kRun[] = "bench run";

// Process B: answers pings until quit, and echoes bytes on a thread of its own
// until the pipe closes.
int run_echo() {
  std::thread pipes([] {
    char byte;
    while (::read(0, &byte, 1) == 1)
      if (::write(1, &byte, 1) != 1) break;
  });
  zep::Event ping = zep::Event::open(kPing);
  zep::Event pong = zep::Event::open(kPong);
  zep::Event quit = zep::Event::open(kQuit);
  if (!ping || !pong || !quit) return 2;
  zep::Waitable* objects[] = {&quit, &ping};
  for (;;) {
    zep::WaitResult result = zep::wait_any(objects, zep::kWaitInfinite);
    if (!result.granted() || result.index == 0) break;
    pong.set();
  }
  pipes.join();
  return 0;
}

// A hammer: set and take its own event while "run" is set, until quit.
int run_hammer(const char* index) {
  zep::Event own = zep::Event::create(std::string("bench hammer ") + index, zep::EventReset::kAuto);
  zep::Event run = zep::Event::open(kRun);
  zep::Event quit = zep::Event::open(kQuit);
  if (!own || !run || !quit) return 2;
  zep::Waitable* gate[] = {&quit, &run};
  for (;;) {
    zep::WaitResult result = zep::wait_any(gate, zep::kWaitInfinite);
    if (!result.granted() || result.index == 0) return 0;
    for (int i = 0; i < kHammerStride; ++i) {
      own.set();
      own.wait(0);
    }
  }
}

pid_t spawn_self(std::vector<std::string> words, posix_spawn_file_actions_t* actions) {
  words.insert(words.begin(), "/proc/self/exe");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", words[1].c_str());
    std::exit(1);
  }
  return child;
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "ipc_bench";
  if (argc > 1 && std::strcmp(argv[1], "echo") == 0) return run_echo();
  if (argc > 2 && std::strcmp(argv[1], "hammer") == 0) return run_hammer(argv[2]);

  zep::testing::TempRoot root;
  zep::Event ping = zep::Event::create(kPing, zep::EventReset::kAuto);
  zep::Event pong = zep::Event::create(kPong, zep::EventReset::kAuto);
  zep::Event quit = zep::Event::create(kQuit, zep::EventReset::kManual);
  zep::Event run = zep::Event::create(kRun, zep::EventReset::kManual);
  if (!ping || !pong || !quit || !run) {
    std::fprintf(stderr, "cannot create events: %s\n", zep::ipc_error_text(ping.error()));
    return 1;
  }

  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const pid_t echo = spawn_self({"echo"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::vector<pid_t> hammers;
  for (int i = 0; i < kHammers; ++i) hammers.push_back(spawn_self({"hammer", std::to_string(i)}, nullptr));

  auto ping_pong = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      ping.set();
      pong.wait();
    }
  };
  char byte = 'x';
  auto bounce = [&](int rounds) {
    for (int i = 0; i < rounds; ++i)
      if (::write(to_child[1], &byte, 1) != 1 || ::read(from_child[0], &byte, 1) != 1) std::abort();
  };
  ping_pong(kWarmUp);
  bounce(kWarmUp);
  zep::bench::Turns turns({"events", "loaded", "pipe"}, kMostTurns);
  while (turns.next()) {
    // Every other turn starts with the loaded stretch.
    for (bool load : turns.taken() % 2 == 1 ? std::array{false, true} : std::array{true, false}) {
      if (load) run.set();
      else run.reset();
      ping_pong(kTurnWarmUp);
      turns.time(load ? 1 : 0, [&] { ping_pong(kTurnRounds); });
    }
    run.reset();
    turns.time(2, [&] { bounce(kTurnRounds); });
  }
  quit.set();
  ::close(to_child[1]);
  ::close(from_child[0]);
  ::waitpid(echo, nullptr, 0);
  for (pid_t hammer : hammers) ::waitpid(hammer, nullptr, 0);

  const double idle_us = turns.median(0) * 1e6 / kTurnRounds;
  const double loaded_us = turns.median(1) * 1e6 / kTurnRounds;
  const double pipe_us = turns.median(2) * 1e6 / kTurnRounds;
  std::printf("%d turns of %d round trips each, medians:\n", turns.taken(), kTurnRounds);
  std::printf("event round trip:        %.2f us\n", idle_us);
  std::printf("event round trip loaded: %.2f us (%d hammer processes)\n", loaded_us, kHammers);
  std::printf("pipe round trip:         %.2f us\n", pipe_us);
  zep::bench::result("event_round_trip", idle_us / pipe_us, 2.0);
  zep::bench::result("event_round_trip_loaded", loaded_us / idle_us, 1.5);
  return 0;
}
