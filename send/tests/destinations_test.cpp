// The send panel's destinations, on the real panel offscreen with a real
// NorbelNet.mdb: the direct input (its refusals, duplicates, re-entry, byte
// limits, keys and tabs), the send list (adding from the address book and
// its stops, deleting, its pop-up menu, editing, sorting), the address tree
// and list (folders, groups, a group's pop-up menu, the double click, the
// reload, the entry card) and the import of the devices' phone books through
// Trebon with its device-side calls scripted. Mouse and keys reach the
// widgets as Qt's test events, through the panel's event routing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <deque>
#include <map>

#include "child_process.h"
#include "offscreen_app.h"
#include "panel_world.h"
#include "zep/addressbook/folder_rows.h"
#include "zep/form/geometry.h"
#include "zep/form/list_controls.h"
#include "zep/form/pair_list.h"
#include "zep/tollan/frm_personal.h"

namespace zep::tollan::testing {
namespace {

using zep::testing::pump;
using zep::testing::pump_until;

class Destinations : public PanelWorld {
 protected:
  void type(int box, const std::string& text) { panel().Text1(box)->setText(QString::fromStdString(text)); }
  void add_typed(const std::string& number, const std::string& name = "", const std::string& company = "") {
    type(0, number);
    type(1, name);
    type(2, company);
    panel().AddDirectInputToSendList();
  }
  void add_rows(int count) {
    for (int i = 0; i < count; ++i) {
      Destination d;
      d.number = std::to_string(100000 + i);
      panel().AddSendListItem(d);
    }
  }
  // Selects these rows (0-based) of a list.
  static void select(QTreeView* list, const std::vector<int>& rows) {
    list->clearSelection();
    for (int row : rows)
      list->selectionModel()->select(list->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The entries listed now, added with the list's focus (the selected ones).
  void add_selected(const std::vector<int>& rows) {
    select(panel().ListView2(), rows);
    panel().ListView2()->setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(panel().ListView2(), &focus);
    panel().AddAddressEntriesToSendList();
  }
  void show_all_entries() {
    panel().SelectTab(2);
    click_node(1);
  }
  void key(QWidget* box, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
  }
  // The tree position of the node of folder `id`, 0 when none.
  int node_of(int id) {
    for (int i = 1; panel().node_at(i) != nullptr; ++i)
      if (panel().node_at(i)->data(0, Qt::UserRole).toInt() == id) return i;
    return 0;
  }
  // The middle of a node's line (scrolled into view), or of `row` of a list.
  QPoint node_point(int position) {
    QTreeWidget* tree = panel().TreeView1();
    tree->scrollToItem(panel().node_at(position));
    return tree->visualItemRect(panel().node_at(position)).center();
  }
  static QPoint row_point(QTreeView* list, int row) {
    return list->visualRect(list->model()->index(row, 0)).center();
  }
  // A place below the last line of a list or the tree.
  static QPoint empty_point(QAbstractItemView* view) { return {5, view->viewport()->height() - 3}; }
  // A double click as the mouse makes it: the pointer moves there, then
  // press, release, double click, release.
  static void double_click(QWidget* viewport, QPoint at, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseMove(viewport, at);
    QTest::mouseClick(viewport, Qt::LeftButton, keys, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, keys, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, keys, at);
  }
};

// Answers the first pop-up menu that opens while it lives: notes the menu's
// name and its entries' enabled states, then chooses the first enabled
// entry with the keys (Down, Return) or closes the menu (Escape).
class PopupAnswer {
 public:
  explicit PopupAnswer(bool choose) : choose_(choose) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  std::string menu;                    // "" while none opened
  std::map<std::string, bool> entries;  // name -> enabled

 private:
  void poll() {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr || !menu.empty()) return;
    menu = popup->objectName().toStdString();
    for (QAction* action : popup->actions())
      if (!action->isSeparator()) entries[action->objectName().toStdString()] = action->isEnabled();
    if (choose_) {
      QTest::keyClick(popup, Qt::Key_Down);
      QTest::keyClick(popup, Qt::Key_Return);
    }
    // A disabled entry is not chosen and leaves the menu open.
    if (popup->isVisible()) QTest::keyClick(popup, Qt::Key_Escape);
  }
  bool choose_;
  QTimer timer_;
};

// ---- Direct input ---------------------------------------------------------------

TEST_F(Destinations, TheTypedDestinationIsRefusedAsTheTableSays) {
  shown_panel();
  add_typed("03-1234-5678", "Ann");
  struct Case {
    const char* what;
    int reinput;
    const char* number;
    const char* reentry;
    std::vector<std::string> boxes;
    bool added;
  };
  const Case cases[] = {
      {"empty", 0, "", "", {"MessageCaption10|Message2"}, false},
      {"blanks only", 0, "   ", "", {"MessageCaption10|Message2"}, false},
      {"re-entry empty", 1, "0455", "", {"MessageCaption10|Message89"}, false},
      {"re-entry with hyphens", 1, "0455", "04-55", {"MessageCaption10|Message89"}, false},
      {"re-entry with a trailing blank", 1, "0455", "0455 ", {"MessageCaption10|Message89"}, false},
      {"re-entry the same", 1, "0455", "0455", {}, true},
      {"an inner blank is another number", 0, "03 1234 5678", "", {}, true},
  };
  for (const Case& c : cases) {
    program_state().g_bSendReInput = static_cast<int16_t>(c.reinput);
    panel().TabStrip1_Init();
    boxes_.boxes.clear();
    const int before = panel().send_list().size();
    type(0, c.number);
    type(3, c.reentry);
    EXPECT_EQ(panel().AddDirectInputToSendList(), c.added) << c.what;
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.what;
    EXPECT_EQ(panel().send_list().size(), before + (c.added ? 1 : 0)) << c.what;
    // A refusal keeps the texts.
    if (!c.added) {
      EXPECT_EQ(panel().Text1(0)->text().toStdString(), c.number) << c.what;
    }
  }
  // A character the setting no longer allows.
  program_state().g_bSendReInput = 0;
  panel().TabStrip1_Init();
  type(0, "0312T");
  root_.set("AddressBook", "FaxNumberEffectiveCharacter", "0123456789");
  boxes_.boxes.clear();
  EXPECT_FALSE(panel().AddDirectInputToSendList());
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption10|Message12"});
}

TEST_F(Destinations, ANumberListedUpToHyphensAndCommasIsAskedAbout) {
  shown_panel();
  add_typed("03-1234-5678", "Ann");
  DialogAnswers answers;
  struct Case {
    const char* number;
    const char* button;  // "" no question
    bool added;
  };
  const Case cases[] = {
      {"03,1234,5678", "Command1(0)", true},  // added
      {"03 1234 5678", "", true},             // the blank counts: another number
      {"0312-345678", "Command1(2)", false},  // declined
  };
  for (const Case& c : cases) {
    const int shown = answers.shown;
    if (*c.button != '\0') answers.add(c.button);
    const int before = panel().send_list().size();
    type(0, c.number);
    panel().AddDirectInputToSendList();
    EXPECT_EQ(answers.shown - shown, *c.button != '\0' ? 1 : 0) << c.number;
    EXPECT_EQ(panel().send_list().size(), before + (c.added ? 1 : 0)) << c.number;
  }
  // The question names the number without its hyphens.
  EXPECT_EQ(program_state().g_strAddMessageText, "0312345678");
}

TEST_F(Destinations, AnAddedRowIsOneRecordWithTheCallTypeAndTheListIsTraced) {
  shown_panel();
  panel().Option1(2)->setChecked(true);
  add_typed(" 0311 ", " Ann Baker ", " Harbour ");
  add_typed("0322", "", "");
  const std::vector<Destination> rows = destinations_of(panel().send_list());
  ASSERT_EQ(rows.size(), 2u);
  Destination first;
  first.name = "Ann Baker";
  first.number = "0311";
  first.company = "Harbour";
  first.prefix_kind = "2";
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1].name, "");
  EXPECT_EQ(rows[1].mark, "");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(panel().Text1(i)->text().isEmpty());
  EXPECT_TRUE(panel().Option1(2)->isChecked());  // the call type stays
  EXPECT_EQ(panel().Label2()->text(), "2");
  const std::vector<std::string> lines = root_.trace_lines();
  // (An empty name or company writes no line.)
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"AddList [COUNT]2", "Ann Baker", "0311", "Harbour", "0322"}));
}

