// Dialog 102 on the offscreen platform over a test root: the choices an
// installation has against the stored mode (checked and disabled radios, rows
// taken away, sizes), OK's writes, mode 3 without a program, an unknown mode
// kept, Browse's chooser start and answer, Cancel, a missing Setting Path, and
// the window a second start finds and raises.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFileDialog>
#include <QListView>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ambrel_root.h"
#include "box_recorder.h"
#include "offscreen_app.h"
#include "qt_pump.h"
#include "zep/ambrel/ambrel_start.h"
#include "zep/ambrel/double_click_dialog.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/screen_report.h"
#include "zep/profile.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using zep::ambrel::DoubleClickDialog;

// The environment is added while this constant is initialized, before main runs the tests, as
// googletest wants of a global environment. googletest takes ownership of the object, so nothing
// here deletes it.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("double_click_dialog_test"));

// Message boxes recorded; the file chooser's requests recorded and answered
// with `chosen` ("" cancels).
class Answers : public zep::testing::BoxRecorder {
 public:
  // Each call is recorded before the answer is decided, so a cancelled request counts in the lists
  // too. The answer is taken from `chosen` at the time of the call, so a test can change it
  // between two clicks; on cancel the caller's string is left as it was.
  bool choose_file(zep::form::FileChoice kind, const zep::form::FileChoiceRequest& request,
                   std::string& answer) override {
    kinds.push_back(kind);
    requests.push_back(request);
    if (chosen.empty()) return false;
    answer = chosen;
    return true;
  }
  std::string chosen;
  // Filled in step with `requests`: the same index in both lists is the same call.
  std::vector<zep::form::FileChoice> kinds;
  std::vector<zep::form::FileChoiceRequest> requests;
};

// The recorder is a member and is known to the form library by its address only between SetUp and
// TearDown. A dialog made in a test body is a local there, so it is gone before TearDown takes the
// recorder out.
class DoubleClickDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { zep::form::set_dialogs(&answers_); }
  void TearDown() override { zep::form::set_dialogs(nullptr); }

  // The dialog gets only the program's folder and finds the rest from there, so whatever a test
  // wants it to start with must be on disk before this call. The events are run once so that
  // showing and laying out are done when a test looks at sizes and visibility.
  std::unique_ptr<DoubleClickDialog> open() {
    auto dialog = std::make_unique<DoubleClickDialog>(root_.bin());
    dialog->show();
    QApplication::processEvents();
    return dialog;
  }
  // Controls carry their numeric id as object name, in decimal. The class is part of the search: a
  // child with the right id but of another class is not found either, and the failure names the
  // id.
  template <class Widget>
  static Widget* control(const QDialog& dialog, int id) {
    auto* widget = dialog.findChild<Widget*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  static QRadioButton* radio(const QDialog& dialog, int id) { return control<QRadioButton>(dialog, id); }
  // Serves radios and push buttons alike through their common base. Qt ignores click() on a
  // disabled button, so a test can only click what the dialog offers.
  static void click(const QDialog& dialog, int id) { control<QAbstractButton>(dialog, id)->click(); }
  // The whole text of the file, so a comparison also covers the order of the keys and the lines
  // the dialog has no business with.
  std::string hestor() const { return root_.read("settings/Hestor.Cfg"); }

  zep::testing::AmbrelRoot root_;
  Answers answers_;
};

// One stored state and the dialog it must lead to. Each missing row is worth 16 units, in the
// height (138, 122, 106) as in the place of the exit radio (54, 38, 22).
struct LayoutCase {
  const char* name;
  std::string hestor;
  int checked;                // radio id, 0 for none
  std::vector<int> disabled;  // radios taken away (also hidden)
  int height;                 // dialog units
  int exit_y;                 // dialog units, radio 1002
};

