// Sealing and opening the suite's recoverable secrets (see secret_codec.h).
#include "zep/secret_codec.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "zep/paths.h"
#include "zep/unique_fd.h"

namespace zep {

namespace {

// Seals short secrets with AES-256-GCM under a key file in the settings folder, and opens them
// again. A sealed field is the mark followed by the base64 text of nonce, ciphertext and tag, in
// that order; a field without the mark is taken as plain text and handed back as it is. Protect
// reads the key and makes one only when no key file is there, while opening only reads it. The key
// is read from the file again for each sealing or opening, so programs that share the folder work
// with the same key.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kMark = kSecretMark;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP_EncodeBlock writes a terminating zero after the text, hence the extra byte that the resize
// drops again. A one-byte password seals to 12 + 1 + 16 = 29 bytes, which need a buffer of 41 and
// give 40 characters.
std::string base64_encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Whole groups of four are required here, so the look at the last two characters further down
  // stays inside the text.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  // For 29 sealed bytes the 40 characters decode to 30 and end in one '=', so 30 - 1 = 29 are
  // kept. Without this the tag, which is cut from the end, would be shifted.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

// True when the folder is shared with the suite's group: its group may write.
bool group_folder(const std::string& folder, gid_t& group) {
  struct stat st {};
  // On false the caller's group is left as it was.
  if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IWGRP) == 0) return false;
  group = st.st_gid;
  return true;
}

}  // namespace

bool SecretCodec::IsProtected(std::string_view field) { return field.substr(0, kMark.size()) == kMark; }

// Without a settings path there is no file name, and read_key and make_key both answer an empty
// name with nullopt.
std::string SecretCodec::key_file() const {
  return setting_path_.empty() ? std::string() : paths::join(setting_path_, kSecretKeyFile);
}

std::optional<std::string> SecretCodec::read_key() const {
  const std::string file = key_file();
  if (file.empty()) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the key file itself is a symbolic link.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  // The checks run on the open descriptor, so they describe the very file that is read next. Any
  // size other than 32 bytes counts as a damaged key.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyBytes))
    return std::nullopt;
  std::string key(kKeyBytes, '\0');
  if (::read(fd.get(), key.data(), kKeyBytes) != static_cast<ssize_t>(kKeyBytes)) return std::nullopt;
  return key;
}

// Writes the key in full under a temporary name and then links it to the final one, so a reader
// finds either no key file or a complete one.
std::optional<std::string> SecretCodec::make_key() const {
  const std::string file = key_file();
  if (file.empty()) return std::nullopt;
  std::string key(kKeyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeyBytes)) != 1)
    return std::nullopt;
  // The temporary file lies beside the key file because link() works only within one file system.
  std::string temporary = file + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (!fd) return std::nullopt;
  gid_t group = 0;
  // The mode is widened only once the group has been changed; otherwise 0660 would open the key to
  // a group other than the folder's.
  if (group_folder(setting_path_, group)) {
    // A group folder: the other members' programs read the same key.
    if (::fchown(fd.get(), static_cast<uid_t>(-1), group) == 0) ::fchmod(fd.get(), 0660);
  }
  // The data is flushed before the link gives it its final name, so a crash should not leave that
  // name on an empty file.
  const bool written = ::write(fd.get(), key.data(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes) &&
                       ::fsync(fd.get()) == 0;
  fd.reset();
  // link() never replaces: a key another process made meanwhile wins.
  const bool linked = written && ::link(temporary.c_str(), file.c_str()) == 0;
  // Kept at once, because the unlink that follows may overwrite errno.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked) return key;
  // The loser of the race takes the winner's key; sealing under its own, which is stored nowhere,
  // would make the value impossible to open.
  if (written && link_error == EEXIST) return read_key();
  return std::nullopt;
}

std::optional<std::string> SecretCodec::Protect(std::string_view password) const {
  // An empty password stays an empty field without the mark, and no key is made for it.
  if (password.empty()) return std::string();
  std::optional<std::string> key = read_key();
  if (!key) {
    // A key file that is there but unreadable or damaged is not replaced:
    // the values sealed under it would be lost.
    // Another maker may have linked its key since the read: read that one.
    struct stat st {};
    if (key_file().empty()) return std::nullopt;
    // lstat also counts a dangling symbolic link as present, so that case goes to read_key, which
    // refuses it.
    key = ::lstat(key_file().c_str(), &st) == 0 ? read_key() : make_key();
    if (!key) return std::nullopt;
  }
  // Nonce, ciphertext and tag share one buffer. GCM does not pad, so 8 password bytes give 12 + 8
  // + 16 = 36 bytes, or 48 characters after the mark.
  std::string sealed(kNonceBytes + password.size() + kTagBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
  // GCM must not use a nonce twice under one key, so each sealing draws a new one; the same
  // password sealed twice therefore gives different fields.
  if (RAND_bytes(bytes, static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The 12-byte nonce is the default length for GCM, so none is set. The tag can be fetched only
  // after the final step.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key->data()), bytes) != 1 ||
      EVP_EncryptUpdate(context.get(), bytes + kNonceBytes, &length,
                        reinterpret_cast<const unsigned char*>(password.data()), static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), bytes + kNonceBytes + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          bytes + kNonceBytes + password.size()) != 1)
    return std::nullopt;
  return std::string(kMark) + base64_encode(sealed);
}

// A failed opening and an empty secret both come back as an empty string; a caller that must tell
// them apart uses Open.
std::string SecretCodec::Reveal(std::string_view field) const { return Open(field).value_or(""); }

std::optional<std::string> SecretCodec::Open(std::string_view field) const {
  if (!IsProtected(field)) return std::string(field);
  const std::optional<std::string> sealed = base64_decode(field.substr(kMark.size()));
  const std::optional<std::string> key = read_key();
  // The minimum of 28 bytes also keeps the subtraction below from wrapping around.
  if (!sealed || !key || sealed->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
  const std::size_t cipher_length = sealed->size() - kNonceBytes - kTagBytes;
  std::string clear(cipher_length, '\0');
  std::string tag(sealed->substr(kNonceBytes + cipher_length));
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The tag must be set before the final step, which is where it is compared. Text from the update
  // step is unproven until then, and is dropped when the key is wrong or a byte was changed.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key->data()), bytes) != 1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(clear.data()), &length,
                        bytes + kNonceBytes, static_cast<int>(cipher_length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(clear.data()) + length, &length) != 1)
    return std::nullopt;
  return clear;
}

}  // namespace zep
