// Reading the store's settings afresh at every call (see store_settings.h).
#include "store_settings.h"

#include <algorithm>

#include "zep/dao_lock.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/settings_chain.h"

namespace zep::smarel {

namespace {

constexpr const char* kLogFileName = "Smarel.log";

}  // namespace

std::string fax_machine_value(std::string_view value_name) {
  // BravCtrl.cfg of the current directory: the store is a library loaded by
  // programs that all start in their own folder.
  const std::string subkey =
      profile::get_string(settings::kSettingsFileName, settings::kInitializationSection,
                          settings::kFaxSubkey, "", settings::kPathBufferSize);
  const registry::Query query = registry::query(registry::Root::LocalMachine, subkey, value_name);
  if (!query.key_opened || !query.value || query.value->kind != registry::Value::Kind::Text)
    return {};
  std::string text = query.value->text;
  // The system reads the value into a 260-byte buffer: a longer value is lost.
  if (text.size() >= static_cast<std::size_t>(settings::kPathBufferSize)) return {};
  return text;
}

LockSettings read_lock_settings() {
  // With no Directory Path the system reads Quorrel.ini from the root of the
  // current drive; here that is the suite root.
  std::string folder = fax_machine_value(settings::kDirectoryPath);
  if (folder.empty()) folder = paths::suite_root().string();
  const std::string file = paths::join(folder, dao_lock::kSettingsFileName);
  LockSettings settings;
  settings.mutex_name = profile::get_string(file, dao_lock::kSettingSection, dao_lock::kMutexNameKey,
                                            "", dao_lock::kMutexNameBufferSize);
  // An empty name would make an unnamed mutex that locks nobody out: fall back
  // to the one name the fax core uses as well.
  if (settings.mutex_name.empty()) settings.mutex_name = dao_lock::kDefaultDaoMutexName;
  const int32_t wait = profile::get_int(file, dao_lock::kSettingSection, dao_lock::kWaitKey,
                                        dao_lock::kDefaultWaitMs);
  // A negative timer read as an unsigned wait would be almost endless.
  settings.wait_ms = static_cast<uint32_t>(std::max<int32_t>(wait, 0));
  return settings;
}

std::string log_file_path() {
  std::string folder = fax_machine_value(settings::kDebugLogPath);
  // An empty setting would put the log into the file-system root.
  if (folder.empty()) folder = paths::temp_folder().string();
  return paths::join(folder, kLogFileName);
}

}  // namespace zep::smarel
