// BravCtrl.cfg beside this module -> registry subkey -> value.
#include "wyvel_settings.h"

#include <cstring>
#include <vector>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/settings_chain.h"

namespace zep::wyvel {

// Resolves a setting in two lookups: the cfg file beside this module maps `key` to a subkey name,
// and that subkey supplies the value, whose raw bytes go into the caller's buffer.
// directory_path() builds on this and ignores the result, since a zeroed buffer already reads as
// "no path".
bool cfg_subkey_value(const char* key, const char* value_name, char* buffer) {
  if (key == nullptr || value_name == nullptr || buffer == nullptr) return false;
  try {
    // The address of this function lies in Wyvel's own image.
    const auto module = zep::paths::module_path_of(reinterpret_cast<const void*>(&cfg_subkey_value));
    const std::string cfg = zep::paths::join(module.parent_path().string(), zep::settings::kSettingsFileName);
    const std::string subkey = zep::profile::get_string(cfg, zep::settings::kInitializationSection, key, "",
                                                        zep::settings::kPathBufferSize);
    const auto query = zep::registry::query(zep::registry::Root::LocalMachine, subkey, value_name);
    if (!query.key_opened) return false;
    if (query.value) {
      const std::vector<uint8_t> raw = query.value->raw();
      // The bytes are copied without adding a terminator, and a value too large is skipped while
      // the result stays true.
      if (raw.size() <= static_cast<std::size_t>(zep::settings::kPathBufferSize))
        std::memcpy(buffer, raw.data(), raw.size());
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::string directory_path(const char* key) {
  char folder[zep::settings::kPathBufferSize] = {};
  cfg_subkey_value(key, zep::settings::kDirectoryPath, folder);
  // The bounded scan matters when a value fills the whole buffer and leaves no NUL.
  return std::string(folder, ::strnlen(folder, sizeof folder));
}

}  // namespace zep::wyvel