class ChoiceTable : public DoubleClickDialogTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ChoiceTable, ChecksDisablesAndRemovesRows) {
  const LayoutCase& c = GetParam();
  // For an empty string the file still gets its section line, so that case runs on a file in which
  // each key is missing.
  root_.write_hestor(c.hestor);
  const auto dialog = open();
  EXPECT_EQ(dialog->objectName(), "102");
  for (int id = 1000; id <= 1003; ++id) {
    SCOPED_TRACE(id);
    QRadioButton* button = radio(*dialog, id);
    const bool removed = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
    // With `checked` 0 no id matches, so the loop then demands that none of the four is checked.
    EXPECT_EQ(button->isChecked(), id == c.checked);
    EXPECT_EQ(button->isEnabled(), !removed);
    // isVisible() is true only inside a shown window, which open() has seen to; a radio left in
    // place would otherwise read as hidden here.
    EXPECT_EQ(button->isVisible(), !removed);
  }
  EXPECT_EQ(dialog->size(), QSize(zep::form::dialog_units_to_pixels_x(275), zep::form::dialog_units_to_pixels_y(c.height)));
  EXPECT_EQ(radio(*dialog, 1002)->y(), zep::form::dialog_units_to_pixels_y(c.exit_y));
  // What the removed rows free, and so how far everything below them moves up. For height 106 it
  // is 32: the path box goes from 86 to 54, OK from 117 to 85, and the frame shrinks from 101 to
  // 69.
  const int step = 138 - c.height;
  EXPECT_EQ(control<QWidget>(*dialog, 1004)->y(), zep::form::dialog_units_to_pixels_y(86 - step));
  EXPECT_EQ(control<QWidget>(*dialog, 1)->y(), zep::form::dialog_units_to_pixels_y(117 - step));
  EXPECT_EQ(control<QWidget>(*dialog, 1006)->height(), zep::form::dialog_units_to_pixels_y(101 - step));
  // The path and Browse serve mode 3 only.
  EXPECT_EQ(control<QWidget>(*dialog, 1004)->isEnabled(), c.checked == 1003);
  // Goes by the radio that ends up checked: with mode 5 none is, and both controls are off.
  EXPECT_EQ(control<QWidget>(*dialog, 1005)->isEnabled(), c.checked == 1003);
}

