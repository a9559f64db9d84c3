// Private-profile (ini) files, with the behaviour the suite's programs expect
// of the Windows profile calls.
//
// Reading: section and key names compare case-insensitively (ASCII), blanks
// around names and values are trimmed, one outer pair of matching quotes (' or
// ") is removed from a value, a missing key is not the same as an empty value,
// and a missing file reads as all defaults. A line whose key starts with ";"
// (after blanks) is a comment, so a key ";" always reads as its default; ";" and
// "#" elsewhere are ordinary characters. Text after a section's "]" and lines
// before the first section are ignored; a line without "=" is no key.
//
// Writing: every write rewrites the file atomically (temporary file + rename)
// under an advisory lock on a lock file beside it, so several processes may
// write different keys of one file at once without losing any. Existing lines
// keep their order and spelling; a new key goes to the end of its section, a new
// section to the end of the file, a new file is created.
//
// The file name's last component is looked up case-insensitively when the
// exact name does not exist ("BravCtrl.Cfg" finds "BravCtrl.cfg").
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

// The value, or `def` when it is missing. A non-zero `buffer_size` cuts the
// result to at most buffer_size - 1 bytes without splitting a UTF-8 character,
// as a Windows caller's buffer would.
ZEP_API std::string get_string(const Path& file, std::string_view section, std::string_view key,
                               std::string_view def, std::size_t buffer_size = 0);

// Leading blanks, an optional sign and decimal digits; a value that does not
// start with them gives 0 ("12abc" is 12, "x" is 0); a missing key gives `def`.
ZEP_API int32_t get_int(const Path& file, std::string_view section, std::string_view key,
                        int32_t def);

// Key/value pairs of a section in file order (comments left out), empty when
// the section is missing.
ZEP_API std::vector<std::pair<std::string, std::string>> get_section(const Path& file,
                                                                     std::string_view section);
ZEP_API std::vector<std::string> section_names(const Path& file);
ZEP_API std::vector<std::string> key_names(const Path& file, std::string_view section);

// Writes create the file and the section as needed. Results: true on success.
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
// the list ending with an extra zero, cut to the buffer as Windows does.
ZEP_API int32_t zep_profile_get_string(const char* file, const char* section, const char* key,
                                       const char* def, char* buf, int32_t size);
ZEP_API int32_t zep_profile_get_int(const char* file, const char* section, const char* key,
                                    int32_t def);
// 1 on success, 0 on failure; a null key deletes the section, a null value
// deletes the key.
ZEP_API int32_t zep_profile_write_string(const char* file, const char* section, const char* key,
                                         const char* value);
}
