// Small text rules shared by the profile and registry files: blank trimming,
// ASCII case-insensitive names, line splitting with either line end, the UTF-8
// BOM. (Cuts at a character boundary are zep::text::utf8_cut.)
//
// Internal to libzepplatform.so (not installed, nothing exported). Everything
// works on string_views into the caller's buffer; only LineFile allocates.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/text.h"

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

// Names compare by ASCII letters only (zep::text::equals_ignore_case): other
// bytes (UTF-8 text) must match exactly, as the system's names are ASCII and
// its texts are not folded.
using text::equals_ignore_case;
using text::starts_with_ignore_case;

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

// A settings file kept as its lines for a rewrite: the BOM, the file's own line
// end, and every line without it. Text renders it back byte for byte.
struct LineFile {
  std::string bom;
  std::string eol = "\n";
  std::vector<std::string> lines;

  std::string text() const {
    std::string out(bom);
    for (const std::string& line : lines) {
      out += line;
      out += eol;
    }
    return out;
  }
};

// The lines of a file's content; a missing file (nullopt) has none.
inline LineFile split_lines(const std::optional<std::string>& content) {
  LineFile file;
  if (!content) return file;
  std::string_view body = strip_bom(*content);
  if (body.size() != content->size()) file.bom = std::string(kUtf8Bom);
  file.eol = std::string(line_end_of(body));
  LineReader reader(body);
  std::string_view line;
  while (reader.next(line)) file.lines.emplace_back(line);
  return file;
}

// A text that may be written as one line of these files.
inline bool fits_one_line(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace zep::ini_text
