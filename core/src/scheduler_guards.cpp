// The send selection's and the job cancel's shared checks (scheduler_guards.h).
#include "scheduler_guards.h"

#include <algorithm>

#include "engine_state.h"
#include "startup.h"

namespace zep::quorrel {

namespace {

// A hundred looks with 100 ms between them bound the wait to about ten seconds.
constexpr int32_t kPassChecks = 100;
constexpr int32_t kPassCheckPauseMs = 100;
constexpr int32_t kPassWaitCode = -8;

// Dereferences without a check, so the shared block must be mapped before these helpers run.
QUORREL_SHAREMEM& block() { return *shared_block(); }

bool pass_running() { return (event_word(block()).load() & kEventControlRunning) != 0; }

}  // namespace

// Returns at once, with nothing logged, when no pass runs. Otherwise it pauses before each look,
// so the last look follows the last pause.
bool device_pass_ended(const std::string& name) {
  if (!pass_running()) return true;
  engine_log(name + " 制御中のためWait", kPassWaitCode);
  for (int32_t check = 0; check < kPassChecks; ++check) {
    pause_ms(kPassCheckPauseMs);
    if (!pass_running()) return true;
  }
  engine_log(name + " 制御待ちタイムアウト", kPassWaitCode);
  return false;
}

bool callbacks_ended(const std::string& name) {
  const int32_t count = callback_count_word(block()).load();
  if (count <= 0) return true;
  // Writing this line is all that separates the two looks.
  engine_log(name + " コールバック終了待ち", count);
  if (callback_count_word(block()).load() <= 0) return true;
  engine_log(name + " コールバック終了待ちタイムアウト");
  return false;
}

bool request_dump_wanted() { return (block().settings.debug_mask & kDebugRequestDump) != 0; }

// The call count is read once, but the wait is read again for each busy answer. With a count of 3
// and a driver that stays busy there are three calls and three pauses, then kDriverBusy is
// returned.
int32_t call_while_busy(const std::function<int32_t()>& call, const std::function<void(int32_t)>& busy) {
  const QUORREL_SETTINGS& settings = block().settings;
  const int32_t calls = std::max(settings.device_busy_retry_count, 1);
  int32_t result = kDriverBusy;
  for (int32_t n = 0; n < calls; ++n) {
    result = call();
    if (result != kDriverBusy) break;
    busy(settings.device_busy_retry_wait);
    pause_ms(settings.device_busy_retry_wait);
  }
  return result;
}

}  // namespace zep::quorrel
