// Server mode on a real Samba server in a sandbox (samba_sandbox.h): the
// Debian backend makes the account, the hidden share and the ACLs, and a
// client (smbclient on 127.0.0.1) reads dev.ini through the share with the
// account's password; a wrong password and, until Guest is let in, an
// anonymous client are refused. Renaming the account and leaving server mode
// leave nothing of the old setup behind. Root only; CI runs these.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "samba_sandbox.h"
#include "samba_server_checks.h"
#include "temp_root.h"
#include "zep/profile.h"
#include "zep/server_mode/debian_server_backend.h"
#include "zep/server_mode/server_mode.h"

namespace zep::server_mode {
namespace {

namespace fs = std::filesystem;

using zep::testing::account_exists;
using zep::testing::AnsweringUi;
using zep::testing::client_reads_dev_ini;
using zep::testing::getfacl;
using zep::testing::share_exists;

class SambaServerModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_ / "faxdata";
    files_ = {folder_ / "dev.ini", root_ / "settings/Norbel.cfg"};
    profile::write_string(files_.norbel_cfg, "Dovrik", "Default_PS", "DEFAULTPW");
    profile::write_string(files_.dev_ini, "Device01", "Type", "0");
    // Only the ACLs can let the account in.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(files_.dev_ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }

  int apply(void (*change)(ServerSettingsRecord&)) {
    ServerMode mode(backend_, ui_, [](int n) { return "T" + std::to_string(n); }, files_);
    ServerSettingsRecord record = read_server_settings(files_, folder_);
    change(record);
    return mode.apply(record);
  }

