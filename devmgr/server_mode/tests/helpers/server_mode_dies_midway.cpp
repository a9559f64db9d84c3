// Test helper: a device manager that dies inside a server-mode setup. It
// applies "server mode on as FAX1" over the given files with a recording
// backend that ends the process (exit code 9, no clean-up) at the chosen
// step: "account" as the account is made (it may exist), "grant" at the first
// folder right (account and share exist), "leave" as the share of the setup
// dev.ini names is being removed (its account is gone already).
//
//   server_mode_dies_midway DEV_INI NORBEL_CFG FOLDER account|grant|leave
#include <unistd.h>

#include <string>

#include "zep/server_mode/recording_server_backend.h"
#include "zep/server_mode/server_mode.h"

namespace {

constexpr int kDied = 9;

class DyingBackend : public zep::server_mode::RecordingServerBackend {
 public:
  explicit DyingBackend(std::string step) : step_(std::move(step)) {}
  int add_share_account(const std::string& name, const std::string& password) override {
    if (step_ == "account") ::_exit(kDied);
    return RecordingServerBackend::add_share_account(name, password);
  }
  int delete_hidden_share(const std::string& share) override {
    if (step_ == "leave") ::_exit(kDied);
    return RecordingServerBackend::delete_hidden_share(share);
  }
  void grant_folder_rights(const zep::server_mode::Path& folder, const zep::server_mode::Principal& who) override {
    if (step_ == "grant") ::_exit(kDied);
    RecordingServerBackend::grant_folder_rights(folder, who);
  }

 private:
  std::string step_;
};

class SilentUi : public zep::server_mode::ServerModeUi {
 public:
  void show_message(const std::string&) override {}
  bool ask_yes_no(const std::string&, bool default_yes) override { return default_yes; }
  bool journal_window_open() override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  using namespace zep::server_mode;
  const ServerSettingsFiles files{argv[1], argv[2]};
  DyingBackend backend(argv[4]);
  backend.guest_disabled = false;
  SilentUi ui;
  ServerMode mode(backend, ui, [](int) { return std::string(); }, files);
  ServerSettingsRecord record = read_server_settings(files, argv[3]);
  record.server_service = kServerServiceOn;
  record.shared_account = "FAX1";
  record.shared_account_pass = "PW1";
  mode.apply(record);
  return 0;
}
