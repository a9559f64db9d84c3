// The registry stand-in: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are one file
// each, written like a Windows registry export without its header line:
//
//   [Software\Vendor\Product]
//   "Setting Path"="/srv/zep/settings"      text (\\ and \" escaped)
//   "Count"=dword:0000000a                  32-bit number
//   "Blob"=hex:01,02                        binary
//   @="default value"                       the key's default value
//
// A key exists when its section exists, or a section of a key below it (a
// Windows key's parents always exist); key paths and value names compare
// case-insensitively (ASCII), empty path components and blanks at either end
// of a path are dropped (for reads and writes alike), and the root
// itself (an empty subkey) always exists. "Key cannot be opened" and "value
// missing" stay distinct. A missing file is an empty registry. Sections of one
// path read as one and the first of duplicate values wins; lines that are not
// understood (comments, other value kinds) are ignored and kept on rewrite.
//
// The files are ZEP_REGISTRY_MACHINE and ZEP_REGISTRY_USER; by default
// <suite root>/registry/machine.reg and $XDG_CONFIG_HOME/zep/user.reg
// (~/.config when unset). Nothing is cached. Writes are atomic and locked like
// profile writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/api.h"

namespace zep::registry {

enum class Root { LocalMachine, CurrentUser };

struct Value {
  enum class Kind { Text, Dword, Binary };
  Kind kind = Kind::Text;
  std::string text;            // Kind::Text
  uint32_t dword = 0;          // Kind::Dword
  std::vector<uint8_t> bytes;  // Kind::Binary

  // The bytes a Windows query hands out: text with its terminating zero, a
  // dword as 4 little-endian bytes, binary as it is.
  ZEP_API std::vector<uint8_t> raw() const;
};

struct Query {
  bool key_opened = false;     // false: the key cannot be opened
  std::optional<Value> value;  // nullopt: the value is missing
};

ZEP_API std::filesystem::path file_of(Root root);

ZEP_API bool key_exists(Root root, std::string_view subkey);
ZEP_API Query query(Root root, std::string_view subkey, std::string_view name);
// Names of the values (file order; "" is the default value) and of the direct
// subkeys (alphabetical without regard to case) of a key; empty when missing.
ZEP_API std::vector<std::string> value_names(Root root, std::string_view subkey);
ZEP_API std::vector<std::string> subkey_names(Root root, std::string_view subkey);

// Writes create the key (and its parents' sections are not needed: a key is
// its own section) and the file and its folder. Results: true on success. A
// value on the root itself, and a name or text holding a line break or NUL
// (which the file format cannot carry), are refused. Deleting a value or a key
// that is not there fails, as on Windows; the root cannot be deleted.
ZEP_API bool create_key(Root root, std::string_view subkey);
ZEP_API bool set_value(Root root, std::string_view subkey, std::string_view name,
                       const Value& value);
ZEP_API bool set_text(Root root, std::string_view subkey, std::string_view name,
                      std::string_view text);
ZEP_API bool set_dword(Root root, std::string_view subkey, std::string_view name, uint32_t value);
ZEP_API bool delete_value(Root root, std::string_view subkey, std::string_view name);
// Deletes the key and every key below it.
ZEP_API bool delete_key(Root root, std::string_view subkey);

}  // namespace zep::registry