  zep::testing::TempRoot root_;
  fs::path folder_;
  ServerSettingsFiles files_;
  DebianServerBackend backend_;
  AnsweringUi ui_;
};

TEST_F(SambaServerModeTest, OnRenamedAndOff) {
  if (zep::testing::rerun_in_samba_sandbox()) return;

  // On as FAX1 with its own password; Guest is not let in.
  ui_.answers = {false};
  ASSERT_EQ(apply([](ServerSettingsRecord& r) {
              r.server_service = kServerServiceOn;
              r.shared_account = "FAX1";
              r.shared_account_pass = "SECRET1";
            }),
            kApplyDone);
  ASSERT_EQ(ui_.seen.size(), 1u);  // the Guest question
  EXPECT_EQ(profile::get_string(files_.norbel_cfg, "Configuration", "Connection Type", ""), "Server");
  const passwd* account = ::getpwnam("FAX1");
  ASSERT_NE(account, nullptr);
  EXPECT_STREQ(account->pw_gecos, "zep share account");
  EXPECT_STREQ(account->pw_shell, "/usr/sbin/nologin");

  std::optional<std::string> read = client_reads_dev_ini("FAX1$", "FAX1%SECRET1");
  ASSERT_TRUE(read) << "the account cannot read dev.ini through the share";
  EXPECT_NE(read->find("[Device01]"), std::string::npos);
  EXPECT_NE(read->find("ServerService=0"), std::string::npos);
  EXPECT_FALSE(client_reads_dev_ini("FAX1$", "FAX1%WRONG"));
  EXPECT_FALSE(client_reads_dev_ini("FAX1$", ""));

  const std::string folder_acl = getfacl(folder_);
  EXPECT_NE(folder_acl.find("user:FAX1:rwx"), std::string::npos) << folder_acl;
  EXPECT_NE(folder_acl.find("default:user:FAX1:rwx"), std::string::npos) << folder_acl;
  EXPECT_NE(folder_acl.find("group:users:rwx"), std::string::npos) << folder_acl;
  EXPECT_EQ(folder_acl.find("nobody"), std::string::npos) << folder_acl;
  EXPECT_NE(getfacl(root_.path()).find("user:FAX1:--x"), std::string::npos);

  // Renamed: FAX1 goes, FAX2 comes with the same password; the new share
  // keeps the old one's Guest rule without a question: guests stay out.
  ui_.seen.clear();
  ASSERT_EQ(apply([](ServerSettingsRecord& r) { r.shared_account = "FAX2"; }), kApplyDone);
  EXPECT_TRUE(ui_.seen.empty());
  EXPECT_FALSE(account_exists("FAX1"));
  EXPECT_FALSE(share_exists("FAX1$"));
  EXPECT_EQ(getfacl(folder_).find("FAX1"), std::string::npos);
  EXPECT_TRUE(client_reads_dev_ini("FAX2$", "FAX2%SECRET1"));
  EXPECT_FALSE(client_reads_dev_ini("FAX2$", ""));
  EXPECT_EQ(getfacl(folder_).find("nobody"), std::string::npos);
  EXPECT_EQ(profile::get_string(files_.dev_ini, "Configuration", "GuestDefault", ""), "0");

  // A new password alike.
  ASSERT_EQ(apply([](ServerSettingsRecord& r) { r.shared_account_pass = "SECRET2"; }), kApplyDone);
  EXPECT_TRUE(ui_.seen.empty());
  EXPECT_TRUE(client_reads_dev_ini("FAX2$", "FAX2%SECRET2"));
  EXPECT_FALSE(client_reads_dev_ini("FAX2$", ""));

  // Off: no account, share or ACL entry stays, above the folder neither.
  ASSERT_EQ(apply([](ServerSettingsRecord& r) { r.server_service = kServerServiceOff; }), kApplyDone);
  EXPECT_EQ(profile::get_string(files_.norbel_cfg, "Configuration", "Connection Type", ""), "Client");
  EXPECT_FALSE(account_exists("FAX2"));
  EXPECT_FALSE(share_exists("FAX2$"));
  EXPECT_FALSE(client_reads_dev_ini("FAX2$", "FAX2%SECRET2"));
  for (const fs::path& path : {root_.path(), folder_, files_.dev_ini}) {
    const std::string acl = getfacl(path);
    for (const char* name : {"FAX", "nobody", "users", "default:", "mask"})
      EXPECT_EQ(acl.find(name), std::string::npos) << path << ":\n" << acl;
  }
}

TEST_F(SambaServerModeTest, GuestReadsOnlyAfterYes) {
  if (zep::testing::rerun_in_samba_sandbox()) return;

  // An empty password takes Default_PS.
  ui_.answers = {true};
  ASSERT_EQ(apply([](ServerSettingsRecord& r) {
              r.server_service = kServerServiceOn;
              r.shared_account = "FAX1";
            }),
            kApplyDone);
  EXPECT_EQ(profile::get_string(files_.dev_ini, "Configuration", "GuestDefault", ""), "1");
  EXPECT_TRUE(client_reads_dev_ini("FAX1$", "FAX1%DEFAULTPW"));
  EXPECT_TRUE(client_reads_dev_ini("FAX1$", ""));
  EXPECT_NE(getfacl(folder_).find("user:nobody:rwx"), std::string::npos);

  // A new password keeps guests in, without asking again.
  ui_.seen.clear();
  ASSERT_EQ(apply([](ServerSettingsRecord& r) { r.shared_account_pass = "SECRET2"; }), kApplyDone);
  EXPECT_TRUE(ui_.seen.empty());
  EXPECT_TRUE(client_reads_dev_ini("FAX1$", "FAX1%SECRET2"));
  EXPECT_TRUE(client_reads_dev_ini("FAX1$", ""));
  EXPECT_EQ(profile::get_string(files_.dev_ini, "Configuration", "GuestDefault", ""), "1");
}

TEST_F(SambaServerModeTest, AccountsOfOthersAreNeitherTakenNorDeleted) {
  if (zep::testing::rerun_in_samba_sandbox()) return;
  zep::testing::ChildProcess useradd({"/usr/sbin/useradd", "--system", "--no-create-home", "PERSON"});
  ASSERT_EQ(useradd.finish().exit_code, 0);

  // A name in use is refused (text 246) and the mode stays off.
  ASSERT_EQ(apply([](ServerSettingsRecord& r) {
              r.server_service = kServerServiceOn;
              r.shared_account = "PERSON";
            }),
            kApplyMakeFailed);
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"T246"});
  EXPECT_EQ(profile::get_string(files_.dev_ini, "Configuration", "ServerService", ""), "1");

  // A dev.ini that claims that account as its own cannot remove it.
  EXPECT_EQ(backend_.delete_share_account("PERSON"), kNetUserNotFound);
  EXPECT_TRUE(account_exists("PERSON"));
  // No name reaches a tool as an option.
  EXPECT_EQ(backend_.add_share_account("-o", "PW"), kNetInvalidParameter);
  EXPECT_EQ(backend_.add_share_account("FAX9", "PW\nsecond"), kNetInvalidParameter);
  EXPECT_FALSE(account_exists("FAX9"));
  EXPECT_EQ(backend_.add_hidden_share(folder_, "A:B$", false), kNetInvalidName);
  EXPECT_EQ(backend_.delete_hidden_share("NOSUCH$"), kNetShareNotFound);
}

}  // namespace
}  // namespace zep::server_mode
