// The fax-server settings sheet on real widgets: the order of OK's checks
// (text, page, focus) and the bounds of names, passwords and the interval
// as tables, the CC count's repair, what the installation offers, the
// defaults button, Cancel, the Enter keys, and the account test against a
// real dovecot POP3 server on 127.0.0.1 and without the mail library.
#include "sheet_test_host.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <tuple>

#include "mail_peers.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/server_settings_sheet.h"

namespace {

using zep::dovrik::ServerSettingsDlg;
using zep::dovrik::testing::ExpectOkOutcome;
using zep::dovrik::testing::Find;
using zep::dovrik::testing::FocusOf;
using zep::dovrik::testing::PressEnter;
using zep::dovrik::testing::RecordingHost;
using zep::server_mode::ServerSettingsRecord;

// Registered during static initialisation, so gtest sets it up before any test builds a widget,
// which Qt allows only once an application object exists. gtest takes ownership of the pointer;
// the variable is there only to make the registration run.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

// The texts double as expected values, so they have to stay distinct: "Name too long" (name230)
// and "Name too long 9x" (name227) tell a maintainer which entry the sheet picked. The four taboo
// texts are expected joined by line breaks in one message.
constexpr const char* kTexts =
    "[NORBEL]\nname008=No name here\nname033=Enter a value\nname219=Interval too long\nname220=Interval zero\n"
    "name227=Name too long 9x\nname228=Password too long 9x\nname230=Name too long\nname231=Password too long\n"
    "name239=Taboo 1\nname240=Taboo 2\nname241=Taboo 3\nname242=Taboo 4\nname280=Test\nname281=Testing\n"
    "name282=Fill in the account\nname283=Account works\nname284=Server not reached\nname285=Login refused\n"
    "name286=Test failed\n";

// Ties references, not copies, so both records must outlive the comparison. A field missing from
// this list could change without the "record untouched" checks noticing.
auto fields(const ServerSettingsRecord& r) {
  return std::tie(r.server_service, r.shared_account, r.shared_account_pass, r.ifax_receive,
                  r.ifax_receive_pop_server, r.ifax_receive_pop_account, r.ifax_receive_pop_pass,
                  r.pop_check_interval, r.cc_count);
}

// Gives each test its own root with texts, settings and one local device. Tests with a table share
// that root and host across their rows, so a row rewrites the settings it depends on before it
// builds its sheet.
class ServerSettingsSheet : public ::testing::Test {
 protected:
  ServerSettingsSheet() {
    root_.root().write("bin/Dovrik.ini", kTexts);
    norbel(1, "");
    root_.write_dev_ini("[Device01]\nType=0\nDisplayName=Local\n");
  }
  // The caller's lines go last, directly under [Dovrik], so only keys of that section can be
  // passed in. Call it before the sheet is constructed, as the tests do.
  void norbel(int installation, const std::string& dovrik) {
    root_.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                                  (root_.path() / "faxdata").string() +
                                                  "\nQUORREL Installation Type=" + std::to_string(installation) +
                                                  "\n[Dovrik]\n" + dovrik);
  }
  // Serving on and POP3 reception on, every field filled and valid.
  static ServerSettingsRecord filled() {
    ServerSettingsRecord r;
    // 0 means on and 1 means off, here and in ifax_receive; reading them as booleans would turn
    // the tests' meaning round.
    r.server_service = 0;
    r.shared_account = "FAXSHARE";
    r.shared_account_pass = "SECRET";
    r.ifax_receive = 0;
    r.ifax_receive_pop_server = "127.0.0.1";
    r.ifax_receive_pop_account = "faxuser";
    r.ifax_receive_pop_pass = "pw";
    r.pop_check_interval = 10;
    r.cc_count = 10;
    return r;
  }

  // Must stay declared before host_, whose initialiser calls root_.files(); members are built in
  // declaration order.
  zep::testing::DevmgrRoot root_;
  RecordingHost host_{root_.files()};
};

