// The cover-sheet file: names, number form, writer and reader (see
// cover_sheet_file.h for the format and the rules both sides keep).
//
// The reader indexes the file once (SheetIndex) with the grammar of the
// platform's profile calls, so that a key reads here exactly as the send
// program's profile read finds it:
//   "[name] anything"   a section header; text after "]" is ignored
//   ";..."              a comment, wherever the ";" stands after blanks
//   "key = value"       an entry; the first "=" splits
//   anything else       ignored, as is every line before the first header
// Of sections of one name (ASCII case ignored) only the first holds keys; of
// keys of one name in it the first wins.
//
// The writer (SheetWriter) keeps the sections in the order of their first key
// and refuses what the profile's write refuses, so its bytes are those of the
// same keys written one by one into a new file.
#include "zep/cover_sheet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "zep/atomic_file.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::coversheet {

namespace {

// ---- Text rules of the profile files ----------------------------------------

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && is_blank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) { return trim_right(trim_left(s)); }

// The editor trims blanks (spaces) of every text it reads.
std::string_view trim_spaces(std::string_view s) {
  const std::size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(' ') - start + 1);
}

std::string_view unquote(std::string_view value) {
  // The size test keeps a lone quote character from counting as both ends. One matching pair is
  // removed, and blanks inside it stay in the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line break inside a value would start a new line in the file, which the reader would take for
// an entry or a header of its own.
bool fits_one_line(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// ---- Reading ------------------------------------------------------------------

// Every entry of the file, found by lower-case section and key. Views point
// into the bytes, which outlive the index.
class SheetIndex {
 public:
  explicit SheetIndex(std::string_view bytes) {
    // Left in place, the mark would stand before the first "[" and that header would not be
    // recognised, losing its whole section.
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    // Null means that entries are being ignored: before the first header and inside a repeated
    // section. The pointer stays good while sections are added, because unordered_map does not
    // move its elements on a rehash.
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const std::size_t end = bytes.find('\n', pos);
      std::string_view line =
          bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? bytes.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string_view text = trim_left(line);
      if (text.empty() || text.front() == ';') continue;
      if (text.front() == '[') {
        std::string_view inner = text.substr(1);
        // If the "]" is missing, find returns npos and the rest of the line is the name, so "[Abc"
        // opens the section "abc".
        const std::string name = text::to_ascii_lower(trim(inner.substr(0, inner.find(']'))));
        // A second section of a name holds no keys.
        const auto [it, added] = sections_.try_emplace(name);
        current = added ? &it->second : nullptr;
        continue;
      }
      const std::size_t eq = text.find('=');
      if (current == nullptr || eq == std::string_view::npos) continue;
      // try_emplace leaves an existing key alone, which is what makes the first of two equal keys
      // win. The value runs from the first "=", so "a=b=c" stores "b=c" under "a".
      current->try_emplace(text::to_ascii_lower(trim_right(text.substr(0, eq))),
                           unquote(trim(text.substr(eq + 1))));
    }
  }

  // Names are lowered just as the constructor lowered them. A key with nothing after its "=" is
  // found and gives an empty view; nullopt is kept for a missing section or key.
  std::optional<std::string_view> find(std::string_view section, std::string_view key) const {
    const auto s = sections_.find(text::to_ascii_lower(section));
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(text::to_ascii_lower(key));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
  }

 private:
  using Section = std::unordered_map<std::string, std::string_view>;
  // The keys are lowered copies, but the values are views into the file's bytes, so those bytes
  // must stay alive and unchanged as long as the index is used.
  std::unordered_map<std::string, Section> sections_;
};

std::string numbered(std::string_view name, int number) {
  return std::string(name) + std::to_string(number);
}

// How the editor reads a sheet's values: texts through a 260-byte buffer and
// trimmed, whole numbers by their leading digits, presence by the marker.
class SheetValues {
 public:
  // Keeps a reference, so the index must outlive this object; parse_cover_sheet declares both as
  // locals in that order.
  explicit SheetValues(const SheetIndex& index) : index_(index) {}

  std::string text(std::string_view section, std::string_view key, std::string_view def) const {
    const std::optional<std::string_view> found = index_.find(section, key);
    const std::string_view value = found ? *found : trim_right(def);
    // The cut comes before the trimming, so spaces kept by quotes count toward the limit. The
    // result is a copy and no longer depends on the file's bytes.
    return std::string(trim_spaces(text::utf8_cut(value, kMaxTextBytes)));
  }
  int32_t number(std::string_view section, std::string_view key, int32_t def) const {
    const std::optional<std::string_view> found = index_.find(section, key);
    // The default stands in for a missing key only. A key that is there but holds no number gets
    // whatever profile::int_value makes of its text.
    return found ? profile::int_value(*found) : def;
  }
  bool present(std::string_view section, std::string_view key) const {
    // A missing key comes back as the marker itself. A key whose stored text equals the marker
    // therefore counts as missing too, while one with an empty value counts as present.
    return text(section, key, kPresenceMarker) != kPresenceMarker;
  }
  // A whole number bounded to [low, high].
  int32_t bounded(std::string_view section, std::string_view key, int32_t def, int32_t low,
                  int32_t high) const {
    // A value out of range moves to the nearest limit: a count of -3 becomes 0. Compare code(),
    // where the nearest value would mean a different style, so the default is used.
    return std::clamp(number(section, key, def), low, high);
  }
  // A code outside [low, high] reads as the missing key's default.
  int32_t code(std::string_view section, std::string_view key, int32_t def, int32_t low,
               int32_t high) const {
    const int32_t value = number(section, key, def);
    return value < low || value > high ? def : value;
  }
  float position(std::string_view section, std::string_view key) const {
    return static_cast<float>(bounded(section, key, 0, kMinPosition, kMaxPosition));
  }
  float size(std::string_view section, std::string_view key, int32_t def = 0) const {
    return static_cast<float>(bounded(section, key, def, 0, kMaxSize));
  }

 private:
  const SheetIndex& index_;
};

// Highest codes the reader accepts, each range starting at 0. A larger number in the file reads as
// the default of its key, so a new style needs its limit raised here as well.
constexpr int kMaxAlignment = 2;
constexpr int kMaxLineStyle = 6;
constexpr int kMaxShape = 5;
constexpr int kMaxFillStyle = 7;

// The text-frame keys of one frame (its box, alignment and font).
void read_frame_keys(const SheetValues& v, std::string_view section, int n, TextFrame& frame) {
  // Comment and subject frames without a font name get the marker as their name; the other kinds
  // get an empty name.
  const std::string_view marker =
      frame.kind == FrameKind::Comment || frame.kind == FrameKind::Subject ? kPresenceMarker : "";
  // The default applies when the size key is missing. A stored size goes through the bounds of
  // size() instead, so a stored 0 stays 0 for each kind.
  const int32_t default_size = frame.kind == FrameKind::Sender    ? 2
                               : frame.kind == FrameKind::Comment ? 1
                               : frame.kind == FrameKind::Subject ? 1
                                                                  : 0;
  frame.font.name = v.text(section, numbered(key::kFontName, n), marker);
  frame.font.size = v.size(section, numbered(key::kFontSize, n), default_size);
  // Any nonzero number means true, which covers the -1 that put_flag writes.
  frame.font.italic = v.number(section, numbered(key::kFontItalic, n), 0) != 0;
  frame.font.bold = v.number(section, numbered(key::kFontBold, n), 0) != 0;
  frame.font.underline = v.number(section, numbered(key::kFontUnderline, n), 0) != 0;
  frame.font.strikethrough = v.number(section, numbered(key::kFontStrikethrough, n), 0) != 0;
  frame.top = v.position(section, numbered(key::kTop, n));
  frame.left = v.position(section, numbered(key::kLeft, n));
  frame.width = v.size(section, numbered(key::kWidth, n));
  frame.height = v.size(section, numbered(key::kHeight, n));
  frame.alignment = v.code(section, numbered(key::kAlign, n), 0, 0, kMaxAlignment);
}

std::optional<TextFrame> read_frame(const SheetValues& v, std::string_view section, FrameKind kind,
                                    int n) {
  // The top key decides whether the frame exists; write_frame writes it for each frame. The
  // remaining keys may be missing and then take their defaults.
  if (!v.present(section, numbered(key::kTop, n))) return std::nullopt;
  TextFrame frame;
  frame.kind = kind;
  // For sender and recipient frames the number in the key is the field itself. For the other kinds
  // it just tells frames apart, so it is not kept.
  frame.field = kind == FrameKind::Sender || kind == FrameKind::Recipient ? n : 0;
  read_frame_keys(v, section, n, frame);
  if (kind == FrameKind::Date) {
    // A number that does not fit 16 bits reads as 0.
    frame.date_number = v.code(section, numbered(key::kDateNumber, n), 0, INT16_MIN, INT16_MAX);
    std::array<std::string, 8> parts;
    for (std::size_t i = 0; i < parts.size(); ++i)
      parts[i] = v.text(section, numbered(key::kDateParts[i], n), "");
    // The eight stored parts are four pieces, three patterns and the first day, in that order.
    // write_frame lists them in the same order, and both must change together.
    for (std::size_t i = 0; i < 4; ++i) frame.date_parts.pieces[i] = parts[i];
    for (std::size_t i = 0; i < 3; ++i) frame.date_parts.patterns[i] = parts[4 + i];
    frame.date_parts.first_day = parts[7];
  } else if (kind == FrameKind::FreeText) {
    // The bounded count limits the loop whatever the file says. A missing line within the count is
    // added as an empty line, so the lines after it keep their places.
    const int32_t count = v.bounded(section, numbered(key::kTextCount, n), 0, 0, kMaxFreeTextLines);
    const std::string line_key = numbered(key::kText, n);
    for (int32_t j = 0; j < count; ++j) frame.lines.push_back(v.text(section, numbered(line_key, j), ""));
  }
  return frame;
}

// The page size: one paper digit and a page length from 0 to 32,767, which
// may carry a fraction and is rounded halves to even.
bool read_page_size(const SheetValues& v, CoverSheet& sheet) {
  // The first character is the paper digit and the rest the length: "4297" is digit 4 and length
  // 297. Spaces between the two are allowed, while "4" alone fails because no length digits
  // follow.
  const std::string size = v.text(section::kFileInfo, key::kSize, kNoSizeMarker);
  if (size == kNoSizeMarker || size.empty() || size.front() < '0' || size.front() > '9')
    return false;
  const std::string_view rest = trim_spaces(std::string_view(size).substr(1));
  std::size_t digits = 0;
  bool point = false;
  // Checked by hand because strtod would also take signs, exponents, hexadecimal and "inf". A
  // single point is allowed anywhere, as in "297." or ".5".
  for (char c : rest) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.' && !point)
      point = true;
    else
      return false;
  }
  if (digits == 0) return false;
  // Rounding comes before the range test, so a fraction just above the limit can still round down
  // and pass. 296.5 becomes 296 and 297.5 becomes 298.
  const double length = std::nearbyint(std::strtod(std::string(rest).c_str(), nullptr));
  if (!(length >= 0 && length <= kMaxPageLength)) return false;
  // The sheet is changed only after the checks have passed, so a refused size leaves both members
  // as they were.
  sheet.paper_digit = size.front() - '0';
  sheet.page_length = static_cast<float>(length);
  return true;
}

