// Save-file names from templates: the expansion of a file-name template of
// tokens ("$YYYY", "$PC", "$3N", ...) into a file name, the replacement of
// characters that a file name may not hold, and the uniqueness of the name in
// a save folder. Journal saving names every saved image, XML document and
// Docuvane document with it; ZepMakeFileName exports it.
//
// Invariants:
//   - the result is a bare file name: it never holds "/" (whatever the
//     configured invalid characters are), so a name made from a job's values
//     cannot leave the save folder;
//   - the result, suffix "(j)" and extension included, is at most
//     kMaxFileNameBytes bytes, cut at a character boundary;
//   - the uniqueness search ends: after kMaxNameAttempts candidates the last
//     one is answered even when it exists.
// Stateless; safe from any thread. Two callers naming files in one folder at
// the same moment may get the same name (the check and the later copy are
// separate steps).
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zep::smarel {

// The out buffer of ZepMakeFileName holds 260 bytes; a file system component
// holds 255.
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr int kMaxNameAttempts = 100000;

// The characters a file name may not hold unless Norbel.cfg says otherwise.
inline constexpr std::string_view kDefaultInvalidChars = "\\/,;:*?<>|";
inline constexpr std::string_view kDefaultReplacement = "_";

struct FileNameRequest {
  std::string_view folder;         // empty: no uniqueness check, no extension
  std::string_view extension;      // without the point; empty: none
  std::string_view name_template;
  std::string_view invalid_chars;
  std::string_view replacement;    // its first character replaces; empty cuts the name
  std::string_view computer;       // $PC
  std::string_view device;         // $DV
  std::string_view remote;         // $ID
  std::string_view fax_number;     // $FAX
  // "yy/MM/dd hh:mm:ss"; nullopt (or empty) takes the current local time.
  std::optional<std::string_view> time_text;
};

// The broken-down time a template's date and time tokens show: the two-digit
// fields of "yy/MM/dd hh:mm:ss" at positions 0, 3, 6, 9, 12 and 15 (the year
// 2000 + yy; a field that is not a number reads as its leading digits, or 0).
std::tm parse_entry_time(std::string_view text);

// Replaces every character of `name` that occurs in `invalid` (compared as
// whole UTF-8 characters, so no byte inside a multi-byte character is ever
// taken for an ASCII one) and every "/" by the first character of
// `replacement`; an empty replacement ends the name at the first such
// character.
std::string replace_invalid_chars(std::string_view name, std::string_view invalid,
                                  std::string_view replacement);

// The name: expanded, cleaned, and made unique in the folder by a counter
// token or a "(j)" suffix; with the extension when the folder is given.
std::string make_file_name(const FileNameRequest& request);

}  // namespace zep::smarel
