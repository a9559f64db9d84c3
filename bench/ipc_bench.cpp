// Cross-process round trip through named events, against a pipe ping-pong
// between the same two processes in the same run, and against itself while
// other processes hammer events of their own.
//
// Process A sets "ping" (auto reset); process B, asleep on it, wakes and sets
// "pong"; A wakes. Six hammer processes set and take their own events in a
// loop while the "run" event is set, and sleep while it is reset. The event
// ping-pong takes turns: one stretch with the hammers asleep (idle), one with
// them running (loaded), and so on, so that both sides see the same machine.
// Then A and B bounce one byte over a pair of pipes. Prints the microseconds
// per round trip of each and
//   "BENCH event_round_trip ratio=<events/pipe> target=2.0"
//   "BENCH event_round_trip_loaded ratio=<loaded/idle> target=1.5".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_root.h"
#include "zep/kernel_objects.h"

extern char** environ;

namespace {

constexpr int kWarmUp = 2000;
constexpr int kRounds = 50000;
constexpr int kTurns = 10;
constexpr int kTurnRounds = kRounds / kTurns;
constexpr int kTurnWarmUp = 500;
constexpr int kHammers = 6;
// A hammer looks at "run" and "quit" once per this many set-and-take steps,
// so that its load falls on its own event.
constexpr int kHammerStride = 64;
constexpr char kPing[] = "bench ping";
constexpr char kPong[] = "bench pong";
constexpr char kQuit[] = "bench quit";
constexpr char kRun[] = "bench run";

using Clock = std::chrono::steady_clock;

// Process B: answer pings until quit, then echo bytes until the pipe closes.
int run_echo() {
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
  char byte;
  while (::read(0, &byte, 1) == 1)
    if (::write(1, &byte, 1) != 1) break;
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

double micros_per_round(Clock::duration elapsed, int rounds) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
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

  // Events, taking turns between idle and loaded stretches.
  auto ping_pong = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      ping.set();
      pong.wait();
    }
  };
  ping_pong(kWarmUp);
  Clock::duration idle{};
  Clock::duration loaded{};
  for (int turn = 0; turn < 2 * kTurns; ++turn) {
    // Every other pair of turns starts with the loaded side.
    const bool load = (turn % 2 == 0) == ((turn / 2) % 2 == 1);
    if (load) run.set();
    else run.reset();
    ping_pong(kTurnWarmUp);
    const Clock::time_point start = Clock::now();
    ping_pong(kTurnRounds);
    (load ? loaded : idle) += Clock::now() - start;
  }
  run.reset();
  quit.set();
  const double idle_us = micros_per_round(idle, kTurns * kTurnRounds);
  const double loaded_us = micros_per_round(loaded, kTurns * kTurnRounds);

  // Pipes, between the same two processes.
  char byte = 'x';
  auto bounce = [&] {
    if (::write(to_child[1], &byte, 1) != 1 || ::read(from_child[0], &byte, 1) != 1) std::abort();
  };
  for (int i = 0; i < kWarmUp; ++i) bounce();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) bounce();
  const double pipe_us = micros_per_round(Clock::now() - start, kRounds);

  ::close(to_child[1]);
  ::close(from_child[0]);
  ::waitpid(echo, nullptr, 0);
  for (pid_t hammer : hammers) ::waitpid(hammer, nullptr, 0);

  const int rounds = kTurns * kTurnRounds;
  std::printf("event round trip:        %.2f us (%d rounds)\n", idle_us, rounds);
  std::printf("event round trip loaded: %.2f us (%d rounds, %d hammer processes)\n", loaded_us, rounds, kHammers);
  std::printf("pipe round trip:         %.2f us (%d rounds)\n", pipe_us, kRounds);
  std::printf("BENCH event_round_trip ratio=%.2f target=2.0\n", idle_us / pipe_us);
  std::printf("BENCH event_round_trip_loaded ratio=%.2f target=1.5\n", loaded_us / idle_us);
  return 0;
}
