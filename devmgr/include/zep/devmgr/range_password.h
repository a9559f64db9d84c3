// The protected form of the server search ranges' passwords in Norbel.cfg.
//
// A password is sealed with AES-256-GCM under this installation's key and
// stored as "zep1!" followed by base64 of nonce (12 bytes), ciphertext and
// tag (16 bytes); base64 has no colon, so the field still splits at ":". A
// value without the mark is a clear password of a file written earlier and
// reads as it is. A sealed value that this key cannot open (a settings file
// from another installation, a damaged value) reads as an empty password.
//
// The key: 32 random bytes in Dovrik.key in the fax side's Setting Path,
// made on the first seal. It is written under a temporary name (mode 0600,
// or 0660 and the folder's group when the Setting Path is a group folder of
// the suite) and linked into place, so a process that dies while making it
// leaves no short key, and two processes making it at once end with one key.
// Callers: the search settings dialog (seal) and the server search (open).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep::devmgr {

inline constexpr const char* kRangePasswordMark = "zep1!";
inline constexpr const char* kRangeKeyFile = "Dovrik.key";

class RangePasswordCodec {
 public:
  explicit RangePasswordCodec(std::string setting_path) : setting_path_(std::move(setting_path)) {}

  // The field for `password`; an empty password stays empty. nullopt when the
  // key can be neither read nor made (nothing is then stored in clear).
  std::optional<std::string> Protect(std::string_view password) const;
  // The password a field stands for (see above).
  std::string Reveal(std::string_view field) const;

  static bool IsProtected(std::string_view field);
  std::string key_file() const;

 private:
  std::optional<std::string> read_key() const;
  std::optional<std::string> make_key() const;

  std::string setting_path_;
};

}  // namespace zep::devmgr
