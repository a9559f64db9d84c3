// Cross-process round trip through named events, against a pipe ping-pong
// between the same two processes in the same run.
//
// Process A sets "ping" (auto reset); process B, asleep on it, wakes and sets
// "pong"; A wakes. Then the same two processes bounce one byte over a pair of
// pipes. Prints the microseconds per round trip of each and
// "BENCH event_round_trip ratio=<events/pipe> target=2.0".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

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
constexpr char kPing[] = "bench ping";
constexpr char kPong[] = "bench pong";
constexpr char kQuit[] = "bench quit";

using Clock = std::chrono::steady_clock;

// Process B: answer pings until quit, then echo bytes until the pipe closes.
int run_child() {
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

double micros_per_round(Clock::duration elapsed, int rounds) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return run_child();

  zep::testing::TempRoot root;
  zep::Event ping = zep::Event::create(kPing, zep::EventReset::kAuto);
  zep::Event pong = zep::Event::create(kPong, zep::EventReset::kAuto);
  zep::Event quit = zep::Event::create(kQuit, zep::EventReset::kManual);
  if (!ping || !pong || !quit) {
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
  char self[] = "/proc/self/exe";
  char child_word[] = "child";
  char* child_argv[] = {self, child_word, nullptr};
  pid_t child = -1;
  if (::posix_spawn(&child, self, &actions, nullptr, child_argv, environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);

  // Events.
  for (int i = 0; i < kWarmUp; ++i) {
    ping.set();
    pong.wait();
  }
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    ping.set();
    pong.wait();
  }
  const double events_us = micros_per_round(Clock::now() - start, kRounds);
  quit.set();

  // Pipes, between the same two processes.
  char byte = 'x';
  auto bounce = [&] {
    if (::write(to_child[1], &byte, 1) != 1 || ::read(from_child[0], &byte, 1) != 1) std::abort();
  };
  for (int i = 0; i < kWarmUp; ++i) bounce();
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) bounce();
  const double pipe_us = micros_per_round(Clock::now() - start, kRounds);

  ::close(to_child[1]);
  ::close(from_child[0]);
  ::waitpid(child, nullptr, 0);

  std::printf("event round trip: %.2f us (%d rounds)\n", events_us, kRounds);
  std::printf("pipe round trip:  %.2f us (%d rounds)\n", pipe_us, kRounds);
  std::printf("BENCH event_round_trip ratio=%.2f target=2.0\n", events_us / pipe_us);
  return 0;
}
