// The uninstall's undoing of server mode: against a recording backend as a
// table (what is removed in which order, and what ServerService records), and
// once on a real Samba server in the sandbox (samba_sandbox.h), where the
// machine's own tools must find nothing of the setup left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "samba_sandbox.h"
#include "samba_server_checks.h"
#include "zep/devmgr/uninstall_cleanup.h"
#include "zep/profile.h"
#include "zep/server_mode/debian_server_backend.h"
#include "zep/server_mode/recording_server_backend.h"
#include "zep/server_mode/server_mode.h"

namespace {

using namespace zep::devmgr;

struct UndoCase {
  const char* name;
  std::string configuration;
  std::map<std::string, std::vector<int>> results;
  std::vector<std::string> calls;
  std::string server_service;
  // Norbel.cfg [Dovrik]: the owner records a killed device manager left.
  std::map<std::string, std::string> owner_records = {};
};

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class Undo : public ::testing::TestWithParam<UndoCase> {};

TEST_P(Undo, ServerModeIsUndone) {
  const UndoCase& c = GetParam();
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Configuration]\n" + c.configuration);
  const std::string norbel = root.files().NorbelCfgPath();
  for (const auto& [key, value] : c.owner_records) zep::profile::write_string(norbel, "Dovrik", key, value);
  zep::server_mode::RecordingServerBackend backend;
  backend.results = c.results;
  RemoveAllSharedDir(root.files(), backend);
  // The Fax Data Path as "<data>".
  const std::string data = (root.path() / "faxdata").string();
  std::vector<std::string> calls;
  for (std::string call : backend.calls) {
    const std::size_t at = call.find(data);
    if (at != std::string::npos) call.replace(at, data.size(), "<data>");
    calls.push_back(call);
  }
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Configuration", "ServerService", "<none>"), c.server_service);
  for (const auto& [key, value] : c.owner_records) EXPECT_FALSE(zep::profile::find_string(norbel, "Dovrik", key)) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Setups, Undo,
    ::testing::Values(
        UndoCase{"not_serving", "SharedAccount=FAX1\n", {}, {}, "<none>"},
        UndoCase{"serving_with_guest",
                 "ServerService=0\nSharedAccount=FAX1\n",
                 {},
                 {"disable_guest FAX1$", "revoke <data> user:FAX1", "revoke <data> user:nobody", "revoke <data> group:users", "delete_share FAX1$", "delete_account FAX1"},
                 "1"},
        UndoCase{"serving_without_guest_share_gone",
                 "ServerService=0\nSharedAccount=FAX1\nGuestDefault=0\n",
                 {{"delete_share", {2310}}},
                 {"revoke <data> user:FAX1", "revoke <data> group:users", "delete_share FAX1$", "delete_account FAX1"},
                 "1"},
        UndoCase{"account_stays",
                 "ServerService=0\nSharedAccount=FAX1\nGuestDefault=0\n",
                 {{"delete_account", {2221}}},
                 {"revoke <data> user:FAX1", "revoke <data> group:users", "delete_share FAX1$", "delete_account FAX1"},
                 "0"},
        // A device manager killed while it asked the Guest question of a new
        // setup: dev.ini never learnt of it, the owner records name it.
        UndoCase{"killed_making_a_setup",
                 "SharedAccount=FAX1\n",
                 {},
                 {"revoke <data> user:FAX1", "delete_account FAX1", "delete_share FAX1$", "revoke <data> user:nobody",
                  "revoke <data> group:users"},
                 "<none>",
                 {{"ServerSetupPending", "FAX1"}, {"ServerSetupPendingShare", "1"}}},
        // Killed in a switch FAX7 -> FAX1: FAX1 goes, then FAX7 as dev.ini names it.
        UndoCase{"killed_switching_accounts",
                 "ServerService=0\nSharedAccount=FAX7\nGuestDefault=0\n",
                 {},
                 {"revoke <data> user:FAX1", "delete_account FAX1", "delete_share FAX1$", "revoke <data> user:FAX7",
                  "revoke <data> group:users", "delete_share FAX7$", "delete_account FAX7"},
                 "1",
                 {{"ServerSetupLeaving", "FAX7"}, {"ServerSetupPending", "FAX1"}, {"ServerSetupPendingShare", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Server mode made by the Debian backend (account, Samba user, hidden share,
// the account's and Guest's ACL entries), then the clean-up "-remove" runs.
TEST(UninstallOnSamba, LeavesNoAccountShareOrAclEntry) {
  if (zep::testing::rerun_in_samba_sandbox()) return;
  namespace sm = zep::server_mode;
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Device01]\nType=0\n");
  const std::filesystem::path folder = root.path() / "faxdata";
  const sm::ServerSettingsFiles files{root.dev_ini(), root.path() / "settings/Norbel.cfg"};
  sm::DebianServerBackend backend;
  zep::testing::AnsweringUi ui;
  ui.answers = {true};  // Guest let in, so its share flag and entries are there to undo too
  sm::ServerMode mode(backend, ui, [](int n) { return "T" + std::to_string(n); }, files);
  sm::ServerSettingsRecord record = sm::read_server_settings(files, folder);
  record.server_service = sm::kServerServiceOn;
  record.shared_account = "FAX1";
  record.shared_account_pass = "SECRET1";
  ASSERT_EQ(mode.apply(record), sm::kApplyDone);
  ASSERT_TRUE(zep::testing::account_exists("FAX1"));
  ASSERT_TRUE(zep::testing::samba_user_exists("FAX1"));
  ASSERT_TRUE(zep::testing::share_exists("FAX1$"));
  ASSERT_TRUE(zep::testing::client_reads_dev_ini("FAX1$", "FAX1%SECRET1"));
  ASSERT_TRUE(zep::testing::client_reads_dev_ini("FAX1$", ""));
  const std::string made = zep::testing::getfacl(folder);
  ASSERT_NE(made.find("user:FAX1:rwx"), std::string::npos) << made;
  ASSERT_NE(made.find("user:nobody:rwx"), std::string::npos) << made;

  RemoveAllSharedDir(root.files(), backend);

  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Configuration", "ServerService", ""), "1");
  EXPECT_FALSE(zep::testing::account_exists("FAX1"));
  EXPECT_FALSE(zep::testing::samba_user_exists("FAX1"));
  EXPECT_FALSE(zep::testing::share_exists("FAX1$"));
  EXPECT_FALSE(zep::testing::client_reads_dev_ini("FAX1$", "FAX1%SECRET1"));
  EXPECT_FALSE(zep::testing::client_reads_dev_ini("FAX1$", ""));
  // No entry on the folder, on dev.ini, nor the search-only one above.
  for (const std::filesystem::path& path : {root.path(), folder, std::filesystem::path(root.dev_ini())}) {
    const std::string acl = zep::testing::getfacl(path);
    for (const char* name : {"FAX", "nobody", "users", "default:", "mask"})
      EXPECT_EQ(acl.find(name), std::string::npos) << path << ":\n" << acl;
  }
}

}  // namespace
