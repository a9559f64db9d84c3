// Tests of the journal's dialogs and start-up on real widgets and files: the
// options dialog (fresh-file defaults, the count box's input rules, the
// checks of OK, the notice to the scheduler's window in another process, an
// unwritable settings file), the access and password dialogs with real
// digests, the removal of a deleted device's rows, and the key hand-over of
// a second start to the running window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "child_process.h"
#include "fixture_sysfs.h"
#include "journal_fixture.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/frm_option.h"
#include "zep/journal/frm_password.h"
#include "zep/journal/journal_session.h"
#include "zep/journal/journal_start.h"
#include "zep/journal/support_calls.h"
#include "zep/profile.h"

namespace {

using namespace zep::journal;
using zep::journal::testing::JournalWorld;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using Answer = zep::form::MessageAnswer;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("journal_test"));

std::string label(const char* key) { return zep::form::GetLabelText(key); }

class JournalDialogs : public JournalWorld {
 protected:
  // The program file beside its libraries, as installed, run as a real
  // process of this world.
  std::string installed_program() {
    const auto program = root_ / "bin" / "Ravelle";
    if (!std::filesystem::exists(program))
      std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Ravelle", program);
    ::setenv("LD_LIBRARY_PATH", ZEP_TEST_BIN_DIR, 1);
    return program.string();
  }
  // Lets the Qt loop take posted keys for `ms` milliseconds.
  static void pump(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string setting(const char* key) {
    return zep::form::GetIniString("LogDataSaveOption", key, zep::form::GetSettingFilePath(), "");
  }
};

TEST_F(JournalDialogs, OptionsWriteTheirDefaultsIntoAFreshFile) {
  FrmOption dialog(nullptr);
  const std::string settings = (root_ / "settings").string();
  for (const auto& [prefix, folder] :
       {std::pair{"SendLog", "SendLog"}, std::pair{"RecvLog", "RecvLog"}}) {
    const std::string p = prefix;
    EXPECT_EQ(setting((p + "Min").c_str()), "100");
    EXPECT_EQ(setting((p + "Max").c_str()), "999");
    EXPECT_EQ(setting((p + "Value").c_str()), "999");
    EXPECT_EQ(setting((p + "AutoSave").c_str()), "0");
    EXPECT_EQ(setting((p + "AutoSaveType").c_str()), "0");
    EXPECT_EQ(setting((p + "Folder").c_str()), folder);
    EXPECT_EQ(setting((p + "AutoSaveWinFolder").c_str()), settings + "/" + folder);
    EXPECT_EQ(setting((p + "AutoSaveCreateHTML").c_str()), "0");
    EXPECT_TRUE(std::filesystem::is_directory(settings + "/" + folder));
  }
  // The document manager is not registered: its choices are off.
  EXPECT_FALSE(dialog.findChild<QRadioButton*>("Option2(0)")->isEnabled());
}

TEST_F(JournalDialogs, CountBoxTakesOnlyWhatFits) {
  FrmOption dialog(nullptr);
  auto* count = dialog.findChild<QLineEdit*>("Text2(0)");
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"12a", "999"},   // a letter is undone
      {"1000", "999"},  // longer than the highest count
      {"", ""},         // empty is allowed while editing
      {"05", "5"},      // a leading zero is dropped
      {"100", "100"},
  };
  for (const auto& c : cases) {
    count->setText(c.typed);
    EXPECT_EQ(count->text().toStdString(), c.shown) << c.typed;
  }
}

TEST_F(JournalDialogs, OkChecksEveryBoxBeforeWriting) {
  const struct {
    const char* what;
    const char* send_count;
    const char* recv_count;
    bool auto_save;
    std::string folder;
    bool saved;
  } cases[] = {
      {"below the range", "99", "999", false, "", false},
      {"receive count empty", "500", "", false, "", false},
      {"lowest and highest", "100", "999", false, "", true},
      {"missing folder with automatic saving", "500", "500", true, "/no/such/folder", false},
      {"short folder", "500", "500", true, "/t", false},
      {"relative folder", "500", "500", true, "relative/folder", false},
      {"missing folder without automatic saving", "500", "500", false, "/no/such/folder", true},
  };
  for (const auto& c : cases) {
    dialogs_.seen.clear();
    zep::profile::write_string(zep::form::GetSettingFilePath(), "LogDataSaveOption",
                               "SendLogValue", "999");
    FrmOption dialog(nullptr);
    dialog.findChild<QLineEdit*>("Text2(0)")->setText(c.send_count);
    dialog.findChild<QLineEdit*>("Text2(1)")->setText(c.recv_count);
    dialog.findChild<QCheckBox*>("Check2(0)")->setChecked(c.auto_save);
    if (!c.folder.empty())
      dialog.findChild<QLineEdit*>("Text3(0)")->setText(QString::fromStdString(c.folder));
    dialog.findChild<QPushButton*>("Command3(2)")->click();  // Apply
    EXPECT_EQ(dialogs_.seen.empty(), c.saved) << c.what;
    if (!c.saved) {
      EXPECT_EQ(dialogs_.seen.back(), label("Message31")) << c.what;
    }
    EXPECT_EQ(setting("SendLogValue"), c.saved ? c.send_count : "999") << c.what;
  }
}