TEST_F(Destinations, TheBoxesKeepTheirByteLimitsAndTheNumberItsCharacters) {
  SendPanel& p = shown_panel();
  QLineEdit* name = p.Text1(1);
  // 31 bytes and a two-byte letter: the key passes, the change reverts.
  name->setFocus();
  name->setText(QString(31, 'a'));
  key(name, Qt::Key_E, QString::fromUtf8("é"));
  EXPECT_EQ(name->text(), QString(31, 'a'));
  // At 32 bytes no character key passes; Backspace does.
  name->setText(QString(32, 'a'));
  key(name, Qt::Key_B, "b");
  EXPECT_EQ(name->text().size(), 32);
  key(name, Qt::Key_Backspace);
  EXPECT_EQ(name->text().size(), 31);
  // A pasted company over 64 bytes comes back as it was.
  p.Text1(2)->setFocus();
  p.Text1(2)->setText("Harbour");
  p.Text1(2)->setText(QString::fromUtf8(std::string(40, 'x').c_str()) + QString::fromUtf8("ääääääääääääää"));
  EXPECT_EQ(p.Text1(2)->text(), "Harbour");
  // The number box takes no character outside the allowed set.
  p.Text1(0)->setFocus();
  p.Text1(0)->setText("0312");
  p.Text1(0)->setText("0312(");
  EXPECT_EQ(p.Text1(0)->text(), "0312");
  // The count includes a number still being typed: 999 rows and 1000.
  add_rows(999);
  EXPECT_EQ(p.Label2()->text(), "1000");
  boxes_.boxes.clear();
  EXPECT_FALSE(p.AddDirectInputToSendList());
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Message1Caption|Message1"});
}

