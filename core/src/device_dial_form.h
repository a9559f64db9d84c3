// The device form of a remote address: the text a fax-log entry keeps in
// opposite_addr_dev, built from the address a user gave and, again, from the
// address a driver reports, so that a driver's report finds the entry of its
// destination.
//
// The form keeps digits, "*" and "#", turns every other character into "_",
// and drops the parts the device dials on its own:
//   - from the sub-address mark up to the next PIN start mark: dropped, or,
//     when the device takes sub-addresses (pcsend_option bit 1), kept as "_"
//     followed by its digits;
//   - from a PIN start mark up to and including the next PIN end mark (to the
//     end when there is none): dropped.
// A form is never longer than its address.
//
// The marks are the device type's, replaced by the first character of the
// model file's [DialOption] "sub_addr", "pin_start" and "pin_end" (defaults
// "s", "P", "N"); a key that is present but empty keeps the type's mark.
//
// Callers: the status callback (and the send selection, which writes the
// form it matches). Pure but for the model file read in dial_marks_of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/quorrel_config.h"

namespace zep::quorrel {

// pcsend_option bit: the device takes sub-addresses.
inline constexpr int32_t kSendOptionSubAddress = 0x1;

struct DialMarks {
  char sub_address = 's';
  char pin_start = 'P';
  char pin_end = 'N';
};

// The marks of device type `type` (0-15) as the model file of
// `product_name` in the Directory Path overrides them.
DialMarks dial_marks_of(const QUORREL_SHAREMEM& block, int32_t type, std::string_view product_name);

std::string device_dial_form(std::string_view address, const DialMarks& marks, bool keeps_sub_address);

}  // namespace zep::quorrel
