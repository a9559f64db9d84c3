// The settings chain, the file paths and the profile and registry reads of
// the form programs (see settings_paths.h for the rules they keep).
#include "zep/form/settings_paths.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "zep/form/form_program.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::form {

namespace {

// Answers where the form programs keep their files and what their settings hold. A folder lookup
// takes a registry subkey from BravCtrl.cfg beside the program and reads the folder under that
// subkey, with the program's own folder as the fallback; the file paths and setting reads build on
// those folders. A failed lookup comes back as a default or an empty string, not as an error. The
// folder answers sit in a mutex-guarded cache, and some getters also write the value they settled
// on back to the settings file.
constexpr const char* kInitialization = "initialization";
constexpr const char* kFaxSubkey = "fax_subkey";
constexpr const char* kZepSubkey = "zep_subkey";

std::string left_trimmed(std::string text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The profile-text rule over the profile layer's C surface, which answers the
// characters copied as the system's call does.
std::string profile_text(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view def) {
  std::vector<char> buffer(kProfileBufferSize, ' ');
  const std::string section_text(section);
  const std::string key_text(key);
  const std::string def_text(def);
  const int32_t copied = zep_profile_get_string(file.c_str(), section_text.c_str(),
                                                key_text.c_str(), def_text.c_str(), buffer.data(),
                                                kProfileBufferSize);
  if (copied <= 0) return {};
  // The count, not a terminator, marks the end of the value. A value of blanks alone comes out
  // empty, so callers that test for empty treat it like a missing key.
  return left_trimmed(std::string(buffer.data(), static_cast<std::size_t>(copied)));
}

std::string in_folder(const std::string& folder, std::string_view file) {
  return paths::join(folder, file);
}

// One folder of the chain: BravCtrl.cfg beside the program names the key,
// the key's value names the folder; the program's folder otherwise.
std::string read_chain_folder(const std::string& program, const char* subkey_key,
                              const char* value_name) {
  // The file is looked up in the program's folder and not through GetDirectoryPath, which itself
  // comes through here and would recurse without end.
  const std::string subkey =
      profile_text(in_folder(program, kBravCtrlFile), kInitialization, subkey_key, "");
  if (subkey.empty()) return program;
  std::string folder = GetRegistryString(registry::Root::LocalMachine, subkey, value_name, "");
  return folder.empty() ? program : folder;
}

// What a file is at one moment: two reads with equal stamps read the same
// bytes, unless the file changed within the file system's clock tick, so a
// stamp younger than a second is never trusted.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  static FileStamp of(const std::string& file) {
    struct stat info {};
    // Any stat failure gives the default stamp, so two looks at an absent file compare equal and
    // an answer found without the file can be kept too.
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
            int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
  }
  bool settled() const {
    constexpr int64_t kSettledNs = 1'000'000'000;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // A missing file counts as settled. A file touched 0.4 seconds ago does not, and neither does
    // one stamped in the future, whose difference is negative.
    return !exists || (now - modified_ns > kSettledNs && now - changed_ns > kSettledNs);
  }
  bool operator==(const FileStamp&) const = default;
};

// The chain is read for every trace line; its answer is kept while neither
// BravCtrl.cfg nor the machine registry has changed.
std::string chain_folder(const char* subkey_key, const char* value_name) {
  struct Kept {
    FileStamp bravctrl;
    FileStamp registry;
    std::string folder;
  };
  static std::mutex guard;
  // The last two parts compare by address, not by text, which works because the callers pass the
  // same named constants each time. The subkey is part of the key since the fax and zep chains ask
  // for the same value names.
  static std::map<std::tuple<std::string, std::string, const char*, const char*>, Kept> kept;

  const std::string program = program_folder().string();
  const std::string bravctrl_file = in_folder(program, kBravCtrlFile);
  const std::string registry_file = registry::file_of(registry::Root::LocalMachine).string();
  // Both stamps are taken before the files are read. A change that lands in between leaves an old
  // stamp beside the answer, and the next call sees the difference and reads again.
  const FileStamp bravctrl = FileStamp::of(bravctrl_file);
  const FileStamp registry = FileStamp::of(registry_file);
  const auto key = std::make_tuple(program, registry_file, subkey_key, value_name);
  {
    std::lock_guard lock(guard);
    const auto found = kept.find(key);
    if (found != kept.end() && found->second.bravctrl == bravctrl && found->second.registry == registry)
      return found->second.folder;
  }
  std::string folder = read_chain_folder(program, subkey_key, value_name);
  if (bravctrl.settled() && registry.settled()) {
    std::lock_guard lock(guard);
    kept[key] = Kept{bravctrl, registry, folder};
  }
  return folder;
}

}  // namespace

std::string GetSettingPath() { return chain_folder(kFaxSubkey, settings::kSettingPath); }
std::string GetDirectoryPath() { return chain_folder(kFaxSubkey, settings::kDirectoryPath); }
std::string GetDebugLogPath() { return chain_folder(kFaxSubkey, settings::kDebugLogPath); }
std::string GetZepDirectoryPath() { return chain_folder(kZepSubkey, settings::kDirectoryPath); }
std::string GetZepSettingPath() { return chain_folder(kZepSubkey, settings::kSettingPath); }

