// The settings chain and the paths of the form programs: where Norbel.cfg,
// the label file, the journals and the address database lie, how profile
// texts are read (with the write-backs of the *Init readers), and the
// registry reads and writes of the window placement.
//
// The chain: BravCtrl.cfg beside the program file, section [initialization],
// key "fax_subkey" or "zep_subkey", names a key under HKEY_LOCAL_MACHINE whose
// value holds the folder. Any missing or empty step falls back to the
// program's folder. Nothing is cached and nothing is created: every call
// reads the files and the registry afresh, so a changed setting applies at
// the next call.
//
// Profile-text rule: a profile text is read into 512 bytes (at most 511 bytes
// of text, cut at a character boundary); no characters give the empty text,
// otherwise leading blanks are removed (trailing ones stay).
//
// Callers: the four form programs, on their user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/registry.h"

namespace zep::form {

inline constexpr const char* kBravCtrlFile = "BravCtrl.cfg";
inline constexpr const char* kSettingFile = "Norbel.cfg";
inline constexpr const char* kDatabaseFile = "NorbelNet.mdb";
inline constexpr const char* kSendLogFile = "SndRavelle.mdb";
inline constexpr const char* kReceiveLogFile = "RcvRavelle.mdb";
inline constexpr const char* kSchedulerSettingFile = "Hestor.cfg";

inline constexpr int kProfileBufferSize = 512;
inline constexpr int kRegistryBufferSize = 260;

// Folders of the chain, never empty.
std::string GetSettingPath();
std::string GetDirectoryPath();
std::string GetDebugLogPath();
std::string GetZepDirectoryPath();
std::string GetZepSettingPath();  // the scheduler's Setting Path (zep_subkey)

// Files built from the folders (they need not exist).
std::string GetSettingFilePath();
std::string GetLabelFilePath();
std::string GetDatabaseFilePath();
// The fax data folder: Norbel.cfg [Configuration] "Fax Data Path"; while
// that is missing or empty, the registry's "Fax Data Path" (of BravCtrl.cfg's
// fax_subkey in the Directory Path), written into Norbel.cfg when it names
// one; "" when neither does. Every reader of the folder goes through it.
std::string GetFaxDataPath();
std::string GetSendLogDatabasePath();
std::string GetReceiveLogDatabasePath();

// Profile access by the rule above.
std::string GetIniString(std::string_view section, std::string_view key, const std::string& file,
                         std::string_view def);
int32_t GetIniInt(std::string_view section, std::string_view key, const std::string& file,
                  int32_t def);
std::string GetBravCtrlString(std::string_view section, std::string_view key);
int32_t GetBravCtrlInt(std::string_view section, std::string_view key, int32_t def);
// BravCtrl.cfg [initialization] of the Directory Path; "" for an empty key.
std::string GetBravCtrlInitValue(std::string_view key);
// Norbel.cfg reads that write the default back: an empty stored text, or a
// missing integer (and one stored as -1), is replaced by the default.
std::string GetSettingStringInit(std::string_view section, std::string_view key,
                                 std::string_view def);
int32_t GetSettingIntInit(std::string_view section, std::string_view key, int32_t def);
int32_t GetNetworkNorbelSetting();
bool IsDebugMode();

// Registry. Texts up to 260 bytes (a longer value gives the default), numbers
// of at most 4 bytes (a shorter value fills the low bytes). An empty subkey
// gives the default; an empty value name reads the key's default value for
// texts and gives the default for numbers.
std::string GetRegistryString(registry::Root root, std::string_view subkey,
                              std::string_view value_name, std::string_view def);
uint32_t GetRegistryDword(registry::Root root, std::string_view subkey,
                          std::string_view value_name, uint32_t def);
// The program's window-placement key: HKEY_CURRENT_USER\<fax_subkey>\<program>.
uint32_t GetUserRegistryDword(std::string_view value_name, uint32_t def);
// Failures are silent, as the callers expect.
void SetRegistryDword(std::string_view subkey, std::string_view value_name, uint32_t value,
                      registry::Root root);

}  // namespace zep::form