// ---- Writing ------------------------------------------------------------------

class SheetWriter {
 public:
  // One key as the profile's write would store it: refused (left out) when
  // its text could change the file's structure; an existing key of the name
  // takes the new value in its place.
  void put(std::string_view section, const std::string& key, std::string_view value) {
    // A "]" would end the section name early, a "=" in the key would move the split, and a key
    // starting with "[" would read as a header. The refusal is silent: the caller is not told.
    if (!fits_one_line(section) || section.find(']') != std::string_view::npos ||
        !fits_one_line(key) || key.find('=') != std::string::npos ||
        (!key.empty() && key.front() == '[') || !fits_one_line(value))
      return;
    Section& target = section_of(section);
    // The entry keeps its position in the file and only its value changes, so writing a key twice
    // does not reorder the lines.
    if (const auto at = target.index.find(key); at != target.index.end()) {
      target.entries[at->second].second = std::string(value);
      return;
    }
    target.entries.emplace_back(key, std::string(value));
    // The index key must view the stored copy in entries, not the parameter, which is often a
    // temporary that is gone after the call.
    target.index.emplace(target.entries.back().first, target.entries.size() - 1);
  }
  void put(std::string_view section, const std::string& key, int value) {
    put(section, key, std::to_string(value));
  }
  void put_single(std::string_view section, const std::string& key, float value) {
    put(section, key, format_single(value));
  }
  void put_flag(std::string_view section, const std::string& key, bool value) {
    // True is stored as -1; the reader accepts any nonzero number.
    put(section, key, value ? -1 : 0);
  }

