// Tests of the main window's entry list and commands over a real
// NorbelNet.mdb: what a row shows, the order of a load and of a column sort,
// the command states, select all, deletes in a folder and in a group
// (answered, cancelled, nothing selected), the address limit, the entry
// dialog cancelled and saved (a stand-in in its place), the edit by double
// click, the device phone-book command's end state, and the notices the
// send panel gets (a form window of the test listed under its caption).
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

#include "panel_fixture.h"

// Qt's own key delivery through a window as the platform delivers a key:
// the shortcuts are offered the key first, and a key they take goes no
// further.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false,
                                    ushort count = 1);

namespace zep::brennow::testing {
namespace {

class EntryCommands : public PanelWorld {
 protected:
  void SetUp() override {
    PanelWorld::SetUp();
    root_.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Send Panel\n");
    send_panel_ = form::FormWindow::create("Send Panel");
    ASSERT_NE(send_panel_, nullptr);
    QObject::connect(send_panel_.get(), &form::FormWindow::keyPosted,
                     [this](uint32_t key, int64_t) { notices_ += key == kVirtualKeyF8; });
    add_folder(202, "Sales", 1);
    add_folder(203, "Board", 1);
    add_book();
  }
  // Adams and Baker in ABC and the group Sales, Cole in DEF, Dale (also in
  // the group Board) and Evans in GHI.
  void add_book() {
    add({{1, 102, "Adams", "", "0311"}, {2, 102, "Baker", "", "0322"}, {3, 103, "Cole"},
         {4, 104, "Dale"}, {5, 104, "Evans"}});
    add_member(1, 202);
    add_member(2, 202);
    add_member(4, 203);
  }
  // Notices posted so far (they arrive through the Qt loop).
  int notices() {
    pump(100);
    return notices_;
  }
  DialogLaunch entry_dialog(std::function<void()> dialog) {
    DialogLaunch launch = cancelling();
    launch.personal_data = [this, dialog](QWidget*) {
      ++dialogs_opened_;
      dialog();
    };
    return launch;
  }
  std::vector<int32_t> stored_ids(const std::string& table) {
    std::vector<int32_t> out;
    for (db::Recordset set = database().open_recordset("SELECT tourokuid FROM " + table +
                                                       " ORDER BY tourokuid");
         !set.eof(); set.move_next())
      out.push_back(static_cast<int32_t>(set.get_int(0)));
    return out;
  }
  bool enabled(const char* item) { return panel().menu_item(item)->isEnabled(); }

  std::unique_ptr<form::FormWindow> send_panel_;
  int notices_ = 0;
  int dialogs_opened_ = 0;
};

TEST_F(EntryCommands, RowsShowTheirColumnsAndTheTwinCarriesTheIds) {
  add({{0, 0, "Sender"}, {6, 105, nullptr, "", "", "Default"}, {7, 105, "Gray", "", "", "Device01"},
       {8, 105, "Hill", "", "", "Device09"}, {9, 105, "Irwin", "", "", ""}});
  FrmPhonePanel& window = open_panel();
  // The sender row (id 0) is never listed.
  EXPECT_EQ(window.rows().size(), 9);
  click_node("JKL");
  struct Expected {
    const char* name;
    const char* device;
    const char* port;
    int32_t id;
  };
  const Expected rows[] = {
      {"", "Standard device", "", 6},  // Null name: listed, empty
      {"Gray", "Hall fax", "COM3", 7},
      {"Hill", "", "", 8},             // a section no longer registered
      {"Irwin", "Standard device", "", 9},
  };
  ASSERT_EQ(window.rows().size(), 4);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(window.rows().cell(r, 0), rows[r].name);
    EXPECT_EQ(window.rows().cell(r, 8), rows[r].device) << r;
    EXPECT_EQ(window.rows().cell(r, 9), rows[r].port) << r;
    EXPECT_EQ(window.rows().entry_id(r), rows[r].id);
  }
  // A DeviceId that is Null leaves both device columns empty.
  click_node("ABC");
  EXPECT_EQ(window.rows().cell(0, 8), "");
  EXPECT_EQ(window.list()->model()->headerData(1, Qt::Horizontal).toString(), "Fax");
  EXPECT_EQ(window.twin()->model()->headerData(1, Qt::Horizontal).toString(), "Fax kind");
  EXPECT_TRUE(window.twin()->isHidden());
  EXPECT_TRUE(window.list()->isColumnHidden(kEntryIdColumn));
}

TEST_F(EntryCommands, FolderListsComeOrderedByTheReadingUnder81And86) {
  database().execute("DELETE FROM datBrennow");
  add({{1, 102, "Adams", "ｳ"}, {2, 102, "Baker", "ｱ"}, {3, 102, "Cole", "ｲ"}});
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"Adams", "Baker", "Cole"}},
      {"CountryCode=86\n", {"Baker", "Cole", "Adams"}},
      {"CountryCode=81\n", {"Baker", "Cole", "Adams"}},
  };
  for (const auto& [settings, names] : cases) {
    write_settings(settings);
    open_panel();
    EXPECT_EQ(column(), names) << settings;
  }
}

