// Debug.cfg reading over the private-profile reader.
#include "debug_cfg.h"

#include "wyvel_settings.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"

namespace zep::wyvel {
namespace {
constexpr const char* kSection = "DEBUG";

// The buffer size counts the terminating zero, as the fixed buffers did.
std::string value(const std::string& file, const char* key, std::size_t limit) {
  return zep::profile::get_string(file, kSection, key, "", limit + 1);
}
}  // namespace

DebugCfg read_debug_cfg(const std::string& folder) {
  const std::string file = zep::paths::join(folder, kDebugCfgFileName);
  return {value(file, "SUBJECT", kDebugMailTextLimit), value(file, "TEXT", kDebugMailTextLimit),
          value(file, "IPADDRESS", kDebugAddressLimit)};
}

DebugCfg read_debug_cfg() { return read_debug_cfg(directory_path(zep::settings::kFaxSubkey)); }

}  // namespace zep::wyvel
