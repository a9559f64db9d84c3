// The database backup of database_backup.h.
#include "zep/scheduler/database_backup.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <system_error>

#include "zep/db.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"

namespace zep::scheduler {

namespace {

// A database that another program is writing is reported locked at once;
// the copy waits for the write to end, as the scheduler's other store calls
// do, rather than copying a file in the middle of a write. A program that
// keeps writing leaves the file free only between its transactions, a few
// milliseconds at a time, so the copy looks again often and gives up only
// when the file stayed locked for the whole wait.
constexpr auto kLockedWait = std::chrono::seconds(10);
constexpr auto kLockedPause = std::chrono::milliseconds(2);

// One database copied into the backup folder; logs its own line.
void back_up(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& source,
             const std::filesystem::path& target, const char* name) {
  int32_t error = 0;
  const auto deadline = std::chrono::steady_clock::now() + kLockedWait;
  for (;;) {
    try {
      zep::db::OpenOptions options;
      options.access = zep::db::Access::ReadOnly;
      zep::db::Database::open(source, options).backup_to(target);
      error = 0;
      break;
    } catch (const zep::db::Error& failure) {
      error = failure.number();
      if (!failure.is_locked()) break;
    } catch (const std::exception&) {
      error = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kLockedPause);
  }
  if (error == 0)
    log_line(table, 0, format_text("$$$ %s CopyFile Success $$$", name));
  else
    log_line(table, error, format_text("$$$ %s CopyFile Failure $$$", name));
}

}  // namespace

int32_t BackUpDatabases(SchedulerHost& host) {
  const ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, ">>> Norbel DB Backup Start");
  if (table.StartFlag == 0 && table.NetworkFaxOn == 0) {
    log_line(table, 0, "$$$ Norbel 機能 OFF $$$");
    log_line(table, kBackupOk, "<<< Norbel DB Backup End");
    return kBackupOk;
  }
  const std::filesystem::path bravctrl = host.program_folder() / zep::settings::kSettingsFileName;
  if (zep::profile::get_string(bravctrl, zep::settings::kInitializationSection, zep::settings::kFaxSubkey, "").empty()) {
    log_line(table, kBackupNoFaxSubkey, "$$$ fax_subkey Not Define $$$");
    log_line(table, kBackupNoFaxSubkey, "<<< Norbel DB Backup End");
    return kBackupNoFaxSubkey;
  }
  const std::string setting_path =
      fax_subkey_value(host.program_folder(), zep::settings::kSettingPath).value_or(std::string());
  const std::string folder_name =
      zep::profile::get_string(norbel_cfg(host.program_folder()), kControlSection, "BackUp Folder", "BackUp", 260);
  const std::filesystem::path folder = zep::paths::join(setting_path, folder_name);
  std::error_code exists_error;
  if (!std::filesystem::is_directory(folder, exists_error)) {
    if (zep::paths::create_folder_chain(folder))
      log_line(table, 0, format_text("$$$ Backup Directory(%s) Make Success $$$", folder.c_str()));
    else
      log_line(table, errno, format_text("$$$ Backup Directory(%s) Make Failure $$$", folder.c_str()));
  }
  const std::string fax_data = fax_data_path(table);
  back_up(table, zep::paths::join(fax_data, "SndRavelle.mdb"), folder / "SndRavelle.mdb", "SndRavelle.mdb");
  back_up(table, zep::paths::join(fax_data, "RcvRavelle.mdb"), folder / "RcvRavelle.mdb", "RcvRavelle.mdb");
  back_up(table, zep::paths::join(setting_path, "NorbelNet.mdb"), folder / "NorbelNet.mdb", "NorbelNet.mdb");
  log_line(table, kBackupOk, "<<< Norbel DB Backup End");
  return kBackupOk;
}

}  // namespace zep::scheduler