TEST_F(Destinations, EnterMovesOnAndTheTabsFollowTheOptions) {
  SendPanel& p = shown_panel();
  p.Text1(0)->setFocus();
  key(p.Text1(0), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), p.Text1(1));
  key(p.Text1(1), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), p.Text1(2));
  // Enter in the company box with no number: Message2, the number box.
  key(p.Text1(2), Qt::Key_Return);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption10|Message2"});
  EXPECT_EQ(QApplication::focusWidget(), p.Text1(0));
  // Re-entry on: the number goes on to the re-entry box.
  program_state().g_bSendReInput = 1;
  p.TabStrip1_Init();
  EXPECT_TRUE(p.Text1(3)->isVisible());
  key(p.Text1(0), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), p.Text1(3));
  p.Text1(3)->setText("0311");
  program_state().g_bSendReInput = 0;
  p.TabStrip1_Init();
  EXPECT_FALSE(p.Text1(3)->isVisible());
  EXPECT_TRUE(p.Text1(3)->text().isEmpty());
  // Direct input off while its tab shows: the address book, the boxes empty.
  p.Text1(1)->setText("Ann");
  program_state().g_bSendDirectInput = 1;
  p.TabStrip1_Init();
  EXPECT_EQ(p.selected_tab(), 2);
  EXPECT_FALSE(p.Frame4(0)->isVisible());
  EXPECT_TRUE(p.Text1(1)->text().isEmpty());
  EXPECT_FALSE(p.Text1(1)->isEnabled());
  // A second choice of the address-book tab reloads it; of the direct input, nothing.
  fs::remove(root_.trace_log());
  add_person({7, "Later", "0377"});
  p.SelectTab(2);
  EXPECT_EQ(listed_numbers(), std::vector<std::string>{"0377"});
}

// ---- The send list --------------------------------------------------------------

TEST_F(Destinations, AddingFromTheAddressBookStopsWhereTheTableSays) {
  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nRegisteredDevices=2\nDevice=1\n[Device01]\nType=1\n[Device02]\nType=99\n");
  add_person({1, "A usable", "0311", "Co", 102, "", "Device01"});
  add_person({2, "B hyphens only", "--"});
  add_person({3, "C brackets", "03(22)"});
  add_person({4, "D gone device", "0344", "", 102, "", "Device02"});
  add_person({5, "E last", "0355"});
  show_all_entries();
  ASSERT_EQ(listed_numbers().size(), 5u);
  struct Case {
    std::vector<int> rows;
    std::vector<std::string> boxes;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {{0, 1, 4}, {"MessageCaption10|Message2"}, {"0311", "0355"}},
      {{2, 4}, {"MessageCaption10|Message12"}, {}},
      {{3, 4}, {"MessageCaption10|NoDeviceMsg1"}, {}},
  };
  for (const Case& c : cases) {
    panel().send_list().clear();
    boxes_.boxes.clear();
    add_selected(c.rows);
    EXPECT_EQ(boxes_.boxes, c.boxes);
    EXPECT_EQ(send_numbers(), c.added);
  }
  // The record of an entry: its columns and the mark "0".
  panel().send_list().clear();
  add_selected({0});
  const Destination d = destinations_of(panel().send_list()).front();
  EXPECT_EQ(d.entry_id, "1");
  EXPECT_EQ(d.company, "Co");
  EXPECT_EQ(d.device, "Device01");
  EXPECT_EQ(d.prefix_kind, "0");
  EXPECT_EQ(d.mark, "0");
  // The 999th row is the last.
  panel().send_list().clear();
  add_rows(998);
  boxes_.boxes.clear();
  add_selected({0, 4});
  EXPECT_EQ(panel().send_list().size(), 999);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Message1Caption|Message1"});
  EXPECT_EQ(panel().Label2()->text(), "999");
}

TEST_F(Destinations, DuplicatesAreAskedAboutUntilAddAll) {
  for (int i = 1; i <= 4; ++i) add_person({i, "P" + std::to_string(i), "03" + std::to_string(i)});
  show_all_entries();
  add_selected({0, 1, 2});
  DialogAnswers answers;
  // Each duplicate asked about: two declined, the third added.
  answers.add("Command1(2)");
  answers.add("Command1(2)");
  answers.add("Command1(0)");
  add_selected({0, 1, 2});
  EXPECT_EQ(answers.shown, 3);
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"031", "032", "033", "033"}));
  // "Add all" at the first: no more questions in that adding.
  answers.add("Command1(1)");
  add_selected({0, 1, 2, 3});
  EXPECT_EQ(answers.shown, 4);
  EXPECT_EQ(panel().send_list().size(), 8);
}

TEST_F(Destinations, DeletingSelectsTheRowThatTookThePlace) {
  struct Case {
    std::vector<int> selected;  // 0-based, of 5
    std::vector<std::string> left;
    int now_selected;  // -1 none
  };
  const Case cases[] = {
      {{1, 2}, {"100000", "100003", "100004"}, 1},
      {{3, 4}, {"100000", "100001", "100002"}, 0},
      {{0, 1, 2, 3, 4}, {}, -1},
      {{}, {"100000", "100001", "100002", "100003", "100004"}, -1},
  };
  for (const Case& c : cases) {
    panel().send_list().clear();
    add_rows(5);
    select(panel().ListView1(), c.selected);
    panel().DeleteFromSendList();
    EXPECT_EQ(send_numbers(), c.left);
    const std::vector<int> selected = zep::form::selected_rows(panel().ListView1());
    EXPECT_EQ(selected, c.now_selected < 0 ? std::vector<int>{} : std::vector<int>{c.now_selected});
    EXPECT_EQ(panel().Command2(1)->isEnabled(), c.now_selected >= 0);
  }
  EXPECT_TRUE(root_.traced("DellList [COUNT]3"));
}