  // Joins the sections in order of creation with a blank line between them, and none before the
  // first. Lines end in a bare LF. With no keys put, the result is empty.
  std::string bytes() const {
    std::string out;
    for (const Section& s : sections_) {
      if (!out.empty()) out += '\n';
      out += '[';
      out += s.name;
      out += "]\n";
      for (const auto& [k, value] : s.entries) {
        out += k;
        out += '=';
        out += value;
        out += '\n';
      }
    }
    return out;
  }

 private:
  struct Section {
    std::string name;
    // A deque keeps each key where it is, so that the index may point at it.
    std::deque<std::pair<std::string, std::string>> entries;
    // The writer's keys are the format's names and numbers, so two keys that
    // a profile read takes for one are equal as they stand.
    std::unordered_map<std::string_view, std::size_t> index;
  };
  // Finds the section or appends it. Names are compared without case because the reader lowers
  // them: a second section under another spelling would be written but never read.
  Section& section_of(std::string_view name) {
    // The section of the last key is nearly always the next key's too.
    if (!sections_.empty() && text::equals_ignore_case(sections_[last_].name, name))
      return sections_[last_];
    for (std::size_t i = 0; i < sections_.size(); ++i)
      if (text::equals_ignore_case(sections_[i].name, name)) {
        last_ = i;
        return sections_[i];
      }
    sections_.emplace_back();
    sections_.back().name = std::string(name);
    last_ = sections_.size() - 1;
    return sections_.back();
  }
  // A deque: a section, and the keys its index points at, never move.
  std::deque<Section> sections_;
  // Index of the section used last. It is valid only while sections_ is not empty, which
  // section_of checks before using it.
  std::size_t last_ = 0;
};

