// The sealed form of the secrets the suite must recover and so cannot hash:
// the passwords of the device manager's server search ranges and the send
// program's PIN code, both kept in Norbel.cfg.
//
// A secret is sealed with AES-256-GCM under this installation's key and
// stored as "zep1!" followed by base64 of nonce (12 bytes), ciphertext and
// tag (16 bytes); base64 has no colon, so a colon-separated field still
// splits at ":". A value without the mark is a clear secret of a file
// written earlier and reads as it is. A sealed value that this key cannot
// open (a settings file from another installation, a damaged value) cannot
// be revealed: Open answers nullopt, Reveal an empty secret.
//
// The key: 32 random bytes in Dovrik.key in the fax side's Setting Path,
// made on the first seal. It is written under a temporary name (mode 0600,
// or 0660 and the folder's group when the Setting Path is a group folder of
// the suite) and linked into place, so a process that dies while making it
// leaves no short key, and two processes making it at once end with one key.
// Callers: the device manager's search settings and server search, the send
// program's options dialog and dial string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep {

inline constexpr const char* kSecretMark = "zep1!";
inline constexpr const char* kSecretKeyFile = "Dovrik.key";

class SecretCodec {
 public:
  explicit SecretCodec(std::string setting_path) : setting_path_(std::move(setting_path)) {}

  // The field for `secret`; an empty secret stays empty. nullopt when the
  // key can be neither read nor made (nothing is then stored in clear).
  std::optional<std::string> Protect(std::string_view secret) const;
  // The secret a field stands for; nullopt for a sealed field this key
  // cannot open.
  std::optional<std::string> Open(std::string_view field) const;
  // Open, with "" for a field that cannot be opened.
  std::string Reveal(std::string_view field) const;

  static bool IsProtected(std::string_view field);
  std::string key_file() const;

 private:
  std::optional<std::string> read_key() const;
  std::optional<std::string> make_key() const;

  std::string setting_path_;
};

}  // namespace zep
