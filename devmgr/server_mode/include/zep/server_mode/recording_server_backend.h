// A server-mode backend that changes nothing: it records each call as one
// line ("add_account FAX1", "grant /data user:nobody") and answers with the
// results a test sets, so every branch of an apply can be driven without
// root or Samba. Passwords are recorded only as whether one was given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zep/server_mode/server_backend.h"

namespace zep::server_mode {

class RecordingServerBackend : public ServerBackend {
 public:
  // Answers by operation name: "add_account", "delete_account", "add_share"
  // (a list: one answer per call, the last repeated), "delete_share",
  // "is_guest_disabled", "enable_guest", "disable_guest". Missing: kNetOk.
  std::map<std::string, std::vector<int>> results;
  std::string guest_name = "nobody";
  std::string users_name = "users";
  bool guest_disabled = true;

  std::vector<std::string> calls;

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

 private:
  int answer(const std::string& operation);
  std::map<std::string, std::size_t> answered_;
};

}  // namespace zep::server_mode
