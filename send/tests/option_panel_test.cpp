// The options dialog as a real widget, offscreen, over the real send panel:
// its tabs and frames by the PIN setting, Apply's enabling, what OK, Apply
// and Cancel leave in Norbel.cfg, Hestor.cfg, dev.ini and the address
// database, the resolutions from the devices' masks, the notice rows, the
// device list, the text boxes' keys and limits, and the sealed PIN.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>

#include "offscreen_app.h"
#include "option_world.h"
#include "shipped_labels.h"
#include "zep/form/common_procedures.h"
#include "zep/form/geometry.h"
#include "zep/secret_codec.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/ch_folda.h"
#include "zep/tollan/font_select.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/job_entry.h"
#include "zep/tollan/kqt_db_set.h"

namespace zep::tollan::testing {
namespace {

// Drives the options dialog as a user would, then reads back what it left in the settings files
// and the address database. A test puts its settings in place first, because the dialog reads them
// when options() or show_frame() opens it. It then changes controls and ends with press(), where 0
// is OK, 1 is Cancel and 2 is Apply. OK and Cancel close the dialog, so the next options() loads
// the files afresh; Apply leaves it open, so references to it stay usable. Labels read as their
// own keys (Kaizoudo1, PriorityList) until the last test brings in the shipped label file.
class Options : public OptionWorld {
 protected:
  // Sends the press straight to the box and returns once it is handled, so a test can check the
  // result on the next line. Focus is set first, because the checks on Enter ask where the focus
  // went from this box.
  static void key(QWidget* box, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {}) {
    box->setFocus();
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(box, &event);
  }
  // One key press per UTF-16 unit, with key code 0, so only the event's text tells the box what
  // was typed. A character outside the basic plane would arrive as two halves; the tests stay
  // within it.
  static void type(QLineEdit* box, const QString& text) {
    for (const QChar c : text) key(box, 0, QString(c));
  }
  // Asks isHidden(), not isVisible(), because a frame in a dialog that is not on screen is never
  // visible, while isHidden() tells only whether the frame itself was hidden. Returns -1 if all
  // frames are hidden; with two shown it fails the test and returns the later one.
  int shown_frame() {
    int shown = -1;
    for (int i = 0; i < kOptionTabs; ++i)
      if (!options().Frame1(i)->isHidden()) {
        EXPECT_EQ(shown, -1) << "two frames shown";
        shown = i;
      }
    return shown;
  }
};

// ---- Frame and tabs ----------------------------------------------------------

TEST_F(Options, ThePinSettingGivesSixOrFiveTabsAndEachTabItsFrame) {
  struct Case {
    const char* pin;
    int tabs;
    std::vector<int> frames;  // the frame of tabs 1..n
    const char* pin_text;     // the PIN box after the load
  };
  // Tabs 2 and 3 show frames 2 and 1, in that crossed order. Frame 4 holds the PIN and has a tab
  // only when the setting is not "0": tab 5 is then frame 4, and without it tab 5 is frame 5.
  // Setting "2" has the PIN tab but leaves its box empty.
  const Case cases[] = {
      {"0", 5, {0, 2, 1, 3, 5}, ""},
      {"1", 6, {0, 2, 1, 3, 4, 5}, "4711"},
      {"2", 6, {0, 2, 1, 3, 4, 5}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    root_.set("Configuration", "PinCode", c.pin);
    // The same PIN is stored in every case, so a difference in the box comes from the setting
    // alone.
    root_.set("Environment", "PinCode", "4711");
    OptionPanel& o = options();
    EXPECT_EQ(o.TabStrip1()->count(), c.tabs);
    EXPECT_EQ(o.current_tab(), 1);
    EXPECT_EQ(shown_frame(), 0);
    EXPECT_EQ(o.Text4()->text().toStdString(), c.pin_text);
    for (int tab = 1; tab <= c.tabs; ++tab) {
      // The tab bar counts from 0, while current_tab() and TabStrip1_Click() count from 1.
      o.TabStrip1()->setCurrentIndex(tab - 1);
      EXPECT_EQ(shown_frame(), c.frames[static_cast<std::size_t>(tab - 1)]) << "tab " << tab;
      EXPECT_TRUE(o.Frame1(c.frames[static_cast<std::size_t>(tab - 1)])->isEnabled());
      // The same tab again changes nothing.
      o.TabStrip1_Click(tab);
      EXPECT_EQ(o.current_tab(), tab);
    }
    // Closing here makes the next case's options() open a new dialog that reads the changed
    // setting.
    press(1);
  }
}

TEST_F(Options, TheMenuOpensOneDialogThatEndsLoadingWhenActivated) {
  shown_panel().RunCommand(PanelCommand::Options);
  // The dialog is deleted after it closes; the QPointer turns null then, which the wait further
  // down relies on. A plain pointer would dangle.
  QPointer<OptionPanel> opened = current_option_panel();
  ASSERT_FALSE(opened.isNull());
  EXPECT_TRUE(program_state().g_WindowView.bOptionWindow);
  // The activation arrives through the event loop, so the flag falls only while events are pumped.
  EXPECT_TRUE(zep::testing::pump_until([] { return !program_state().g_bOptionLoading; }, 5000))
      << "the first activation ends the loading";
  // Asked again, the open dialog comes forward; no second one is made.
  panel().RunCommand(PanelCommand::Options);
  EXPECT_EQ(current_option_panel(), opened.data());
  opened->Command2(1)->click();
  EXPECT_TRUE(zep::testing::pump_until([&] { return opened.isNull(); }, 2000));
  EXPECT_EQ(current_option_panel(), nullptr);
  EXPECT_FALSE(program_state().g_WindowView.bOptionWindow);
}

TEST_F(Options, ApplyIsOnlyForChangesTheUserMade) {
  root_.set("Configuration", "PinCode", "1");
  // Mask 3 is 1 + 2, which gives the resolution list two entries; without the second, choosing
  // index 1 below would change nothing.
  devices({"Type=1\nDisplayName=A\nResolution=3\n"});
  panel();
  program_state().g_CoverSheetSetting = 0;
  OptionPanel& o = options();
  EXPECT_FALSE(o.Command2(2)->isEnabled()) << "the load and first activation enable nothing";
  // A change on each kind of control enables it; Apply saves and disables it.
  struct Change {
    const char* what;
    int frame;
    std::function<void()> change;
  };
  // All changes run on one open dialog, in this order. The lambdas hold a reference to it, which
  // is sound because Apply does not close it.
  const Change changes[] = {
      {"check box", 5, [&] { o.Check1(6)->click(); }},
      {"resolution", 0, [&] { o.Combo3()->setCurrentIndex(1); }},
      {"prefix", 2, [&] { o.Text2(0)->setText("0"); }},
      {"sender", 3, [&] { o.Text3(2)->setText("Me"); }},
      {"PIN place", 4, [&] { o.Option2(2)->click(); }},
      {"cover-sheet way", 1, [&] { o.Option1(1)->click(); }},
  };
  for (const auto& [what, frame, change] : changes) {
    show_frame(frame);
    change();
    EXPECT_TRUE(o.Command2(2)->isEnabled()) << what;
    // Apply has to turn its own button off again, or the next change would find it enabled already
    // and prove nothing.
    press(2);
    EXPECT_FALSE(o.Command2(2)->isEnabled()) << what;
  }
  EXPECT_EQ(norbel("Environment", "localghassinno"), "0");
  EXPECT_EQ(database().open_recordset("SELECT name FROM datBrennow WHERE tourokuid = 0").get_text("name"), "Me");
}

// Cancel is not a plain close: it writes the options too, with the values read at the load, and so
// fills in missing keys. The exception is the cover-sheet choice, which comes from the running
// program and not from the file.
TEST_F(Options, CancelStoresTheOptionsAsReadAndKeepsTheChoiceOfThisRun) {
  root_.set("Option", "Resolution", "1");
  root_.set("Option", "CoverSheetSetting", "0");
  zep::profile::delete_key(root_.norbel(), "Option", "CoverMsg");
  panel();
  // The panel chose no cover sheet; the file still says one per destination.
  program_state().g_CoverSheetSetting = 2;
  // Set after the panel exists and before the dialog opens, so the dialog loads this choice: 2
  // with no sheet name checks Option5, although the file says 0.
  program_state().g_strCoverSheetName = "";
  OptionPanel& o = options();
  EXPECT_TRUE(o.Option5()->isChecked());
  o.Check1(2)->click();
  o.Combo3()->setCurrentIndex(0);
  press(1);
  EXPECT_EQ(norbel("Option", "CoverSheetSetting"), "2");
  // The list was moved to entry 0 before the Cancel; the stored 1 shows that the change was
  // dropped.
  EXPECT_EQ(norbel("Option", "Resolution"), "1");
  EXPECT_EQ(norbel("Option", "CoverMsg"), "1") << "a missing key is written with its default";
  EXPECT_EQ(norbel("Option", "CoverSheetFileName"), "");
  EXPECT_FALSE(program_state().g_WindowView.bOptionWindow);
  // Escape closes it the same way.
  root_.set("Option", "CoverMsg", "0");
  options();
  EXPECT_TRUE(program_state().g_WindowView.bOptionWindow);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // options() hands back the dialog already open, so the key goes to that one. It is not closed
  // through press(), hence the wait for its deletion.
  QApplication::sendEvent(&options(), &escape);
  EXPECT_TRUE(zep::testing::pump_until([this] { return options_.isNull(); }, 2000));
  EXPECT_FALSE(program_state().g_WindowView.bOptionWindow);
  // A key that is present keeps its value: the 0 is not replaced by the default 1 that a missing
  // key gets.
  EXPECT_EQ(norbel("Option", "CoverMsg"), "0");
}

TEST_F(Options, OkWritesEveryPlaceAndTheStatusBar) {
  devices({"Type=1\nDisplayName=Hall\nResolution=3\n", "Type=1\nDisplayName=Office\nResolution=3\n"});
  OptionPanel& o = options();
  // Entry 3 is the second device, so Device02 is what has to reach dev.ini.
  o.Combo1()->setCurrentIndex(3);  // priority, rotation, Hall, Office
  o.Combo3()->setCurrentIndex(1);
  o.Check1(3)->setChecked(true);
  o.Check1(4)->setChecked(false);
  o.Check2()->setChecked(false);
  // The blanks around the 9 are trimmed by the save, which writes just "9".
  o.Text2(1)->setText(" 9 ");
  press(0);
  EXPECT_EQ(dev_ini("Default", "DeviceId"), "Device02");
  EXPECT_EQ(norbel("Option", "Resolution"), "1");
  EXPECT_EQ(norbel("Option", "SendingFax"), "0");
  EXPECT_EQ(norbel("Environment", "longghassinno"), "9");
  EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Send Result Notice", ""), "1");
  EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Device Disconnection Notice", ""), "0");
  EXPECT_EQ(panel().StatusBarPanel(3)->text().toStdString(), "OptionLabel1 Kaizoudo1");
}

// ---- Resolution and quality ----------------------------------------------------

TEST_F(Options, TheResolutionsAreThoseTheDevicesOffer) {
  // `stored` is the resolution in Norbel.cfg before the load, `saved` what an untouched OK writes;
  // they differ when the devices do not offer the stored one.
  struct Case {
    const char* what;
    std::string dev_ini;
    const char* stored;
    std::vector<std::string> entries;
    int selected;
    bool enabled;
    const char* saved;
  };
  // The stored number is a place in the full list of six, not in the shortened list shown nor the
  // label's number: there is no Kaizoudo2, so 4 is Kaizoudo5. Masks 1 and 4 offer values 0 and 2;
  // the stored 1 is not among them, so the first entry is taken and 0 saved. 4160 is 64 + 4096,
  // values 4 and 5, so the stored 5 is entry 1 there and is saved as 5 again.
  const Case cases[] = {
      {"masks 1 and 4", "[Configuration]\nRegisteredDevices=2\nDevice=2\n[Device01]\nType=1\nResolution=1\n"
                        "[Device02]\nType=1\nResolution=4\n", "1", {"Kaizoudo0", "Kaizoudo3"}, 0, true, "0"},
      {"no device counted", "[Configuration]\nRegisteredDevices=0\nDevice=0\n", "4",
       {"Kaizoudo0", "Kaizoudo1", "Kaizoudo3", "Kaizoudo4", "Kaizoudo5", "Kaizoudo6"}, 4, false, "4"},
      {"masks 64 and 4096", "[Configuration]\nRegisteredDevices=1\nDevice=1\n[Device01]\nType=1\nResolution=4160\n",
       "5", {"Kaizoudo4", "Kaizoudo6"}, 1, true, "5"},
      {"devices without bits keep the stored one", "[Configuration]\nRegisteredDevices=1\nDevice=1\n"
                                                   "[Device01]\nType=1\n", "3", {}, -1, false, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written whole, because these cases also vary the device counts in
    // [Configuration], down to zero.
    root_.temp().write("faxdata/dev.ini", c.dev_ini);
    root_.set("Option", "Resolution", c.stored);
    OptionPanel& o = options();
    EXPECT_EQ(items(o.Combo3()), c.entries);
    EXPECT_EQ(o.Combo3()->currentIndex(), c.selected);
    EXPECT_EQ(o.Combo3()->isEnabled(), c.enabled);
    press(0);
    EXPECT_EQ(norbel("Option", "Resolution"), c.saved);
  }
}

// The dialog is opened and confirmed untouched, so whatever the quality list shows, the text in
// the file must come out as it went in.
TEST_F(Options, AQualityNoEntryShowsIsWrittenBack) {
  for (const char* stored : {"0", "1", "7"}) {
    root_.set("Option", "Quality", stored);
    options();
    press(0);
    EXPECT_EQ(norbel("Option", "Quality"), stored);
  }
}

// ---- Notices -------------------------------------------------------------------

TEST_F(Options, TheReceiveNoticeRowFollowsItsValue) {
  struct Case {
    const char* stored;
    bool checked;
    int combo;
    bool combo_enabled;
  };
  // The stored value is 0 for a cleared box and otherwise the combo's index plus one: 2 means
  // checked with entry 1.
  const Case cases[] = {{"0", false, 0, false}, {"1", true, 0, true}, {"2", true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    zep::profile::write_string(hestor_cfg(), "ZEP Control", "Receive Notice", c.stored);
    OptionPanel& o = show_frame(5);
    EXPECT_EQ(o.Check1(1)->isChecked(), c.checked);
    EXPECT_EQ(o.Combo2()->currentIndex(), c.combo);
    EXPECT_EQ(o.Combo2()->isEnabled(), c.combo_enabled);
    press(1);
  }
  // Cleared: the combo goes off and a save writes 0.
  OptionPanel& o = show_frame(5);
  // The last case left 2 in the file, so the 0 read after the OK comes from clearing the box.
  o.Check1(1)->setChecked(false);
  EXPECT_FALSE(o.Combo2()->isEnabled());
  press(0);
  EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Receive Notice", ""), "0");
  // A value no control shows is written back unless the row is changed.
  zep::profile::write_string(hestor_cfg(), "ZEP Control", "Receive Notice", "7");
  options();
  press(0);
  EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Receive Notice", ""), "7");
  // Once touched, the row is saved from its controls and the 7 is given up: checked with the combo
  // at entry 0 makes 1.
  show_frame(5).Check1(1)->setChecked(true);
  press(0);
  EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Receive Notice", ""), "1");
}

TEST_F(Options, NoticeRowsThatDoNotApplyAreHiddenAndKeepTheirValues) {
  struct Case {
    const char* what;
    const char* server_ability;
    const char* install_type;
    std::vector<std::string> types;
    bool server_row;
    bool receive_row;
  };
  // The server row goes when SupportServerAbility is "1". The receive row goes only in the case
  // where the installation type is "2" and every device has type 1; one device of type 0 or 2
  // brings it back, and so does another installation type.
  const Case cases[] = {
      {"all rows", "0", "0", {"1"}, true, true},
      {"no server ability", "1", "0", {"1"}, false, true},
      {"network devices only", "0", "2", {"1", "1"}, true, false},
      {"a server-attached device", "0", "2", {"1", "2"}, true, true},
      {"a directly connected device", "1", "2", {"0"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root_.set("Dovrik", "SupportServerAbility", c.server_ability);
    root_.set("Configuration", "QUORREL Installation Type", c.install_type);
    std::vector<std::string> sections;
    for (const std::string& type : c.types) sections.push_back("Type=" + type + "\n");
    devices(sections);
    // Stored as 1 in every case, also where the row is hidden, so the check after the OK shows
    // that a hidden row does not write 0 over it.
    zep::profile::write_string(hestor_cfg(), "ZEP Control", "Server Disconnection Notice", "1");
    OptionPanel& o = options();
    EXPECT_EQ(!o.Check1(5)->isHidden(), c.server_row);
    EXPECT_EQ(!o.Check1(1)->isHidden(), c.receive_row);
    EXPECT_EQ(!o.Combo2()->isHidden(), c.receive_row);
    const int rows = 5 - (c.server_row ? 0 : 1) - (c.receive_row ? 0 : 1);
    // The frame loses 360 twips for each hidden row. With one hidden it is 2175 - 360 = 1815
    // twips, which at 96 dpi (15 twips to a pixel) is 121 pixels instead of 145. One pixel of
    // tolerance covers rounding.
    EXPECT_NEAR(o.Frame3(1)->height(), zep::form::twips_to_pixels(2175 - 360 * (5 - rows), o.logicalDpiY()), 1);
    // Hidden, the receive row's place goes to the rows below, each one up.
    if (!c.receive_row) {
      // With the receive row gone, Check1(2) stands at 240 twips and Check1(5) at 240 + 3 * 360 =
      // 1320.
      for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(o.Check1(i)->y(), zep::form::twips_to_pixels(240 + 360 * (i - 2), o.logicalDpiY())) << i;
    }
    press(0);
    EXPECT_EQ(zep::profile::get_string(hestor_cfg(), "ZEP Control", "Server Disconnection Notice", ""), "1");
  }
}

TEST_F(Options, NoDirectInputClearsAndLocksTheReEntry) {
  root_.set("Option", "SendReInput", "1");
  OptionPanel& o = options();
  EXPECT_TRUE(o.Check1(8)->isChecked());
  // Checking box 7 clears and disables box 8 at once, before any save. The re-entry starts checked
  // from the file, so the 0 saved below is the effect of this line.
  o.Check1(7)->setChecked(true);
  EXPECT_FALSE(o.Check1(8)->isChecked());
  EXPECT_FALSE(o.Check1(8)->isEnabled());
  press(0);
  EXPECT_EQ(norbel("Option", "SendReInput"), "0");
  // The key holds the box as it stands: checked is 1, although checked here means no direct input.
  EXPECT_EQ(norbel("Option", "SendDirectInput"), "1");
}

// ---- Device choice -----------------------------------------------------------------

TEST_F(Options, TheDeviceListAndTheStoredChoice) {
  // `after_load` is apart from `stored` because opening the dialog can itself correct DeviceId in
  // dev.ini, before any button is pressed.
  struct Case {
    const char* what;
    std::vector<std::string> sections;
    std::string configuration;
    const char* stored;  // nullptr: no DeviceId
    std::vector<std::string> entries;
    int selected;
    const char* after_load;  // DeviceId after the load
    bool enabled;
  };
  const std::string hall = "Type=1\nDisplayName=Hall\n";
  // Rotation is offered from two usable devices on. A device without a name counts towards that
  // but gets no entry of its own; one with status 5 or type 99 counts for nothing. A stored choice
  // that no longer fits is turned into Priority by the load, yet with no device at all the stored
  // Rotation stays until OK.
  const Case cases[] = {
      {"none", {}, "Device=2\n", "Rotation", {"PriorityList"}, 0, "Rotation", true},
      {"one: rotation becomes priority", {hall}, "Device=2\n", "Rotation", {"PriorityList", "Hall"}, 0, "Priority",
       true},
      {"one, chosen", {hall}, "Device=2\n", "Device01", {"PriorityList", "Hall"}, 1, "Device01", true},
      {"two, one unnamed", {hall, "Type=1\n"}, "Device=2\n", "Rotation", {"PriorityList", "RotationList", "Hall"}, 1,
       "Rotation", true},
      {"status 5 is out", {hall, "Type=1\nStatus=5\nDisplayName=Gone\n"}, "Device=2\n", "Device02",
       {"PriorityList", "Hall"}, 0, "Priority", true},
      {"type 99 is out", {hall, "Type=99\nDisplayName=Free\n"}, "Device=2\n", nullptr, {"PriorityList", "Hall"}, 0,
       "Priority", true},
      {"single direct device", {"Type=1\nDisplayName=Net\n", "Type=0\nDisplayName=Port\n"}, "Device=1\n", "Device01",
       {"Port"}, 0, "Device01", false},
      {"equal names: the section decides", {hall, hall}, "Device=2\n", "Device02",
       {"PriorityList", "RotationList", "Hall", "Hall"}, 3, "Device02", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices(c.sections, c.configuration);
    if (c.stored != nullptr) root_.device("Default", "DeviceId", c.stored);
    OptionPanel& o = options();
    EXPECT_EQ(items(o.Combo1()), c.entries);
    EXPECT_EQ(o.Combo1()->currentIndex(), c.selected);
    // Combo5 has to stay on the same index as Combo1. With two devices both called Hall the shown
    // text cannot tell them apart; Device02 must still land on entry 3.
    EXPECT_EQ(o.Combo5()->currentIndex(), c.selected);
    EXPECT_EQ(o.Combo1()->isEnabled(), c.enabled);
    EXPECT_EQ(dev_ini("Default", "DeviceId"), c.after_load == nullptr ? "<missing>" : c.after_load);
    press(0);
    // Entry 0 is saved as Priority whatever it shows. That holds for the single direct device too,
    // where entry 0 is the device Port and the load had left Device01.
    EXPECT_EQ(dev_ini("Default", "DeviceId"), c.selected == 0 ? "Priority" : c.after_load);
  }
}

// The chosen device's paper sizes and resolutions, or what it lacks when it
// reports none; the rotation entry names no device and shows nothing.
TEST_F(Options, TheDeviceInfoTellsWhatAChosenDeviceDoesNotReport) {
  devices({"Type=1\nDisplayName=Hall\nPaperSize=8\nResolution=2\n",
           "Type=1\nDisplayName=Quiet\nPaperSize=0\nResolution=0\n"});
  OptionPanel& o = options();
  const struct {
    const char* entry;
    const char* papers;
    const char* resolutions;
  } cases[] = {{"Hall", "Size0", "Kaizoudo1"}, {"Quiet", "DeviceLacks0", "DeviceLacks1"}, {"RotationList", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Setting the index from code counts as choosing the entry, so the info boxes are filled in
    // before the next line reads them.
    o.Combo1()->setCurrentIndex(o.Combo1()->findText(c.entry));
    EXPECT_EQ(o.Text1(2)->text().toStdString(), c.papers);
    EXPECT_EQ(o.Text1Resolution()->toPlainText().toStdString(), c.resolutions);
  }
}

TEST_F(Options, ChoosingRotationSeedsTheTargetOnlyOnce) {
  // Only B has Priority=1, so it is the device the rotation has to start from: TargetId becomes
  // Device02, not the Device03 chosen until now.
  devices({"Type=1\nDisplayName=A\n", "Type=1\nDisplayName=B\nPriority=1\n", "Type=1\nDisplayName=C\n"});
  root_.device("Default", "DeviceId", "Device03");
  options().Combo1()->setCurrentIndex(1);
  press(0);
  EXPECT_EQ(dev_ini("Default", "DeviceId"), "Rotation");
  EXPECT_EQ(dev_ini("Default", "TargetId"), "Device02");
  // Rotation again: the scheduler's place stays.
  root_.device("Default", "TargetId", "Device03");
  // Rotation is already stored, so this OK chooses nothing new. Seeding again here would throw
  // back a rotation that has moved on to Device03.
  options();
  press(0);
  EXPECT_EQ(dev_ini("Default", "TargetId"), "Device03");
  // No priority device: "Device00".
  devices({"Type=1\nDisplayName=A\n", "Type=1\nDisplayName=B\n"});
  // Put back to Priority so that choosing the rotation is a change again and the target is seeded
  // anew.
  root_.device("Default", "DeviceId", "Priority");
  options().Combo1()->setCurrentIndex(1);
  press(0);
  EXPECT_EQ(dev_ini("Default", "TargetId"), "Device00");
}

TEST_F(Options, ADeviceRemovedWhileTheDialogIsOpenSavesPriority) {
  devices({"Type=1\nDisplayName=A\n", "Type=1\nDisplayName=B\n"});
  OptionPanel& o = options();
  // Entry 3 is device B, Device02, after the priority, the rotation and A.
  o.Combo1()->setCurrentIndex(3);
  // Type 99 takes the device out of use behind the open dialog, whose list still shows it. OK must
  // look at dev.ini again, or DeviceId would name a device that cannot be chosen.
  root_.device("Device02", "Type", "99");
  press(0);
  EXPECT_EQ(dev_ini("Default", "DeviceId"), "Priority");
}

// ---- Text boxes --------------------------------------------------------------------

TEST_F(Options, FullBoxesRefuseKeysButNotBackspaceOrAReplacedSelection) {
  OptionPanel& o = show_frame(3);
  // The dialog has to be on screen, since a widget in a hidden window does not get the keyboard
  // focus that the Enter checks look at.
  shown();
  QLineEdit* name = o.Text3(2);  // 32 bytes
  // The limit counts UTF-8 bytes, not characters: ten of these take 30 bytes and an eleventh would
  // make 33.
  type(name, QString(16, QChar(0x5C71)));  // 16 three-byte characters stop at 10
  EXPECT_EQ(name->text().size(), 10);
  name->clear();
  type(name, QString::fromUtf8("ab") + QString(10, QChar(0x5C71)));  // 2 + 30 bytes
  EXPECT_EQ(zep::form::GetByteLength(name->text().toStdString()), 32);
  type(name, "x");
  EXPECT_EQ(zep::form::GetByteLength(name->text().toStdString()), 32);
  // Backspace takes away one whole three-byte character, so 32 bytes become 29.
  key(name, Qt::Key_Backspace);
  EXPECT_EQ(zep::form::GetByteLength(name->text().toStdString()), 29);
  name->setSelection(0, 1);
  type(name, "z");
  EXPECT_TRUE(name->text().startsWith("zb"));
  // Enter moves on within the array, from the last box to the first.
  key(o.Text3(8), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), o.Text3(0));
  show_frame(2);
  key(o.Text2(2), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), o.Text2(0));
}

TEST_F(Options, TheKeyAndChangeRulesOfTheBoxes) {
  root_.set("Configuration", "PinCode", "1");
  // A PIN place must be stored, because the PIN box is disabled without one and would take no
  // keys.
  root_.set("Environment", "PinCodeflg", "1");
  OptionPanel& o = show_frame(4);
  shown();
  // The PIN box takes digits, "-", "*" and "#" only; Enter does nothing.
  type(o.Text4(), "12aT/ 3-*#");
  EXPECT_EQ(o.Text4()->text().toStdString(), "123-*#");
  key(o.Text4(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), o.Text4());
  // A number box refuses a pasted letter: its last accepted text comes back.
  show_frame(2);
  o.Text2(0)->setFocus();
  // setText() reaches the box as a change and not as key presses, so this tests the rule behind a
  // paste, apart from the key filter above. "00" is accepted and remembered; "0x" is then put back
  // to it.
  o.Text2(0)->setText("00");
  o.Text2(0)->setText("0x");
  EXPECT_EQ(o.Text2(0)->text().toStdString(), "00");
  // A sender box refuses a paste beyond its limit.
  show_frame(3);
  o.Text3(1)->setText(QString(32, 'd'));
  o.Text3(1)->setText(QString(33, 'd'));
  EXPECT_EQ(o.Text3(1)->text().size(), 32);
}

TEST_F(Options, LongerStoredValuesAreShownAndSavedWhole) {
  // Values can be longer than the boxes let a user type. The limits must apply to input only:
  // cutting at the load would shorten the stored value at the next save.
  root_.set("Environment", "nhassinno", "1234567");
  database().execute(
      "INSERT INTO datBrennow (foldaid, tourokuid, companyname, name, faxcheck, countryno) VALUES (0, 0, ?, 'Me', '0', 1)",
      {std::string(40, 'c') + std::string(8, 'e')});
  OptionPanel& o = options();
  EXPECT_EQ(o.Text2(2)->text().toStdString(), "1234567");
  // Changing another box of the sender gives the row something to save, so the untouched 48-byte
  // company name has to go through that save uncut.
  o.Text3(2)->setText("Me too");
  press(0);
  EXPECT_EQ(norbel("Environment", "nhassinno"), "1234567");
  EXPECT_EQ(database().open_recordset("SELECT companyname FROM datBrennow WHERE tourokuid = 0").get_text(0),
            std::string(40, 'c') + std::string(8, 'e'));
}

// ---- Sender data ---------------------------------------------------------------------

TEST_F(Options, TheSenderRowIsMadeOnceThenUpdated) {
  OptionPanel& o = options();
  // The apostrophe would end a quoted SQL text early, so reading the name back whole shows that it
  // reaches the database as a value.
  o.Text3(0)->setText("O'Brien & Sons");
  o.Text3(7)->setText("03-1111");
  press(2);
  auto row = [this] {
    return database().open_recordset(
        "SELECT companyname, gaisenfax, countryno, faxcheck, kananame, foldaid FROM datBrennow WHERE tourokuid = 0");
  };
  {
    db::Recordset r = row();
    ASSERT_FALSE(r.eof());
    EXPECT_EQ(r.get_text("companyname"), "O'Brien & Sons");
    // The dialog has no say in these columns; a newly made row gets -1 and "0" there.
    EXPECT_EQ(r.get_int("countryno"), -1);
    EXPECT_EQ(r.get_text("faxcheck"), "0");
  }
  // Changed behind the open dialog: if the second save deleted and made the row again, or wrote
  // all its columns, 44 would be lost.
  database().execute("UPDATE datBrennow SET countryno = 44 WHERE tourokuid = 0");
  o.Text3(7)->setText("03-2222");
  press(0);
  db::Recordset r = row();
  EXPECT_EQ(r.get_text("gaisenfax"), "03-2222");
  EXPECT_EQ(r.get_int("countryno"), 44) << "an update leaves the other columns";
  EXPECT_EQ(database().open_recordset("SELECT count(*) FROM datBrennow WHERE tourokuid = 0").get_int(0), 1);
}

TEST_F(Options, ASenderRowUnreadableAtTheLoadIsNotWrittenOver) {
  // With the table renamed, the load cannot read the sender and leaves its boxes empty. The table
  // then comes back holding a row, so a save of those empty boxes would wipe "Kept". A sender that
  // was not read must not be saved, while the other settings still are.
  database().execute("ALTER TABLE datBrennow RENAME TO datBrennowAway");
  OptionPanel& o = options();
  EXPECT_TRUE(o.Text3(0)->text().isEmpty());
  database().execute("ALTER TABLE datBrennowAway RENAME TO datBrennow");
  database().execute(
      "INSERT INTO datBrennow (foldaid, tourokuid, companyname, faxcheck, countryno) VALUES (0, 0, 'Kept', '0', 1)");
  o.Text2(0)->setText("0");
  press(0);
  EXPECT_EQ(database().open_recordset("SELECT companyname FROM datBrennow WHERE tourokuid = 0").get_text(0), "Kept");
  EXPECT_EQ(norbel("Environment", "localghassinno"), "0") << "the rest is saved";
}

// ---- PIN ---------------------------------------------------------------------------------

TEST_F(Options, ThePinIsSealedAndNeverTraced) {
  root_.set("Configuration", "PinCode", "1");
  OptionPanel& o = show_frame(4);
  EXPECT_TRUE(o.Option2(0)->isChecked()) << "no place stored";
  EXPECT_FALSE(o.Text4()->isEnabled());
  // Choosing a place enables the PIN box; typed before this, the digits would not arrive.
  o.Option2(1)->click();
  type(o.Text4(), "98765");
  press(0);
  const std::string stored = norbel("Environment", "PinCode");
  EXPECT_EQ(stored.rfind(kSecretMark, 0), 0u) << stored;
  EXPECT_EQ(stored.find("98765"), std::string::npos);
  EXPECT_EQ(norbel("Environment", "PinCodeflg"), "1");
  // Place 1 puts the PIN in front of the number, between P and N. The function gets it from the
  // stored, sealed value, so this also shows that the sealing can be undone.
  EXPECT_EQ(AddPinCode("0312"), "P98765N0312");
  EXPECT_EQ(read_all(root_.trace_log()).find("98765"), std::string::npos);
  // Opened again, the box shows it.
  EXPECT_EQ(options().Text4()->text().toStdString(), "98765");
}

TEST_F(Options, AClearPinIsSealedAtTheNextSaveAndAForeignOneKept) {
  root_.set("Configuration", "PinCode", "1");
  root_.set("Environment", "PinCodeflg", "2");
  root_.set("Environment", "PinCode", "1234");
  // Place 2 puts the PIN behind the number. A PIN stored in clear text works as it is, before any
  // save has sealed it.
  EXPECT_EQ(AddPinCode("05"), "05P1234N");
  EXPECT_EQ(options().Text4()->text().toStdString(), "1234");
  press(0);
  EXPECT_EQ(norbel("Environment", "PinCode").rfind(kSecretMark, 0), 0u);
  EXPECT_EQ(AddPinCode("05"), "05P1234N");

  // Sealed under another installation's key: kept while nothing is typed.
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The codec's key belongs to the directory it is given, so a PIN sealed for `elsewhere` cannot
  // be opened by this installation.
  const std::string foreign = *SecretCodec(elsewhere.string()).Protect("5555");
  root_.set("Environment", "PinCode", foreign);
  // The box is empty because the PIN could not be opened, not because there is none. OK must tell
  // the two apart, or it would store an empty PIN over the sealed one.
  EXPECT_TRUE(options().Text4()->text().isEmpty());
  press(0);
  EXPECT_EQ(norbel("Environment", "PinCode"), foreign);
  type(show_frame(4).Text4(), "42");
  press(0);
  EXPECT_NE(norbel("Environment", "PinCode"), foreign);
  EXPECT_EQ(AddPinCode("05"), "05P42N");
}

TEST_F(Options, APinPlaceNoButtonShowsIsKept) {
  root_.set("Configuration", "PinCode", "1");
  root_.set("Environment", "PinCodeflg", "5");
  OptionPanel& o = options();
  // The three buttons stand for places 0 to 2, so the stored 5 checks none of them and stays until
  // one is clicked.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(o.Option2(i)->isChecked());
  press(0);
  EXPECT_EQ(norbel("Environment", "PinCodeflg"), "5");
  show_frame(4).Option2(0)->click();
  press(0);
  EXPECT_EQ(norbel("Environment", "PinCodeflg"), "0");
}

// ---- Label texts ----------------------------------------------------------------------

// Every text on the options dialog and its dialogs, from the shipped label
// file: none reads "LOSS".
TEST_F(Options, EveryLabelKeyReadIsShipped) {
  // Must come before the first window is made, so that the windows take their texts from the
  // shipped labels and not from the test's own.
  fs::copy_file(shipped_label_file(), root_.bin() / "Language.ini", fs::copy_options::overwrite_existing);
  // Gives the dialog its PIN tab; without it the texts of that frame would not count as shown.
  root_.set("Configuration", "PinCode", "1");
  const auto no_loss = [](const std::vector<std::string>& texts, const char* window) {
    for (const std::string& text : texts) EXPECT_EQ(text.find(kMissingLabel), std::string::npos) << window;
  };
  no_loss(shown_texts(options()), "options");
  program_state().g_FolderEditId = 2;
  OpenFaxDatabase();
  {
    // The inner block destroys both dialogs before the database they were made over is closed.
    ChFolda folder;
    no_loss(shown_texts(folder), "folder");
    KqtDBSet registration;
    no_loss(shown_texts(registration), "registration");
  }
  CloseFaxDatabase();
  FontSelect fonts;
  no_loss(shown_texts(fonts), "fonts");
  // The boxes' texts and captions.
  EXPECT_EQ(unshipped_labels({"Message11", "Message27", "MessageCaption13", "Message16", "MessageCaption5", "Message52",
                              "Message64", "Message65", "Message66", "Message67", "Message68", "Message69",
                              "Message70", "CoverSheet12", "CoverSheet16", "CoverSheet17", "CoverSheet18",
                              "CoverSheet19", "PriorityList", "RotationList", "Tag0", "CrossSelect2", "OptionLabel1",
                              "CoverSheet11"}),
            std::vector<std::string>{});
  // This label is a file ending and not a caption, so its exact text matters as well as its
  // presence.
  EXPECT_EQ(GetLanguageText("CoverSheet11"), ".kqt");
}

}  // namespace
}  // namespace zep::tollan::testing

// Qt widgets need an application object before the first one is made, so the tests start through
// this runner and not through gtest's stock main.
int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
