// The settings chain lookup (GetCfgSubkeyValue) and the registry read with a
// default (ReadRegValue).
//
// Neither keeps a setting between calls: every call reads BravCtrl.cfg and
// the registry file afresh, so a changed setting applies at the next call
// (only the program's own folder, which cannot change, is asked once). Both
// copy into the caller's buffer only as the last step, so a false result (or
// any failure on the way) leaves the buffer as the caller filled it.
#include "zep/settings_chain.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace {

namespace settings = zep::settings;

// A null name stands for the empty one (the key itself, the default value).
std::string_view text_of(const char* text) { return text == nullptr ? std::string_view{} : text; }

struct KeyParts {
  std::string key_name;
  std::string module_name;  // empty: the program's own folder
};

// "name<module>" names the module whose folder holds BravCtrl.cfg; any other
// text is a plain key name. The key is first cut to the 259 bytes of the
// system's work text.
KeyParts split_key(std::string_view key) {
  std::string work(key.substr(0, zep::text::utf8_cut_length(key, settings::kPathBufferSize - 1)));
  if (!work.empty() && work.back() == '>') {
    const auto open = work.find('<');
    if (open != std::string::npos) {
      const auto close = work.find('>', open + 1);
      return {work.substr(0, open), work.substr(open + 1, close - open - 1)};
    }
  }
  return {work, {}};
}

// The folder whose BravCtrl.cfg answers for `module_name`: the module's own
// folder when it is loaded in this process, else the program's.
std::string settings_folder(const std::string& module_name) {
  std::optional<zep::paths::Path> image;
  if (!module_name.empty()) image = zep::paths::loaded_module_path(module_name);
  if (image) return image->parent_path().string();
  // The program's file does not change while it runs; asking once saves a
  // /proc read on every line of the ring log.
  static const std::string program_folder = zep::paths::program_path().parent_path().string();
  return program_folder;
}

}  // namespace

bool GetCfgSubkeyValue(const char* key, const char* value_name, char* result) {
  if (key == nullptr || result == nullptr) return false;
  try {
    const KeyParts parts = split_key(key);
    const std::string cfg = zep::paths::join(settings_folder(parts.module_name),
                                             settings::kSettingsFileName);
    // A missing file or key gives an empty subkey: the root itself opens and
    // the value is simply not found there.
    const std::string subkey = zep::profile::get_string(
        cfg, settings::kInitializationSection, parts.key_name, "", settings::kPathBufferSize);
    const auto query = zep::registry::query(zep::registry::Root::LocalMachine, subkey,
                                            text_of(value_name));
    if (!query.key_opened) return false;
    if (query.value) {
      // A value that does not fit the 260-byte buffer fails the query, as it
      // would for a Windows caller; the buffer then keeps its content.
      const std::vector<uint8_t> raw = query.value->raw();
      if (raw.size() <= static_cast<std::size_t>(settings::kPathBufferSize))
        std::memcpy(result, raw.data(), raw.size());
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool ReadRegValue(zep::registry::Root root, const char* subkey, const char* value_name,
                  char* buffer, int32_t buffer_size, const char* default_text) {
  try {
    const auto query =
        zep::registry::query(root, text_of(subkey), text_of(value_name));
    if (!query.key_opened) return false;
    if (buffer == nullptr || buffer_size <= 0) return true;
    const auto size = static_cast<std::size_t>(buffer_size);
    if (query.value) {
      const std::vector<uint8_t> raw = query.value->raw();
      if (raw.size() <= size) {
        std::memcpy(buffer, raw.data(), raw.size());
        return true;
      }
    }
    // The value is missing or longer than the buffer: the default stands in,
    // cut so that it always ends with its zero inside the buffer.
    if (default_text != nullptr) {
      const std::string_view text(default_text);
      const std::size_t length = zep::text::utf8_cut_length(text, size - 1);
      std::memcpy(buffer, text.data(), length);
      buffer[length] = '\0';
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> CurrentFolderSubkeyValue(const char* key, const char* value_name) {
  if (key == nullptr) return std::nullopt;
  try {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) return std::nullopt;
    const std::string subkey = zep::profile::get_string(
        zep::paths::join(folder, settings::kSettingsFileName), settings::kInitializationSection, key,
        "", settings::kPathBufferSize);
    char value[settings::kPathBufferSize] = {};
    if (!ReadRegValue(zep::registry::Root::LocalMachine, subkey.c_str(), value_name, value,
                      sizeof value, ""))
      return std::nullopt;
    return std::string(value);
  } catch (...) {
    return std::nullopt;
  }
}
