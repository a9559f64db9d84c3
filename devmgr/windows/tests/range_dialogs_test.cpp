// The search range dialogs (144, 146) and the workgroup chooser (171) on
// real widgets, offscreen: the checks of OK as tables (the box shown, where
// the focus goes, what the record receives), Enter, the opening state and
// the browse buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "offscreen_app.h"
#include "zep/dovrik/range_dialogs.h"
#include "zep/dovrik/workgroup_select_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

namespace fs = std::filesystem;
using zep::dovrik::IpRangeDlg;
using zep::dovrik::IpRangeRow;
using zep::dovrik::RangeEditRecord;
using zep::dovrik::ServerRangeDlg;
using zep::dovrik::ServerRangeRow;

// Builds each dialog over the fixture's root directory, reaches its widgets by their numeric
// object names, and then calls accept(), clicks a button or sends a key event. The outcome is read
// from the dialog's result, the focused widget, the texts collected by the recording dialogs, and
// the record or buffer the dialog was given by reference. The fixture installs those recording
// dialogs before the test body runs and removes them afterwards. The environment registered here
// is set up by gtest before the first test, because widgets can't be created without a
// QApplication.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

// Answers the folder chooser with `folder` (cancelled when empty).
class ChoosingDialogs : public zep::testing::RecordingDialogs {
 public:
  std::string folder;
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&,
                     std::string& chosen) override {
    // Returns false and leaves `chosen` untouched, as a cancelled chooser would, so the caller has
    // to go by the return value.
    if (folder.empty()) return false;
    chosen = folder;
    return true;
  }
};

class RangeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window titles and box texts the tests compare come from these lines, so a text changed
    // here has to change in the tables as well.
    root_.root().write("bin/Dovrik.ini",
                       "[NORBEL]\nname031=No account\nname123=Bad value\nname127=Octet missing\n"
                       "name128=Listed already\nname130=IP range\nname138=Server direct\nname139=Server local\n"
                       "name155=Own workgroup\nname164=No PC\nname175=Workgroups\nname177=Network\n");
    zep::form::set_dialogs(&dialogs_);
    ::setenv("ZEP_NETWORK_ROOT", (root_.path() / "net").c_str(), 1);
  }
  // gtest calls TearDown before it destroys the fixture's members, so the pointer set in SetUp is
  // gone before dialogs_ is.
  void TearDown() override { zep::form::set_dialogs(nullptr); }

  // findChild returns null for a name the dialog doesn't have, and the callers use the result
  // directly, so the name must be that of an existing QLineEdit.
  template <typename Dialog>
  static QLineEdit* edit(Dialog& dialog, const char* name) {
    return dialog.template findChild<QLineEdit*>(name);
  }
  // Asks the dialog and not the application, so it also works for a window that isn't active:
  // focusWidget() is then the child that would receive the focus. Returns "" when there is none.
  static std::string focus_name(QDialog& dialog) {
    return dialog.focusWidget() ? dialog.focusWidget()->objectName().toStdString() : "";
  }

  // Has to stay ahead of files_, whose initialiser calls root_.files(); members are built in the
  // order they are declared.
  zep::testing::DevmgrRoot root_;
  zep::devmgr::SettingsFiles files_ = root_.files();
  ChoosingDialogs dialogs_;
};

