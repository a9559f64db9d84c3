// How the fax core finds and reads its settings: the choice of Quorrel.ini,
// the setting reader ReadQuorrelSetting (registry first, then a Quorrel.ini
// section named like the subkey), number texts, and LocateFolder with the rule
// that joins a configured folder to the Setting Path.
//
// Callers: the start-up of Quorrel.so (shared block filling) and, later, the
// share-information exports. Stateless: every call reads the files as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zep/registry.h"

namespace zep::quorrel {

inline constexpr const char* kIniFileName = "Quorrel.ini";
inline constexpr const char* kInitializationSection = "initialization";
inline constexpr const char* kSubkeyKey = "subkey";
// The subkey the Quorrel.ini beside the library falls back to.
inline constexpr const char* kDefaultSubkey = "SOFTWARE\\TULK\\Varnel-DMS\\Pellmark";
// A Quorrel.ini value that begins with this text counts as missing.
inline constexpr const char* kMissingMarker = "&%)(=+-";
// How much of a Quorrel.ini value the registry fallback reads.
inline constexpr std::size_t kIniFallbackLength = 260;

// The Quorrel.ini in use and the subkey it names.
struct IniChoice {
  std::filesystem::path ini_path;
  std::string subkey;
};

// Quorrel.ini in the current folder when its [initialization] "subkey" is
// not empty; otherwise the one in the library's folder, whose subkey defaults
// to kDefaultSubkey. The chosen path is used whether or not the file exists.
IniChoice choose_quorrel_ini(const std::filesystem::path& current_folder,
                             const std::filesystem::path& module_folder);

// Reads `value_name` under root\subkey into buffer (size bytes, always
// zero-terminated, cut at a character boundary). A key that cannot be opened
// gives the default without looking at Quorrel.ini; a value that is missing
// (or does not fit the buffer) is looked for in the Quorrel.ini at ini_path,
// section named exactly like the subkey, key named like the value; a missing
// key there, or a text beginning with kMissingMarker, gives the default.
void ReadQuorrelSetting(registry::Root root, const char* subkey, const char* value_name,
                        char* buffer, int32_t size, const char* default_text,
                        const char* ini_path);

// The same as a string, for callers that store it into a field themselves.
std::string read_quorrel_setting(registry::Root root, std::string_view subkey,
                                 std::string_view value_name, std::size_t size,
                                 std::string_view default_text,
                                 const std::filesystem::path& ini_path);

// [section] key of a Quorrel.ini as text: the value as written (trimmed and
// unquoted), or `def` exactly as given (trailing blanks kept, so the default
// prefix keeps its blank), cut to size - 1 bytes.
std::string ini_text(const std::filesystem::path& ini, std::string_view section,
                     std::string_view key, std::string_view def, std::size_t size);

// A number text as the C library reads one: leading blanks and sign, "0x"
// for hexadecimal, a leading "0" for octal, else decimal; 0 when it does not
// start with a number. Values above 32 bits keep their low 32 bits.
int32_t parse_number_text(std::string_view text);

// 2: base/path is an existing folder; 1: path by itself is one (relative to
// the current folder); 0: neither (a null path too); -1: base is null. An
// absolute path is never looked for below the base, as a path with a drive
// never could be.
inline constexpr int32_t kFoundBelowBase = 2;
inline constexpr int32_t kFoundItself = 1;
inline constexpr int32_t kFoundNeither = 0;
inline constexpr int32_t kNoBase = -1;
int32_t LocateFolder(const char* path, const char* base);

// The configured folder `value` joined to the Setting Path. A folder found
// below the Setting Path is always joined. Otherwise the database and web
// folders keep the value; the image and temporary folders (`always_below`)
// keep it only when it is empty or absolute, and are joined otherwise.
std::string join_configured_folder(std::string_view value, std::string_view setting_path,
                                   bool always_below);

}  // namespace zep::quorrel
