// Small text rules shared by the profile and registry files: blank trimming,
// ASCII case-insensitive names, line splitting with either line end, the UTF-8
// BOM. (Cuts at a character boundary are zep::text::utf8_cut.)
//
// Internal to libzepplatform.so (not installed, nothing exported). Everything
// works on string_views into the caller's buffer and allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace zep::ini_text {

// The blanks that the Windows profile calls trim around names and values.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

inline std::string_view trim_left(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

inline std::string_view trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && is_blank(s[n - 1])) --n;
  return s.substr(0, n);
}

inline std::string_view trim(std::string_view s) { return trim_right(trim_left(s)); }

inline char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare by ASCII letters only: other bytes (UTF-8 text) must match
// exactly, as the system's names are ASCII and its texts are not folded.
inline bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  return true;
}

inline bool has_prefix_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

inline std::string_view strip_bom(std::string_view s) {
  return s.substr(0, kUtf8Bom.size()) == kUtf8Bom ? s.substr(kUtf8Bom.size()) : s;
}

// Walks the lines of a text; a line is given without its "\n" or "\r\n". A
// final line without a line end is a line; an empty text has none.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      line = rest_;
      rest_ = {};
    } else {
      line = rest_.substr(0, end);
      rest_.remove_prefix(end + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view rest_;
};

// "\r\n" when the text's first line ends so, else "\n" (also for a text
// without any line end: new files use LF).
inline std::string_view line_end_of(std::string_view text) {
  size_t end = text.find('\n');
  return (end != std::string_view::npos && end > 0 && text[end - 1] == '\r') ? "\r\n" : "\n";
}

// A text that may be written as one line of these files.
inline bool fits_one_line(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace zep::ini_text
