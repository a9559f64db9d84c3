// The local and server device sheets on real widgets over a real dev.ini:
// the order of OK's checks (text, page, focus), the priority bound and the
// interval range as tables, the receive rules of the server sheet, the
// Enter keys, Cancel, and the delete button.
#include "sheet_test_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/dovrik/device_property_sheets.h"
#include "zep/dovrik/dialog_launch.h"

namespace {

using zep::devmgr::DeviceRecord;
using zep::dovrik::LocalDevicePropDlg;
using zep::dovrik::ServerDevicePropDlg;
using zep::dovrik::testing::DevIniOf;
using zep::dovrik::testing::ExpectOkOutcome;
using zep::dovrik::testing::Find;
using zep::dovrik::testing::FocusOf;
using zep::dovrik::testing::PressEnter;
using zep::dovrik::testing::RecordingHost;
using zep::dovrik::testing::TestDevice;

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

// GoogleTest builds a new fixture object for each test, so a test starts with its own root and
// host. Rows of a table share one root within their test and have to set again whatever files or
// recorded texts they depend on.
class DeviceSheets : public ::testing::Test {
 protected:
  // The tests compare with these strings, so a text changed here must change in the tables too.
  // Text 33 answers an empty name, an empty priority and a bad interval alike; the expected page
  // and focus tell those refusals apart.
  DeviceSheets() {
    root_.root().write("bin/Dovrik.ini", "[NORBEL]\nname006=Name used\nname033=Enter a value\n"
                                         "name034=Too large\nname030=Delete?\nname600=+\nname601=A4\n"
                                         "name602=B4\nname603=A3\nname609=/\nname610=Std\nname611=Fine\n"
                                         "name631=Not reported\n");
    set_interval_max("3600");
  }
  // Builds the whole settings text anew, so Fax Data Path is present with or without a maximum. An
  // empty argument leaves the [Dovrik] section out altogether: the key is then missing, not empty.
  void set_interval_max(const std::string& max) {
    std::string norbel = "[Configuration]\nFax Data Path=" + (root_.path() / "faxdata").string() + "\n";
    if (!max.empty()) norbel += "[Dovrik]\nReceiveInterval_MAX=" + max + "\n";
    root_.root().write("settings/Norbel.cfg", norbel);
  }
  // A record of slot `slot` as the view reads it.
  DeviceRecord record_of(int slot) {
    // Slots count from 1. The sheets write into the record they are given when OK is pressed, so a
    // caller has to keep it alive for as long as the sheet.
    DeviceRecord record;
    zep::devmgr::DeviceRegistry(root_.dev_ini()).ReadDeviceSection(record, slot);
    return record;
  }

