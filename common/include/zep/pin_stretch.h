// The PIN stretch of a fax number: the digits between a "P" and the next "N"
// (or the end) are the PIN that a device dials after the number. They are a
// secret: wherever a number reaches a log, the stretch is starred.
//
// Callers: the job store (its statement log and its finish search) and the
// sharing library's log lines. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep {

// A number as a log shows it: every character between a "P" and the next
// "N" becomes "*", and the "P" and the "N" themselves are left out.
std::string mask_pin_stretch(std::string_view number);

// The rule under mask_pin_stretch and the finish search's number: every
// stretch from a "P" to the next "N" (or the end) loses its "P" and "N", and
// each character inside becomes `star`, or is left out without one.
std::string replace_pin_stretches(std::string_view number, std::optional<char> star);

}  // namespace zep
