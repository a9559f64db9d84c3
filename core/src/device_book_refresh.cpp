// The caller's side of the device address-book refresh (see
// device_book_refresh.h).
#include "device_book_refresh.h"

#include <string>

#include "device_engine.h"
#include "engine_state.h"
#include "startup.h"

namespace zep::quorrel {

namespace {
constexpr int32_t kRefreshFailed = -1;
constexpr int32_t kWaitPauseMs = 200;
}  // namespace

int32_t QuorrelDeviceCallUpdateDevAddrBook() {
  QUORREL_SHAREMEM* shared = shared_block();
  if (shared == nullptr) return kRefreshFailed;
  const int32_t control = thread_ctrl_word(*shared).load();
  if ((control & kThreadCtrlStartWorkDone) == 0) {
    engine_log("QuorrelDeviceCallUpdateDevAddrBook -- Not Start(Stopping)", control);
    return kRefreshFailed;
  }
  // Zero is never used as a token: the bits kept after the mask are tested, and a zero result
  // draws the next number.
  int32_t token = 0;
  while (token == 0) token = (call_count_word(*shared).fetch_add(1) + 1) & 0x7fffffff;

  if ((event_word(*shared).fetch_or(kEventAddressBook) & kEventAddressBook) != 0) {
    engine_log("QuorrelDeviceCallUpdateDevAddrBook Wait Last Updating");
  } else {
    const auto thread = static_cast<uint32_t>(thread_id_word(*shared).load());
    if (thread == 0 ||
        DevCtrlPostThreadMessage(thread, kTmDevCtrlDevGetAddr, static_cast<uint64_t>(token), 0) != 0) {
      // With nothing posted, no handler would clear the mark, so it is taken back here. Left
      // raised, it would make later callers wait for a request that is not in the queue.
      event_word(*shared).fetch_and(~kEventAddressBook);
      engine_log("QuorrelDeviceCallUpdateDevAddrBook QuorrelDevCtrlPostThreadMessage..NG");
      return kRefreshFailed;
    }
  }

  const QUORREL_SETTINGS& settings = shared->settings;
  // Both timers are in milliseconds: 60000 and 30000 give 450 pauses of 200. The sum is taken in
  // 64 bits, so two large settings cannot overflow it.
  const int64_t pauses =
      (static_cast<int64_t>(settings.device_getextaddr_timer) + settings.device_event_timer) / kWaitPauseMs;
  engine_log("QuorrelDeviceCallUpdateDevAddrBook Wait Update..", static_cast<int32_t>(pauses));
  for (int64_t n = 0; n < pauses && (event_word(*shared).load() & kEventAddressBook) != 0; ++n)
    pause_ms(kWaitPauseMs);
  // The mark is read once more, so a request handled during the last pause still counts as done.
  // On a timeout the mark is left raised.
  const int32_t result = (event_word(*shared).load() & kEventAddressBook) == 0 ? 0 : kRefreshFailed;
  engine_log("QuorrelDeviceCallUpdateDevAddrBook Wait Update End ret=", result);
  return result;
}

}  // namespace zep::quorrel