std::string_view section_of(FrameKind kind) {
  switch (kind) {
    case FrameKind::Sender: return section::kSender;
    case FrameKind::Recipient: return section::kRecipient;
    case FrameKind::Date: return section::kDate;
    case FrameKind::FreeText: return section::kFreeText;
    case FrameKind::Comment: return section::kComment;
    case FrameKind::Subject: return section::kSubject;
  }
  // Reached only by a value outside the listed kinds; such a frame is filed as free text.
  return section::kFreeText;
}

// Next free number of each kind that is numbered by order of appearance. After the last object
// these are also the totals that format_cover_sheet stores, so a number may be taken only for an
// object that is really written.
struct Counters {
  int date = 0;
  int free_text = 0;
  int line = 0;
  int image = 0;
  int rectangle = 0;
};

void write_frame(SheetWriter& w, const TextFrame& f, Counters& counters) {
  const std::string_view s = section_of(f.kind);
  int n = 0;
  // Sender and recipient frames are numbered by field, and comment and subject are always 0. Two
  // frames with the same section and number share their keys, and since put replaces values, the
  // later frame wins.
  switch (f.kind) {
    case FrameKind::Sender:
    case FrameKind::Recipient: n = f.field; break;
    case FrameKind::Date: n = counters.date++; break;
    case FrameKind::FreeText: n = counters.free_text++; break;
    case FrameKind::Comment:
    case FrameKind::Subject: n = 0; break;
  }
  // The order of these calls is the order of the lines in the file, so moving one changes the
  // bytes written, though not what the reader finds.
  w.put_single(s, numbered(key::kTop, n), f.top);
  w.put_single(s, numbered(key::kLeft, n), f.left);
  w.put_single(s, numbered(key::kWidth, n), f.width);
  w.put_single(s, numbered(key::kHeight, n), f.height);
  if (f.kind == FrameKind::Date) {
    w.put(s, numbered(key::kDateNumber, n), f.date_number);
    const DateParts& p = f.date_parts;
    // Same order as read_frame takes them apart: pieces, patterns, first day.
    const std::array<const std::string*, 8> parts = {&p.pieces[0],   &p.pieces[1],   &p.pieces[2],
                                                     &p.pieces[3],   &p.patterns[0], &p.patterns[1],
                                                     &p.patterns[2], &p.first_day};
    for (std::size_t i = 0; i < parts.size(); ++i)
      w.put(s, numbered(key::kDateParts[i], n), *parts[i]);
  } else if (f.kind == FrameKind::FreeText) {
    const std::string line_key = numbered(key::kText, n);
    for (std::size_t j = 0; j < f.lines.size(); ++j)
      w.put(s, numbered(line_key, static_cast<int>(j)), f.lines[j]);
    w.put(s, numbered(key::kTextCount, n), static_cast<int>(f.lines.size()));
  }
  w.put(s, numbered(key::kAlign, n), f.alignment);
  w.put(s, numbered(key::kFontName, n), f.font.name);
  w.put_single(s, numbered(key::kFontSize, n), f.font.size);
  w.put_flag(s, numbered(key::kFontItalic, n), f.font.italic);
  w.put_flag(s, numbered(key::kFontBold, n), f.font.bold);
  w.put_flag(s, numbered(key::kFontUnderline, n), f.font.underline);
  w.put_flag(s, numbered(key::kFontStrikethrough, n), f.font.strikethrough);
}