// Stored mode n belongs to radio 1000 + n. A mode whose row is gone moves on: 0 without a scanner
// checks 1001 if fax is there, 1 without fax checks 1000, and with neither both end at 1002. Mode
// 3 needs no switch and stays. No Norbel.Cfg is written for these cases, so the fax row depends on
// the switches alone.
INSTANTIATE_TEST_SUITE_P(
    DoubleClickDialog, ChoiceTable,
    ::testing::Values(
        LayoutCase{"AllChoicesFax", "Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\n", 1001, {}, 138, 54},
        LayoutCase{"AllChoicesOther", "Lpd Push Scanner=1\nClient Norbel=1\nDoubleClick Mode=3\n", 1003, {}, 138, 54},
        LayoutCase{"NoScannerModeScanner", "Network Norbel=1\nDoubleClick Mode=0\n", 1001, {1000}, 122, 38},
        LayoutCase{"NoFaxModeFax", "Cfp Push Scanner=1\nDoubleClick Mode=1\n", 1000, {1001}, 122, 38},
        LayoutCase{"NeitherModeScanner", "DoubleClick Mode=0\n", 1002, {1000, 1001}, 106, 22},
        LayoutCase{"NeitherModeFax", "DoubleClick Mode=1\n", 1002, {1000, 1001}, 106, 22},
        LayoutCase{"NeitherModeOther", "DoubleClick Mode=3\n", 1003, {1000, 1001}, 106, 22},
        LayoutCase{"NoFileAtAll", "", 1002, {1000, 1001}, 106, 22},
        LayoutCase{"UnknownModeChecksNone", "Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=5\n", 0, {}, 138, 54},
        LayoutCase{"NegativeModeChecksNone", "DoubleClick Mode=-1\n", 0, {1000, 1001}, 106, 22}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The switch alone would offer fax. Installation type 2 with POP receive also asks for a
// registered device of type 0 or 2, and the only one here has type 1, so the fax row goes, stored
// mode 1 moves to the scanner and the height drops by one row to 122.
TEST_F(DoubleClickDialogTest, TheDeviceRuleTakesTheFaxRowAway) {
  root_.write_hestor("Cfp Push Scanner=1\nNetwork Norbel=1\nDoubleClick Mode=1\n");
  root_.write_norbel(2, 1);
  root_.write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\n");
  const auto dialog = open();
  EXPECT_TRUE(radio(*dialog, 1000)->isChecked());
  EXPECT_FALSE(radio(*dialog, 1001)->isEnabled());
  EXPECT_EQ(dialog->height(), zep::form::dialog_units_to_pixels_y(122));
}

// No Hestor.Cfg is written here, so the scanner row is taken away; its text is checked all the
// same, as a removed radio gets its text too.
TEST_F(DoubleClickDialogTest, ShowsTheTextsOfBravCtrl) {
  const auto dialog = open();
  EXPECT_EQ(dialog->windowTitle(), zep::testing::kAmbrelCaption);
  // The dialog puts a space on either side of the text in the file.
  EXPECT_EQ(control<QGroupBox>(*dialog, 1006)->title(), " On double-click ");
  EXPECT_EQ(radio(*dialog, 1000)->text(), "Scanner");
  EXPECT_EQ(radio(*dialog, 1003)->text(), "Other");
  EXPECT_EQ(control<QPushButton>(*dialog, 1)->text(), "Store");
  EXPECT_TRUE(control<QPushButton>(*dialog, 1)->isDefault());
  EXPECT_EQ(control<QPushButton>(*dialog, 2)->text(), "Leave");
  EXPECT_EQ(control<QPushButton>(*dialog, 1005)->text(), "Browse");
}

// Browse is as wide as its text needs by the dialog font's metrics: a text
// that fits keeps the template's 43 units, a longer one widens the button to
// the left, its right edge staying in line with the frame, and the path box
// gives up that room, keeping the template's gap; nothing is cut or covered.
TEST_F(DoubleClickDialogTest, BrowseIsWideEnoughForItsText) {
  using zep::form::dialog_units_to_pixels_x;
  // The two lengths are converted one by one, as a left edge and a width are; converting their sum
  // of 262 in one go can round to another pixel. The gap below is the template's 5 units, 219 less
  // 214, taken between converted edges for the same reason.
  const int right = dialog_units_to_pixels_x(219) + dialog_units_to_pixels_x(43);
  const int gap = dialog_units_to_pixels_x(219) - dialog_units_to_pixels_x(22 + 192);
  for (const char* text : {"Go", "Browse", "Browse...", "&Browse…", "Browse for a program..."}) {
    SCOPED_TRACE(text);
    // The text must be in the file before open(), as each round builds a new dialog from it.
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DoubleClickMenu", "Browse", text);
    root_.write_hestor("DoubleClick Mode=3\n");
    const auto dialog = open();
    auto* browse = control<QPushButton>(*dialog, 1005);
    auto* path = control<QLineEdit>(*dialog, 1004);
    EXPECT_EQ(browse->width(), std::max(dialog_units_to_pixels_x(43), zep::form::button_width_needed(*browse)));
    // QRect::right() is the last pixel inside the rectangle, one short of the edge, hence the + 1
    // here and for the path box.
    EXPECT_EQ(browse->geometry().right() + 1, right);
    EXPECT_EQ(browse->x() - (path->geometry().right() + 1), gap);
    // A finding fails the test without ending it, so one run lists them for all the texts.
    for (const zep::form::ScreenFinding& finding : zep::form::inspect_window(*dialog, "ambrel"))
      ADD_FAILURE() << zep::form::report_line(finding).toStdString();
  }
  // A long text widens the button past the template's width.
  zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DoubleClickMenu", "Browse", "Browse for a program...");
  // The comparison in the loop would also hold if no text ever needed more than 43 units; this
  // shows that the long one does.
  const auto dialog = open();
  EXPECT_GT(control<QPushButton>(*dialog, 1005)->width(), dialog_units_to_pixels_x(43));
}

TEST_F(DoubleClickDialogTest, OkWritesTheClickedModeAndThePath) {
  root_.write_hestor("Cfp Push Scanner=1\nCfp Norbel=1\nOutput Timer=5\nDoubleClick Mode=3\nDoubleClick AppName=/opt/x/run\n");
  const auto dialog = open();
  // Leaving radio 1003 turns the path box off but does not clear it, so OK still has the old path
  // to write.
  click(*dialog, 1001);
  EXPECT_FALSE(control<QWidget>(*dialog, 1004)->isEnabled());
  click(*dialog, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // The path goes back also when mode 3 is not chosen.
  EXPECT_EQ(hestor(), "[ZEP Control]\nCfp Push Scanner=1\nCfp Norbel=1\nOutput Timer=5\nDoubleClick Mode=1\n"
                      "DoubleClick AppName=/opt/x/run\n");
  // The check for a missing program belongs to mode 3 and must stay silent for the others.
  EXPECT_TRUE(answers_.boxes.empty());
}

// The file has no program key at first, so OK has to add one below the mode. The path holds a
// space and is written as typed, without quotes.
TEST_F(DoubleClickDialogTest, OkWritesAProgramTypedForModeThree) {
  root_.write_hestor("DoubleClick Mode=2\n");
  const auto dialog = open();
  click(*dialog, 1003);
  auto* path = control<QLineEdit>(*dialog, 1004);
  EXPECT_TRUE(path->isEnabled());
  EXPECT_TRUE(control<QWidget>(*dialog, 1005)->isEnabled());
  path->setText("/usr/local/bin/scan now");
  click(*dialog, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(hestor(), "[ZEP Control]\nDoubleClick Mode=3\nDoubleClick AppName=/usr/local/bin/scan now\n");
}

TEST_F(DoubleClickDialogTest, ModeThreeWithoutAProgramIsRefused) {
  root_.write_hestor("DoubleClick Mode=2\n");
  const std::string before = hestor();
  const auto dialog = open();
  click(*dialog, 1003);
  click(*dialog, 1);
  // An ASSERT, as the next line reads the first entry. The recorder keeps a box as caption, bar
  // and text.
  ASSERT_EQ(answers_.boxes.size(), 1u);
  EXPECT_EQ(answers_.boxes[0], std::string(zep::testing::kAmbrelCaption) + "|" + zep::testing::kAmbrelInputError);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  // The refusal leaves the dialog open with the focus in the box that has to be filled.
  EXPECT_EQ(dialog->focusWidget(), control<QWidget>(*dialog, 1004));
  EXPECT_EQ(hestor(), before);
}

// No radio is checked for mode 5, so OK has no choice to take over and writes the stored number
// back. The empty path is no obstacle, as only mode 3 needs one. The file already holds the
// program key, since OK would add it otherwise and the texts would differ.
TEST_F(DoubleClickDialogTest, AnUnknownModeIsWrittenBackUnchanged) {
  root_.write_hestor("Cfp Push Scanner=1\nDoubleClick Mode=5\nDoubleClick AppName=\n");
  const auto dialog = open();
  click(*dialog, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(hestor(), "[ZEP Control]\nCfp Push Scanner=1\nDoubleClick Mode=5\nDoubleClick AppName=\n");
}

// Mode 0 is shown as fax because there is no scanner. OK without a click then stores the mode that
// was shown, 1, and adds the empty program key.
TEST_F(DoubleClickDialogTest, AnAdjustedModeIsWhatOkWrites) {
  root_.write_hestor("Network Norbel=1\nDoubleClick Mode=0\n");
  const auto dialog = open();
  click(*dialog, 1);
  EXPECT_EQ(hestor(), "[ZEP Control]\nNetwork Norbel=1\nDoubleClick Mode=1\nDoubleClick AppName=\n");
}

// Both things OK would write are changed first, so an unchanged file shows that neither leaked out
// before Cancel.
TEST_F(DoubleClickDialogTest, CancelWritesNothing) {
  root_.write_hestor("Cfp Push Scanner=1\nDoubleClick Mode=0\n");
  const std::string before = hestor();
  const auto dialog = open();
  click(*dialog, 1003);
  control<QLineEdit>(*dialog, 1004)->setText("/opt/x/run");
  click(*dialog, 2);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(hestor(), before);
}

TEST_F(DoubleClickDialogTest, BrowseStartsInThePathsFolderAndTakesTheChosenFile) {
  root_.write_hestor("DoubleClick Mode=3\nDoubleClick AppName=/opt/tools/fax run\n");
  const auto dialog = open();
  answers_.chosen = "/usr/bin/xdg-open";
  click(*dialog, 1005);
  ASSERT_EQ(answers_.requests.size(), 1u);
  const zep::form::FileChoiceRequest& request = answers_.requests[0];
  EXPECT_EQ(answers_.kinds[0], zep::form::FileChoice::Open);
  // The folder keeps its closing separator, and the name after it may hold a space.
  EXPECT_EQ(request.start_folder, "/opt/tools/");
  EXPECT_EQ(request.file_name, "fax run");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Programs");
  // Programs have no common ending here, so the pattern lets all names through and
  // executables_only does the choosing.
  EXPECT_EQ(request.filters[0].pattern, "*");
  EXPECT_TRUE(request.executables_only);
  EXPECT_EQ(request.default_extension, "");
  EXPECT_EQ(request.owner, dialog.get());
  EXPECT_EQ(control<QLineEdit>(*dialog, 1004)->text(), "/usr/bin/xdg-open");

  // Cancelled: the path stays; a name without a folder offers nothing.
  answers_.chosen.clear();
  control<QLineEdit>(*dialog, 1004)->setText("run");
  click(*dialog, 1005);
  ASSERT_EQ(answers_.requests.size(), 2u);
  EXPECT_EQ(answers_.requests[1].start_folder, "");
  EXPECT_EQ(answers_.requests[1].file_name, "");
  EXPECT_EQ(control<QLineEdit>(*dialog, 1004)->text(), "run");
}

// Browse as a person uses it: a click on the button opens the screen's
// chooser in the path's folder, listing its folders and programs (not its
// other files); a typed name and Enter put the program's path in the box.
TEST_F(DoubleClickDialogTest, BrowseOnTheScreenListsTheProgramsAndTakesATypedOne) {
  // With the recorder out, the form library opens its own chooser. TearDown sets the null pointer
  // a second time, which changes nothing.
  zep::form::set_dialogs(nullptr);
  const fs::path folder = root_.path() / "tools";
  std::set<std::string> expected = {"more"};
  fs::create_directories(folder / "more");
  for (int n = 0; n < 50; ++n) {
    const std::string name = "run" + std::to_string(n);
    std::ofstream(folder / name) << "#!/bin/sh\n";
    // Replaces the file's mode. The execute bits are what makes it a program for the chooser;
    // readme.txt below gets none and is left out of `expected`.
    fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    expected.insert(name);
  }
  std::ofstream(folder / "readme.txt") << "text\n";
  root_.write_hestor("DoubleClick Mode=3\nDoubleClick AppName=" + (folder / "run1").string() + "\n");
  const auto dialog = open();
  std::set<std::string> shown;
  // The chooser is modal, so the mouse click further down does not return until it is closed. The
  // timer runs inside the chooser's own event loop and is the only way to look at it and work it,
  // so it has to be started before the click.
  QTimer chooser;
  chooser.setInterval(20);
  int ticks = 0;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // 500 ticks of 20 ms give the chooser about ten seconds to appear.
    if (++ticks > 500) {  // bounded: a chooser never seen fails the test below
      chooser.stop();
      if (files != nullptr) files->reject();
      return;
    }
    if (files == nullptr || files->objectName() != "ZepOpenFileDialog") return;
    // Stopped before the pumping below, which runs events and would otherwise let the timer enter
    // this handler again.
    chooser.stop();
    auto* view = files->findChild<QListView*>("listView");
    const auto names = [view] {
      std::set<std::string> listed;
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        listed.insert(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
      return listed;
    };
    // The file list fills in the background, so the names are waited for. The further 100 ms give
    // an entry that should not be there time to show up before the list is read for good.
    zep::testing::pump_until([&] { return names() == expected; }, 10000);
    zep::testing::pump(100);
    shown = names();
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    name->clear();
    QTest::keyClicks(name, "run42");
    QTest::keyClick(name, Qt::Key_Return);
    // If Enter did not close the chooser, it is closed here; the click would otherwise never
    // return and the test would hang instead of failing.
    if (files->isVisible()) files->reject();
  });
  chooser.start();
  auto* browse = control<QPushButton>(*dialog, 1005);
  QTest::mouseClick(browse, Qt::LeftButton, {}, browse->rect().center());
  chooser.stop();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(control<QLineEdit>(*dialog, 1004)->text().toStdString(), (folder / "run42").string());
}

// No Setting Path: the switches and the stored mode read as their defaults
// (so only exit and other program, exit checked) and OK writes nothing, not
// even at the root of the file system.
TEST_F(DoubleClickDialogTest, WithoutASettingPathOkWritesNothing) {
  // The keys stay and only their Setting Path goes. The full Hestor.Cfg written next is therefore
  // out of the dialog's reach: reading it would check fax, not exit.
  root_.write_registry(false);
  root_.write_hestor("Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\n");
  const std::string before = hestor();
  const bool root_file_before = fs::exists("/Hestor.Cfg");
  const auto dialog = open();
  EXPECT_TRUE(radio(*dialog, 1002)->isChecked());
  EXPECT_FALSE(radio(*dialog, 1000)->isEnabled());
  EXPECT_FALSE(radio(*dialog, 1001)->isEnabled());
  click(*dialog, 1);
  // OK closes the dialog as usual although there is no file to write to.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(zep::testing::made_root_hestor(root_file_before));
  // A bare name, so this looks in the current folder.
  EXPECT_FALSE(fs::exists("Hestor.Cfg"));
  EXPECT_EQ(hestor(), before);
}

// The dialog's listed window carries the caption as a property; the
// hand-over of a second start finds it by that and brings it forward.
TEST_F(DoubleClickDialogTest, ASecondStartsHandOverRestoresTheDialog) {
  // Made before the dialog and, as the earlier local, destroyed after it.
  zep::form::FormWindowHub hub;
  ASSERT_TRUE(hub.valid());
  auto dialog = open();
  const auto listed = zep::windows::find_window_with_property(zep::testing::kAmbrelCaption);
  ASSERT_TRUE(listed);
  EXPECT_EQ(zep::windows::get_property(*listed, zep::testing::kAmbrelCaption), 1);
  dialog->showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(dialog->isMinimized());
  ASSERT_TRUE(zep::ambrel::RaiseRunningCopy(zep::testing::kAmbrelCaption));
  // The restore reaches the dialog through its events, not within the call above, so they are run
  // until it shows, for at most 200 rounds.
  for (int i = 0; i < 200 && dialog->isMinimized(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_FALSE(dialog->isMinimized());
  EXPECT_TRUE(dialog->isVisible());
  // No dialog, no property: nothing to raise.
  dialog.reset();
  EXPECT_FALSE(zep::windows::find_window_with_property(zep::testing::kAmbrelCaption));
  EXPECT_FALSE(zep::ambrel::RaiseRunningCopy(zep::testing::kAmbrelCaption));
}

}  // namespace