// A press on the send list selects the row under the pointer alone; the
// right button shows the pop-up menu5, whose entry menu55 deletes it.
TEST_F(Destinations, TheRightButtonOnASendRowOffersItsDeletion) {
  SendPanel& p = shown_panel();
  QTreeView* list = p.ListView1();
  struct Case {
    const char* what;
    int rows;                   // 100000, 100001, ...
    std::vector<int> selected;  // before the press
    int at;                     // the row pressed, -1 an empty place
    Qt::MouseButton button;
    bool choose;
    std::string menu;  // the pop-up shown, "" none
    std::vector<std::string> left;
    std::vector<int> now_selected;
  };
  const Case cases[] = {
      {"a row, its deletion chosen", 3, {0, 2}, 1, Qt::RightButton, true, "menu5", {"100000", "100002"}, {1}},
      {"the last row, the menu closed", 3, {0}, 2, Qt::RightButton, false, "menu5",
       {"100000", "100001", "100002"}, {2}},
      {"the only row, its deletion chosen", 1, {}, 0, Qt::RightButton, true, "menu5", {}, {}},
      {"an empty place", 3, {0}, -1, Qt::RightButton, true, "", {"100000", "100001", "100002"}, {0}},
      {"the left button", 3, {0, 2}, 1, Qt::LeftButton, true, "", {"100000", "100001", "100002"}, {1}},
      {"an empty list", 0, {}, -1, Qt::RightButton, true, "", {}, {}},
  };
  for (const Case& c : cases) {
    p.send_list().clear();
    add_rows(c.rows);
    select(list, c.selected);
    if (c.at < 0) {
      ASSERT_FALSE(list->indexAt(empty_point(list)).isValid()) << c.what;
    }
    PopupAnswer popup(c.choose);
    QTest::mouseClick(list->viewport(), c.button, {}, c.at < 0 ? empty_point(list) : row_point(list, c.at));
    pump(20);
    EXPECT_EQ(popup.menu, c.menu) << c.what;
    if (!c.menu.empty()) {
      EXPECT_EQ(popup.entries, (std::map<std::string, bool>{{"menu55", true}})) << c.what;
    }
    EXPECT_EQ(send_numbers(), c.left) << c.what;
    EXPECT_EQ(zep::form::selected_rows(list), c.now_selected) << c.what;
    EXPECT_EQ(p.Command2(1)->isEnabled(), !c.now_selected.empty()) << c.what;
    if (!c.menu.empty()) {
      EXPECT_EQ(p.Label2()->text().toStdString(), std::to_string(c.left.size())) << c.what;
    }
  }
}

TEST_F(Destinations, AnEditedRowMovesToTheEndWithItsMark) {
  add_person({1, "Booked", "0311", "Co", 103});
  database().execute("UPDATE datBrennow SET syozoku = 'Sales', Address = 'Quay 4' WHERE tourokuid = 1");
  SendPanel& p = shown_panel();
  show_all_entries();
  add_selected({0});
  add_typed("0322", "Typed");
  add_typed("0333", "Third");
  DialogAnswers answers;
  const auto edit = [&](int row, const std::string& number, int call_type) {
    answers.add("Command1(0)", [=](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("Text1(0)")->setText(QString::fromStdString(number));
      dialog->findChild<QRadioButton*>(QString("Option1(%1)").arg(call_type))->setChecked(true);
    });
    // The edit runs only from the panel as the active window.
    p.activateWindow();
    pump_until([&] { return QApplication::activeWindow() == &p; }, 2000);
    zep::form::select_row(p.ListView1(), row);
    const QRect r = p.ListView1()->visualRect(p.ListView1()->model()->index(row, 0));
    QCursor::setPos(p.ListView1()->viewport()->mapToGlobal(r.center()));
    p.EditSendListRow();
  };
  // A typed row: to the end, "Default", no mark.
  edit(1, "0322-9", 3);
  std::vector<Destination> rows = destinations_of(p.send_list());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].number, "0322-9");
  EXPECT_EQ(rows[2].prefix_kind, "3");
  EXPECT_EQ(rows[2].device, "Default");
  EXPECT_EQ(rows[2].mark, "");
  EXPECT_EQ(zep::form::selected_rows(p.ListView1()), std::vector<int>{2});
  // An address-book row: its columns from the list, the mark "1"; while the
  // list shows another folder, the row keeps what it had.
  click_node(2);  // the group root: nothing listed
  edit(0, "0311-1", 1);
  rows = destinations_of(p.send_list());
  EXPECT_EQ(rows[2].number, "0311-1");
  EXPECT_EQ(rows[2].entry_id, "1");
  EXPECT_EQ(rows[2].department, "Sales");
  EXPECT_EQ(rows[2].address, "Quay 4");
  EXPECT_EQ(rows[2].mark, "1");
  EXPECT_EQ(answers.shown, 2);
}

