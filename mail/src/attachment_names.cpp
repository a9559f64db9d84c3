// Safe file names and fitting paths for saved attachments (see
// attachment_names.h).
#include "attachment_names.h"

#include "zep/mail/osprel.h"
#include "zep/text.h"

namespace zep::osprel {

namespace {

// The longest path the record's field holds, without its terminating zero.
constexpr std::size_t kMaxPathBytes = kOsprelPathSize - 1;
// A stem keeps at least this much when the extension must be cut instead.
constexpr std::size_t kMinStemBytes = 8;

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

}  // namespace zep::osprel