TEST_F(EntryCommands, TheFirstFillSelectsRowOneAndSetsTheCommandStates) {
  FrmPhonePanel& window = open_panel();
  EXPECT_EQ(selected_ids(), std::vector<int32_t>{1});
  EXPECT_TRUE(enabled("menu11(3)"));
  EXPECT_TRUE(window.button(2)->isEnabled());
  EXPECT_TRUE(enabled("menu11(5)"));
  EXPECT_EQ(window.panel_text(2), "Count=5");

  database().execute("DELETE FROM datBrennow");
  FrmPhonePanel& empty = open_panel();
  EXPECT_TRUE(selected_ids().empty());
  for (const char* item : {"menu11(3)", "menu11(5)", "menu11(6)"}) EXPECT_FALSE(enabled(item));
  EXPECT_FALSE(empty.button(1)->isEnabled());
  EXPECT_EQ(empty.panel_text(1), "At=Address Book");
}

TEST_F(EntryCommands, SelectAllEnablesEditOnlyForASingleRow) {
  FrmPhonePanel& window = open_panel();
  const std::pair<const char*, bool> cases[] = {
      {"DEF", true}, {"GHI", false}, {"Address Book", false}};
  for (const auto& [folder, edit] : cases) {
    click_node(folder);
    window.menu_item("menu11(5)")->trigger();
    EXPECT_EQ(zep::form::GetSelectedCount(window.list()), window.rows().size()) << folder;
    EXPECT_EQ(enabled("menu11(3)"), edit) << folder;
    EXPECT_EQ(window.button(1)->isEnabled(), edit) << folder;
    EXPECT_TRUE(enabled("menu11(6)"));
  }
  // A folder with no entries: the next state update disables all three.
  click_node("WXYZ");
  EXPECT_EQ(window.panel_text(2), "Count=0");
  for (const char* item : {"menu11(3)", "menu11(5)", "menu11(6)"}) EXPECT_FALSE(enabled(item));
}

TEST_F(EntryCommands, ColumnSortsReverseOnARepeatAndKeepEachColumnsOrder) {
  FrmPhonePanel& window = open_panel();
  QHeaderView* header = window.list()->header();
  const std::vector<std::string> up = {"Adams", "Baker", "Cole", "Dale", "Evans"};
  const std::vector<std::string> down(up.rbegin(), up.rend());
  emit header->sectionClicked(0);
  EXPECT_EQ(column(), down);  // column 1 starts descending
  emit header->sectionClicked(0);
  EXPECT_EQ(column(), up);
  // The menu shares the state: its column 1 reverses again.
  window.menu_item("menu222(0)")->trigger();
  EXPECT_EQ(column(), down);
  // Every id still stands beside its own name.
  for (int r = 0; r < window.rows().size(); ++r)
    EXPECT_EQ(window.rows().entry_id(r), 5 - r);

  // Column 2 (fax), then column 1 again: column 1 keeps its direction.
  emit header->sectionClicked(1);
  EXPECT_EQ(column(1), (std::vector<std::string>{"", "", "", "0311", "0322"}));
  emit header->sectionClicked(0);
  EXPECT_EQ(column(), down);
  // Rows of a later load take their place in that order.
  click_node("GHI");
  EXPECT_EQ(column(), (std::vector<std::string>{"Evans", "Dale"}));
  click_node("Address Book");
  EXPECT_EQ(column(), down);
}