TEST_F(Destinations, SortingKeepsEachRowWithItsRecordAndEqualNamesInOrder) {
  SendPanel& p = panel();
  for (const auto& [name, number] : std::vector<std::pair<std::string, std::string>>{
           {"Baker", "1"}, {"Adams", "2"}, {"Baker", "3"}, {"Clark", "4"}, {"Baker", "5"}}) {
    Destination d;
    d.name = name;
    d.number = number;
    d.company = "Co" + number;
    p.AddSendListItem(d);
  }
  p.SortSendList(1);  // the name column: descending first
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"4", "1", "3", "5", "2"}));
  p.SortSendList(1);
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"2", "1", "3", "5", "4"}));
  // The list stays sorted for a later addition, after its equals.
  Destination later;
  later.name = "Baker";
  later.number = "6";
  p.AddSendListItem(later);
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"2", "1", "3", "5", "6", "4"}));
  for (const Destination& d : destinations_of(p.send_list()))
    if (d.number != "6") {
      EXPECT_EQ(d.company, "Co" + d.number);
    }
  // Another column sorts ascending at its first click.
  p.SortSendList(2);
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// ---- The address tree and list ----------------------------------------------------

TEST_F(Destinations, ANodeListsItsOwnRowsEvenWhenAFolderAndAGroupShareAName) {
  add_folder(150, "Team");
  add_folder(250, "Team");
  add_person({1, "In the folder", "0311", "", 150});
  add_person({2, "In the group", "0322", "", 110});
  add_person({3, "Also in the group", "0333", "", 110});
  database().execute("INSERT INTO datBrennow (tourokuid, foldaid, gaisenfax) VALUES (4, 110, '0344')");
  add_member(250, 3);
  add_member(250, 2);
  add_member(250, 4);
  SendPanel& p = shown_panel();
  p.SelectTab(2);
  const std::vector<std::string> nodes = node_texts();
  const auto position = [&](int id) {
    for (int i = 1; p.node_at(i) != nullptr; ++i)
      if (p.node_at(i)->data(0, Qt::UserRole).toInt() == id) return i;
    return 0;
  };
  click_node(position(150));
  EXPECT_EQ(listed_numbers(), std::vector<std::string>{"0311"});
  EXPECT_EQ(zep::form::node_image(p.node_at(position(150))), "open");
  // The group: its members in the order of their rows, a Null name empty.
  click_node(position(250));
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0333", "0322", "0344"}));
  EXPECT_EQ(p.address_list().row(2).shown[0], "");
  EXPECT_EQ(p.selected_folder_id(), 250);
  // Enter on the group node adds every listed member whatever is selected.
  p.TreeView1()->setFocus();
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(p.TreeView1(), &focus);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(p.TreeView1(), &enter);
  EXPECT_EQ(send_numbers(), (std::vector<std::string>{"0333", "0322", "0344"}));
  // The group root: an empty, disabled list.
  click_node(2);
  EXPECT_TRUE(listed_numbers().empty());
  EXPECT_FALSE(p.ListView2()->isEnabled());
}

// The address list's columns hold their texts, for a folder's rows and for
// a group's members.
TEST_F(Destinations, TheAddressListsColumnsHoldTheirTexts) {
  add_folder(150, "Team");
  add_folder(250, "Board");
  add_person({1, "Harbour Office North", "03-1234-5678-9012", "", 150});
  add_person({2, "Li", "0311112222333", "", 110});
  add_member(250, 1);
  add_member(250, 2);
  SendPanel& p = shown_panel();
  p.SelectTab(2);
  const auto texts_fit = [&p] {
    QTreeView* view = p.ListView2();
    for (int r = 0; r < view->model()->rowCount(); ++r)
      for (int c = 0; c < 2; ++c) {
        const QString text = view->model()->index(r, c).data().toString();
        EXPECT_GE(view->columnWidth(c), zep::form::cell_width_needed(*view, text)) << text.toStdString();
      }
  };
  const auto position = [&](int id) {
    for (int i = 1; p.node_at(i) != nullptr; ++i)
      if (p.node_at(i)->data(0, Qt::UserRole).toInt() == id) return i;
    return 0;
  };
  for (int folder : {150, 250}) {
    SCOPED_TRACE(folder);
    click_node(position(folder));
    ASSERT_FALSE(listed_numbers().empty());
    texts_fit();
  }
}

TEST_F(Destinations, Country81ListsByReadingAndTheReloadByName) {
  root_.set("Configuration", "CountryCode", "81");
  add_person({1, "Aoki", "0311", "", 102, "ｳｴﾀﾞ"});
  add_person({2, "Ueda", "0322", "", 102, "ｱｵｷ"});
  SendPanel& p = shown_panel();
  // At the start: every entry by reading.
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0322", "0311"}));
  p.SelectTab(2);
  const auto position = [&](int id) {
    for (int i = 1; p.node_at(i) != nullptr; ++i)
      if (p.node_at(i)->data(0, Qt::UserRole).toInt() == id) return i;
    return 0;
  };
  click_node(position(102));
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0322", "0311"}));
  // The reload of the same folder orders by name.
  p.RefreshPhoneBook(0);
  EXPECT_EQ(p.selected_folder_id(), 102);
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0311", "0322"}));
}