// Each row starts from the valid record and changes only what it names, so the expected text can
// come from that change alone. The row with an empty name and an interval of 61 has two errors and
// fixes the order: the shared account is reported, not the interval. The limits are tried on both
// sides: 20 bytes pass and 21 fail, 60 passes and 61 fails, until PopInterval_MAX=120 lets 61
// through.
TEST_F(ServerSettingsSheet, OkChecksInOrder) {
  std::string two_byte_password;
  // The limit is 255 bytes, so a check that counted characters would see 128 and wrongly accept
  // this password.
  for (int i = 0; i < 128; ++i) two_byte_password += "\xc3\xa9";  // 256 bytes in 128 characters
  const struct {
    const char* what;
    const char* dovrik;
    // Pairs of control id and text, typed in this order after the two check boxes have been set.
    std::vector<std::pair<const char*, std::string>> typed;
    bool serve;
    bool receive;
    const char* text;  // "" accepted
    // Page 0 holds reception (1074 and 1007 to 1010), page 1 holds serving (1003, 1005 and 1006).
    int page;
    const char* focus;
  } cases[] = {
      {"serving off takes any name", "TabooWord=\"\\ \"\n", {{"1005", "a name far too long . for serving"}}, false,
       true, "", 0, ""},
      {"name empty", "", {{"1005", ""}}, true, true, "Enter a value", 1, "1005"},
      {"name of 20 bytes", "", {{"1005", "ABCDEFGHIJKLMNOPQRST"}}, true, true, "", 0, ""},
      {"name of 21 bytes", "", {{"1005", "ABCDEFGHIJKLMNOPQRSTU"}}, true, true, "Name too long", 1, "1005"},
      {"letters pass the taboo bytes", "TabooWord=\"\\ \"\n", {{"1005", "FAXSHARE"}}, true, true, "", 0, ""},
      {"a blank is taboo", "TabooWord=\"\\ \"\n", {{"1005", "FAX SHARE"}}, true, true,
       "Taboo 1\nTaboo 2\nTaboo 3\nTaboo 4", 1, "1005"},
      {"periods only are taboo without a list", "", {{"1005", "..."}}, true, true,
       "Taboo 1\nTaboo 2\nTaboo 3\nTaboo 4", 1, "1005"},
      {"password over 255 bytes", "", {{"1006", two_byte_password}}, true, true, "Password too long", 1, "1006"},
      {"server empty", "", {{"1007", ""}}, true, true, "Enter a value", 0, "1007"},
      {"account empty", "", {{"1008", ""}}, true, true, "Enter a value", 0, "1008"},
      {"password empty", "", {{"1009", ""}}, true, true, "Enter a value", 0, "1009"},
      {"interval empty", "", {{"1010", ""}}, true, true, "Enter a value", 0, "1010"},
      {"interval at its maximum", "", {{"1010", "60"}}, true, true, "", 0, ""},
      {"interval above its maximum", "", {{"1010", "61"}}, true, true, "Interval too long", 0, "1010"},
      {"interval outside the control's range", "", {{"1010", "0"}}, true, true, "Interval too long", 0, "1010"},
      {"a raised maximum", "PopInterval_MAX=120\n", {{"1010", "61"}}, true, true, "", 0, ""},
      {"the shared account is reported first", "", {{"1005", ""}, {"1010", "61"}}, true, true, "Enter a value", 1,
       "1005"},
      {"reception off takes any interval", "", {{"1010", "61"}, {"1007", ""}}, true, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    norbel(1, c.dovrik);
    // The dialogs' record lives as long as root_, so without this a message from an earlier row
    // would count against this one.
    root_.dialogs().texts.clear();
    ServerSettingsRecord record = filled();
    ServerSettingsDlg sheet(host_, record);
    sheet.show();
    auto* serve = Find<QCheckBox>(sheet, "1003");
    // click() toggles, so a box that is already in the wanted state must be left alone.
    if (serve->isChecked() != c.serve) serve->click();
    auto* receive = Find<QCheckBox>(sheet, "1074");
    if (receive->isChecked() != c.receive) receive->click();
    // setText also works on a disabled field, which lets the rows with serving or reception off
    // put invalid text where a user could not type.
    for (const auto& [id, text] : c.typed) Find<QLineEdit>(sheet, id)->setText(QString::fromStdString(text));
    Find<QPushButton>(sheet, "1")->click();
    ExpectOkOutcome(sheet, root_.dialogs().texts, c.text, c.page, c.focus);
    // Only an accepted OK is expected to have written the record, so the stored flags are checked
    // for those rows alone.
    if (*c.text == '\0') {
      EXPECT_EQ(record.server_service, c.serve ? 0 : 1);
      EXPECT_EQ(record.ifax_receive, c.receive ? 0 : 1);
    }
  }
}

// Runs with serving off and on, because the account and password must be stored in both cases, and
// with the same treatment of case.
TEST_F(ServerSettingsSheet, OkStoresWhatWasTyped) {
  for (const bool serve : {false, true}) {
    ServerSettingsRecord record = filled();
    ServerSettingsDlg sheet(host_, record);
    if (!serve) Find<QCheckBox>(sheet, "1003")->click();
    Find<QLineEdit>(sheet, "1005")->setText("FaxShare");
    Find<QLineEdit>(sheet, "1006")->setText("mixed Case");
    Find<QLineEdit>(sheet, "1007")->setText("pop.test");
    Find<QLineEdit>(sheet, "1010")->setText("25");
    Find<QPushButton>(sheet, "1")->click();
    // Stops the test here if OK was refused, since the record checks below would then only repeat
    // that failure.
    ASSERT_EQ(sheet.result(), zep::dovrik::kSheetOk);
    EXPECT_EQ(record.shared_account, "FaxShare") << "the account keeps its case";
    EXPECT_EQ(record.shared_account_pass, "MIXED CASE") << "the password is stored in capitals";
    EXPECT_EQ(record.ifax_receive_pop_server, "pop.test");
    EXPECT_EQ(record.pop_check_interval, 25);
  }
}

// The two ends are repaired differently: a count above the maximum is cut to it (75 becomes 50, 21
// becomes 20 under CCCount_MAX=20), while one that is too low takes the default (0 becomes 10, -3
// becomes 5 under Default_CCCount=5).
TEST_F(ServerSettingsSheet, CcCountIsKeptInRange) {
  const struct {
    const char* dovrik;
    int stored;
    int after;
  } cases[] = {
      {"", 0, 10}, {"", 75, 50}, {"", 30, 30}, {"", 50, 50},
      {"CCCount_MAX=20\nDefault_CCCount=5\n", -3, 5}, {"CCCount_MAX=20\nDefault_CCCount=5\n", 21, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dovrik) + std::to_string(c.stored));
    norbel(1, c.dovrik);
    ServerSettingsRecord record = filled();
    record.cc_count = c.stored;
    ServerSettingsDlg sheet(host_, record);
    Find<QPushButton>(sheet, "1")->click();
    ASSERT_EQ(sheet.result(), zep::dovrik::kSheetOk);
    EXPECT_EQ(record.cc_count, c.after);
    // The sheet is never shown here, so isVisible() would be false for every control;
    // isVisibleTo() asks whether this one would appear if the sheet were.
    EXPECT_FALSE(Find<QLineEdit>(sheet, "1078")->isVisibleTo(&sheet));
  }
}