// Tries each object type in turn and takes a number from the counter of the one that matches. A
// new object type needs a branch here, a counter and a loop in parse_cover_sheet, or it is dropped
// when written.
void write_object(SheetWriter& w, const SheetObject& object, Counters& counters) {
  if (const auto* frame = std::get_if<TextFrame>(&object)) {
    write_frame(w, *frame, counters);
  } else if (const auto* line = std::get_if<RuledLine>(&object)) {
    const std::string_view s = section::kLine;
    const int n = counters.line++;
    w.put_single(s, numbered(key::kStartX, n), line->x1);
    w.put_single(s, numbered(key::kEndX, n), line->x2);
    w.put_single(s, numbered(key::kStartY, n), line->y1);
    w.put_single(s, numbered(key::kEndY, n), line->y2);
    w.put_single(s, numbered(key::kWidth, n), line->width);
    // A ruled line has no alignment; this key holds its style, and the reader takes it back from
    // the same key.
    w.put(s, numbered(key::kAlign, n), line->style);
  } else if (const auto* image = std::get_if<ImageFrame>(&object)) {
    const std::string_view s = section::kImage;
    const int n = counters.image++;
    w.put_single(s, numbered(key::kTop, n), image->top);
    w.put_single(s, numbered(key::kLeft, n), image->left);
    w.put_single(s, numbered(key::kWidth, n), image->width);
    w.put_single(s, numbered(key::kHeight, n), image->height);
    w.put(s, numbered(key::kImageFile, n), image->picture);
  } else if (const auto* rect = std::get_if<Rectangle>(&object)) {
    const std::string_view s = section::kRectangle;
    const int n = counters.rectangle++;
    w.put_single(s, numbered(key::kRectTop, n), rect->top);
    w.put_single(s, numbered(key::kRectLeft, n), rect->left);
    w.put_single(s, numbered(key::kRectHeight, n), rect->height);
    w.put_single(s, numbered(key::kRectWidth, n), rect->width);
    w.put(s, numbered(key::kRectShape, n), rect->shape);
    w.put_single(s, numbered(key::kRectLineWidth, n), rect->line_width);
    w.put(s, numbered(key::kRectLineStyle, n), rect->line_style);
    w.put(s, numbered(key::kRectFillStyle, n), rect->fill_style);
  }
}

}  // namespace