TEST_F(Destinations, AReloadWhoseFolderIsGoneListsEveryEntryByName) {
  add_folder(150, "Gone soon");
  add_person({1, "Zed", "0311", "", 150});
  add_person({2, "Amy", "0322", "", 110});
  SendPanel& p = shown_panel();
  p.SelectTab(2);
  p.node_at(2)->setExpanded(false);
  p.node_at(1)->setExpanded(true);
  int position = 0;
  for (int i = 1; p.node_at(i) != nullptr; ++i)
    if (p.node_at(i)->data(0, Qt::UserRole).toInt() == 150) position = i;
  click_node(position);
  database().execute("DELETE FROM datFolda WHERE foldaid = 150");
  p.RefreshPhoneBook(0);
  EXPECT_EQ(p.selected_folder_id(), 101);
  EXPECT_EQ(p.TreeView1()->currentItem(), p.node_at(1));
  EXPECT_EQ(zep::form::node_image(p.node_at(1)), "open");
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0322", "0311"}));
  // The expanded positions come back; one the tree lacks is passed over.
  EXPECT_TRUE(p.node_at(1)->isExpanded());
  EXPECT_FALSE(p.node_at(2)->isExpanded());
}

TEST_F(Destinations, TheEntryCardOpensOnARightClickAndClosesOnTheNextPress) {
  add_person({1, "Ann Baker", "0311", "Harbour"});
  SendPanel& p = shown_panel();
  show_all_entries();
  const QRect r = p.ListView2()->visualRect(p.address_list().index(0, 0));
  p.ListView2_MouseUp(r.center(), true);
  ASSERT_NE(p.personal_card(), nullptr);
  EXPECT_EQ(program_state().g_lPersonalId, 1);
  EXPECT_NE(p.personal_card()->card_text().find("Ann Baker"), std::string::npos);
  // On an empty place: no card, no selection change.
  p.UnloadPersonalCard();
  p.ListView2_MouseUp(QPoint(5, p.ListView2()->viewport()->height() - 3), true);
  EXPECT_EQ(p.personal_card(), nullptr);
  // Double click on an empty place disables the add button.
  p.Command2(0)->setEnabled(true);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, p.ListView2()->viewport()->height() - 3),
                    QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCursor::setPos(p.ListView2()->viewport()->mapToGlobal(QPoint(5, p.ListView2()->viewport()->height() - 3)));
  QApplication::sendEvent(p.ListView2()->viewport(), &twice);
  EXPECT_FALSE(p.Command2(0)->isEnabled());
}

// The button released over a node: a folder is listed and marked open; for
// any other choice the group's members enable menu66 and the add button,
// and the right button over a node that is no folder shows the pop-up
// menu6, whose entry menu66 adds every listed member of a group.
TEST_F(Destinations, TheRightButtonOnAGroupNodeOffersItsMembers) {
  add_folder(150, "Team");
  add_folder(250, "Crew");
  add_folder(260, "Nobody");
  add_person({1, "In the folder", "0311", "", 150});
  add_person({2, "Bob", "0322"});
  add_person({3, "Ann", "0333"});
  add_member(250, 3);
  add_member(250, 2);
  SendPanel& p = shown_panel();
  p.SelectTab(2);
  QTreeWidget* tree = p.TreeView1();
  struct Case {
    const char* what;
    int folder;  // the node released over
    Qt::MouseButton button;
    bool choose;
    std::string menu;  // the pop-up shown, "" none
    bool menu66;       // enabled after the release
    std::vector<std::string> listed;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"a group with members, the menu closed", 250, Qt::RightButton, false, "menu6", true, {"0333", "0322"}, {}},
      {"a group with members, its entry chosen", 250, Qt::RightButton, true, "menu6", true, {"0333", "0322"},
       {"0333", "0322"}},
      {"a group without members", 260, Qt::RightButton, true, "menu6", false, {}, {}},
      {"a folder keeps the entry as it was", 150, Qt::RightButton, true, "", false, {"0311"}, {}},
      {"a group by the left button", 250, Qt::LeftButton, true, "", true, {"0333", "0322"}, {}},
      {"the folder root", 101, Qt::RightButton, true, "", true, {"0333", "0322", "0311"}, {}},
      {"the group root", 201, Qt::RightButton, true, "", true, {}, {}},
  };
  for (const Case& c : cases) {
    p.send_list().clear();
    PopupAnswer popup(c.choose);
    QTest::mouseClick(tree->viewport(), c.button, {}, node_point(node_of(c.folder)));
    pump(20);
    EXPECT_EQ(p.selected_folder_id(), c.folder) << c.what;
    EXPECT_EQ(popup.menu, c.menu) << c.what;
    if (!c.menu.empty()) {
      EXPECT_EQ(popup.entries, (std::map<std::string, bool>{{"menu66", c.menu66}})) << c.what;
    }
    EXPECT_EQ(p.menu_item("menu66")->isEnabled(), c.menu66) << c.what;
    EXPECT_EQ(listed_numbers(), c.listed) << c.what;
    EXPECT_EQ(send_numbers(), c.added) << c.what;
    // A group's add button follows its members unless the entry's command
    // ran (it refreshes the buttons by the selection).
    if (addressbook::is_group_id(c.folder) && c.added.empty()) {
      EXPECT_EQ(p.Command2(0)->isEnabled(), c.menu66) << c.what;
    }
  }
  // Released under the nodes: no pop-up; the members of the group root,
  // still chosen, decide (it has none).
  p.node_at(1)->setExpanded(false);
  p.node_at(2)->setExpanded(false);
  ASSERT_FALSE(tree->indexAt(empty_point(tree)).isValid());
  {
    PopupAnswer popup(true);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, empty_point(tree));
    pump(20);
    EXPECT_EQ(popup.menu, "");
  }
  EXPECT_EQ(p.selected_folder_id(), 201);
  EXPECT_FALSE(p.menu_item("menu66")->isEnabled());
  // A group whose members cannot be read: no pop-up, menu66 disabled, the
  // list as it was.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, node_point(node_of(250)));
  ASSERT_TRUE(p.menu_item("menu66")->isEnabled());
  database().execute("ALTER TABLE datGroup RENAME TO datGroupGone");
  {
    PopupAnswer popup(true);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, node_point(node_of(250)));
    pump(20);
    EXPECT_EQ(popup.menu, "");
  }
  EXPECT_FALSE(p.menu_item("menu66")->isEnabled());
  EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"0333", "0322"}));
  EXPECT_TRUE(send_numbers().empty());
}

