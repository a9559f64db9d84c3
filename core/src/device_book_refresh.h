// The device engine's refresh of the device address book (book 1), which the
// address-book listing asks for before it lists book 1 without a query.
//
// Until the device engine runs in this library the refresh is never done and
// the answer is the one for an engine that is not running; the listing only
// logs it and goes on.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// 0 when the engine refreshed book 1; negative when it is not running or the
// refresh did not end in time.
int32_t QuorrelDeviceCallUpdateDevAddrBook();

}  // namespace zep::quorrel