// ---- Names ----------------------------------------------------------------

std::span<const FormatLabel> format_labels() {
  // Static, so the returned span stays valid after the call. The numbers have gaps (126 is
  // followed by 128, then 171 and 301), so an entry must be looked up by its number, not by its
  // position.
  static constexpr FormatLabel kLabels[] = {
      {101, section::kSender},      {102, section::kRecipient},   {103, section::kDate},
      {104, section::kFreeText},    {105, section::kLine},        {106, section::kImage},
      {107, key::kTop},             {108, key::kLeft},            {109, key::kWidth},
      {110, key::kHeight},          {111, key::kAlign},           {112, key::kFontName},
      {113, key::kFontSize},        {114, key::kFontItalic},      {115, key::kFontBold},
      {116, key::kFontUnderline},   {117, key::kFontStrikethrough}, {118, key::kDateNumber},
      {119, key::kText},            {120, key::kImageFile},       {121, key::kStartX},
      {122, key::kEndX},            {123, key::kStartY},          {124, key::kEndY},
      {125, key::kTextCount},       {126, section::kComment},     {128, section::kSubject},
      {171, kSheetExtension},       {301, key::kDateParts[0]},    {302, key::kDateParts[1]},
      {303, key::kDateParts[2]},    {304, key::kDateParts[3]},    {305, key::kDateParts[4]},
      {306, key::kDateParts[5]},    {307, key::kDateParts[6]},    {308, key::kDateParts[7]},
  };
  return kLabels;
}

// Returns a pointer into kPapers, or null for a digit without a paper. The reader accepts each
// digit from 0 to 9, so callers must be ready for null.
const Paper* paper_of_digit(int digit) {
  for (const Paper& paper : kPapers)
    if (paper.digit == digit) return &paper;
  return nullptr;
}

// ---- Number form ------------------------------------------------------------

std::string format_single(float value) {
  // Infinity and NaN have no form in the file and become "0". Negative zero compares equal to zero
  // and loses its sign here.
  if (!std::isfinite(value) || value == 0.0f) return "0";
  // Whole values, nearly all of a sheet's, are written as integers.
  if (std::fabs(value) < 1e7f && std::trunc(value) == value) {
    // Below ten million a value has at most seven digits and a sign, so it fits both the buffer
    // and a long, and to_chars cannot fail.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long>(value)).ptr;
    return std::string(digits, end);
  }
  // Seven significant digits, then written out without an exponent.
  char buffer[32];
  // One digit, the point, six digits and the exponent: 12.5 gives "1.250000e+01". The steps below
  // reduce that to the digits "125" and the exponent 1.
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(value));
  const std::string scientific(buffer);
  const std::size_t e = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (scientific[i] != '.') digits += scientific[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string out = negative ? "-" : "";
  // Exponent that the last digit would have if the digits were a whole number; comparing it with
  // the real exponent tells where the point goes.
  const int last = static_cast<int>(digits.size()) - 1;
  if (exponent >= last) {
    // The digits end before the units place: 15000000 has digits "15", exponent 7 and last 1, so
    // six zeros are added.
    out += digits + std::string(static_cast<std::size_t>(exponent - last), '0');
  } else if (exponent >= 0) {
    // The point falls inside the digits: "125" with exponent 1 splits after two digits into
    // "12.5".
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<std::size_t>(exponent) + 1);
  } else {
    // The value is below 1: 0.05 has the digit "5" and exponent -2, so one zero goes between the
    // point and the digit.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

// ---- Writer -------------------------------------------------------------------

std::string format_cover_sheet(const CoverSheet& sheet) {
  SheetWriter w;
  w.put(section::kFileInfo, std::string(key::kBackground), sheet.background);
  // Digit and length are joined without a separator, 4 and 297 giving "4297". The reader takes
  // exactly one character as the digit, so paper_digit must be 0 to 9.
  w.put(section::kFileInfo, std::string(key::kSize),
        std::to_string(sheet.paper_digit) + format_single(sheet.page_length));
  Counters counters;
  for (const SheetObject& object : sheet.objects) write_object(w, object, counters);
  // Written after the objects because the counters are final only now. The reader looks keys up by
  // name, so it does not matter that the counts come last.
  w.put(section::kCount, std::string(key::kDateCount), counters.date);
  w.put(section::kCount, std::string(key::kFreeTextCount), counters.free_text);
  w.put(section::kCount, std::string(key::kImageCount), counters.image);
  w.put(section::kCount, std::string(key::kLineCount), counters.line);
  w.put(section::kCount, std::string(key::kRectangleCount), counters.rectangle);
  return w.bytes();
}

WriteError write_sheet_file(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  // A failing stat, as for a file that does not exist yet, is no error here; the write below
  // decides.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return WriteError::kNotAFile;
    // A file without write bits is write-protected, for its owner and root
    // alike, as the read-only attribute is.
    if ((st.st_mode & 0222) == 0) return WriteError::kWriteProtected;
  }
  return atomic_file::replace(path, bytes) ? WriteError::kNone : WriteError::kNotWritten;
}

