// The system operations of server mode: the shared account, the hidden share,
// the Guest rule and folder rights. ServerMode (server_mode.h) decides what to
// do; a backend does it. Two backends exist: DebianServerBackend (the real
// one: shadow's and Samba's tools, libacl) and RecordingServerBackend (tests).
//
// Results are the network management codes the device manager reacts to (0 is
// success); folder rights report nothing, as the system command they stand
// for did not. The Guest state belongs to the hidden share here: the Guest
// account is Samba's "guest account", and "enabled" means the hidden share
// takes guests, so enabling Guest opens nothing but that share.
#pragma once

#include <filesystem>
#include <string>

namespace zep::server_mode {

using Path = std::filesystem::path;

// Result codes of the account and share operations.
inline constexpr int kNetOk = 0;
inline constexpr int kNetLibraryMissing = -1;   // also: the Guest account has no name
inline constexpr int kNetFunctionMissing = -2;
inline constexpr int kNetAccessDenied = 5;      // the caller lacks the rights (not root)
inline constexpr int kNetGenFailure = 31;       // a tool failed for another reason
inline constexpr int kNetInvalidParameter = 87; // a value the tools cannot take safely
inline constexpr int kNetInvalidName = 123;     // a share name Samba refuses
inline constexpr int kNetShareNameTaken = 2118;
inline constexpr int kNetUserNotFound = 2221;   // also: an account this suite did not make
inline constexpr int kNetUserExists = 2224;
inline constexpr int kNetPasswordTooShort = 2245;
inline constexpr int kNetShareNotFound = 2310;
inline constexpr int kNetDeviceNotShared = 2392;

// Someone folder rights are given to: a user (the account, Guest) or a group
// (the local Users group).
struct Principal {
  enum class Kind { User, Group };
  Kind kind = Kind::User;
  std::string name;
  static Principal user(std::string name) { return {Kind::User, std::move(name)}; }
  static Principal group(std::string name) { return {Kind::Group, std::move(name)}; }
};

class ServerBackend {
 public:
  virtual ~ServerBackend() = default;

  // The account clients log in with; kNetUserExists when the name is taken.
  virtual int add_share_account(const std::string& name, const std::string& password) = 0;
  // kNetUserNotFound when there is no such account made by this suite.
  virtual int delete_share_account(const std::string& name) = 0;

  // The hidden share of `folder`; `guests`: it takes guests from the start.
  virtual int add_hidden_share(const Path& folder, const std::string& share, bool guests) = 0;
  // kNetShareNotFound when there is no such share.
  virtual int delete_hidden_share(const std::string& share) = 0;

  // The Guest account's name, empty when there is none.
  virtual std::string guest_account_name() = 0;
  // The local Users group's name, empty when there is none.
  virtual std::string users_group_name() = 0;
  // Whether `share` refuses guests (disabled = true).
  virtual int is_guest_disabled(const std::string& share, bool& disabled) = 0;
  virtual int enable_guest(const std::string& share) = 0;
  virtual int disable_guest(const std::string& share) = 0;

  // Full control of the folder tree for `who`, and its removal.
  virtual void grant_folder_rights(const Path& folder, const Principal& who) = 0;
  virtual void revoke_folder_rights(const Path& folder, const Principal& who) = 0;
};

}  // namespace zep::server_mode
