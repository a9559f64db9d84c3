// Safe file names and fitting paths for saved attachments (see
// attachment_names.h).
#include "attachment_names.h"

#include <cstdint>

#include "zep/mail/osprel.h"
#include "zep/text.h"

namespace zep::osprel {

namespace {

// The longest path the record's field holds, without its terminating zero.
constexpr std::size_t kMaxPathBytes = kOsprelPathSize - 1;
// A stem keeps at least this much when the extension must be cut instead.
constexpr std::size_t kMinStemBytes = 8;
// The highest attempt number handed out.
constexpr int kMaxAttempt = 1 << 30;

}  // namespace

std::string safe_attachment_name(std::string_view mail_name) {
  size_t separator = mail_name.find_last_of("/\\");
  if (separator != std::string_view::npos) mail_name.remove_prefix(separator + 1);
  std::string name;
  for (char c : mail_name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '.' && (name.empty() || name.back() == '.')) continue;
    name += (byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  if (name.empty()) name = "attachment";
  if (name.find('.') == std::string::npos) name += ".tif";
  return name;
}

std::optional<std::string> attachment_path(std::string_view folder, std::string_view safe_name,
                                           int attempt) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::string prefix = std::string(folder) + (folder == "/" ? "" : "/");
  size_t dot = safe_name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? safe_name : safe_name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : safe_name.substr(dot);
  std::string suffix = attempt > 0 ? "_" + std::to_string(attempt) : std::string();
  if (prefix.size() + suffix.size() + 1 > kMaxPathBytes) return std::nullopt;
  size_t room = kMaxPathBytes - prefix.size() - suffix.size();
  // Keep the extension whole while the stem keeps a useful length; else cut both.
  if (extension.size() + std::min(stem.size(), kMinStemBytes) > room)
    extension = text::utf8_cut(extension, room > kMinStemBytes ? room - kMinStemBytes : 0);
  stem = text::utf8_cut(stem, room - extension.size());
  if (stem.empty() && extension.empty()) return std::nullopt;
  return prefix + std::string(stem) + suffix + std::string(extension);
}

std::optional<int> free_attempt(int from, const std::function<bool(int)>& taken) {
  if (from < 0 || from > kMaxAttempt) return std::nullopt;
  if (!taken(from)) return from;
  // Invariant: `low` is taken, `high` is free.
  int low = from;
  int high = from;
  for (int64_t step = 1;; step *= 2) {
    if (from + step > kMaxAttempt) return std::nullopt;
    high = static_cast<int>(from + step);
    if (!taken(high)) break;
    low = high;
  }
  while (high - low > 1) {
    int middle = low + (high - low) / 2;
    (taken(middle) ? low : high) = middle;
  }
  return high;
}

}  // namespace zep::osprel