// ---- Reader -------------------------------------------------------------------

std::optional<CoverSheet> parse_cover_sheet(std::string_view bytes) {
  // The index views bytes and the values refer to the index, so both are used only within this
  // call. The sheet gets copies and does not depend on bytes afterwards.
  const SheetIndex index(bytes);
  const SheetValues v(index);
  CoverSheet sheet;
  // The page size is the one thing that makes the whole parse fail. Elsewhere a missing or bad
  // value takes a default, and a missing object is skipped.
  if (!read_page_size(v, sheet)) return std::nullopt;
  sheet.background = v.text(section::kFileInfo, key::kBackground, "");

  auto add_frame = [&](std::string_view section, FrameKind kind, int n) {
    if (std::optional<TextFrame> frame = read_frame(v, section, kind, n))
      sheet.objects.emplace_back(std::move(*frame));
  };
  // Objects are added kind by kind, not in the order of the file. A sheet with mixed kinds that is
  // written and read back therefore has its objects grouped.
  add_frame(section::kComment, FrameKind::Comment, 0);
  add_frame(section::kSubject, FrameKind::Subject, 0);
  // The file stores no count for sender and recipient frames, so each field number is tried and
  // those without a top key are skipped.
  for (int n = 0; n < kSenderFields; ++n) add_frame(section::kSender, FrameKind::Sender, n);
  for (int n = 0; n < kRecipientFields; ++n) add_frame(section::kRecipient, FrameKind::Recipient, n);
  // The bounded count limits the work for a damaged file. Frames numbered at or above the count
  // are not read, even if their keys exist.
  const int dates = v.bounded(section::kCount, key::kDateCount, 0, 0, kMaxDateFrames);
  for (int n = 0; n < dates; ++n) add_frame(section::kDate, FrameKind::Date, n);
  const int free_texts = v.bounded(section::kCount, key::kFreeTextCount, 0, 0, kMaxFreeTextFrames);
  for (int n = 0; n < free_texts; ++n) add_frame(section::kFreeText, FrameKind::FreeText, n);

  const std::string_view ls = section::kLine;
  const int lines = v.bounded(section::kCount, key::kLineCount, 0, 0, kMaxLines);
  for (int n = 0; n < lines; ++n) {
    // For lines the start x key marks presence, as the top key does for frames. A skipped number
    // leaves no gap in objects, so the next write numbers the remaining lines afresh.
    if (!v.present(ls, numbered(key::kStartX, n))) continue;
    RuledLine line;
    // A missing width reads as 1, while a stored 0 stays 0.
    line.width = v.size(ls, numbered(key::kWidth, n), 1);
    line.x1 = v.position(ls, numbered(key::kStartX, n));
    line.x2 = v.position(ls, numbered(key::kEndX, n));
    line.y1 = v.position(ls, numbered(key::kStartY, n));
    line.y2 = v.position(ls, numbered(key::kEndY, n));
    line.style = v.code(ls, numbered(key::kAlign, n), 0, 0, kMaxLineStyle);
    sheet.objects.emplace_back(line);
  }
  const std::string_view is = section::kImage;
  const int images = v.bounded(section::kCount, key::kImageCount, 0, 0, kMaxImages);
  for (int n = 0; n < images; ++n) {
    if (!v.present(is, numbered(key::kTop, n))) continue;
    ImageFrame image;
    image.top = v.position(is, numbered(key::kTop, n));
    image.left = v.position(is, numbered(key::kLeft, n));
    image.width = v.size(is, numbered(key::kWidth, n));
    image.height = v.size(is, numbered(key::kHeight, n));
    // A missing picture key gives the marker, which keeps it apart from a key stored with an empty
    // name.
    image.picture = v.text(is, numbered(key::kImageFile, n), kPresenceMarker);
    sheet.objects.emplace_back(std::move(image));
  }
  const std::string_view rs = section::kRectangle;
  const int rectangles = v.bounded(section::kCount, key::kRectangleCount, 0, 0, kMaxRectangles);
  for (int n = 0; n < rectangles; ++n) {
    if (!v.present(rs, numbered(key::kRectTop, n))) continue;
    Rectangle rect;
    rect.line_width = v.size(rs, numbered(key::kRectLineWidth, n), 1);
    rect.top = v.position(rs, numbered(key::kRectTop, n));
    rect.left = v.position(rs, numbered(key::kRectLeft, n));
    rect.height = v.size(rs, numbered(key::kRectHeight, n));
    rect.width = v.size(rs, numbered(key::kRectWidth, n));
    rect.shape = v.code(rs, numbered(key::kRectShape, n), 0, 0, kMaxShape);
    rect.line_style = v.code(rs, numbered(key::kRectLineStyle, n), 0, 0, kMaxLineStyle);
    // The default here is 1, unlike the other codes: a missing key or an out-of-range 9 both read
    // as 1, while a stored 0 is kept.
    rect.fill_style = v.code(rs, numbered(key::kRectFillStyle, n), 1, 0, kMaxFillStyle);
    sheet.objects.emplace_back(rect);
  }
  return sheet;
}