TEST_F(EntryCommands, DeleteInAFolderRemovesThePersonsAndAllTheirMemberships) {
  struct Case {
    const char* folder;
    std::vector<int32_t> stored;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"Address Book", {4, 5}, {"Dale", "Evans"}},
      {"ABC", {3, 4, 5}, {}},  // Cole is not listed there
  };
  for (const Case& c : cases) {
    FrmPhonePanel& window = open_panel();
    click_node(c.folder);
    select_names({"Adams", "Baker", "Cole"});
    prompts_.boxes.clear();
    window.button(2)->click();
    EXPECT_EQ(prompts_.boxes, std::vector<std::string>{"Deleting|Delete them?"}) << c.folder;
    EXPECT_EQ(stored_ids("datBrennow"), c.stored) << c.folder;
    EXPECT_EQ(stored_ids("datGroup"), std::vector<int32_t>{4}) << c.folder;
    EXPECT_EQ(column(), c.listed) << c.folder;
    // Row 1 is selected again, and the states follow.
    if (!c.listed.empty()) {
      EXPECT_EQ(selected_ids(), std::vector<int32_t>{4});
    }
    EXPECT_EQ(enabled("menu11(3)"), !c.listed.empty());
    EXPECT_EQ(g_intCancelFlag, 0);
    EXPECT_EQ(window.panel_text(2), "Count=" + std::to_string(c.listed.size()));
    EXPECT_TRUE(window.window_enabled());
    // The book as it was, for the next case.
    database().execute("DELETE FROM datBrennow");
    database().execute("DELETE FROM datGroup");
    add_book();
  }
  EXPECT_EQ(notices(), 2);
}