// A double click on an address row adds the entries selected by its press
// (the empty place is TheEntryCardOpensOnARightClickAndClosesOnTheNextPress's).
TEST_F(Destinations, ADoubleClickOnAnAddressRowAddsTheSelectedEntries) {
  add_person({1, "Ann", "0311"});
  add_person({2, "Bob", "0322"});
  add_person({3, "Cat", "0333"});
  SendPanel& p = shown_panel();
  show_all_entries();
  QTreeView* list = p.ListView2();
  ASSERT_EQ(listed_numbers(), (std::vector<std::string>{"0311", "0322", "0333"}));
  struct Case {
    const char* what;
    int first;  // a click on this row before, -1 none
    int row;    // the row double-clicked
    Qt::KeyboardModifiers keys;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"one row", -1, 1, Qt::NoModifier, {"0322"}},
      {"after a click on another row", 0, 2, Qt::NoModifier, {"0333"}},
      {"a range with the shift key", 0, 2, Qt::ShiftModifier, {"0311", "0322", "0333"}},
      {"one more row with the control key", 0, 2, Qt::ControlModifier, {"0311", "0333"}},
  };
  for (const Case& c : cases) {
    p.send_list().clear();
    list->clearSelection();
    if (c.first >= 0) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(list, c.first));
    double_click(list->viewport(), row_point(list, c.row), c.keys);
    pump(20);
    EXPECT_EQ(send_numbers(), c.added) << c.what;
  }
  EXPECT_TRUE(root_.traced("AddList [COUNT]3"));
}

// ---- The devices' phone books -------------------------------------------------------

class Import : public Destinations {
 protected:
  void SetUp() override {
    Destinations::SetUp();
    ::setenv("ZEP_NETWORK_ROOT", (root_.path() / "net").c_str(), 1);
    fs::remove(root_.bin() / "Trebon.so");
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / ".." / "testlibs" / "brennow" / "ScriptedTrebon.so",
                  root_.bin() / "Trebon.so");
    control_ = root_.path() / "trebon-script";
    ::setenv("ZEP_SCRIPTED_TREBON", control_.c_str(), 1);
    root_.temp().write("trebon-script", "");
    root_.set("Option", "GetDevPhone", "0");
  }
  void TearDown() override {
    ::unsetenv("ZEP_SCRIPTED_TREBON");
    Destinations::TearDown();
  }
  std::vector<std::string> trebon_calls() const {
    std::vector<std::string> lines;
    std::istringstream in(read_all(control_.string() + ".calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(' ')));
    return lines;
  }
  std::vector<std::string> files_read() const {
    std::vector<std::string> out;
    const std::string tag = "Get device phonebook [GetDevPhoneData]=";
    for (const std::string& line : root_.trace_lines())
      if (line.rfind(tag, 0) == 0) out.push_back(line.substr(tag.size()));
    return out;
  }
  static std::string line(const std::string& name, const std::string& number, const std::string& reading = "") {
    return name + "\t\t" + number + "\t\t" + reading + "\r\n";
  }
  fs::path control_;
};

TEST_F(Import, TheFilesOfTheDevicesAreReadInTheirOrder) {
  const std::string data = root_.faxdata().string() + "/";
  const std::string server = (root_.path() / "net" / "127.0.0.1" / "fax$").string() + "/";
  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nRegisteredDevices=8\nDevice=8\n"
                     "[Device01]\nType=0\n[Device02]\nType=0\n[Device03]\nType=1\n[Device04]\nType=1\n"
                     "[Device05]\nType=2\nRemoteSharedDirectory=\\\\localhost\\fax\n"
                     "[Device06]\nType=3\nRemoteSharedDirectory=\\\\localhost\\fax\n"
                     "[Device07]\nType=3\nRemoteSharedDirectory=\\\\localhost\\fax\n[Device08]\nType=99\n");
  // In debug mode the devices are not asked; each listed file is tried in
  // the devices' order (a Type 3 server once, Type 99 never).
  root_.set("Debug", "DebugMode", "1");
  fs::remove(root_.trace_log());
  panel().GetDevicePhoneStart(kPhoneBookAskDevices, 1);
  EXPECT_EQ(files_read(), (std::vector<std::string>{data + "DevPhone.csv", data + "DevPhone.csv", data + "DevPhoneNet.csv",
                                                    server + "DevPhone.csv", server + "DevPhoneNet.csv"}));
  EXPECT_TRUE(trebon_calls().empty());
  // No device at all: nothing.
  root_.temp().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\n");
  fs::remove(root_.trace_log());
  panel().GetDevicePhoneStart(kPhoneBookAskDevices, 1);
  EXPECT_TRUE(files_read().empty());
}