std::optional<std::string> read_sheet_bytes(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // below then turns it away.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Checking the open descriptor rather than the path makes sure that the file tested is the file
  // read, even if the path is replaced in between.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
    return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal may interrupt the read before any data arrives; that is retried. Other errors
      // discard what was read, so the caller never gets part of a file.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grew while it was read counts by what is there now.
    if (bytes.size() > kMaxFileBytes) return std::nullopt;
  }
  return bytes;
}

// An empty result means either that the file could not be read or that its page size was refused;
// the caller cannot tell which.
std::optional<CoverSheet> read_cover_sheet(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = read_sheet_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_cover_sheet(*bytes);
}

std::optional<std::filesystem::path> resolve_picture_path(
    std::string_view stored, const std::filesystem::path& settings_folder) {
  if (stored.empty()) return std::nullopt;
  // A path with a drive letter, such as "C:\a.bmp", names no place here. It must be caught before
  // the join below, which would treat it as relative to the settings folder.
  if (stored.size() >= 2 && stored[1] == ':') return std::nullopt;
  // An absolute path stands as it is; the rest are taken relative to the settings folder. Whether
  // the picture exists is not checked.
  if (stored.front() == '/') return std::filesystem::path(std::string(stored));
  return std::filesystem::path(paths::join(settings_folder.string(), stored));
}

std::string joined_text_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines and not after the last, so an empty list and a single empty
    // line both give an empty text.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace zep::coversheet