// A person goes with all its memberships or not at all: a membership left
// behind would pass to the next person given the freed id.
TEST_F(EntryCommands, APersonWhoseMembershipsCannotGoStays) {
  database().execute(
      "CREATE TRIGGER keep BEFORE DELETE ON datGroup BEGIN SELECT RAISE(ABORT, 'kept'); END");
  FrmPhonePanel& window = open_panel();
  select_names({"Adams"});
  window.button(2)->click();
  EXPECT_EQ(prompts_.boxes,
            (std::vector<std::string>{"Deleting|Delete them?", "Phone Panel|Database unusable."}));
  EXPECT_EQ(stored_ids("datBrennow"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stored_ids("datGroup"), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(column().size(), 5u);
}

TEST_F(EntryCommands, DeleteInAGroupOnlyLeavesThatGroup) {
  FrmPhonePanel& window = open_panel();
  add_member(1, 203);
  click_node("Sales");
  select_names({"Adams", "Baker"});
  window.menu_item("menu11(6)")->trigger();
  EXPECT_EQ(prompts_.boxes, std::vector<std::string>{"Deleting|Leave the group?"});
  EXPECT_EQ(stored_ids("datBrennow"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(count("SELECT count(*) FROM datGroup WHERE foldaid = 202"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM datGroup WHERE foldaid = 203"), 2);
  EXPECT_EQ(window.rows().size(), 0);
  click_node("ABC");
  EXPECT_EQ(column(), (std::vector<std::string>{"Adams", "Baker"}));
  EXPECT_EQ(notices(), 1);
}

TEST_F(EntryCommands, AnAbandonedDeleteChangesNothingAndTellsNobody) {
  FrmPhonePanel& window = open_panel();
  // Cancel in the question.
  select_names({"Adams"});
  prompts_.answers = {form::MessageAnswer::Cancel};
  window.button(2)->click();
  EXPECT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(g_intCancelFlag, -1);
  // Nothing selected: nothing asked.
  window.list()->clearSelection();
  window.menu_item("menu11(6)")->trigger();
  EXPECT_EQ(prompts_.boxes.size(), 1u);
  // The group root lists nothing, so nothing can be selected there.
  click_node("Groups");
  window.menu_item("menu11(6)")->trigger();
  EXPECT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(g_intCancelFlag, -1);
  EXPECT_EQ(stored_ids("datBrennow").size(), 5u);
  EXPECT_EQ(notices(), 0);
}

// The Delete key in the list deletes once, though the menu's Del is a
// shortcut of the same command.
TEST_F(EntryCommands, TheDeleteKeyInTheListAsksOnce) {
  FrmPhonePanel& window = open_panel();
  window.activateWindow();
  ASSERT_TRUE(pump_until([&] { return window.isActiveWindow(); }));
  window.list()->setFocus();
  select_names({"Evans"});
  if (!qt_sendShortcutOverrideEvent(window.windowHandle(), 0, Qt::Key_Delete, Qt::NoModifier))
    qt_handleKeyEvent(window.windowHandle(), QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  qt_handleKeyEvent(window.windowHandle(), QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(stored_ids("datBrennow"), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(selected_ids(), std::vector<int32_t>{1});
  // The list keeps the focus through the command.
  EXPECT_EQ(QApplication::focusWidget(), window.list());
}

TEST_F(EntryCommands, ANewEntryIsRefusedAtTheAddressLimit) {
  write_settings("[AddressBook]\nAddressMax=5\n");
  FrmPhonePanel& window = open_panel(entry_dialog([] {}));
  window.button(0)->click();
  EXPECT_EQ(prompts_.boxes, std::vector<std::string>{"Full|The book is full."});
  EXPECT_EQ(dialogs_opened_, 0);
  write_settings("[AddressBook]\nAddressMax=6\n");
  window.menu_item("menu11(0)")->trigger();
  EXPECT_EQ(dialogs_opened_, 1);
}

// Cancelled, the dialog leaves the window as it was (a row stored behind
// its back stays unlisted) and tells nobody; saved, the window lists and
// selects the new entry, which joined the group shown.
TEST_F(EntryCommands, ANewEntryCancelledOrSaved) {
  bool save = false;
  int16_t group_seen = -1;
  FrmPhonePanel& window = open_panel(entry_dialog([&] {
    group_seen = g_intGroupFoldaId;
    EXPECT_EQ(g_lngTourokuId, 0);
    add({{40000, 105, "Ford"}});
    if (g_intGroupFoldaId != 0) add_member(40000, g_intGroupFoldaId);
    if (save)
      g_lngTourokuId = 40000;
    else
      g_intCancelFlag = -1;
  }));
  click_node("Sales");
  window.button(0)->click();
  EXPECT_EQ(group_seen, 202);
  EXPECT_EQ(column(), (std::vector<std::string>{"Adams", "Baker"}));
  EXPECT_EQ(g_intCancelFlag, 0);
  EXPECT_EQ(notices(), 0);

  database().execute("DELETE FROM datBrennow WHERE tourokuid = 40000");
  database().execute("DELETE FROM datGroup WHERE tourokuid = 40000");
  save = true;
  window.button(0)->click();
  EXPECT_EQ(column(), (std::vector<std::string>{"Adams", "Baker", "Ford"}));
  EXPECT_EQ(selected_ids(), std::vector<int32_t>{40000});  // ids are 32-bit
  EXPECT_EQ(selected_node(), "Sales");
  EXPECT_EQ(notices(), 1);
}

TEST_F(EntryCommands, AnEditByDoubleClickReselectsTheEditedEntry) {
  int32_t edited = 0;
  FrmPhonePanel& window = open_panel(entry_dialog([&] {
    edited = g_lngTourokuId;
    database().execute("UPDATE datBrennow SET name = 'Aaron' WHERE tourokuid = ?", {edited});
  }));
  click_node("GHI");
  select_names({"Dale"});
  emit window.list()->doubleClicked(window.rows().index(0, 0));
  EXPECT_EQ(edited, 4);
  EXPECT_EQ(column(), (std::vector<std::string>{"Aaron", "Evans"}));
  EXPECT_EQ(selected_ids(), std::vector<int32_t>{4});
  EXPECT_EQ(selected_node(), "GHI");
  EXPECT_EQ(g_intGroupFoldaId, 0);
  EXPECT_EQ(notices(), 1);
  // Two rows selected: no dialog opens.
  window.menu_item("menu11(5)")->trigger();
  window.button(1)->click();
  EXPECT_EQ(dialogs_opened_, 1);
}

TEST_F(EntryCommands, ThePhoneBookCommandAlwaysEndsOnTheFolderRoot) {
  DialogLaunch launch = cancelling();
  launch.device_phone_book = [this](QWidget*) { add({{9, 106, "Iver"}}); };
  launch.group_dialog = [](QWidget*) { g_intCancelFlag = -1; };
  FrmPhonePanel& window = open_panel(launch);
  click_node("Groups");
  window.button(5)->click();
  EXPECT_EQ(window.folder_id(), 101);
  EXPECT_EQ(column().size(), 6u);
  EXPECT_EQ(selected_node(), "Address Book");
  EXPECT_EQ(zep::form::node_image(node_named("Address Book")), zep::form::kImageOpen);
  EXPECT_TRUE(window.list()->isEnabled());
  EXPECT_EQ(window.panel_text(1), "At=Address Book");
  EXPECT_EQ(notices(), 1);
  // The next rebuild keeps the folder root selected.
  window.menu_item("menu11(1)")->trigger();
  EXPECT_EQ(selected_node(), "Address Book");
  EXPECT_EQ(column().size(), 6u);
}

}  // namespace
}  // namespace zep::brennow::testing

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
