// Where the scheduler's network side, server polling and job logs find their
// files, and how they write their ring-log lines. Nothing is cached: each call
// reads the settings as they are now, since other programs change them while
// the scheduler runs.
//
// The settings chain: BravCtrl.cfg in the program folder names fax_subkey;
// its registry key holds "Directory Path" (the libraries) and "Setting Path"
// (Norbel.cfg); Hestor.cfg lies in the table's SettingPath and names the
// "Fax Data Path" that holds dev.ini.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zep/scheduler/scheduler_host.h"
#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr const char* kControlSection = "ZEP Control";
inline constexpr const char* kConfigurationSection = "Configuration";

// "Directory Path" or "Setting Path" of fax_subkey, read with BravCtrl.cfg of
// `program_folder`; nullopt when the registry key cannot be opened.
std::optional<std::string> fax_subkey_value(const std::filesystem::path& program_folder,
                                            const char* value_name);
// The same for any [initialization] key (zep_subkey, brindon_subkey, ...).
std::optional<std::string> subkey_value(const std::filesystem::path& program_folder, const char* subkey_key,
                                        const char* value_name);

// Hestor.Cfg in the table's SettingPath.
std::filesystem::path hestor_cfg(const ZEP_SYSTEM_TABLE& table);
// A [ZEP Control] number of Hestor.cfg.
int32_t hestor_int(const ZEP_SYSTEM_TABLE& table, const char* key, int32_t def);
// Hestor.cfg [ZEP Control] "Fax Data Path"; when it is empty, the registry's
// "Fax Data Path" of fax_subkey (BravCtrl.cfg of the current folder, which
// the program makes its program folder).
std::string fax_data_path(const ZEP_SYSTEM_TABLE& table);
// dev.ini in fax_data_path().
std::filesystem::path dev_ini(const ZEP_SYSTEM_TABLE& table);
// Norbel.Cfg in the Setting Path of fax_subkey ("" when the key cannot be opened).
std::filesystem::path norbel_cfg(const std::filesystem::path& program_folder);
// "Device%02d".
std::string device_section(int32_t number);

// printf into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One ring-log line of the scheduler (BravLog.log), through the table's log settings.
void log_line(const ZEP_SYSTEM_TABLE& table, int32_t code, const std::string& text);

}  // namespace zep::scheduler