// The save-folder test over a fixture mount table: the drive that holds the
// folder (the deepest mount above it) decides whether the folder must exist,
// and a folder that no mount holds names no drive.
TEST_F(JournalDialogs, SaveFolderTestFollowsTheDriveThatHoldsIt) {
  zep::testing::FixtureSysfs sysfs(root_ / "sys");
  sysfs.disk("sdb", true);
  sysfs.partition("sdb", "sdb1");
  sysfs.disk("sda", false);
  sysfs.partition("sda", "sda1");
  const std::string r = root_.path().string();
  for (const char* folder : {"usb/sub", "usb-full", "cd", "share", "ram", "disk/logs", "plain"})
    std::filesystem::create_directories(root_ / folder);
  root_.write("usb-full/LogOptin.tmp", "");  // the probe cannot be made: as write-protected
  const std::string table = "/dev/sdb1 " + r + "/usb vfat rw 0 0\n" +
                            "/dev/sdb1 " + r + "/usb-full vfat rw 0 0\n" +
                            "/dev/sr0 " + r + "/cd iso9660 ro 0 0\n" +
                            "//pc1/s " + r + "/share cifs rw 0 0\n" +
                            "tmpfs " + r + "/ram tmpfs rw 0 0\n" +
                            "/dev/sdb1 " + r + "/disk vfat rw 0 0\n" +
                            "/dev/sda1 " + r + "/disk ext4 rw 0 0\n";  // hides the one before
  const auto drive_of = [&](const std::string& folder) {
    return zep::drives::drive_holding(folder, table, sysfs.path());
  };
  const struct {
    std::string folder;
    zep::drives::DriveType drive;
    bool usable;
  } cases[] = {
      {"", zep::drives::DriveType::NoRootDir, false},
      {"   ", zep::drives::DriveType::NoRootDir, false},
      {"relative/folder", zep::drives::DriveType::NoRootDir, false},
      {r + "/plain", zep::drives::DriveType::NoRootDir, false},  // exists, but on no drive
      {r + "/usb", zep::drives::DriveType::Removable, true},
      {r + "/usb/sub/", zep::drives::DriveType::Removable, true},
      {r + "/usb/gone", zep::drives::DriveType::Removable, false},
      {r + "/usb-full", zep::drives::DriveType::Removable, false},
      {r + "/cd", zep::drives::DriveType::CdRom, true},
      {"  " + r + "/share  ", zep::drives::DriveType::Remote, true},
      {r + "/ram", zep::drives::DriveType::RamDisk, true},
      {r + "/ram/gone", zep::drives::DriveType::RamDisk, false},
      {r + "/disk/logs", zep::drives::DriveType::Fixed, true},
      {r + "/usb/../disk/logs", zep::drives::DriveType::Fixed, true},
      {r + "/diskette", zep::drives::DriveType::NoRootDir, false},  // a name, not a mount below
  };
  for (const auto& c : cases) {
    const std::string folder = QString::fromStdString(c.folder).trimmed().toStdString();
    EXPECT_EQ(drive_of(folder), c.drive) << c.folder;
    EXPECT_EQ(save_folder_usable(c.folder, drive_of), c.usable) << c.folder;
  }
  EXPECT_TRUE(std::filesystem::exists(root_ / "usb-full/LogOptin.tmp"));  // never ours to delete
  EXPECT_FALSE(std::filesystem::exists(root_ / "usb/LogOptin.tmp"));
  // "/" is refused whatever drive it is.
  EXPECT_FALSE(save_folder_usable("/", [](const std::string&) {
    return zep::drives::DriveType::Fixed;
  }));
}

TEST_F(JournalDialogs, ApplyTellsTheSchedulerInAnotherProcess) {
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n"
                                  "[DisplayItem]\nSchedulerCaption=Scheduler\n");
  ChildProcess scheduler({helper_path("journal_scheduler_window"), "Scheduler"},
                         {.pipe_stdout = true});
  ASSERT_EQ(scheduler.read_line(), "ready");
  FrmOption dialog(nullptr);
  dialog.findChild<QLineEdit*>("Text2(0)")->setText("500");
  dialog.findChild<QPushButton*>("Command3(2)")->click();
  EXPECT_EQ(scheduler.read_line(), "1344");
  EXPECT_EQ(setting("SendLogValue"), "500");
  EXPECT_FALSE(dialog.findChild<QPushButton*>("Command3(2)")->isEnabled());
}