TEST_F(Import, TheDevicesAreAskedOnlyAtTheStart) {
  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nRegisteredDevices=2\nDevice=2\n[Device01]\nType=0\n[Device02]\nType=1\n");
  struct Case {
    const char* what;
    std::string script;
    int mode, retry;
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
  };
  const std::vector<std::string> five_events(5, "ZepSetUpdateAdrEvent");
  std::vector<std::string> with_note = {"ZepGetAddressNote"};
  with_note.insert(with_note.end(), five_events.begin(), five_events.end());
  const Case cases[] = {
      {"the event set at the fifth try", "note 0\nevent 1\nevent 1\nevent 1\nevent 1\nevent 0\n",
       kPhoneBookAskDevices, 1, with_note, {}},
      {"no retries of the event", "note 0\nevent 1\n", kPhoneBookAskDevices, 0,
       {"ZepGetAddressNote", "ZepSetUpdateAdrEvent"}, {}},
      {"the connected device fails", "note 5\nevent 0\n", kPhoneBookAskDevices, 1,
       {"ZepGetAddressNote", "ZepSetUpdateAdrEvent"}, {"MessageCaption7|Message25"}},
      {"the menu's refresh asks nobody", "note 5\nevent 1\n", kPhoneBookFilesOnly, 0, {}, {}},
  };
  for (const Case& c : cases) {
    root_.temp().write("trebon-script", c.script);
    fs::remove(control_.string() + ".calls");
    boxes_.boxes.clear();
    panel().GetDevicePhoneStart(c.mode, c.retry);
    EXPECT_EQ(trebon_calls(), c.calls) << c.what;
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.what;
  }
  // The event never set: 21 calls at most.
  root_.temp().write("trebon-script", "note 0\nevent 1\n");
  fs::remove(control_.string() + ".calls");
  panel().GetDevicePhoneStart(kPhoneBookAskDevices, 1);
  EXPECT_EQ(trebon_calls().size(), 22u);
}

TEST_F(Import, NewNumbersBecomePersonsAndTheBooksLimitStopsTheImport) {
  root_.temp().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\nDevice=1\n[Device01]\nType=1\n");
  for (int id : {1, 2, 4}) add_person({id, "Stored", "0" + std::to_string(id)});
  root_.temp().write("faxdata/DevPhoneNet.csv", line("O'Brien", "0355") + line("Known", "01") + line("", "") +
                                                    line("Twice", "0355") + line("Bad", "03(55)") + line("Smith", "0366"));
  panel().GetDevicePhoneStart(kPhoneBookFilesOnly, 0);
  db::Database db = database();
  db::Recordset rows = db.open_recordset(
      "SELECT tourokuid, Name, foldaid, DeviceId FROM datBrennow WHERE tourokuid > 0 ORDER BY tourokuid");
  std::vector<std::string> got;
  for (; !rows.eof(); rows.move_next())
    got.push_back(rows.get_text(0) + " " + rows.get_text(1) + " " + rows.get_text(2) + " " + rows.get_text(3));
  EXPECT_EQ(got, (std::vector<std::string>{"1 Stored 102 Default", "2 Stored 102 Default", "3 O'Brien 106 Default",
                                           "4 Stored 102 Default", "5 Smith 107 Default"}));
  EXPECT_FALSE(fs::exists(root_.settings() / "temp_DevPhoneNet.csv"));
  // A full book: the box of the address book's labels, and the end.
  root_.set("AddressBook", "AddressMax", "5");
  root_.temp().write("faxdata/DevPhoneNet.csv", line("Known", "01") + line("New", "0377"));
  boxes_.boxes.clear();
  panel().GetDevicePhoneStart(kPhoneBookFilesOnly, 0);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Book Full Title|Book Full"});
  EXPECT_EQ(database().open_recordset("SELECT count(*) FROM datBrennow WHERE tourokuid > 0").get_int(0), 5);
}

TEST_F(Import, ADatabaseLockedLongerThanTheRetriesEndsThatFile) {
  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nRegisteredDevices=2\nDevice=2\n[Device01]\nType=0\n[Device02]\nType=1\n");
  root_.temp().write("faxdata/DevPhone.csv", line("First", "0311"));
  root_.temp().write("faxdata/DevPhoneNet.csv", line("Second", "0322"));
  panel();
  zep::testing::ChildProcess holder({zep::testing::helper_path("formcommon_db_locker"), root_.database().string(), "3000"},
                                    zep::testing::ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(holder.read_line(std::chrono::seconds(20)).value_or(""), "locked");
  boxes_.boxes.clear();
  panel().GetDevicePhoneStart(kPhoneBookFilesOnly, 0);
  EXPECT_EQ(holder.wait_exit(std::chrono::seconds(20)), 0);
  // The first file's lookup failed; the second was still read once the lock went.
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.front(), "MessageCaption13|Message11\r\nMessage13");
  const int64_t persons = database().open_recordset("SELECT count(*) FROM datBrennow WHERE gaisenfax = '0322'").get_int(0);
  EXPECT_EQ(persons + static_cast<int64_t>(boxes_.boxes.size()), 2);
}

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
