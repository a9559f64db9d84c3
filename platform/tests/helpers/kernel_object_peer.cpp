// A second process for the kernel-object tests. It reaches the same namespace
// folder through the inherited ZEP_IPC_NAMESPACE, does one thing with one
// object, reports on stdout (one line per step, flushed), and ends when its
// stdin closes or the test kills it.
//
//   mutex-hold NAME              take the mutex, print "held", wait for stdin EOF
//   event-wait NAME TIMEOUT      open the event, print "ready", wait, print the result
//   event-set NAME               open the event and set it
//   event-open NAME              open only; print "found" or "missing <error>"
//   wait-any TIMEOUT NAME...     open the events, print "ready", wait on all, print "index <i>" or the result
//   sem-wait NAME TIMEOUT        open the semaphore, print "ready", wait, print the result
//   shm NAME SIZE                create or open; print "existed=<0|1> zero=<0|1> first=<hex> last=<hex>";
//                                then write 0x5A at offset 1, print "wrote", wait for stdin EOF
//   lock-hold NAME               take the named lock, print "held", wait for stdin EOF
//   lock-try NAME                print "taken" or "busy"
//   lock-churn NAME COUNT        take and release the named lock COUNT times; print "done" or
//                                "failed <error>" at the first take that fails
//   event-echo PING PONG         open both events, print "ready", then set PONG after every PING
//   round-trip PING PONG TIMEOUT open both events, print "ready"; for every stdin line set PING,
//                                wait up to TIMEOUT for PONG and print the result
//   churn NAME                   print "ready" and for ever make the event NAME, set it, take it
//                                and close it again (the table and its own object, over and over)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "zep/kernel_objects.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void wait_for_stdin_eof() {
  char buffer[64];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
}

const char* result_text(const zep::WaitResult& result) {
  switch (result.status) {
    case zep::WaitStatus::kSignaled: return "signaled";
    case zep::WaitStatus::kAbandoned: return "abandoned";
    case zep::WaitStatus::kTimeout: return "timeout";
    case zep::WaitStatus::kFailed: return "failed";
  }
  return "?";
}

uint32_t parse_timeout(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string name = argv[2];

  if (command == "mutex-hold") {
    zep::Mutex mutex = zep::Mutex::create(name);
    zep::WaitResult result = mutex.wait(zep::kWaitInfinite);
    say(result.granted() ? "held" : result_text(result));
    wait_for_stdin_eof();
    return 0;
  }
  if (command == "event-wait" && argc >= 4) {
    zep::Event event = zep::Event::open(name);
    if (!event) {
      say("failed");
      return 2;
    }
    say("ready");
    zep::WaitResult result = event.wait(parse_timeout(argv[3]));
    say(result_text(result));
    return result.status == zep::WaitStatus::kSignaled ? 0 : 1;
  }
  if (command == "event-set") {
    zep::Event event = zep::Event::open(name);
    return event && event.set() == zep::IpcError::kNone ? 0 : 2;
  }
  if (command == "event-open") {
    zep::Event event = zep::Event::open(name);
    say(event ? std::string("found") : "missing " + std::to_string(static_cast<int>(event.error())));
    return 0;
  }
  if (command == "wait-any") {
    std::vector<zep::Event> events;
    for (int i = 3; i < argc; ++i) events.push_back(zep::Event::open(argv[i]));
    std::vector<zep::Waitable*> objects;
    for (auto& event : events) objects.push_back(&event);
    say("ready");
    zep::WaitResult result = zep::wait_any(objects, parse_timeout(argv[2]));
    say(result.granted() ? "index " + std::to_string(result.index) : std::string(result_text(result)));
    return 0;
  }
  if (command == "sem-wait" && argc >= 4) {
    zep::Semaphore semaphore = zep::Semaphore::open(name);
    if (!semaphore) {
      say("failed");
      return 2;
    }
    say("ready");
    say(result_text(semaphore.wait(parse_timeout(argv[3]))));
    return 0;
  }
  if (command == "shm" && argc >= 4) {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    zep::SharedMemory memory = zep::SharedMemory::create_or_open(name, size);
    if (!memory) {
      say("failed " + std::to_string(static_cast<int>(memory.error())));
      return 2;
    }
    const auto* bytes = static_cast<const unsigned char*>(memory.data());
    bool zero = true;
    for (std::size_t i = 0; i < memory.size(); ++i)
      if (bytes[i] != 0) zero = false;
    char line[128];
    std::snprintf(line, sizeof line, "existed=%d zero=%d first=%02x last=%02x", memory.already_existed() ? 1 : 0,
                  zero ? 1 : 0, bytes[0], bytes[memory.size() - 1]);
    say(line);
    static_cast<unsigned char*>(memory.data())[1] = 0x5A;
    say("wrote");
    wait_for_stdin_eof();
    return 0;
  }
  if (command == "lock-hold") {
    zep::NamedLock lock = zep::NamedLock::acquire(name, zep::kWaitInfinite);
    say(lock ? "held" : "failed");
    wait_for_stdin_eof();
    return 0;
  }
  if (command == "lock-churn") {
    const int count = argc > 3 ? std::atoi(argv[3]) : 0;
    for (int i = 0; i < count; ++i) {
      zep::NamedLock lock = zep::NamedLock::acquire(name, zep::kWaitInfinite);
      if (!lock) {
        say("failed " + std::to_string(static_cast<int>(lock.error())));
        return 1;
      }
    }
    say("done");
    return 0;
  }
  if ((command == "event-echo" && argc >= 4) || (command == "round-trip" && argc >= 5)) {
    zep::Event ping = zep::Event::open(name);
    zep::Event pong = zep::Event::open(argv[3]);
    if (!ping || !pong) {
      say("failed");
      return 2;
    }
    say("ready");
    if (command == "event-echo") {
      while (ping.wait(zep::kWaitInfinite).granted()) pong.set();
      return 1;
    }
    const uint32_t timeout = parse_timeout(argv[4]);
    for (int c = 0; (c = std::getchar()) != EOF;) {
      if (c != '\n') continue;
      ping.set();
      say(result_text(pong.wait(timeout)));
    }
    return 0;
  }
  if (command == "churn") {
    for (bool first = true;; first = false) {
      zep::Event own = zep::Event::create(name, zep::EventReset::kAuto);
      if (!own || own.set() != zep::IpcError::kNone || !own.wait(0).granted()) {
        say("failed");
        return 1;
      }
      if (first) say("ready");
    }
  }
  if (command == "lock-try") {
    zep::NamedLock lock = zep::NamedLock::try_acquire(name);
    say(lock ? "taken" : (lock.error() == zep::IpcError::kTimeout ? "busy" : "failed"));
    return 0;
  }
  return 2;
}