TEST_F(RangeDialogs, IpRangeOkChecks) {
  // An empty `box` means that no message may appear, while an empty `focus` means that the focus
  // isn't checked. `first` and `second` are what the record holds after OK, for refused ranges
  // too. `editing` counts from one: 0 is a new range, 1 is row 0.
  struct Case {
    const char* start;
    const char* end;
    int editing;
    bool accepted;
    const char* box;
    const char* focus;
    const char* first;
    const char* second;
  };
  const std::vector<IpRangeRow> rows = {{"10.0.0.1", "10.0.0.9"}, {"10.0.0.7", "10.0.0.7"}};
  const Case cases[] = {
      {"", "", 0, true, "", "", "", ""},
      {"192.168.1.10", "192.168.1.9", 0, false, "Bad value", "1052", "", ""},
      {"10.0.0.5", "10.0.0.5", 0, true, "", "", "10.0.0.5", "10.0.0.5"},
      {"10.0.0.1", "10.0.256.1", 0, false, "Bad value", "1059", "", ""},
      {"10.0..1", "10.0.0.2", 0, false, "Octet missing", "1049", "", ""},
      {"10.0.0.1", "10.0.0", 0, false, "Octet missing", "1060", "", ""},
      {"10.0.0.007", "10.0.0.007", 0, true, "", "", "10.0.0.007", "10.0.0.007"},
      {"010.0.0.1", "10.0.0.009", 0, true, "", "", "010.0.0.1", "10.0.0.009"},
      {"10.0.0.1", "10.0.0.9", 0, false, "Listed already", "", "10.0.0.1", "10.0.0.9"},
      {"10.0.0.1", "10.0.0.9", 1, true, "", "", "10.0.0.1", "10.0.0.9"},  // the edited row itself
      {"1.2.3.x", "1.2.3.4", 0, false, "Bad value", "1055", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end);
    dialogs_.texts.clear();
    RangeEditRecord record;
    record.first = c.start;
    record.second = c.end;
    record.editing = c.editing;
    IpRangeDlg dialog(files_, rows, record, 0);
    dialog.show();
    // The dialog has read its opening values in the constructor. Emptying the record now means
    // that whatever it holds after accept() was written by accept().
    record.first = record.second = "";
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    // Compares the whole list of texts, so a second box for the same mistake would fail as well.
    EXPECT_EQ(dialogs_.texts, c.box[0] ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    if (c.focus[0] != '\0') {
      EXPECT_EQ(focus_name(dialog), c.focus);
    }
    EXPECT_EQ(record.first, c.first);
    EXPECT_EQ(record.second, c.second);
    EXPECT_EQ(record.kind, 0);
  }
}

// Enter walks the octets and never closes the dialog; the last goes back to
// the first. Clear empties all eight.
TEST_F(RangeDialogs, IpRangeEnterAndClear) {
  RangeEditRecord record;
  record.first = "10.0.0.1";
  record.second = "10.0.0.2";
  IpRangeDlg dialog(files_, {}, record, -1);
  dialog.show();
  // With the dialog as the active window, setFocus() gives a field the real keyboard focus instead
  // of just noting it for later.
  QApplication::setActiveWindow(&dialog);
  // sendEvent delivers the key before it returns, so the focus can be read straight away without
  // running the event loop.
  auto enter = [&](const char* name) {
    QLineEdit* field = edit(dialog, name);
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    return focus_name(dialog);
  };
  EXPECT_EQ(enter("1052"), "1053");
  // 1055 is the last octet of the start address and 1056 the first of the end address, so Enter
  // crosses from one to the other.
  EXPECT_EQ(enter("1055"), "1056");
  EXPECT_EQ(enter("1060"), "1052");
  // A rejected dialog has the result 0 too, so the visibility check below is what proves that it
  // is still open.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(edit(dialog, "1049")->text(), "0");
  EXPECT_EQ(edit(dialog, "1060")->maxLength(), 3);
  dialog.Clear();
  for (const char* name : {"1052", "1053", "1049", "1055", "1056", "1058", "1059", "1060"})
    EXPECT_EQ(edit(dialog, name)->text(), "") << name;
}

TEST_F(RangeDialogs, ServerRangeOkChecks) {
  // kNone leaves both radio buttons as the dialog opened them, which for an empty record is
  // unchecked.
  enum Choice { kNone, kWorkgroup, kPc };
  // On success `first` is the account, `second` the password in upper case, and `name` the
  // workgroup or PC in upper case. `name_kind` is 0 for a workgroup and 1 for a PC. A box doesn't
  // always mean refusal: an empty workgroup shows "Own workgroup" and is still accepted.
  struct Case {
    Choice choice;
    const char* account;
    const char* password;
    const char* workgroup;
    const char* pc;
    int editing;
    bool accepted;
    const char* box;
    const char* focus;
    const char* first;
    const char* second;
    const char* name;
    int name_kind;
  };
  // Columns are name, account, password and name kind as text. All four count for a duplicate:
  // Fax/abc on office matches row 0 after upper-casing, but password abd, or OFFICE as a PC, makes
  // it a new range.
  const std::vector<ServerRangeRow> rows = {{"OFFICE", "Fax", "ABC", "0"}, {"PC1", "Fax", "", "1"}};
  const Case cases[] = {
      {kWorkgroup, "", "", "", "", 0, true, "", "", "", "", "", 0},
      {kWorkgroup, "", "pw", "", "", 0, false, "No account", "1052", "", "", "", 0},
      {kPc, "Fax", "", "", "", 0, false, "No PC", "1055", "", "", "", 0},
      {kWorkgroup, "Fax", "abc", "", "", 0, true, "Own workgroup", "", "Fax", "ABC", "", 0},
      {kWorkgroup, "Fax", "abd", "office", "", 0, true, "", "", "Fax", "ABD", "OFFICE", 0},
      {kWorkgroup, "Fax", "abc", "office", "", 0, false, "Listed already", "", "", "", "", 0},
      {kWorkgroup, "Fax", "abc", "office", "", 1, true, "", "", "Fax", "ABC", "OFFICE", 0},  // row 0 edited
      {kPc, "Fax", "abc", "", "office", 0, true, "", "", "Fax", "ABC", "OFFICE", 1},  // a PC is no workgroup
      {kPc, "Fax", "", "", "pc1", 0, false, "Listed already", "", "", "", "", 0},
      {kNone, "Fax", "", "", "", 0, true, "", "", "Fax", "", "", 1},
      {kWorkgroup, "F:x", "", "office", "", 0, false, "Bad value", "1052", "", "", "", 0},
      {kWorkgroup, "Fax", "", "off:ice", "", 0, false, "Bad value", "1049", "", "", "", 0},
      {kPc, "Fax", "", "", "p:c", 0, false, "Bad value", "1055", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + "/" + c.workgroup + "/" + c.pc);
    dialogs_.texts.clear();
    RangeEditRecord record;
    record.editing = c.editing;
    // 7 is neither of the two kinds, so an accepted case passes only if OK wrote 0 or 1 itself.
    record.name_kind = 7;
    ServerRangeDlg dialog(files_, rows, zep::dovrik::kServerRangeLocal, record, 0);
    dialog.show();
    // Clicked before the texts are set. The choice disables the fields of the other side, but
    // setText() works on a disabled field too.
    if (c.choice != kNone) dialog.findChild<QRadioButton*>(c.choice == kWorkgroup ? "1062" : "1063")->click();
    edit(dialog, "1052")->setText(c.account);
    edit(dialog, "1053")->setText(c.password);
    edit(dialog, "1049")->setText(c.workgroup);
    edit(dialog, "1055")->setText(c.pc);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialogs_.texts, c.box[0] ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    if (c.focus[0] != '\0') {
      EXPECT_EQ(focus_name(dialog), c.focus);
    }
    // Stands before the `continue`, so the kind has to be right after a refusal as well; the other
    // record fields are checked for accepted cases only.
    EXPECT_EQ(record.kind, zep::dovrik::kServerRangeLocal);
    if (!c.accepted) continue;
    EXPECT_EQ(record.first, c.first);
    EXPECT_EQ(record.second, c.second);
    EXPECT_EQ(record.name, c.name);
    EXPECT_EQ(record.name_kind, c.name_kind);
  }
}

// Opening: an edited PC range fills its fields and opens only the PC side;
// a new range without an account leaves everything empty and open. The
// radio buttons switch sides; the other side keeps its text.
TEST_F(RangeDialogs, ServerRangeOpeningAndChoices) {
  RangeEditRecord record;
  record.first = "Fax";
  record.second = "PW";
  record.name_kind = 1;
  record.name = "PC9";
  ServerRangeDlg edited(files_, {}, zep::dovrik::kServerRangeDirect, record, -1);
  EXPECT_EQ(edited.windowTitle(), "Server direct");
  EXPECT_EQ(edit(edited, "1052")->text(), "Fax");
  EXPECT_EQ(edit(edited, "1053")->text(), "PW");
  EXPECT_EQ(edit(edited, "1053")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit(edited, "1055")->text(), "PC9");
  EXPECT_TRUE(edited.findChild<QRadioButton*>("1063")->isChecked());
  EXPECT_FALSE(edit(edited, "1049")->isEnabled());
  // 1102 belongs to the workgroup side and 1103 to the PC side, so each follows the field it
  // stands with.
  EXPECT_FALSE(edited.findChild<QPushButton*>("1102")->isEnabled());
  EXPECT_TRUE(edited.findChild<QPushButton*>("1103")->isEnabled());
  edited.findChild<QRadioButton*>("1062")->click();
  EXPECT_TRUE(edit(edited, "1049")->isEnabled());
  EXPECT_FALSE(edit(edited, "1055")->isEnabled());
  EXPECT_EQ(edit(edited, "1055")->text(), "PC9");
  // Clear empties the texts but leaves the choice of side alone, so the workgroup button is still
  // checked below.
  edited.Clear();
  EXPECT_EQ(edit(edited, "1055")->text(), "");
  EXPECT_TRUE(edited.findChild<QRadioButton*>("1062")->isChecked());

  RangeEditRecord fresh;
  ServerRangeDlg empty(files_, {}, zep::dovrik::kServerRangeLocal, fresh, -1);
  EXPECT_EQ(empty.windowTitle(), "Server local");
  EXPECT_FALSE(empty.findChild<QRadioButton*>("1062")->isChecked());
  EXPECT_FALSE(empty.findChild<QRadioButton*>("1063")->isChecked());
  EXPECT_TRUE(edit(empty, "1049")->isEnabled());
  EXPECT_TRUE(edit(empty, "1055")->isEnabled());
}

// Enter in the account moves to the password, in the password back to the
// account; neither closes the dialog.
TEST_F(RangeDialogs, ServerRangeEnter) {
  RangeEditRecord record;
  ServerRangeDlg dialog(files_, {}, zep::dovrik::kServerRangeDirect, record, -1);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // The pairs hold character pointers, but focus_name returns a std::string, so the check compares
  // the text and not the addresses.
  for (const auto& [from, to] : {std::pair{"1052", "1053"}, std::pair{"1053", "1052"}}) {
    QLineEdit* field = edit(dialog, from);
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    EXPECT_EQ(focus_name(dialog), to) << from;
  }
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
}

// The computer browser is the folder chooser over the network root: a host
// folder there names a PC (upper-cased); anything else changes nothing.
TEST_F(RangeDialogs, BrowseComputersTakesAHostFolder) {
  // SetUp points ZEP_NETWORK_ROOT at this "net" folder, which makes pc-seven a host directly below
  // the network root.
  fs::create_directories(root_.path() / "net" / "pc-seven");
  RangeEditRecord record;
  ServerRangeDlg dialog(files_, {}, zep::dovrik::kServerRangeDirect, record, -1);
  // One dialog serves all three steps, so the order matters: the first choice puts PC-SEVEN in the
  // field, and the folder outside the root and the cancelled chooser must then leave it there.
  for (const auto& [chosen, expected] :
       {std::pair<std::string, std::string>{(root_.path() / "net" / "pc-seven").string(), "PC-SEVEN"},
        {(root_.path() / "elsewhere").string(), "PC-SEVEN"},
        {"", "PC-SEVEN"}}) {
    dialogs_.folder = chosen;
    dialog.BrowseComputers();
    EXPECT_EQ(edit(dialog, "1055")->text().toStdString(), expected) << chosen;
  }
}

// The chooser shows the network's workgroups under one root; OK only while
// a workgroup is selected, and only OK fills the buffer.
TEST_F(RangeDialogs, WorkgroupChooser) {
  // Stands in for the real testparm, so the workgroup list doesn't depend on the machine. It has
  // to be executable, hence the permissions.
  const fs::path testparm = root_.root().write("testparm", "#!/bin/sh\necho OFFICE\n");
  fs::permissions(testparm, fs::perms::owner_all);
  zep::devmgr::WorkgroupSource source;
  source.program = testparm.string();
  std::string buffer = "before";
  zep::dovrik::WorkgroupSelectDlg dialog(files_, buffer, source);
  EXPECT_EQ(dialog.windowTitle(), "Workgroups");
  auto* tree = dialog.findChild<QTreeWidget*>("1104");
  auto* ok = dialog.findChild<QPushButton*>("1");
  // An assertion and not an expectation, because the lines below dereference both pointers.
  ASSERT_TRUE(tree && ok);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Network");
  EXPECT_TRUE(root->isExpanded());
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "OFFICE");
  EXPECT_FALSE(ok->isEnabled());
  tree->setCurrentItem(root->child(0));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(dialog.chosen(), "OFFICE");
  // The root is a heading and no workgroup, so selecting it takes back both the choice and the OK
  // button.
  tree->setCurrentItem(root);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_EQ(dialog.chosen(), "");
  // Calling accept() directly goes past the disabled button. With the root selected it must still
  // neither accept nor touch the buffer, and the same dialog must accept a workgroup afterwards.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(buffer, "before");
  tree->setCurrentItem(root->child(0));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(buffer, "OFFICE");
}

}  // namespace