TEST_F(JournalDialogs, UnwritableSettingsFailTheCheckAndTellNobody) {
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n"
                                  "[DisplayItem]\nSchedulerCaption=Scheduler\n");
  FrmOption dialog(nullptr);
  // The settings file becomes a folder: nothing can be written to it.
  std::filesystem::remove(root_ / "settings" / "Norbel.cfg");
  std::filesystem::create_directories(root_ / "settings" / "Norbel.cfg");
  ChildProcess scheduler({helper_path("journal_scheduler_window"), "Scheduler"},
                         {.pipe_stdout = true});
  ASSERT_EQ(scheduler.read_line(), "ready");
  dialog.findChild<QPushButton*>("Command3(0)")->click();  // OK
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{label("Message31")});
  EXPECT_EQ(scheduler.read_line(std::chrono::milliseconds(500)), std::nullopt);
  EXPECT_FALSE(dialog.isHidden() && dialog.result() == QDialog::Accepted);
}

TEST_F(JournalDialogs, PasswordsAreComparedAsDigests) {
  const std::string stored = password_digest("secret");
  ASSERT_EQ(stored.size(), 32u);
  zep::profile::write_string(zep::form::GetSettingFilePath(), "Ravelle", "PassWord", stored);
  const struct {
    const char* typed;
    bool admin;
  } cases[] = {{"secret", true}, {"  secret ", true}, {"Secret", false}, {"", false}};
  for (const auto& c : cases) {
    JournalSession session{.argument = "", .access_mode = kAccessServerUser};
    FrmPassWord dialog(session);
    dialog.findChild<QRadioButton*>("Option1")->setChecked(true);
    auto* box = dialog.findChild<QLineEdit*>("txtPassWord");
    box->setText(c.typed);
    dialog.findChild<QPushButton*>("Command1")->click();
    EXPECT_EQ(session.access_mode, c.admin ? kAccessAdministrator : kAccessServerUser) << c.typed;
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.admin) << c.typed;
  }
  // No ninth character.
  JournalSession session{.argument = "", .access_mode = kAccessServerUser};
  FrmPassWord dialog(session);
  auto* box = dialog.findChild<QLineEdit*>("txtPassWord");
  box->setText("123456789");
  EXPECT_EQ(box->text().size(), kPasswordLength);
  // The user choice needs no password.
  dialog.findChild<QPushButton*>("Command1")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(session.access_mode, kAccessServerUser);
}

TEST_F(JournalDialogs, PasswordChangeNeedsTheCurrentOne) {
  zep::profile::write_string(zep::form::GetSettingFilePath(), "Ravelle", "PassWord",
                             password_digest("old"));
  FrmChangePass dialog(nullptr);
  dialog.findChild<QLineEdit*>("Text1(0)")->setText("wrong");
  dialog.findChild<QLineEdit*>("Text1(1)")->setText("new");
  EXPECT_FALSE(dialog.ChangeAdminPassword());
  EXPECT_EQ(dialogs_.seen.back(), label("Message8"));
  dialog.findChild<QLineEdit*>("Text1(0)")->setText("old");
  dialog.findChild<QLineEdit*>("Text1(1)")->setText("");
  EXPECT_TRUE(dialog.ChangeAdminPassword());
  EXPECT_EQ(dialogs_.seen.back(), label("Message18"));
  // An empty new password is a password: it passes afterwards.
  EXPECT_TRUE(password_matches(""));
  EXPECT_FALSE(password_matches("old"));
  // The digest is stored, never the password.
  EXPECT_EQ(zep::form::GetIniString("Ravelle", "PassWord", zep::form::GetSettingFilePath(), ""),
            password_digest(""));
}

TEST_F(JournalDialogs, RemovedDeviceRowsMoveToNoDevice) {
  const int32_t on_removed = enter({.device_id = "Device01"});
  const int32_t quoted = enter({.device_id = "Dev'01"});
  const int32_t other = enter({.device_id = "Device02"});
  remove_device("Device01");
  remove_device("Dev'01");
  auto db = zep::db::Database::open(root_ / "faxdata" / "SndRavelle.mdb",
                                    {.access = zep::db::Access::ReadOnly});
  const auto device = [&](int32_t id) {
    return db.open_recordset("SELECT DeviceId FROM T_OutLog WHERE RecId = ?", {id}).get_text(0);
  };
  EXPECT_EQ(device(on_removed), "Device00");
  EXPECT_EQ(device(quoted), "Device00");
  EXPECT_EQ(device(other), "Device02");
}

