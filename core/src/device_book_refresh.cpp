// The device-book refresh without a device engine (see device_book_refresh.h).
#include "device_book_refresh.h"

namespace zep::quorrel {

namespace {
constexpr int32_t kEngineNotRunning = -1;
}

int32_t QuorrelDeviceCallUpdateDevAddrBook() { return kEngineNotRunning; }

}  // namespace zep::quorrel