  // Must stay ahead of host_, whose initialiser calls root_.files(): members are built in the
  // order they are declared.
  zep::testing::DevmgrRoot root_;
  RecordingHost host_{root_.files()};
};

// One press of OK: what is typed, and either an accepted sheet (text empty) or the text shown, the
// page it turns to and the control expected to have the focus.
struct OkCase {
  const char* what;
  std::vector<TestDevice> devices;  // this device is the last one
  const char* name;
  const char* priority;
  const char* interval;
  bool receive;
  const char* interval_max;  // "" missing
  const char* text;          // "" accepted
  int page;
  const char* focus;
};

// Devices 1..3 hold priorities 1..3; the sheet edits the fourth.
const std::vector<TestDevice> kThreeWithPriority = {
    {0, "Fax A", 1}, {1, "Fax B", 2}, {2, "Fax C", 3}, {0, "Mine", 0}};
// Here the edited device already holds a priority, so it is one of the three holders and the
// highest number it may take is 3. In the table above it holds none (0), so it would become the
// fourth holder and 4 is still accepted.
const std::vector<TestDevice> kMineSecond = {{0, "Fax A", 1}, {1, "Fax B", 3}, {0, "Mine", 2}};

// The last row has three wrong values (no name, priority 9, interval 0) and expects just the
// name's refusal, which pins the order of the checks. The accepted rows with priority 1 also show
// that a number another device holds is not refused: Fax A has 1 as well.
const OkCase kLocalCases[] = {
    {"empty name", kThreeWithPriority, "", "1", "5", true, "3600", "Enter a value", 0, "1027"},
    {"name used but for trailing blanks", kThreeWithPriority, "Fax A  ", "1", "5", true, "3600", "Name used", 0,
     "1027"},
    {"name differing in case", kThreeWithPriority, "fax a", "1", "5", true, "3600", "", 0, ""},
    {"own name", kThreeWithPriority, "Mine", "0", "5", true, "3600", "", 0, ""},
    {"priority empty", kThreeWithPriority, "Mine", "", "5", true, "3600", "Enter a value", 1, "1049"},
    {"first priority may be one past the others", kThreeWithPriority, "Mine", "4", "5", true, "3600", "", 0, ""},
    {"priority two past the others", kThreeWithPriority, "Mine", "5", "5", true, "3600", "Too large", 1, "1049"},
    {"holder may take the last place", kMineSecond, "Mine", "3", "5", true, "3600", "", 0, ""},
    {"holder past the last place", kMineSecond, "Mine", "4", "5", true, "3600", "Too large", 1, "1049"},
    {"interval empty", kThreeWithPriority, "Mine", "1", "", true, "3600", "Enter a value", 1, "1052"},
    {"interval zero", kThreeWithPriority, "Mine", "1", "0", true, "3600", "Enter a value", 1, "1052"},
    {"interval at its maximum", kThreeWithPriority, "Mine", "1", "3600", true, "3600", "", 0, ""},
    {"interval above its maximum", kThreeWithPriority, "Mine", "1", "3601", true, "3600", "Enter a value", 1,
     "1052"},
    {"maximum missing: no interval passes", kThreeWithPriority, "Mine", "1", "5", true, "", "Enter a value", 1,
     "1052"},
    // The disabled interval cannot take the focus.
    {"interval tested with receiving off", kThreeWithPriority, "Mine", "1", "0", false, "3600", "Enter a value",
     1, ""},
    {"name checked before priority", kThreeWithPriority, "", "9", "0", true, "3600", "Enter a value", 0, "1027"},
};

TEST_F(DeviceSheets, LocalSheetChecksInOrder) {
  for (const OkCase& c : kLocalCases) {
    SCOPED_TRACE(c.what);
    // dev.ini and the maximum have to be in place before the record is read and the sheet is
    // built. The texts are cleared so that a box from the row before does not count for this one.
    root_.write_dev_ini(DevIniOf(c.devices));
    set_interval_max(c.interval_max);
    root_.dialogs().texts.clear();
    // The edited device is the last of the list and slots start at 1, so the list's size is its
    // slot: four devices give slot 4.
    const int slot = static_cast<int>(c.devices.size());
    DeviceRecord record = record_of(slot);
    LocalDevicePropDlg sheet(host_, record);
    sheet.show();
    Find<QLineEdit>(sheet, "1027")->setText(c.name);
    Find<QLineEdit>(sheet, "1049")->setText(c.priority);
    Find<QLineEdit>(sheet, "1052")->setText(c.interval);
    auto* receive = Find<QCheckBox>(sheet, "1046");
    // A click toggles the box, so it is sent only when the state differs. click() also emits
    // clicked(), which setChecked() does not, so the sheet reacts as it would to a user.
    if (receive->isChecked() != c.receive) receive->click();
    Find<QPushButton>(sheet, "1")->click();
    ExpectOkOutcome(sheet, root_.dialogs().texts, c.text, c.page, c.focus);
    // Just the accepted rows look at the record: a refused OK can leave it partly filled, as the
    // Cancel test below shows.
    if (*c.text == '\0') {
      std::string trimmed = c.name;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      EXPECT_EQ(record.display_name, trimmed);
      EXPECT_EQ(record.priority, std::atoi(c.priority));
      EXPECT_EQ(record.local_dev_check_interval, std::atoi(c.interval));
      // The stored value is the reverse of the check box: 0 receives, 1 does not.
      EXPECT_EQ(record.receive, c.receive ? 0 : 1);
    }
  }
}

TEST_F(DeviceSheets, LocalSheetShowsTheRecord) {
  // The extra keys follow the text of DevIniOf and so belong to its last section, here Device01.
  // The masks are sums of bits: 24 is 8 (A4) plus 16 (B4), joined by text 600, and 3 is 1 (Std)
  // plus 2 (Fine), joined by text 609.
  root_.write_dev_ini(DevIniOf({{0, "Mine", 1}}) + "PaperSize=24\nResolution=3\nModelName=FX-1\nReceive=1\n"
                                                   "LocalDevCheckInterval=7\n");
  DeviceRecord record = record_of(1);
  LocalDevicePropDlg sheet(host_, record);
  EXPECT_EQ(Find<QLineEdit>(sheet, "1027")->text(), "Mine");
  EXPECT_TRUE(Find<QLineEdit>(sheet, "1028")->isReadOnly());
  EXPECT_EQ(Find<QLabel>(sheet, "1040")->text(), "FX-1");
  EXPECT_EQ(Find<QLabel>(sheet, "1041")->text(), "A4+B4");
  EXPECT_EQ(Find<QLabel>(sheet, "1042")->text(), "Std/Fine");
  EXPECT_EQ(Find<QLineEdit>(sheet, "1052")->text(), "7");
  EXPECT_FALSE(Find<QCheckBox>(sheet, "1046")->isChecked());
  EXPECT_FALSE(Find<QLineEdit>(sheet, "1052")->isEnabled()) << "receiving off disables the interval";
  Find<QCheckBox>(sheet, "1046")->click();
  EXPECT_TRUE(Find<QLineEdit>(sheet, "1052")->isEnabled());
  EXPECT_EQ(FocusOf(sheet), "1027");
  EXPECT_EQ(sheet.current_page(), 0);
}

// A device that reports no capability (masks 0, as one without an SNMP
// agent leaves them) says so on its sheet; one bit reported shows alone.
TEST_F(DeviceSheets, ASheetTellsOfACapabilityTheDeviceDoesNotReport) {
  const struct {
    int type;
    const char* masks;
    const char* papers;
    const char* resolutions;
  } cases[] = {
      {0, "PaperSize=0\nResolution=0\n", "Not reported", "Not reported"},
      {2, "PaperSize=0\nResolution=0\n", "Not reported", "Not reported"},
      {0, "PaperSize=8\nResolution=0\n", "A4", "Not reported"},
      {2, "PaperSize=0\nResolution=2\n", "Not reported", "Fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.masks);
    root_.write_dev_ini(DevIniOf({{c.type, "Quiet", 1}}) + c.masks + "RemoteSharedDirectory=\\\\PC1\\fax$\n");
    DeviceRecord record = record_of(1);
    // Declared after the record, so each turn destroys the sheet before the record it was given.
    std::unique_ptr<QWidget> sheet;
    if (c.type == 0) sheet = std::make_unique<LocalDevicePropDlg>(host_, record);
    else sheet = std::make_unique<ServerDevicePropDlg>(host_, record);
    EXPECT_EQ(Find<QLabel>(*sheet, "1041")->text().toStdString(), c.papers);
    EXPECT_EQ(Find<QLabel>(*sheet, "1042")->text().toStdString(), c.resolutions);
  }
}

TEST_F(DeviceSheets, ServerSheetTestsTheIntervalOnlyWhileReceiving) {
  // Receive has three stored values: 0 on, 1 off, 2 kept off by the device's PC, which greys the
  // box. With receiving off, the typed interval is neither tested nor stored: 0 is typed, OK
  // passes and the stored 9 stays. With it on, an accepted 5 replaces the 9.
  const struct {
    const char* what;
    int stored_receive;
    bool receive;
    const char* interval;
    const char* interval_max;
    bool accepted;
    int receive_after;
    int interval_after;
  } cases[] = {
      {"receiving kept off by its PC", 2, false, "0", "", true, 2, 9},
      {"receiving switched off", 0, false, "0", "", true, 1, 9},
      {"receiving on without a maximum", 1, true, "5", "", false, 1, 9},
      {"receiving on", 1, true, "5", "3600", true, 0, 5},
      {"receiving on with interval empty", 1, true, "", "3600", false, 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    root_.write_dev_ini(DevIniOf({{2, "Remote", 1}}) + "Receive=" + std::to_string(c.stored_receive) +
                        "\nLocalDevCheckInterval=9\nRemoteSharedDirectory=\\\\PC1\\fax$\n"
                        "RemoteSharedDirectoryPass=SECRET\n");
    set_interval_max(c.interval_max);
    root_.dialogs().texts.clear();
    DeviceRecord record = record_of(1);
    ServerDevicePropDlg sheet(host_, record);
    sheet.show();
    EXPECT_EQ(Find<QCheckBox>(sheet, "1046")->isEnabled(), c.stored_receive != 2);
    EXPECT_EQ(Find<QLineEdit>(sheet, "1055")->echoMode(), QLineEdit::Password);
    auto* receive = Find<QCheckBox>(sheet, "1046");
    if (receive->isEnabled() && receive->isChecked() != c.receive) receive->click();
    Find<QLineEdit>(sheet, "1052")->setText(c.interval);
    Find<QPushButton>(sheet, "1")->click();
    EXPECT_EQ(sheet.result(), c.accepted ? zep::dovrik::kSheetOk : 0);
    if (c.accepted) {
      EXPECT_EQ(record.receive, c.receive_after);
      EXPECT_EQ(record.local_dev_check_interval, c.interval_after);
      EXPECT_EQ(record.remote_shared_directory, "\\\\PC1\\fax$");
      EXPECT_EQ(record.remote_shared_directory_pass, "SECRET");
    } else {
      EXPECT_EQ(root_.dialogs().texts, std::vector<std::string>{"Enter a value"});
      EXPECT_EQ(sheet.current_page(), 1);
      EXPECT_EQ(FocusOf(sheet), "1052");
    }
  }
}

TEST_F(DeviceSheets, EnterKeysFollowEachPage) {
  root_.write_dev_ini(DevIniOf({{0, "Mine", 1}, {2, "Remote", 0}}));
  const struct {
    bool server;
    int page;
    const char* from;
    const char* to;  // "" the key is ignored: the focus stays
    int result;
  } cases[] = {
      {false, 0, "1027", "1027", 0},  // page 137 ignores Enter
      {false, 1, "1049", "1052", 0},
      {false, 1, "1052", "1049", 0},
      {false, 1, "1046", "1046", 0},
      {true, 0, "1027", "1054", 0},
      {true, 0, "1054", "1055", 0},
      {true, 0, "1055", "1027", 0},
      {true, 1, "1049", "1052", 0},
      {true, 1, "1052", "1049", 0},
      {true, 1, "1046", "1046", zep::dovrik::kSheetOk},  // passes on: OK is the default button
      {false, 0, "2", "2", zep::dovrik::kSheetCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server ? "server " : "local ") + c.from);
    DeviceRecord record = record_of(c.server ? 2 : 1);
    record.local_dev_check_interval = 5;
    record.receive = 0;  // the interval takes the focus only while enabled
    std::unique_ptr<zep::dovrik::SheetFrame> sheet;
    if (c.server)
      sheet = std::make_unique<ServerDevicePropDlg>(host_, record);
    else
      sheet = std::make_unique<LocalDevicePropDlg>(host_, record);
    sheet->show();
    sheet->SelectPage(c.page);
    // Looks on the row's page first, then in the whole sheet: the Cancel button 2 is not on a
    // page, so the first lookup gives null for it.
    PressEnter(sheet->page(c.page)->findChild<QWidget*>(c.from) ? sheet->page(c.page)->findChild<QWidget*>(c.from)
                                                                 : sheet->findChild<QWidget*>(c.from));
    EXPECT_EQ(FocusOf(*sheet), c.to);
    EXPECT_EQ(sheet->result(), c.result);
  }
}

TEST_F(DeviceSheets, EnterOnTheTabControlMovesOn) {
  root_.write_dev_ini(DevIniOf({{0, "Mine", 1}}));
  DeviceRecord record = record_of(1);
  LocalDevicePropDlg sheet(host_, record);
  sheet.show();
  QWidget* bar = reinterpret_cast<QWidget*>(Find<QTabWidget>(sheet, "1023")->tabBar());
  PressEnter(bar);
  // Enter has to move the focus off the tab bar without reaching the default OK button, which
  // would end the sheet with a result other than 0.
  EXPECT_NE(sheet.focusWidget(), bar);
  EXPECT_EQ(sheet.result(), 0);
}

TEST_F(DeviceSheets, CancelAfterAFailedOkWritesNothing) {
  root_.write_dev_ini(DevIniOf({{0, "Mine", 1}}));
  const std::string before = root_.read("faxdata/dev.ini");
  DeviceRecord record = record_of(1);
  LocalDevicePropDlg sheet(host_, record);
  Find<QLineEdit>(sheet, "1027")->setText("Renamed");
  Find<QLineEdit>(sheet, "1049")->setText("");
  // The name passes and is copied into the record, then the empty priority is refused. Cancel does
  // not have to undo that copy; what counts is that dev.ini still has the text read at the start.
  Find<QPushButton>(sheet, "1")->click();
  EXPECT_EQ(record.display_name, "Renamed") << "copied before the priority failed";
  Find<QPushButton>(sheet, "2")->click();
  EXPECT_EQ(sheet.result(), zep::dovrik::kSheetCancel);
  EXPECT_EQ(root_.read("faxdata/dev.ini"), before);
}

TEST_F(DeviceSheets, DeleteButtonEndsTheSheetOnlyWhenTheDeviceWent) {
  // Type 99 marks a freed slot: after Ok slot 2 reads 99 and the sheet ends with the refresh
  // result; after Cancel it is still 2 and the sheet stays open with result 0.
  for (const auto answer : {zep::form::MessageAnswer::Cancel, zep::form::MessageAnswer::Ok}) {
    root_.write_dev_ini(DevIniOf({{0, "Mine", 1}, {2, "Remote", 2}}));
    root_.dialogs().answer = answer;
    DeviceRecord record = record_of(2);
    ServerDevicePropDlg sheet(host_, record);
    Find<QPushButton>(sheet, "1024")->click();
    const bool deleted = answer == zep::form::MessageAnswer::Ok;
    EXPECT_EQ(sheet.result(), deleted ? zep::dovrik::kSheetRefresh : 0);
    EXPECT_EQ(zep::devmgr::DeviceRegistry(root_.dev_ini()).GetDeviceType(2), deleted ? 99 : 2);
  }
}

}  // namespace