TEST_F(JournalDialogs, DeviceRemovalRunsBesideARunningCopy) {
  const int32_t id = enter({.device_id = "Device02"});
  std::unique_ptr<zep::form::InstanceLock> lock;
  ASSERT_TRUE(zep::form::CheckPrevInstance("Ravelle", label("Form"), 0, lock));
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Ravelle",
                             root_ / "bin" / "Ravelle");
  ::setenv("LD_LIBRARY_PATH", ZEP_TEST_BIN_DIR, 1);
  ChildProcess removal({(root_ / "bin" / "Ravelle").string(), "Device02"});
  EXPECT_EQ(removal.wait_exit(), 0);
  ::unsetenv("LD_LIBRARY_PATH");
  auto db = zep::db::Database::open(root_ / "faxdata" / "SndRavelle.mdb",
                                    {.access = zep::db::Access::ReadOnly});
  EXPECT_EQ(db.open_recordset("SELECT DeviceId FROM T_OutLog WHERE RecId = ?", {id}).get_text(0),
            "Device00");
}

TEST(JournalCommandLine, ArgumentsAreJoinedByBlanks) {
  const struct {
    std::vector<const char*> argv;
    const char* argument;
  } cases[] = {{{"Ravelle"}, ""}, {{"Ravelle", "-r"}, "-r"}, {{"Ravelle", "-r", "x"}, "-r x"}};
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(zep::form::command_line_argument(static_cast<int>(argv.size()), argv.data()), c.argument);
  }
}

TEST_F(JournalDialogs, SecondStartHandsItsKeyToTheRunningWindow) {
  zep::form::FormWindowHub hub;
  // The running copy holds the program's single-instance lock.
  std::unique_ptr<zep::form::InstanceLock> lock;
  ASSERT_TRUE(zep::form::CheckPrevInstance("Ravelle", label("Form"), 0, lock));
  JournalSession session;
  FrmMain window(session);
  ASSERT_TRUE(window.load());
  ASSERT_EQ(window.GetListKind(), kSendThisComputer);
  // The program file beside its libraries, as installed.
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Ravelle",
                             root_ / "bin" / "Ravelle");
  ::setenv("LD_LIBRARY_PATH", ZEP_TEST_BIN_DIR, 1);
  ChildProcess second({(root_ / "bin" / "Ravelle").string(), "-r"});
  // Let the Qt loop take the posted key while the second start runs.
  for (int i = 0; i < 200 && window.GetListKind() != kReceiveList; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(window.GetListKind(), kReceiveList);
  ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace

namespace {

// A second "-r" start while the running copy still shows its access dialog
// only brings the dialog forward: the request is dropped, not kept for the
// main window. Without the dialog the same start reloads the receive list.
TEST_F(JournalDialogs, SecondStartDuringTheAccessDialogIsDropped) {
  zep::form::FormWindowHub hub;
  std::unique_ptr<zep::form::InstanceLock> lock;
  ASSERT_TRUE(zep::form::CheckPrevInstance("Ravelle", label("Form"), 0, lock));
  JournalSession session;
  session.access_mode = kAccessServerUser;
  auto access = std::make_unique<FrmPassWord>(session);
  auto access_window = zep::form::FormWindow::create(label("PassWordForm"), access.get());
  ASSERT_TRUE(access_window);
  FrmMain window(session);
  ASSERT_TRUE(window.load());
  ASSERT_EQ(window.GetListKind(), kSendThisComputer);
  const std::string program = installed_program();
  {
    ChildProcess second({program, "-r"});
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(20), [] { pump(10); }), 0);
    pump(300);  // time for a key that should not come
    EXPECT_EQ(window.GetListKind(), kSendThisComputer);
  }
  access_window.reset();
  access.reset();
  ChildProcess third({program, "-r"});
  EXPECT_EQ(third.wait_exit(std::chrono::seconds(20), [] { pump(10); }), 0);
  for (int i = 0; i < 100 && window.GetListKind() != kReceiveList; ++i) pump(20);
  EXPECT_EQ(window.GetListKind(), kReceiveList);
  ::unsetenv("LD_LIBRARY_PATH");
}

// Every ordinary start tells the sharing library's UpdateLog event, before
// any dialog: also a server PC's start that waits in its access dialog.
TEST_F(JournalDialogs, StartSetsTheUpdateLogEvent) {
  const std::string program = installed_program();
  for (const char* connection : {"Client", "Server"}) {
    zep::profile::write_string(zep::form::GetSettingFilePath(), "Configuration",
                               "OEM Event Prefix", "Zep");
    zep::profile::write_string(zep::form::GetSettingFilePath(), "Configuration",
                               "Connection Type", connection);
    zep::Event update = zep::Event::create("Zep_QUORREL Share Service UpdateLog Event",
                                           zep::EventReset::kManual);
    ASSERT_TRUE(update.valid());
    ASSERT_EQ(update.reset(), zep::IpcError::kNone);
    ChildProcess start({program});
    EXPECT_TRUE(update.wait(20000).granted()) << connection;
    start.kill();
  }
  ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
