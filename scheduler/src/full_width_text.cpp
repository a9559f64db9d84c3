// The width rules of full_width_text.h, over the shared width table.
#include "zep/scheduler/full_width_text.h"

#include "zep/text_width.h"

namespace zep::scheduler {

std::string to_full_width(std::string_view text) {
  const std::u32string in = text_width::utf8_decode(text);
  std::u32string out;
  for (std::size_t at = 0; at < in.size(); ++at) {
    // A half-width letter and the sound mark after it make one voiced letter;
    // a mark that voices nothing widens on its own as a sign.
    if (at + 1 < in.size() && text_width::is_sound_mark(in[at + 1])) {
      if (const char32_t voiced = text_width::full_width_form(in[at], in[at + 1]); voiced != 0) {
        out += voiced;
        ++at;
        continue;
      }
    }
    const char32_t wide = text_width::full_width_form(in[at]);
    out += wide != 0 ? wide : in[at];
  }
  return text_width::utf8_encode(out);
}

bool is_single_byte_text(std::string_view text) {
  for (const char32_t cp : text_width::utf8_decode(text))
    if (cp >= 0x80 && !text_width::is_half_width_katakana(cp)) return false;  // a malformed byte too
  return true;
}

}  // namespace zep::scheduler
