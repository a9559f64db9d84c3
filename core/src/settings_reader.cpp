// Settings lookup of the fax core: Quorrel.ini choice, ReadQuorrelSetting,
// number texts and folder location. See settings_reader.h for the rules.
#include "settings_reader.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace fs = std::filesystem;

// Turns configuration text into values the core can use. The section lookup is the base step: the
// choice of Quorrel.ini calls it directly, and the registry reader falls back on it when a key
// opens but gives no value that fits. The reader that fills a caller's buffer wraps the one that
// returns a string, so both follow the same rules. Folder settings go through one more step, which
// probes the file system before a value is joined to its base.
IniChoice choose_quorrel_ini(const fs::path& current_folder, const fs::path& module_folder) {
  IniChoice choice;
  choice.ini_path = current_folder / kIniFileName;
  choice.subkey =
      ini_text(choice.ini_path, kInitializationSection, kSubkeyKey, "", 256);
  if (!choice.subkey.empty()) return choice;
  choice.ini_path = module_folder / kIniFileName;
  choice.subkey =
      ini_text(choice.ini_path, kInitializationSection, kSubkeyKey, kDefaultSubkey, 256);
  return choice;
}

std::string ini_text(const fs::path& ini, std::string_view section, std::string_view key,
                     std::string_view def, std::size_t size) {
  const std::optional<std::string> found = profile::find_string(ini, section, key);
  const std::string_view value = found ? std::string_view(*found) : def;
  // The size counts the terminating zero, so 256 leaves 255 bytes of text. Size 0 gives an empty
  // text; without the test the subtraction would wrap to a huge limit.
  return std::string(text::utf8_cut(value, size > 0 ? size - 1 : 0));
}

std::string read_quorrel_setting(registry::Root root, std::string_view subkey,
                                 std::string_view value_name, std::size_t size,
                                 std::string_view default_text, const fs::path& ini_path) {
  const std::size_t limit = size > 0 ? size - 1 : 0;
  const registry::Query query = registry::query(root, subkey, value_name);
  if (!query.key_opened) return std::string(text::utf8_cut(default_text, limit));
  if (query.value) {
    // A value that does not fit the caller's buffer fails the read, as the
    // registry call does, and the Quorrel.ini fallback decides.
    const std::vector<uint8_t> raw = query.value->raw();
    // The whole buffer size is compared, since stored data may bring its own terminating zero.
    // With size 4, the bytes "abc" plus zero fit and give "abc", while five bytes go on to the
    // Quorrel.ini lookup.
    if (raw.size() <= size) {
      std::string value(raw.begin(), raw.end());
      // The bytes are taken whatever kind the value has, so the text ends at the first zero and
      // anything behind it is dropped.
      if (const auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
      return std::string(text::utf8_cut(value, limit));
    }
  }
  // Passing the marker as the default makes an absent key and a written marker look alike to the
  // test below. A key that is present but empty stays an empty text and does not bring the default
  // back.
  const std::string from_ini =
      ini_text(ini_path, subkey, value_name, kMissingMarker, kIniFallbackLength + 1);
  if (from_ini.starts_with(kMissingMarker)) return std::string(text::utf8_cut(default_text, limit));
  return std::string(text::utf8_cut(from_ini, limit));
}

void ReadQuorrelSetting(registry::Root root, const char* subkey, const char* value_name,
                        char* buffer, int32_t size, const char* default_text,
                        const char* ini_path) {
  if (buffer == nullptr || size <= 0) return;
  const std::span<char> field(buffer, static_cast<std::size_t>(size));
  // The buffer is cleared before the other arguments are read, so none of them, the default text
  // included, may point into it.
  std::fill(field.begin(), field.end(), '\0');
  const std::string value =
      read_quorrel_setting(root, subkey != nullptr ? subkey : "", value_name != nullptr ? value_name : "",
                           static_cast<std::size_t>(size), default_text != nullptr ? default_text : "",
                           ini_path != nullptr ? fs::path(ini_path) : fs::path());
  text::copy_to_field(field, value);
}

int32_t parse_number_text(std::string_view text) {
  const std::string copy(text);
  errno = 0;
  // strtoull keeps every bit of a 32-bit mask such as 0xffffffff; a minus
  // sign negates as the C library does.
  const unsigned long long value = std::strtoull(copy.c_str(), nullptr, 0);
  // Going through the unsigned type keeps the low 32 bits: "0xffffffff" and "-1" both give -1, and
  // "0x100000005" gives 5.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // With the error code form, a path that is missing or cannot be examined counts as no folder
  // instead of throwing.
  return fs::is_directory(path, ec);
}

}  // namespace

int32_t LocateFolder(const char* path, const char* base) {
  if (base == nullptr) return kNoBase;
  if (path == nullptr) return kFoundNeither;
  const std::string_view value(path);
  const bool absolute = value.starts_with('/');
  // The base is tried first, so a relative name that exists in both places answers
  // kFoundBelowBase.
  if (!absolute && is_folder(paths::join(base, value))) return kFoundBelowBase;
  if (!value.empty() && is_folder(paths::join("", value))) return kFoundItself;
  return kFoundNeither;
}

std::string join_configured_folder(std::string_view value, std::string_view setting_path,
                                   bool always_below) {
  const std::string value_text(value);
  const std::string base(setting_path);
  const int32_t found = LocateFolder(value_text.c_str(), base.c_str());
  // With always_below, a relative folder found from the current folder is joined as well, and so
  // is one that does not exist yet: "Temp" under "/srv/q" becomes "/srv/q/Temp". Without it, both
  // stay "Temp".
  const bool joined = found == kFoundBelowBase ||
                      (always_below && !value.empty() && !value.starts_with('/'));
  return joined ? paths::join(setting_path, value) : value_text;
}

}  // namespace zep::quorrel
