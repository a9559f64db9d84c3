// The settings chain: how a program finds its folders. BravCtrl.cfg beside the
// program (or beside a named loaded module) maps a key of [initialization] to a
// registry subkey under HKEY_LOCAL_MACHINE; that subkey holds the folder values
// ("Directory Path", "Setting Path", "Debug Log Path", "Fax Data Path").
//
// Callers: every C-side deliverable compiles these in (through zepcommon) to
// find its folders before it reads any other setting. Neither routine keeps a
// setting between calls; both leave the caller's buffer exactly as it was when
// the key cannot be opened, so callers clear the buffer (or fill their own
// default) first. No exception leaves either routine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/registry.h"

namespace zep::settings {

// Every folder buffer of the chain: 259 bytes of text and the terminating zero.
inline constexpr int32_t kPathBufferSize = 260;

// The settings file beside the program or module, asked for by the name that
// installs give it, so that the usual case is one exact open; the profile
// layer finds any other spelling ("BravCtrl.Cfg") case-insensitively.
inline constexpr const char* kSettingsFileName = "BravCtrl.cfg";
inline constexpr const char* kInitializationSection = "initialization";

// Keys of [initialization].
inline constexpr const char* kDeviceSubkey = "subkey";       // device side, ring log
inline constexpr const char* kSchedulerSubkey = "zep_subkey";
inline constexpr const char* kFaxSubkey = "fax_subkey";
inline constexpr const char* kViewerSubkey = "lorvic_subkey";

// Values under such a subkey.
inline constexpr const char* kDirectoryPath = "Directory Path";
inline constexpr const char* kSettingPath = "Setting Path";
inline constexpr const char* kDebugLogPath = "Debug Log Path";
inline constexpr const char* kFaxDataPath = "Fax Data Path";

}  // namespace zep::settings

// Reads the registry value `value_name` of HKEY_LOCAL_MACHINE\<subkey>, where
// <subkey> is BravCtrl.cfg [initialization] <key>. `key` is a key name, or
// "name<module>": then BravCtrl.cfg is read beside that module when it is
// loaded in this process, else beside the program. True when the subkey opens
// (whether or not the value exists); false when it does not. The value's bytes
// are copied into `result` (at least kPathBufferSize bytes) as the registry
// holds them; a missing value, or one longer than kPathBufferSize, leaves
// `result` as it was.
bool GetCfgSubkeyValue(const char* key, const char* value_name, char* result);

// Reads `value_name` of root\<subkey> into `buffer` (buffer_size bytes). False
// when the subkey cannot be opened: the buffer is untouched. Otherwise true;
// when the value is missing or does not fit, `default_text` is copied instead
// (cut to buffer_size - 1 bytes at a character boundary, always terminated),
// and a null `default_text` leaves the buffer as the caller filled it.
bool ReadRegValue(zep::registry::Root root, const char* subkey, const char* value_name,
                  char* buffer, int32_t buffer_size, const char* default_text);

// The same lookup for the programs that run with their program folder as the
// current folder (the device side's table builder and device-control
// library): BravCtrl.cfg [initialization] <key> of the current folder names
// the subkey. nullopt when the subkey cannot be opened; "" when the value is
// missing or longer than kPathBufferSize - 1 bytes.
std::optional<std::string> CurrentFolderSubkeyValue(const char* key, const char* value_name);
