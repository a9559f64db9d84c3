// The PIN stretch rule of pin_stretch.h.
#include "zep/pin_stretch.h"

namespace zep {

std::string mask_pin_stretch(std::string_view number) { return replace_pin_stretches(number, '*'); }

// With '*', 12P34N5 becomes 12**5; without a star it becomes 125. P and N themselves vanish, and
// an unclosed stretch runs to the end of the number.
std::string replace_pin_stretches(std::string_view number, std::optional<char> star) {
  std::string out;
  bool in_pin = false;
  for (char c : number) {
    if (!in_pin && c == 'P') {
      in_pin = true;
    } else if (in_pin && c == 'N') {
      in_pin = false;
    } else if (!in_pin) {
      out += c;
    } else if (star) {
      out += *star;
    }
  }
  return out;
}

}  // namespace zep
