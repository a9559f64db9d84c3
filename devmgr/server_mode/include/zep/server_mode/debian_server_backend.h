// The real server-mode backend on Debian: the shared account is a system
// account made by useradd (no home, no login shell, marked by its comment)
// with a Samba password set by smbpasswd; the hidden share is a Samba
// usershare with the ACL Everyone:F; Guest is Samba's "guest account", let
// into the hidden share alone by its guest_ok flag; the Users group is
// "users"; folder rights are POSIX ACLs (folder_rights.h).
//
// Accounts need root, as adding a user needed an administrator: run by
// another user, the account operations answer kNetAccessDenied. Tools run by
// argument vector with the password on standard input (tool_run.h). An
// account without this suite's comment is never deleted, so a mistyped name
// cannot remove a person's login.
#pragma once

#include "zep/server_mode/server_backend.h"

namespace zep::server_mode {

// The comment that marks the accounts this suite made.
inline constexpr const char* kShareAccountComment = "zep share account";

class DebianServerBackend : public ServerBackend {
 public:
  int add_share_account(const std::string& name, const std::string& password) override;
  int delete_share_account(const std::string& name) override;
  int add_hidden_share(const Path& folder, const std::string& share, bool guests) override;
  int delete_hidden_share(const std::string& share) override;
  std::string guest_account_name() override;
  std::string users_group_name() override;
  int is_guest_disabled(const std::string& share, bool& disabled) override;
  int enable_guest(const std::string& share) override;
  int disable_guest(const std::string& share) override;
  void grant_folder_rights(const Path& folder, const Principal& who) override;
  void revoke_folder_rights(const Path& folder, const Principal& who) override;
};

}  // namespace zep::server_mode