// Reception depends on the installation type: 0 withholds it, while 1, 2 and 3 offer it. For
// serving, a lone Type=2 device is not enough under type 1, but a Type=1 device beside it is under
// type 2, and so is a record that already serves. Type 3 offers serving even with an empty
// dev.ini.
TEST_F(ServerSettingsSheet, InstallationDecidesWhatIsOffered) {
  const struct {
    const char* what;
    int installation;
    const char* dev_ini;
    int server_service;
    bool receive_enabled;
    bool serve_enabled;
  } cases[] = {
      {"no reception in this installation", 0, "[Device01]\nType=0\n", 1, false, true},
      {"nothing to serve", 1, "[Device01]\nType=2\n", 1, true, false},
      {"a network device to serve", 2, "[Device01]\nType=2\n[Device02]\nType=1\n", 1, true, true},
      {"already serving", 1, "[Device01]\nType=2\n", 0, true, true},
      {"another installation type", 3, "", 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    norbel(c.installation, "");
    root_.write_dev_ini(c.dev_ini);
    ServerSettingsRecord record = filled();
    record.server_service = c.server_service;
    ServerSettingsDlg sheet(host_, record);
    EXPECT_EQ(Find<QCheckBox>(sheet, "1074")->isEnabled(), c.receive_enabled);
    EXPECT_EQ(Find<QCheckBox>(sheet, "1003")->isEnabled(), c.serve_enabled);
    if (c.receive_enabled) {
      EXPECT_EQ(FocusOf(sheet), "1074");
    }
    // filled() has reception on, so the cleared box and the stored 1 show that the installation
    // overrides the record.
    if (!c.receive_enabled) {
      EXPECT_FALSE(Find<QCheckBox>(sheet, "1074")->isChecked());
      EXPECT_FALSE(Find<QLineEdit>(sheet, "1007")->isEnabled());
      Find<QPushButton>(sheet, "1")->click();
      EXPECT_EQ(record.ifax_receive, 1) << "stored off whatever dev.ini held";
    }
  }
}

// The defaults button works on the controls only. Cancelling afterwards must leave the record
// equal to the copy taken before the sheet was built.
TEST_F(ServerSettingsSheet, DefaultsFillTheControlsAndCancelKeepsTheRecord) {
  norbel(1, "Default_ShareDir=DEFSHARE\nDefault_POPCheckInterval=15\n");
  ServerSettingsRecord record = filled();
  const ServerSettingsRecord before = record;
  ServerSettingsDlg sheet(host_, record);
  Find<QPushButton>(sheet, "1000")->click();
  EXPECT_FALSE(Find<QCheckBox>(sheet, "1074")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(sheet, "1003")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(sheet, "1005")->text(), "DEFSHARE");
  for (const char* id : {"1006", "1007", "1008", "1009"}) EXPECT_TRUE(Find<QLineEdit>(sheet, id)->text().isEmpty());
  EXPECT_EQ(Find<QLineEdit>(sheet, "1010")->text(), "15");
  // Both boxes are now off, so the fields that depend on them must be disabled as well.
  EXPECT_FALSE(Find<QLineEdit>(sheet, "1007")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(sheet, "1005")->isEnabled());
  Find<QPushButton>(sheet, "2")->click();
  EXPECT_EQ(sheet.result(), zep::dovrik::kSheetCancel);
  EXPECT_EQ(fields(record), fields(before));
}

// Enter goes round the edit fields of a page and skips its check box on the way back: 1010 leads
// to 1007, not 1074, and 1006 leads to 1005, not 1003.
TEST_F(ServerSettingsSheet, EnterKeysFollowEachPage) {
  const struct {
    int page;
    const char* from;
    const char* to;
  } cases[] = {
      {0, "1074", "1007"}, {0, "1007", "1008"}, {0, "1008", "1009"}, {0, "1009", "1010"}, {0, "1010", "1007"},
      {1, "1003", "1005"}, {1, "1005", "1006"}, {1, "1006", "1005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ServerSettingsRecord record = filled();
    ServerSettingsDlg sheet(host_, record);
    sheet.show();
    sheet.SelectPage(c.page);
    PressEnter(Find<QWidget>(sheet, c.from));
    EXPECT_EQ(FocusOf(sheet), c.to);
    // Still 0, so Enter moved the focus without also pressing OK or Cancel.
    EXPECT_EQ(sheet.result(), 0);
  }
}

// The mail library is absent unless a test installs it, which is what makes the case without it
// possible.
class AccountTest : public ServerSettingsSheet {
 protected:
  // Osprel.so where the scheduler side's Directory Path names it, and the
  // POP3 port in Quorrel.ini of the fax side.
  void install_mail_library() {
    // create_symlink throws if the link already exists, so call this once per test.
    std::filesystem::create_symlink(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Osprel.so",
                                    root_.path() / "bin" / "Osprel.so");
  }
  void pop3_port(int port) {
    root_.root().write("bin/Quorrel.ini", "[Parameter01]\nopt0_param23=" + std::to_string(port) + "\n");
  }
  // Runs the test button on the typed account; the texts shown.
  std::vector<std::string> run(const std::string& account, const std::string& password) {
    root_.dialogs().texts.clear();
    ServerSettingsRecord record = filled();
    const ServerSettingsRecord before = record;
    ServerSettingsDlg sheet(host_, record);
    sheet.show();
    Find<QLineEdit>(sheet, "1007")->setText("127.0.0.1");
    Find<QLineEdit>(sheet, "1008")->setText(QString::fromStdString(account));
    Find<QLineEdit>(sheet, "1009")->setText(QString::fromStdString(password));
    auto* test = Find<QPushButton>(sheet, "1109");
    // click() returns after the handler has run, so the texts, the restored label and the focus
    // can be read straight away.
    test->click();
    EXPECT_EQ(test->text(), "Test");
    EXPECT_EQ(sheet.result(), 0) << "the test never closes the sheet";
    EXPECT_EQ(fields(record), fields(before));
    // Kept in the fixture because the sheet is destroyed when this function returns.
    focus_ = FocusOf(sheet);
    return root_.dialogs().texts;
  }
  std::string focus_;
};

TEST_F(AccountTest, TriesTheTypedAccountOnDovecot) {
  install_mail_library();
  zep::testing::MailPeers peers;
  // The port is known only once the peers exist, so it is written after they are constructed.
  pop3_port(peers.pop3_port);
  EXPECT_EQ(run(peers.user, peers.password), std::vector<std::string>{"Account works"});
  EXPECT_EQ(run(peers.user, "not-the-password"), std::vector<std::string>{"Login refused"});
  // The credentials are the ones that worked above, so the closed port is the only possible cause
  // of the different text.
  pop3_port(zep::testing::closed_port());
  EXPECT_EQ(run(peers.user, peers.password), std::vector<std::string>{"Server not reached"});
}

TEST_F(AccountTest, WithoutTheMailLibraryTheTestFails) {
  // With the library present a closed port gives "Server not reached", so "Test failed" can only
  // come from the library's absence.
  pop3_port(zep::testing::closed_port());
  EXPECT_EQ(run("faxuser", "pw"), std::vector<std::string>{"Test failed"});
}

TEST_F(AccountTest, AnEmptyFieldIsNamedBeforeAnythingIsTried) {
  // Installed so that a missing library cannot be what stops the test; the empty account has to
  // be.
  install_mail_library();
  EXPECT_EQ(run("", "pw"), std::vector<std::string>{"Fill in the account"});
  EXPECT_EQ(focus_, "1008");
}

}  // namespace
