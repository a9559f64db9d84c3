// Private-profile (ini) files, with the behaviour the suite's programs expect
// of the Windows profile calls.
//
// Reading: section and key names compare case-insensitively (ASCII), blanks
// around names and values are trimmed, one outer pair of matching quotes (' or
// ") is removed from a value, a missing key is not the same as an empty value,
// and a missing file reads as all defaults. A line whose key starts with ";"
// (after blanks) is a comment, so a key ";" always reads as its default; ";" and
// "#" elsewhere are ordinary characters. Text after a section's "]" and lines
// before the first section are ignored; a line without "=" is no key. When a
// file holds two sections of one name, only the first holds keys for reads and
// writes; the section list still names both.
//
// Writing: every write rewrites the file atomically (temporary file + rename)
// under an advisory lock on a lock file beside it, so several processes may
// write different keys of one file at once without losing any. Existing lines
// keep their order and spelling; a new key goes to the end of its section, a new
// section to the end of the file, a new file is created. A rewrite keeps the
// file's line ends (CR LF or LF; LF for a new file) and its UTF-8 BOM; a BOM is
// skipped on reading.
//
// The file name (any component of it) is looked up case-insensitively when the
// exact name does not exist ("BravCtrl.Cfg" finds "BravCtrl.cfg"); a write
// looks it up under the lock, so writers of two spellings of a new file make
// one file. A FIFO or other non-regular file in a profile's place reads as a
// missing file and refuses writes; no call waits on it. Nothing is
// cached: every call reads the file as it is on disk now.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zep/api.h"

namespace zep::profile {

using Path = std::filesystem::path;

// The value of [section] key, or nullopt when the file, section or key is
// missing. The value is trimmed and unquoted.
ZEP_API std::optional<std::string> find_string(const Path& file, std::string_view section,
                                               std::string_view key);

// The value, or `def` when it is missing (trailing blanks of `def` dropped, as
// the Windows call does). A non-zero `buffer_size` cuts the result to at most
// buffer_size - 1 bytes without splitting a UTF-8 character, as a Windows
// caller's buffer would.
ZEP_API std::string get_string(const Path& file, std::string_view section, std::string_view key,
                               std::string_view def, std::size_t buffer_size = 0);

// Leading blanks, an optional sign and decimal digits; a value that does not
// start with them gives 0 ("12abc" is 12, "x" is 0, an empty value is 0); a
// missing key gives `def`. Digits beyond 32 bits wrap as in the Windows call
// ("4294967295" is -1).
ZEP_API int32_t get_int(const Path& file, std::string_view section, std::string_view key,
                        int32_t def);
// The integer a found value reads as, by the rule above (for readers that
// hold a file's values already).
ZEP_API int32_t int_value(std::string_view value);

// Key/value pairs of a section in file order (comments left out), empty when
// the section is missing. Values are trimmed and unquoted as find_string()
// gives them. Only the first section of the name is read, and of duplicate
// keys the first is given, so every pair is what find_string() reads; the key
// list follows the same rule. The section list names every section header in
// file order, a second one of a name too. Both lists leave out empty names.
ZEP_API std::vector<std::pair<std::string, std::string>> get_section(const Path& file,
                                                                     std::string_view section);
ZEP_API std::vector<std::string> section_names(const Path& file);
ZEP_API std::vector<std::string> key_names(const Path& file, std::string_view section);

// Writes create the file and the section as needed (not missing folders).
// Results: true on success; deleting what is not there succeeds and leaves the
// file alone. A write whose text would change the file's structure is refused
// (false): a line break or NUL anywhere, "=" in a key or a key starting with
// "[", "]" in a section name.
ZEP_API bool write_string(const Path& file, std::string_view section, std::string_view key,
                          std::string_view value);
ZEP_API bool delete_key(const Path& file, std::string_view section, std::string_view key);
ZEP_API bool delete_section(const Path& file, std::string_view section);
// Replaces the whole content of a section with the given pairs.
ZEP_API bool write_section(const Path& file, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace zep::profile

// C surface for C callers and the outside stand-ins, with the Windows calls'
// results.
extern "C" {
// Characters copied (without the terminating zero). A null section lists the
// section names and a null key lists the section's keys, each zero-terminated,
// the list ending with an extra zero, cut to the buffer as Windows does (a list
// that does not fit returns size - 2). A cut never splits a UTF-8 character, so
// a cut value may return less than size - 1. A null default is "".
ZEP_API int32_t zep_profile_get_string(const char* file, const char* section, const char* key,
                                       const char* def, char* buf, int32_t size);
ZEP_API int32_t zep_profile_get_int(const char* file, const char* section, const char* key,
                                    int32_t def);
// 1 on success, 0 on failure; a null key deletes the section, a null value
// deletes the key.
ZEP_API int32_t zep_profile_write_string(const char* file, const char* section, const char* key,
                                         const char* value);
// The whole section as "key=value" entries, each zero-terminated, the list
// ending with an extra zero; cut and counted like the lists above.
ZEP_API int32_t zep_profile_get_section(const char* file, const char* section, char* buf,
                                        int32_t size);
}
