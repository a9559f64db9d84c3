// FileNameChange of scan_groups.h: makes a scan's base path unique against the
// files already in its folder by writing a counter into it.
//
// A group's base path ends in "-" (its pages are <base>1.jpg, <base>2.jpg...),
// a converted file's stem does not (<stem>.pdf). A colliding base "scan-"
// becomes "scan(2)-", then "scan(3)-"; a stem "scan" becomes "scan(2)",
// "scan(3)". The counter is searched only after the first bytes of the file
// name that the document name may fill, so brackets of the document's own
// name are never taken for a counter.
//
// Callers: the scan group table when it opens a group, and the receive
// callback for the PDF or TIFF made of a group, both under the scan lock.
// The path buffer never grows past its 260 bytes: a counter that does not fit
// leaves the path as it was and fails like a rename (kFileNameTooLong).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "zep/files.h"
#include "zep/scheduler/scan_groups.h"

namespace zep::scheduler {

namespace {

constexpr std::size_t kPathBuffer = 260;

// Whether some file of the path's folder matches `path` + `suffix` (a wildcard).
bool taken(const std::string& path, std::string_view suffix) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(suffix);
  return !zep::files::find_names(folder, name, zep::files::Entries::All).empty();
}

struct Counter {
  std::size_t at = std::string::npos;  // the "(" of a counter, npos: none
  int64_t value = 0;
};

// The first "(" digits ")" at or after `from`.
Counter find_counter(const std::string& path, std::size_t from) {
  for (std::size_t open = path.find('(', from); open != std::string::npos; open = path.find('(', open + 1)) {
    const std::size_t close = path.find(')', open + 1);
    if (close == std::string::npos) break;
    int64_t value = 0;
    const char* first = path.data() + open + 1;
    const char* last = path.data() + close;
    const auto parsed = std::from_chars(first, last, value);
    if (first != last && parsed.ec == std::errc() && parsed.ptr == last && *first != '-' &&
        value < INT64_MAX)
      return Counter{open, value};
  }
  return {};
}

}  // namespace

int32_t FileNameChange(char* path, const char* document) {
  std::string name(path, ::strnlen(path, kPathBuffer - 1));
  const auto ends_in_dash = [&name] { return !name.empty() && name.back() == '-'; };
  // The counter is looked for from the limit on: the start of the file name
  // plus the document name's length, but never past the name's last byte
  // before a closing "-", so a name shorter than its document still counts.
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t stem_end = ends_in_dash() ? name.size() - 1 : name.size();
  const std::size_t limit = std::min(start + std::strlen(document), stem_end);

  for (;;) {
    const bool dashed = name.size() > limit && ends_in_dash();
    if (!taken(name, dashed ? "*.*" : ".*")) break;
    const Counter found = find_counter(name, limit);
    std::string next;
    if (found.at != std::string::npos) {
      next = name.substr(0, found.at);
      next += "(" + std::to_string(found.value + 1) + ")";
    } else {
      next = ends_in_dash() ? name.substr(0, name.size() - 1) : name;
      next += "(2)";
    }
    if (dashed) next += '-';
    if (next.size() >= kPathBuffer) return kFileNameTooLong;
    name = std::move(next);
  }
  std::memcpy(path, name.c_str(), name.size() + 1);
  return 0;
}

}  // namespace zep::scheduler
