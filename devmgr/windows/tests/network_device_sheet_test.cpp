// The network-direct device sheet on real widgets over a real dev.ini and
// Norbel.cfg: the order of OK's checks (text, page, focus) as a table, the
// department code's length repair and typing filter, the receive and
// remote-password rules, the page layout and the Enter keys.
#include "sheet_test_host.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/network_device_sheet.h"
#include "zep/profile.h"

namespace {

using zep::devmgr::DeviceRecord;
using zep::dovrik::NetworkDevicePropDlg;
using zep::dovrik::testing::DevIniOf;
using zep::dovrik::testing::ExpectOkOutcome;
using zep::dovrik::testing::Find;
using zep::dovrik::testing::FocusOf;
using zep::dovrik::testing::PressEnter;
using zep::dovrik::testing::RecordingHost;

// Registered during static initialisation, so the environment is in place before the first test
// builds a widget. GoogleTest takes ownership of the object and deletes it, so nothing here may
// delete it through this pointer.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

// The tests compare messages and labels with these exact words, so a text changed here must be
// changed in the case tables too. "Enter a value" and "Too large" each serve several fields, which
// is why the OK table also checks page and focus.
constexpr const char* kTexts =
    "[NORBEL]\nname006=Name used\nname033=Enter a value\nname034=Too large\nname060=Name or address missing\n"
    "name061=Password missing\nname062=Receiving needs a mail address\nname127=Code missing\n"
    "name601=A4\nname631=Not reported\n";

class NetworkSheet : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the texts are written again into that test's
  // own root before any sheet opens.
  NetworkSheet() { root_.root().write("bin/Dovrik.ini", kTexts); }
  // Norbel.cfg with `dovrik` as its [Dovrik] lines.
  void norbel(const std::string& dovrik) {
    // The [Dovrik] header comes last so that the caller's lines fall under it. An empty argument
    // leaves the section without keys, which is how the tests ask for the defaults.
    root_.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                                  (root_.path() / "faxdata").string() + "\n[Dovrik]\n" + dovrik);
  }
  // One other device with priority 1 and this device in slot 2 with `keys`.
  void device(const std::string& keys, const std::string& configuration = "IFaxReceive=0\n") {
    // The keys are appended straight after the device list, so they belong to the section that
    // ends it, slot 2. They must end with a newline, or the [Configuration] header would be glued
    // to the last key.
    root_.write_dev_ini(DevIniOf({{1, "Other", 1}, {1, "Mine", 0}}) + keys + "[Configuration]\n" +
                        configuration);
  }
  // Reads slot 2 from dev.ini on each call, so device() has to come first. The tests keep the
  // result in a local declared before the sheet, because they read what OK stored in it and it
  // must outlive the sheet.
  DeviceRecord record() {
    DeviceRecord r;
    zep::devmgr::DeviceRegistry(root_.dev_ini()).ReadDeviceSection(r, 2);
    return r;
  }
  // A key that is absent gives "<missing>", which keeps it apart from a key that is present with
  // an empty value.
  std::string norbel_value(const char* key) {
    return zep::profile::find_string(root_.path() / "settings/Norbel.cfg", "Dovrik", key).value_or("<missing>");
  }

  // Must stay above host_: members are built in declaration order and host_ is initialised from
  // root_.files().
  zep::testing::DevmgrRoot root_;
  RecordingHost host_{root_.files()};
};

