// The world the main window's tests run in: the address book library's test
// world (a throw-away suite root whose registry names its folders,
// Norbel.cfg, the install step's NorbelNet.mdb maker), with a label file of
// the test's own wording for the window (never the shipped one), dev.ini, a
// database filled with the rows a test needs, a scripted answerer for the
// message boxes, the program state reset, and the message hub that lists
// form windows. The Qt application is offscreen and lives for the whole test
// program (run_offscreen_tests makes it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/addressbook_fixture.h"
#include "offscreen_app.h"
#include "qt_pump.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/frm_phone_panel.h"
#include "zep/brennow/program_state.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace zep::brennow::testing {

namespace fs = std::filesystem;
using addressbook::testing::kFaxSubkey;
using addressbook::testing::read_all;

inline constexpr const char* kCaption = "Phone Panel";

// The labels the window reads, in the test's own words.
inline const char* kLabels =
    "[PhoneLabelName]\n"
    "name1000=Phone Panel\nname1001=At \nname1002=Count \nname1100==\n"
    "name1003=New\nname1004=Edit\nname1005=Delete\nname1006=Groups\nname1008=Close\n"
    "name1009=Devices\nname1022=Name\nname1024=Fax\nname1025=Fax kind\nname1027=Company\n"
    "name1037=Full\nname1046=Standard device\nname1110=No database.\nname1111=Set up.\n"
    "name1115=Delete them?\nname1116=Leave the group?\nname1117=Deleting\n"
    "name1139=Database unusable.\nname1300=File\nname1313=By name\n"
    "name1350=The book is full.\n";

// Answers boxes from a script (the default button once it is used up) and
// keeps each box as "<caption>|<text>".
using ScriptedBoxes = zep::testing::BoxRecorder;

struct Person {
  int32_t id;
  int32_t folder;
  const char* name;
  const char* kana = "";
  const char* fax = "";
  const char* device = nullptr;  // Null unless given
};

using zep::testing::pump;
using zep::testing::pump_until;

class PanelWorld : public addressbook::testing::AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    root_.write("bin/VessikLabel.ini", kLabels);
    root_.write("faxdata/dev.ini",
                "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=0\nDisplayName=Hall fax\n"
                "Port=COM3\n[Default]\nPort=\n");
    make_database();
    // A window large enough to show every row and node of a test.
    store("MainWidth", 12000);
    store("MainHeight", 9000);
    form::set_dialogs(&prompts_);
    g_lngTourokuId = 0;
    g_intCurrentGroupId = 0;
    g_intCancelFlag = 0;
  }
  void TearDown() override {
    panel_.reset();
    AddressBookWorld::TearDown();
  }

  db::Database database() const { return db::Database::open(database_file()); }
  void add(const std::vector<Person>& persons) {
    db::Database db = database();
    db::Transaction transaction(db);
    for (const Person& p : persons)
      db.execute(
          "INSERT INTO datBrennow (foldaid, tourokuid, name, kananame, gaisenfax, DeviceId) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          {p.folder, p.id, p.name, p.kana, p.fax, p.device});
    transaction.commit();
  }
  void add_folder(int32_t id, const std::string& name, int32_t country) {
    database().execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                       {id, name, country});
  }
  void add_member(int32_t person, int32_t group) {
    database().execute("INSERT INTO datGroup (tourokuid, foldaid) VALUES (?, ?)", {person, group});
  }
  int64_t count(const std::string& sql) const { return database().open_recordset(sql).get_int(0); }
  uint32_t stored(const char* value, uint32_t def = 0xFFFFFFFFu) const {
    const registry::Query q =
        registry::query(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Brennow", value);
    return q.value ? q.value->dword : def;
  }
  void store(const char* value, uint32_t number) {
    registry::set_dword(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Brennow", value,
                        number);
  }

  // Stand-ins for every dialog, each reporting a cancel, so that no test
  // opens a real one; a test replaces those it needs.
  static DialogLaunch cancelling() {
    const auto cancel = [](QWidget*) { g_intCancelFlag = -1; };
    return {.personal_data = cancel, .group_dialog = cancel, .device_phone_book = [](QWidget*) {},
            .import_entries = cancel, .export_entries = [](QWidget*) {}};
  }
  // The main window, loaded and shown as the program shows it.
  FrmPhonePanel& open_panel(DialogLaunch launch = cancelling()) {
    panel_ = std::make_unique<FrmPhonePanel>();
    panel_->set_dialog_launch(std::move(launch));
    panel_->load();
    panel_->show();
    QApplication::processEvents();
    return *panel_;
  }
  FrmPhonePanel& panel() { return *panel_; }

  // What the list shows: column `column` (0-based) of every row.
  std::vector<std::string> column(int c = 0) {
    std::vector<std::string> out;
    for (int r = 0; r < panel_->rows().size(); ++r) out.push_back(panel_->rows().cell(r, c));
    return out;
  }
  std::vector<int32_t> selected_ids() {
    std::vector<int> positions;
    std::vector<int32_t> ids;
    zep::form::GetSelectedItems(panel_->list(), positions);
    if (zep::form::GetSelectedCount(panel_->list()) == 0) return ids;
    for (int p : positions) ids.push_back(panel_->rows().entry_id(p - 1));
    return ids;
  }
  // A click of the mouse on a spot of a view.
  static void click_at(QAbstractItemView* view, QPoint at,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = view->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        modifiers);
      QApplication::sendEvent(target, &event);
    }
  }
  // The list rows whose name is one of `names`, clicked as a user picks
  // them (the first alone, the others with Ctrl).
  void select_names(const std::vector<std::string>& names) {
    bool first = true;
    for (int r = 0; r < panel_->rows().size(); ++r)
      for (const std::string& name : names)
        if (panel_->rows().cell(r, 0) == name) {
          const QModelIndex index = panel_->rows().index(r, 0);
          panel_->list()->scrollTo(index);
          click_at(panel_->list(), panel_->list()->visualRect(index).center(),
                   first ? Qt::NoModifier : Qt::ControlModifier);
          first = false;
        }
    if (first) panel_->list()->clearSelection();
  }
  QTreeWidgetItem* node_named(const std::string& text) {
    for (QTreeWidgetItem* node : zep::form::tree_nodes(panel_->tree()))
      if (node->text(0).toStdString() == text) return node;
    return nullptr;
  }
  // A mouse click on a node: the node click, then the tree's click.
  void click_node(const std::string& text) {
    QTreeWidgetItem* node = node_named(text);
    ASSERT_NE(node, nullptr) << text;
    panel_->tree()->scrollToItem(node);
    click_at(panel_->tree(), panel_->tree()->visualItemRect(node).center());
    ASSERT_EQ(panel_->tree()->currentItem(), node) << text;
  }
  std::vector<std::string> node_texts() {
    std::vector<std::string> out;
    for (QTreeWidgetItem* node : zep::form::tree_nodes(panel_->tree())) out.push_back(node->text(0).toStdString());
    return out;
  }
  std::string selected_node() {
    QTreeWidgetItem* node = panel_->tree()->currentItem();
    return node == nullptr ? std::string() : node->text(0).toStdString();
  }

  ScriptedBoxes prompts_;
  form::FormWindowHub hub_;
  std::unique_ptr<FrmPhonePanel> panel_;
};

}  // namespace zep::brennow::testing