std::string GetSettingFilePath() { return in_folder(GetSettingPath(), kSettingFile); }
std::string GetLabelFilePath() {
  return in_folder(GetDirectoryPath(), form_program().label_file);
}
std::string GetDatabaseFilePath() { return in_folder(GetSettingPath(), kDatabaseFile); }
std::string GetFaxDataPath() {
  const std::string setting_file = GetSettingFilePath();
  std::string fax_data = GetIniString("Configuration", settings::kFaxDataPath, setting_file, "");
  if (!fax_data.empty()) return fax_data;
  // A new install ships the key empty: the registry names the folder, and
  // Norbel.cfg keeps it from then on.
  fax_data = GetRegistryString(registry::Root::LocalMachine, GetBravCtrlInitValue(kFaxSubkey),
                               settings::kFaxDataPath, "");
  // An empty registry answer is not stored, so a later call asks the registry again.
  if (!fax_data.empty())
    profile::write_string(setting_file, "Configuration", settings::kFaxDataPath, fax_data);
  return fax_data;
}
std::string GetSendLogDatabasePath() { return in_folder(GetFaxDataPath(), kSendLogFile); }
std::string GetReceiveLogDatabasePath() { return in_folder(GetFaxDataPath(), kReceiveLogFile); }

std::string GetIniString(std::string_view section, std::string_view key, const std::string& file,
                         std::string_view def) {
  return profile_text(file, section, key, def);
}

int32_t GetIniInt(std::string_view section, std::string_view key, const std::string& file,
                  int32_t def) {
  return profile::get_int(file, section, key, def);
}

std::string GetBravCtrlString(std::string_view section, std::string_view key) {
  // This is the copy of the file in the directory folder, which may be another one than the copy
  // beside the program that the chain starts from.
  return GetIniString(section, key, in_folder(GetDirectoryPath(), kBravCtrlFile), "");
}

int32_t GetBravCtrlInt(std::string_view section, std::string_view key, int32_t def) {
  return GetIniInt(section, key, in_folder(GetDirectoryPath(), kBravCtrlFile), def);
}

std::string GetBravCtrlInitValue(std::string_view key) {
  if (key.empty()) return {};
  // Read into 260 bytes, as the registry-sized reads of this module are.
  std::string value = profile_text(in_folder(GetDirectoryPath(), kBravCtrlFile), kInitialization,
                                   key, "");
  // One byte of the buffer is left for the terminator. The cut comes before the trailing blanks
  // go, since it can itself leave a blank at the end.
  value = std::string(text::utf8_cut(value, kRegistryBufferSize - 1));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::string GetSettingStringInit(std::string_view section, std::string_view key,
                                 std::string_view def) {
  const std::string file = GetSettingFilePath();
  // Reading with an empty default shows whether the key holds anything; def is written only when
  // it does not, so a missing or blank entry is filled in on first use.
  std::string value = GetIniString(section, key, file, "");
  if (!value.empty()) return value;
  profile::write_string(file, section, key, def);
  return std::string(def);
}

int32_t GetSettingIntInit(std::string_view section, std::string_view key, int32_t def) {
  const std::string file = GetSettingFilePath();
  // -1 stands for a key that is not there, so a setting that reads as -1 is replaced by def in the
  // file as well.
  const int32_t value = GetIniInt(section, key, file, -1);
  if (value != -1) return value;
  profile::write_string(file, section, key, std::to_string(def));
  return def;
}

int32_t GetNetworkNorbelSetting() {
  return GetIniInt("ZEP Control", "Network Norbel",
                   in_folder(GetZepDirectoryPath(), kSchedulerSettingFile), 0);
}

bool IsDebugMode() { return GetIniInt("Debug", "DebugMode", GetSettingFilePath(), 0) == 1; }

std::string GetRegistryString(registry::Root root, std::string_view subkey,
                              std::string_view value_name, std::string_view def) {
  if (subkey.empty()) return std::string(def);
  const registry::Query query = registry::query(root, subkey, value_name);
  if (!query.key_opened || !query.value) return std::string(def);
  const std::vector<uint8_t> raw = query.value->raw();
  // A value larger than the buffer is refused whole rather than cut; one that fills it exactly
  // still passes.
  if (raw.size() > static_cast<std::size_t>(kRegistryBufferSize)) return std::string(def);
  const auto* bytes = reinterpret_cast<const char*>(raw.data());
  // The text ends at the first null byte, or at the end of the data where none is stored. A value
  // that is there but empty gives an empty string and not def, which is why read_chain_folder
  // tests the folder again.
  return std::string(bytes, strnlen(bytes, raw.size()));
}

uint32_t GetRegistryDword(registry::Root root, std::string_view subkey,
                          std::string_view value_name, uint32_t def) {
  if (subkey.empty() || value_name.empty()) return def;
  const registry::Query query = registry::query(root, subkey, value_name);
  if (!query.key_opened || !query.value) return def;
  const std::vector<uint8_t> raw = query.value->raw();
  // More than four bytes would need shifts past the 32 bits of the result, which C++ leaves
  // undefined.
  if (raw.size() > 4) return def;
  uint32_t number = 0;
  // The lowest byte comes first: the bytes 2C 01 give 44 + 256 = 300. Shorter data fills the low
  // bytes only, and no data at all gives 0.
  for (std::size_t i = 0; i < raw.size(); ++i) number |= static_cast<uint32_t>(raw[i]) << (8 * i);
  return number;
}

uint32_t GetUserRegistryDword(std::string_view value_name, uint32_t def) {
  const std::string fax_subkey = GetBravCtrlInitValue(kFaxSubkey);
  // Without this test the subkey would begin with a backslash and name only the program.
  if (fax_subkey.empty()) return def;
  const std::string subkey = fax_subkey + "\\" + form_program().name;
  return GetRegistryDword(registry::Root::CurrentUser, subkey, value_name, def);
}

void SetRegistryDword(std::string_view subkey, std::string_view value_name, uint32_t value,
                      registry::Root root) {
  registry::set_dword(root, subkey, value_name, value);
}

}  // namespace zep::form
