// Test helper of the store's reliability test: the process that works on the
// writers' jobs while they enter them, as the journal program and a sender do
// beside the scheduler. In turn it takes the next waiting job and finishes it
// (done, or back to waiting with ErrCode 130), sends a job again (start page
// 1, so the page counter stays) and cancels a job; the RecIds it sends again
// and cancels are drawn at random from 1 to <highest>, so they hit jobs in
// every state, free rows and RecIds without a row.
//
//   reliability_clerk <folder> <highest> <seed>
//
// It runs until its stdin ends (or a deadline passes) and then prints one
// line of counts: "clerk taken=.. finished=.. retried=.. refused=..
// cancelled=.. busy=..". An answer that the operation may not give is printed
// as "unexpected <operation> <recid> <result>". Busy results (-700) are
// contention and are counted; a finish is repeated until it gets through, so
// that no job it took stays sending.
// Exit codes: 0 every answer was one the operation may give, 1 otherwise,
// 2 bad arguments or the library did not bind.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>

#include "zep/paths.h"
#include "zep/smarel.h"

namespace {

namespace sm = zep::smarel;

constexpr int kExitUnexpected = 1;
constexpr int kExitUsage = 2;

constexpr std::chrono::seconds kDeadline{60};
// A short pause between operations, so that the writers get the lock as well.
constexpr std::chrono::milliseconds kPause{1};
// ErrCode of a job that was not sent and goes back to waiting.
constexpr int16_t kNotSentErrCode = 130;
// The finish's answer for a job that went back to waiting.
constexpr int32_t kWaitingAgain = 3;

struct Exports {
  decltype(&ZepSendRecord) take = nullptr;
  decltype(&ZepDoingNowDone) finish = nullptr;
  decltype(&ZepRetryRecord) retry = nullptr;
  decltype(&ZepCancelRecord) cancel = nullptr;
};

struct Counts {
  int taken = 0;
  int finished = 0;
  int retried = 0;
  int refused = 0;
  int cancelled = 0;
  int busy = 0;
  int unexpected = 0;
};

// True once the test has closed stdin (or it cannot be read any more).
bool told_to_stop() {
  pollfd item{STDIN_FILENO, POLLIN, 0};
  if (::poll(&item, 1, 0) <= 0) return false;
  char byte;
  return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

class Clerk {
 public:
  Clerk(Exports exports, std::string folder, int highest, unsigned seed)
      : exports_(exports), folder_(std::move(folder)), pick_(1, highest), random_(seed) {}

  Counts run() {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (int turn = 0; !told_to_stop() && std::chrono::steady_clock::now() < deadline; ++turn) {
      switch (turn % 3) {
        case 0: take_and_finish(turn); break;
        case 1: send_again(); break;
        default: cancel(); break;
      }
      std::this_thread::sleep_for(kPause);
    }
    return counts_;
  }

 private:
  void take_and_finish(int turn) {
    SendJobParamRecord record;
    std::memset(&record, 0, sizeof record);  // base 0: a waiting job
    const int32_t taken = exports_.take(folder_.c_str(), &record, 0);
    if (!expect("take", 0, taken, {1, 0})) return;
    if (taken != 1) return;
    ++counts_.taken;
    // Every other job is not sent and goes back to waiting.
    record.ErrCode = (turn / 3) % 2 == 0 ? 0 : kNotSentErrCode;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      int32_t rec_id = record.RecId;
      const int32_t finished = exports_.finish(folder_.c_str(), &record, &rec_id);
      if (finished != sm::kLockNotTaken || std::chrono::steady_clock::now() >= deadline) {
        const int32_t expected = record.ErrCode == kNotSentErrCode ? kWaitingAgain : 1;
        if (expect("finish", record.RecId, finished, {expected})) ++counts_.finished;
        return;
      }
      ++counts_.busy;
      std::this_thread::sleep_for(kPause);
    }
  }

  void send_again() {
    const int32_t rec_id = pick_(random_);
    const int32_t start_page = 1;
    const int32_t result = exports_.retry(folder_.c_str(), &rec_id, &start_page);
    if (!expect("retry", rec_id, result, {1, sm::kRetryRefused})) return;
    ++(result == 1 ? counts_.retried : counts_.refused);
  }

  void cancel() {
    const int32_t rec_id = pick_(random_);
    const int32_t result = exports_.cancel(folder_.c_str(), &rec_id);
    if (expect("cancel", rec_id, result, {1, 0}) && result == 1) ++counts_.cancelled;
  }

  // Whether `result` is one of `allowed`; a busy result is counted and is no
  // answer to go on with, anything else is reported.
  bool expect(const char* operation, int32_t rec_id, int32_t result, std::initializer_list<int32_t> allowed) {
    for (int32_t value : allowed)
      if (result == value) return true;
    if (result == sm::kLockNotTaken) {
      ++counts_.busy;
      return false;
    }
    ++counts_.unexpected;
    std::printf("unexpected %s %d %d\n", operation, rec_id, result);
    std::fflush(stdout);
    return false;
  }

  Exports exports_;
  std::string folder_;
  std::uniform_int_distribution<int32_t> pick_;
  std::mt19937 random_;
  Counts counts_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kExitUsage;
  const int highest = std::atoi(argv[2]);
  if (highest < 1) return kExitUsage;
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const std::string library = (zep::paths::program_path().parent_path() / "Smarel.so").string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return kExitUsage;
  Exports exports;
  exports.take = reinterpret_cast<decltype(&ZepSendRecord)>(::dlsym(handle, "ZepSendRecord"));
  exports.finish = reinterpret_cast<decltype(&ZepDoingNowDone)>(::dlsym(handle, "ZepDoingNowDone"));
  exports.retry = reinterpret_cast<decltype(&ZepRetryRecord)>(::dlsym(handle, "ZepRetryRecord"));
  exports.cancel = reinterpret_cast<decltype(&ZepCancelRecord)>(::dlsym(handle, "ZepCancelRecord"));
  if (exports.take == nullptr || exports.finish == nullptr || exports.retry == nullptr ||
      exports.cancel == nullptr)
    return kExitUsage;
  const Counts counts = Clerk(exports, argv[1], highest, seed).run();
  std::printf("clerk taken=%d finished=%d retried=%d refused=%d cancelled=%d busy=%d\n", counts.taken,
              counts.finished, counts.retried, counts.refused, counts.cancelled, counts.busy);
  std::fflush(stdout);
  ::dlclose(handle);
  return counts.unexpected == 0 ? 0 : kExitUnexpected;
}