// Each refused row spoils one thing on an otherwise acceptable sheet, so the message, page and
// focus point to a single check. The priority rows rest on the two devices that device() writes: 2
// is accepted and 3 is past the bound. "Other " with its trailing blank still counts as the name
// "Other".
TEST_F(NetworkSheet, OkChecksInOrder) {
  const struct {
    const char* what;
    const char* dovrik;     // Norbel.cfg [Dovrik]
    const char* keys;       // this device's keys
    // Left empty where the stored value itself is under test: with a maximum of 4, the stored
    // 123456 has to reach OK unchanged to be refused as too large.
    std::vector<std::pair<const char*, const char*>> typed;  // edit -> text
    bool code_checked;
    bool remote_checked;
    const char* text;  // "" accepted
    int page;
    const char* focus;
  } cases[] = {
      {"name empty", "", "IFaxPassword=pw\n", {{"1027", ""}}, false, false, "Name or address missing", 0, "1027"},
      {"name of the other device", "", "IFaxPassword=pw\n", {{"1027", "Other "}}, false, false, "Name used", 0,
       "1027"},
      {"address empty", "", "IFaxPassword=pw\n", {{"1028", ""}}, false, false, "Name or address missing", 0,
       "1028"},
      {"internet-fax password empty", "", "IFaxPassword=pw\n", {{"1030", ""}}, false, false, "Password missing", 0,
       "1030"},
      {"priority empty", "", "IFaxPassword=pw\n", {{"1049", ""}}, false, false, "Enter a value", 1, "1049"},
      {"priority past the bound", "", "IFaxPassword=pw\n", {{"1049", "3"}}, false, false, "Too large", 1, "1049"},
      {"first priority", "", "IFaxPassword=pw\n", {{"1049", "2"}}, false, false, "", 0, ""},
      {"code checked but empty", "", "IFaxPassword=pw\nSectionCodeAvailable=1\n", {{"1099", ""}}, true, false,
       "Code missing", 1, "1099"},
      {"stored code longer than the maximum", "SectionCodeMaxLength=4\n",
       "IFaxPassword=pw\nSectionCodeAvailable=1\nSectionCode=123456\n", {}, true, false, "Too large", 1, "1099"},
      {"stored letters with digits only", "",
       "IFaxPassword=pw\nSectionCodeAvailable=1\nSectionCode=12AB\n", {}, true, false, "Enter a value", 1, "1099"},
      {"letters allowed by the mode", "SectionCodeMode=1\n",
       "IFaxPassword=pw\nSectionCodeAvailable=1\nSectionCode=12AB\n", {}, true, false, "", 0, ""},
      {"code not offered is not checked", "", "IFaxPassword=pw\nSectionCodeAvailable=2\nSectionCode=xx\n", {},
       false, false, "", 0, ""},
      {"remote password used but empty", "", "IFaxPassword=pw\nIFaxRemotePassAvailable=1\n", {{"1047", ""}},
       false, true, "Enter a value", 1, "1047"},
      {"remote password hidden: the box alone decides", "DevPhoneBookValid=1\n",
       "IFaxPassword=pw\nIFaxRemotePassAvailable=1\n", {{"1047", ""}}, false, true, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    norbel(c.dovrik);
    device(c.keys);
    // The recorded messages outlive the sheet, so without this a refusal from the previous row
    // would count against this one.
    root_.dialogs().texts.clear();
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    sheet.show();
    // setText works on a disabled edit too and sends no key events, so a row can put in a value
    // without going through typing.
    for (const auto& [id, text] : c.typed) Find<QLineEdit>(sheet, id)->setText(text);
    auto* code = Find<QCheckBox>(sheet, "1097");
    // click() toggles, so it is used only when the state differs from the wanted one. Unlike
    // setChecked() it also emits clicked(), as a user's click would.
    if (code->isEnabled() && code->isChecked() != c.code_checked) code->click();
    auto* remote = Find<QCheckBox>(sheet, "1100");
    if (remote->isChecked() != c.remote_checked) remote->click();
    Find<QPushButton>(sheet, "1")->click();
    ExpectOkOutcome(sheet, root_.dialogs().texts, c.text, c.page, c.focus);
  }
}

TEST_F(NetworkSheet, OkStoresTheFieldsOfTheCode) {
  const struct {
    const char* keys;
    bool checked;
    const char* typed;
    // An offered code ends as 1 when the box is checked and 0 when it is not. A stored 2 must
    // survive OK as 2, with its code 42 untouched.
    int available;
    const char* code;
  } cases[] = {
      {"SectionCodeAvailable=1\nSectionCode=42\n", false, "42", 0, "42"},  // unchecked keeps the stored code
      {"SectionCodeAvailable=1\nSectionCode=42\n", false, "", 0, ""},      // ...unless the edit is empty
      {"SectionCodeAvailable=0\nSectionCode=42\n", true, "77", 1, "77"},
      {"SectionCodeAvailable=2\nSectionCode=42\n", false, "", 2, "42"},
  };
  norbel("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    device(std::string("IFaxPassword=pw\n") + c.keys);
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    auto* box = Find<QCheckBox>(sheet, "1097");
    if (box->isEnabled() && box->isChecked() != c.checked) box->click();
    // Set after the box, so that the text is what OK finds even if the click changed the edit.
    // Where the box is disabled the edit is left alone as well.
    if (box->isEnabled()) Find<QLineEdit>(sheet, "1099")->setText(c.typed);
    Find<QPushButton>(sheet, "1")->click();
    ASSERT_EQ(sheet.result(), zep::dovrik::kSheetOk);
    EXPECT_EQ(r.section_code_available, c.available);
    EXPECT_EQ(r.section_code, c.code);
  }
}

// A network device without an SNMP agent leaves its masks 0: the sheet says
// that nothing was reported rather than showing empty fields.
TEST_F(NetworkSheet, AnUnreportedCapabilityIsToldAsSuch) {
  norbel("");
  // Resolution is 0 in both rows while the paper size changes from 0 to 8, which shows that each
  // label is decided by its own mask.
  for (const auto& [keys, papers] : {std::pair{"PaperSize=0\nResolution=0\n", "Not reported"},
                                     std::pair{"PaperSize=8\nResolution=0\n", "A4"}}) {
    SCOPED_TRACE(keys);
    device(std::string("IFaxPassword=pw\n") + keys);
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    EXPECT_EQ(Find<QLabel>(sheet, "1041")->text().toStdString(), papers);
    EXPECT_EQ(Find<QLabel>(sheet, "1042")->text().toStdString(), "Not reported");
  }
}

// Lengths from 1 to 31 are kept. A missing key, 0, 32 and -5 all become 8, both in the open sheet
// and in Norbel.cfg.
TEST_F(NetworkSheet, SectionCodeMaxLengthIsRepairedAtOpening) {
  const struct {
    const char* stored;  // "" missing
    int used;
    const char* after;
  } cases[] = {{"", 8, "8"}, {"0", 8, "8"}, {"32", 8, "8"}, {"31", 31, "31"}, {"1", 1, "1"}, {"-5", 8, "8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Tests the first character: for "" no line is written at all, so the key is missing rather
    // than present and empty.
    norbel(*c.stored ? std::string("SectionCodeMaxLength=") + c.stored + "\n" : "");
    device("IFaxPassword=pw\n");
    DeviceRecord r = record();
    {
      NetworkDevicePropDlg sheet(host_, r);
      EXPECT_EQ(sheet.section_code_length(), c.used);
    }  // closed without OK: the repair stays
    EXPECT_EQ(norbel_value("SectionCodeMaxLength"), c.after);
  }
}

TEST_F(NetworkSheet, TypedCodeKeepsLettersAndDigitsWithinTheLength) {
  const struct {
    const char* dovrik;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"SectionCodeMode=1\n", "12-ab", "12AB"},                          // hyphen gone, capitals
      {"SectionCodeMode=1\nSectionCodeConvert=0\n", "1 a\xc3\xa9", "1a"},  // blank and double-byte gone
      {"", "12a-3", "123"},                                              // digits only
      {"SectionCodeMode=1\nSectionCodeMaxLength=3\n", "abcd", "ABC"},   // typing held to the length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    norbel(c.dovrik);
    device("IFaxPassword=pw\nSectionCodeAvailable=1\n");
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    sheet.show();
    auto* code = Find<QLineEdit>(sheet, "1099");
    code->setFocus();
    // Decoding first turns the two bytes \xc3\xa9 into one QChar, so the filter sees one accented
    // letter and not two odd characters.
    for (const QChar ch : QString::fromUtf8(c.typed)) {
      // The edit takes its input from the event's text, so the key code can be 0. Keys go one at a
      // time, which is how "abcd" with a length of 3 loses its fourth letter and ends as "ABC".
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(code, &key);
    }
    EXPECT_EQ(code->text().toStdString(), c.shown);
  }
}

TEST_F(NetworkSheet, ReceivingFollowsThisPcsMailReception) {
  // This is the PC's own address. The second row stores the same one for the device and expects
  // the edit to open empty.
  root_.root().write("bin/Quorrel.ini", "[Parameter01]\nopt1_param0=fax@pc.test\n");
  const struct {
    const char* what;
    const char* configuration;
    const char* keys;
    bool box_enabled;
    const char* receive_edit;  // shown at opening
    bool check;
    // The stored value runs the other way round from the box: 0 is receiving and 1 is not. With
    // mail reception off, the stored 0 becomes 1 at OK although the box cannot be touched, and the
    // address r@x is kept.
    int receive;
    const char* receive_address;
    // The whole list is compared, so an extra message fails too. The missing mail address is told
    // but does not stop OK: the sheet closes with receiving turned off.
    std::vector<std::string> texts;
  } cases[] = {
      {"mail reception off", "IFaxReceive=1\n", "Receive=0\nIFaxMailAddress=m@x\nReceiveMailAddress=r@x\n", false,
       "r@x", false, 1, "r@x", {}},
      {"default address shown empty and stored again", "IFaxReceive=0\n",
       "Receive=0\nIFaxMailAddress=m@x\nReceiveMailAddress=fax@pc.test\n", true, "", true, 0, "fax@pc.test", {}},
      {"receiving without a mail address", "IFaxReceive=0\n", "Receive=0\nReceiveMailAddress=r@x\n", true, "r@x",
       true, 1, "r@x", {"Receiving needs a mail address"}},
      {"receiving off", "IFaxReceive=0\n", "Receive=0\nIFaxMailAddress=m@x\n", true, "", false, 1, "", {}},
  };
  norbel("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device(std::string("IFaxPassword=pw\n") + c.keys, c.configuration);
    root_.dialogs().texts.clear();
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    auto* box = Find<QCheckBox>(sheet, "1046");
    EXPECT_EQ(box->isEnabled(), c.box_enabled);
    EXPECT_EQ(Find<QLineEdit>(sheet, "1031")->text().toStdString(), c.receive_edit);
    if (box->isEnabled()) box->setChecked(c.check);
    Find<QPushButton>(sheet, "1")->click();
    ASSERT_EQ(sheet.result(), zep::dovrik::kSheetOk);
    EXPECT_EQ(r.receive, c.receive);
    EXPECT_EQ(r.receive_mail_address, c.receive_address);
    EXPECT_EQ(root_.dialogs().texts, c.texts);
  }
}

TEST_F(NetworkSheet, RemotePasswordWaitsForTheInternetFaxPassword) {
  // The default differs from the stored 9999, so the edit shows which of the two was used. Without
  // an internet-fax password it is the default, in a disabled edit with the box unchecked.
  norbel("Default_IFaxRemotePass=1234\n");
  device("IFaxRemotePassAvailable=1\nIFaxRemotePass=9999\n");
  DeviceRecord r = record();
  NetworkDevicePropDlg sheet(host_, r);
  EXPECT_EQ(Find<QLineEdit>(sheet, "1047")->text(), "1234");
  EXPECT_FALSE(Find<QLineEdit>(sheet, "1047")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(sheet, "1100")->isChecked());
  Find<QPushButton>(sheet, "1")->click();
  EXPECT_EQ(root_.dialogs().texts, std::vector<std::string>{"Password missing"}) << "stored only with one";
  // The refused OK left the sheet open, so the same sheet is completed and pressed again. Entering
  // the password does not bring the stored setting back: the record ends with 0 and 1234.
  Find<QLineEdit>(sheet, "1030")->setText("pw");
  Find<QPushButton>(sheet, "1")->click();
  ASSERT_EQ(sheet.result(), zep::dovrik::kSheetOk);
  EXPECT_EQ(r.ifax_remote_pass_available, 0);
  EXPECT_EQ(r.ifax_remote_pass, "1234");
}

// The mail group shows only when both Support keys are 0; with neither key set, or with the server
// key at 1, it is hidden. DevPhoneBookValid=1 hides the remote password edit but leaves its
// checkbox.
TEST_F(NetworkSheet, PageLayoutFollowsTheSettings) {
  const struct {
    const char* dovrik;
    bool mail_group;
    bool remote_field;
  } cases[] = {
      {"", false, true},
      {"SupportPopReceiveAbility=0\nSupportServerAbility=0\n", true, true},
      {"SupportPopReceiveAbility=0\nSupportServerAbility=1\n", false, true},
      {"SupportPopReceiveAbility=0\nSupportServerAbility=0\nDevPhoneBookValid=1\n", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dovrik);
    norbel(c.dovrik);
    device("IFaxPassword=pw\n");
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    sheet.show();
    // isVisible() is true only if every parent is shown as well, so the sheet must be shown and
    // page 1 selected before the checks mean anything.
    sheet.SelectPage(1);
    EXPECT_EQ(Find<QGroupBox>(sheet, "1044")->isVisible(), c.mail_group);
    EXPECT_TRUE(Find<QLineEdit>(sheet, "1029")->isVisible());
    EXPECT_EQ(Find<QLineEdit>(sheet, "1047")->isVisible(), c.remote_field);
    EXPECT_TRUE(Find<QCheckBox>(sheet, "1100")->isVisible());
  }
}

// Enter passes over an edit that is not in use: from 1049 it goes to 1099 when the code is
// available and otherwise to 1031, and from 1029 to 1047 when the remote password is available and
// otherwise back to 1049.
TEST_F(NetworkSheet, OpensOnThePasswordAndFollowsTheEnterKeys) {
  norbel("");
  const struct {
    const char* keys;
    int page;
    const char* from;
    const char* to;
  } cases[] = {
      {"IFaxPassword=pw\n", 0, "1027", "1028"},
      {"IFaxPassword=pw\n", 0, "1030", "1024"},  // Tab leaves the page for the buttons
      {"IFaxPassword=pw\nSectionCodeAvailable=1\n", 1, "1049", "1099"},
      {"IFaxPassword=pw\nSectionCodeAvailable=0\n", 1, "1049", "1031"},
      {"IFaxPassword=pw\n", 1, "1099", "1031"},
      {"IFaxPassword=pw\n", 1, "1031", "1029"},
      {"IFaxPassword=pw\nIFaxRemotePassAvailable=1\n", 1, "1029", "1047"},
      {"IFaxPassword=pw\nIFaxRemotePassAvailable=0\n", 1, "1029", "1049"},
      {"IFaxPassword=pw\nIFaxRemotePassAvailable=1\n", 1, "1047", "1049"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + c.from);
    device(c.keys);
    DeviceRecord r = record();
    NetworkDevicePropDlg sheet(host_, r);
    sheet.show();
    // Checked before the page is chosen, since selecting a page may move the focus.
    EXPECT_EQ(FocusOf(sheet), "1030");
    sheet.SelectPage(c.page);
    auto* from = Find<QWidget>(sheet, c.from);
    // Some rows start from an edit whose setting is not switched on, such as 1099 without
    // SectionCodeAvailable. A disabled widget does not handle key presses, so it is enabled first.
    from->setEnabled(true);
    PressEnter(from);
    EXPECT_EQ(FocusOf(sheet), c.to);
    // Still 0 means that Enter only moved the focus and did not close the sheet.
    EXPECT_EQ(sheet.result(), 0);
  }
}

}  // namespace
