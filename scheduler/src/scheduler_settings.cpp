// The settings chain and the ring-log line of scheduler_settings.h.
#include "zep/scheduler/scheduler_settings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/ring_log.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::scheduler {

// Resolves a value in two hops through subkey_value(): the settings file in program_folder names a
// registry key under kFaxSubkey, and value_name is then read from that key. norbel_cfg() and the
// send-log clean-up find their folders this way.
std::optional<std::string> fax_subkey_value(const std::filesystem::path& program_folder,
                                            const char* value_name) {
  return subkey_value(program_folder, zep::settings::kFaxSubkey, value_name);
}

std::optional<std::string> subkey_value(const std::filesystem::path& program_folder, const char* subkey_key,
                                        const char* value_name) {
  const std::string subkey =
      zep::profile::get_string(program_folder / zep::settings::kSettingsFileName,
                               zep::settings::kInitializationSection, subkey_key, "",
                               zep::settings::kPathBufferSize);
  char buffer[zep::settings::kPathBufferSize] = {};
  // A failed read gives nullopt, while a value read as empty text gives an engaged optional
  // holding "", so a caller can tell the two apart.
  if (!ReadRegValue(zep::registry::Root::LocalMachine, subkey.c_str(), value_name, buffer,
                    sizeof buffer, ""))
    return std::nullopt;
  return std::string(buffer);
}

std::filesystem::path hestor_cfg(const ZEP_SYSTEM_TABLE& table) {
  return std::filesystem::path(std::string(zep::text::read_field(table.SettingPath))) / "Hestor.Cfg";
}

int32_t hestor_int(const ZEP_SYSTEM_TABLE& table, const char* key, int32_t def) {
  return zep::profile::get_int(hestor_cfg(table), kControlSection, key, def);
}

std::string fax_data_path(const ZEP_SYSTEM_TABLE& table) {
  // Hestor.Cfg wins when it names a folder. Otherwise the settings chain is followed from the
  // current folder, not from a program_folder argument, and "" is returned when that gives nothing
  // either.
  const std::string folder = zep::profile::get_string(hestor_cfg(table), kControlSection, "Fax Data Path", "",
                                                      zep::settings::kPathBufferSize);
  if (!folder.empty()) return folder;
  return CurrentFolderSubkeyValue(zep::settings::kFaxSubkey, zep::settings::kFaxDataPath).value_or("");
}

std::filesystem::path dev_ini(const ZEP_SYSTEM_TABLE& table) {
  return std::filesystem::path(zep::paths::join(fax_data_path(table), "dev.ini"));
}

std::filesystem::path norbel_cfg(const std::filesystem::path& program_folder) {
  const auto setting_path = fax_subkey_value(program_folder, zep::settings::kSettingPath);
  // An empty path reports that the Setting Path could not be read; callers get no other sign of
  // it.
  if (!setting_path) return {};
  return std::filesystem::path(zep::paths::join(*setting_path, "Norbel.Cfg"));
}

// Numbers are padded to two digits and not cut: 3 gives "Device03", 12 gives "Device12", 100 gives
// "Device100".
std::string device_section(int32_t number) { return format_text("Device%02d", number); }

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up the va_list it is given, so it works on a copy and leaves args
  // fresh for the writing pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // An encoding error (negative length) and an empty result both return "".
  if (length > 0) {
    // One byte more than the text for vsnprintf's terminator: "Device07" needs a buffer of 9, and
    // the 8 characters are then copied without it.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}

void log_line(const ZEP_SYSTEM_TABLE& table, int32_t code, const std::string& text) {
  WriteBravLog(&table, code, text.c_str(), 0);
}

}  // namespace zep::scheduler
