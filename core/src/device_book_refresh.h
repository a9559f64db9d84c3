// The refresh of the device address book (book 1) that the address-book
// listing asks for before it lists book 1 without a query.
//
// The caller may be any thread of any process; the update itself runs on
// the device-control thread of the engine process (device_address_update.h).
// The pending mark (the event word's address-book bit) is raised by the
// first caller that finds it clear, who posts the request; later callers
// post nothing and wait on the same mark, which the thread takes away once
// it has handled the request. The mark is raised and taken with atomic
// operations, so two callers never both post.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// 0 when the device-control thread has handled the request (not
// necessarily imported a table); -1 when the engine's thread is not
// running, the request could not be posted, or the thread did not finish
// within ("Device GetEXTAddr Timer" + "Device Event Timer").
int32_t QuorrelDeviceCallUpdateDevAddrBook();

}  // namespace zep::quorrel
