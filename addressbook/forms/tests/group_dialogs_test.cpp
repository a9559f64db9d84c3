// The group dialog and the group name dialog on real widgets over a
// NorbelNet.mdb made by the install step's maker: names refused and cut,
// free group ids, renames that keep to their country, the scratch copy of
// the memberships (OK, Cancel, the close box, a copy that failed), moving
// members, deleting groups, sorting and the twin keys, and writes that fail.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "entry_world.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/frm_group.h"
#include "zep/brennow/frm_group_add.h"
#include "zep/form/geometry.h"

namespace {

using zep::brennow::FrmGroup;
using zep::brennow::FrmGroupAdd;
using zep::brennow::g_intCancelFlag;
using zep::brennow::g_intCurrentGroupId;
using zep::brennow::g_intSelectedGroupId;
using zep::brennow::g_intTargetGroupId;
using zep::brennow::g_strGroupName;
using zep::form::PairListModel;
using zep::brennow::testing::box;
using Answer = zep::form::MessageAnswer;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

// The dialogs take their input from and leave their results in globals, so a test sets the globals
// first, opens a dialog, calls its methods directly, and then reads the list models and the
// database tables. The helpers below wrap those steps.
class GroupDialogs : public zep::brennow::testing::EntryWorld {
 protected:
  // The globals outlive a test, and a name left over from one would turn the next test's name
  // dialog into a rename. The current group id and the cancel flag are not among those reset here.
  void SetUp() override {
    EntryWorld::SetUp();
    g_strGroupName.clear();
    g_intSelectedGroupId = 0;
    g_intTargetGroupId = 0;
  }
  // The row is id, name and country in column order. The values are bound, not spliced into the
  // SQL, so a name may hold any character. Country 1 is the one most tests work in.
  void add_group(int id, const std::string& name, int country = 1) {
    execute("INSERT INTO datFolda VALUES (?, ?, ?)", {id, name, country});
  }
  // The person comes first, then the group. Neither has to exist, and one test uses this to store
  // a membership for a person who has no row.
  void add_member(int32_t person, int group) {
    execute("INSERT INTO datGroup VALUES (?, ?)", {person, group});
  }
  // Gives the memberships as "person/group " pairs, for example "1/202 3/202 2/204 ", and an empty
  // string for an empty table. The fixed order lets a test compare two tables, or one table before
  // and after, as plain strings.
  std::string rows(const std::string& table) {
    std::string out;
    db_rows(table, out);
    return out;
  }
  // Appends to `out` without clearing it. The table name is joined into the SQL because a name of
  // a table cannot be a bound parameter.
  void db_rows(const std::string& table, std::string& out) {
    auto file = database();
    for (auto r = file.open_recordset("SELECT tourokuid, foldaid FROM " + table +
                                      " ORDER BY foldaid, tourokuid");
         !r.eof(); r.move_next())
      out += std::to_string(r.get_int(0)) + "/" + std::to_string(r.get_int(1)) + " ";
  }
  // The name dialog as the user fills it: `text` typed, then OK.
  static bool name_dialog(const std::string& text) {
    // The dialog is never shown, and SaveGroupName is called directly, so the state of the OK
    // button plays no part. With g_strGroupName empty this makes a new group; otherwise it renames
    // the selected one. The id comes back in g_intTargetGroupId.
    FrmGroupAdd d;
    d.findChild<QLineEdit*>("Text1")->setText(QString::fromStdString(text));
    return d.SaveGroupName();
  }
  // Each row has shown texts and twin texts. The twin holds the stored value untrimmed, such as "
  // Board " behind "Board", and also the id: twin[1] for groups, twin[2] for persons and members.
  static std::vector<std::string> column(const zep::form::PairListModel& model, bool twin, std::size_t c) {
    std::vector<std::string> out;
    for (int r = 0; r < model.size(); ++r)
      out.push_back(twin ? model.row(r).twin[c] : model.row(r).shown[c]);
    return out;
  }
  static QTreeView* list(FrmGroup& d, const char* name) { return d.findChild<QTreeView*>(name); }
  // The old selection is cleared once and each row is then added with Select, so several rows end
  // up selected together. Going through the selection model leaves the view's current index alone
  // and sends no click or key, which matters where a test checks what triggers a refresh.
  static void select(FrmGroup& d, const char* name, std::initializer_list<int> rows) {
    QTreeView* view = list(d, name);
    view->clearSelection();
    for (int r : rows)
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static QPushButton* button(FrmGroup& d, const char* name) {
    return d.findChild<QPushButton*>(name);
  }
  // Shows the dialog without running it modally, so the test keeps control and can call its
  // methods. g_intCurrentGroupId has to be set before this call, because the dialog picks its
  // first group from it.
  std::unique_ptr<FrmGroup> open() {
    auto d = std::make_unique<FrmGroup>();
    d->show();
    return d;
  }
  // Persons 1..3 and groups 202 "Sales", 204 "Board" with members.
  void arrange() {
    // The ids run against the name and fax orders: sorted either way the persons are 2, 3, 1. A
    // list that came out in id order would therefore be noticed. The spaces around Alice and Board
    // tell shown texts from stored ones.
    add_person(1, "Carol", "0300");
    add_person(2, "  Alice", "0100");
    add_person(3, "Bob", "0200");
    add_group(202, "Sales");
    add_group(204, " Board ");
    add_member(1, 202);
    add_member(3, 202);
    add_member(2, 204);
  }
};

// ---- frmGroupAdd ------------------------------------------------------------

TEST_F(GroupDialogs, ANewGroupTakesTheFirstGapFrom202) {
  struct Case {
    std::vector<int> taken;
    int expected;
  };
  const Case cases[] = {{{202, 203, 205}, 204}, {{202, 203, 204, 205, 206}, 207}, {{}, 202}};
  for (const Case& c : cases) {
    // Clears what the previous case left, the row of country 81 included. Folders with ids up to
    // 201 stay.
    execute("DELETE FROM datFolda WHERE foldaid > 201");
    for (int id : c.taken) add_group(id, "G" + std::to_string(id));
    add_group(c.expected, "Other country", 81);  // ids are kept per country
    // The name is typed with spaces around it, and the query below finds it only if they were
    // stripped before storing.
    ASSERT_TRUE(name_dialog("  New group "));
    EXPECT_EQ(g_intTargetGroupId, c.expected);
    EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = ? AND countrycode = 1 AND "
                    "foldaname = 'New group'",
                    {c.expected}),
              1);
  }
}

TEST_F(GroupDialogs, NamesInUseByTheCountrysFoldersAndGroupsAreRefused) {
  add_group(202, "Sales");
  add_group(203, "Einkauf", 81);
  struct Case {
    std::string name;
    bool refused;
  };
  // "ABC" and "Other" are not added by this test; they are folders the database already has. The
  // comparison minds upper and lower case, so "sales" passes beside "Sales". An accepted name is
  // stored and would be refused the next time, so each name may stand in the table only once.
  const Case cases[] = {{"Sales", true},  {"ABC", true},      {"Other", true},
                        {"sales", false}, {"Einkauf", false}, {"ア", false}};
  for (const Case& c : cases) {
    answers_.boxes.clear();
    EXPECT_EQ(name_dialog(c.name), !c.refused) << c.name;
    EXPECT_EQ(answers_.boxes.size(), c.refused ? 1u : 0u) << c.name;
    if (c.refused) {
      EXPECT_EQ(answers_.boxes[0], box(131, 132));
    }
  }
}

TEST_F(GroupDialogs, ARenameKeepsToItsCountryAndRefusesTheOwnName) {
  // Both countries have a group 203 with the same name, so an update that looked at the id alone
  // would change two rows.
  add_group(203, "Board");
  add_group(203, "Board", 81);
  // A name in g_strGroupName makes the dialog a rename, and the selected id says which group it is
  // for.
  g_strGroupName = "Board";
  g_intSelectedGroupId = 203;
  g_intTargetGroupId = 203;
  // The name is already in use, by the group itself, and that counts as a refusal.
  EXPECT_FALSE(name_dialog("Board"));
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(131, 132)});
  // An apostrophe would end an SQL text literal early if the name were pasted into the statement;
  // the check below doubles it for that reason.
  EXPECT_TRUE(name_dialog("O'Neil's board"));
  EXPECT_EQ(g_intTargetGroupId, 203);
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 203 AND countrycode = 1 AND "
                  "foldaname = 'O''Neil''s board'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 203 AND countrycode = 81 AND "
                  "foldaname = 'Board'"),
            1);
}

TEST_F(GroupDialogs, TheNameBoxKeepsToThirtyTwoBytes) {
  FrmGroupAdd d;
  auto* name = d.findChild<QLineEdit*>("Text1");
  auto* ok = d.findChild<QPushButton*>("Command1(0)");
  EXPECT_FALSE(ok->isEnabled());
  // Spaces alone count as no name.
  name->setText("   ");
  EXPECT_FALSE(ok->isEnabled());
  name->setText("x");
  EXPECT_TRUE(ok->isEnabled());
  // Pasted: the longest prefix within 32 bytes stays.
  name->setText(QString(11, QChar(0x3042)));  // 33 bytes
  // Each of these characters takes three bytes, so ten make 30 and an eleventh would make 33. The
  // cut falls between characters and leaves two bytes unused rather than splitting one.
  EXPECT_EQ(name->text(), QString(10, QChar(0x3042)));
  name->setText(QString(40, 'a'));
  EXPECT_EQ(name->text(), QString(32, 'a'));
  // Typing at the limit is swallowed unless a part is selected; Backspace
  // always works.
  name->end(false);
  type(name, "b");
  EXPECT_EQ(name->text(), QString(32, 'a'));
  // Replacing one selected byte with another keeps the length at 32 - 1 + 1 = 32, so this key
  // press is let through.
  name->setSelection(0, 1);
  type(name, "b");
  EXPECT_EQ(name->text(), "b" + QString(31, 'a'));
  name->end(false);
  key(name, Qt::Key_Backspace);
  EXPECT_EQ(name->text(), "b" + QString(30, 'a'));
}

// The title and the first text are taken from g_strGroupName while the dialog is being built,
// which is why clearing it matters only for the second dialog. OK stays off at first, although the
// box is not empty, because nothing has been changed yet.
TEST_F(GroupDialogs, TheRenameDialogStartsWithTheNameAndOkOff) {
  g_strGroupName = "Board";
  FrmGroupAdd d;
  EXPECT_EQ(d.windowTitle(), "L81");
  EXPECT_EQ(d.findChild<QLineEdit*>("Text1")->text(), "Board");
  EXPECT_FALSE(d.findChild<QPushButton*>("Command1(0)")->isEnabled());
  g_strGroupName.clear();
  FrmGroupAdd fresh;
  EXPECT_EQ(fresh.windowTitle(), "L80");
}

TEST_F(GroupDialogs, NoFreeGroupIdIsToldAndNothingWritten) {
  // Takes all hundred ids from 202 to 301. The names are NULL, so the id search has to count a row
  // as taken even when it has no name.
  for (int id = 202; id <= 301; ++id) execute("INSERT INTO datFolda VALUES (?, NULL, 1)", {id});
  EXPECT_FALSE(name_dialog("One more"));
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(131, 350)});
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaname = 'One more'"), 0);
}

TEST_F(GroupDialogs, AFailedGroupWriteKeepsTheNameDialogOpen) {
  refuse_inserts("datFolda");
  g_intTargetGroupId = 0;
  EXPECT_FALSE(name_dialog("Refused"));
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"L0|L139"});
  // The target id is left as it was when the write fails, so a caller cannot mistake the refused
  // group for a stored one.
  EXPECT_EQ(g_intTargetGroupId, 0);
}

// ---- frmGroup ---------------------------------------------------------------

TEST_F(GroupDialogs, OpeningListsGroupsPersonsAndTheShownGroupsMembers) {
  arrange();
  // Neither this group without a name nor the one of country 81 may appear in the list below.
  execute("INSERT INTO datFolda VALUES (203, NULL, 1)");
  add_group(205, "Far away", 81);
  add_person(4, "x", "");
  // add_person takes texts, so the NULLs are put in afterwards. The person is still listed, with
  // empty texts, and sorts first.
  execute("UPDATE datBrennow SET name = NULL, gaisenfax = NULL WHERE tourokuid = 4");
  g_intCurrentGroupId = 202;
  auto d = open();
  // The groups stand in the order of their ids, 202 before 204, and not by name.
  EXPECT_EQ(column(d->groups(), false, 0), (std::vector<std::string>{"Sales", "Board"}));
  EXPECT_EQ(column(d->groups(), true, 0), (std::vector<std::string>{"Sales", " Board "}));
  EXPECT_EQ(column(d->groups(), true, 1), (std::vector<std::string>{"202", "204"}));
  EXPECT_EQ(column(d->persons(), false, 0),
            (std::vector<std::string>{"", "Alice", "Bob", "Carol"}));
  EXPECT_EQ(column(d->persons(), true, 0),
            (std::vector<std::string>{"", "  Alice", "Bob", "Carol"}));
  // The ids follow the rows: the empty name is person 4, then Alice 2, Bob 3 and Carol 1.
  EXPECT_EQ(column(d->persons(), true, 2), (std::vector<std::string>{"4", "2", "3", "1"}));
  EXPECT_EQ(column(d->persons(), false, 1), (std::vector<std::string>{"", "0100", "0200", "0300"}));
  // Members of the shown group, sorted by fax number.
  EXPECT_EQ(d->current_group(), 202);
  EXPECT_EQ(column(d->members(), false, 0), (std::vector<std::string>{"Bob", "Carol"}));
  // Opening copies all memberships, not just those of the shown group. Moves of members then work
  // on the copy until OK.
  EXPECT_EQ(rows("datGroupTmp"), rows("datGroup"));
  // The application has a focus widget only while one of its windows is active, which an offscreen
  // run may not give. The dialog's own focusWidget names the child that holds or would get the
  // focus, so either one will do.
  EXPECT_EQ(QApplication::focusWidget() == list(*d, "ListView2") ||
                d->focusWidget() == list(*d, "ListView2"),
            true);
  EXPECT_TRUE(button(*d, "Command1(0)")->isEnabled());
  EXPECT_TRUE(button(*d, "Command1(4)")->isEnabled());
  EXPECT_FALSE(button(*d, "Command1(1)")->isEnabled());

  // With no current group the member list stays empty and the focus starts in the group list
  // instead of the person list.
  g_intCurrentGroupId = 0;
  auto none = open();
  EXPECT_EQ(none->current_group(), 0);
  EXPECT_EQ(none->members().size(), 0);
  EXPECT_EQ(none->focusWidget(), list(*none, "ListView1"));
}

// Every name and fax number shows whole in both lists, also a member added
// later; where the list is too narrow for both, it scrolls sideways.
TEST_F(GroupDialogs, TheColumnsHoldTheirTexts) {
  add_person(1, "Harbour Office North", "0311112222333");
  add_person(2, "Li", "0207-946-0000-12345");
  add_group(202, "Sales");
  add_member(1, 202);
  g_intCurrentGroupId = 202;
  auto d = open();
  const auto texts_fit = [](QTreeView* view) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      for (int c = 0; c < 2; ++c) {
        const QString text = view->model()->index(r, c).data().toString();
        EXPECT_GE(view->columnWidth(c), zep::form::cell_width_needed(*view, text))
            << view->objectName().toStdString() << " " << text.toStdString();
      }
  };
  texts_fit(list(*d, "ListView2"));
  texts_fit(list(*d, "ListView3"));
  select(*d, "ListView2", {0, 1});  // one is in already, and is told about
  d->add_members();
  ASSERT_EQ(d->members().size(), 2);
  // The member just added brings a longer fax number than the one listed at opening, so the widths
  // have to be worked out again after an add.
  texts_fit(list(*d, "ListView3"));
}

TEST_F(GroupDialogs, MembersMovedThenOkCancelOrTheCloseBox) {
  arrange();
  // The state before any dialog. Cancel and the close box have to lead back to exactly this.
  const std::string stored = rows("datGroup");
  struct Case {
    int ending;  // 0 OK, 1 Cancel, 2 close box
    bool kept;
    // What g_intCancelFlag holds afterwards: only Cancel sets it to -1, and the close box leaves
    // it alone although it drops the changes too.
    int flag;
  };
  // OK comes last because it alone changes datGroup; the two cases before it need the arranged
  // memberships as their starting point.
  for (const Case& c : {Case{1, false, -1}, Case{2, false, 0}, Case{0, true, 0}}) {
    // The Cancel case leaves -1 behind, and the close box case that follows would then see a flag
    // it did not set.
    g_intCancelFlag = 0;
    g_intCurrentGroupId = 202;
    auto d = open();
    select(*d, "ListView2", {0});  // Alice
    d->add_members();
    // Alice goes to the top because the members are kept by fax number, 0100 before 0200 and 0300.
    // That puts Carol in row 2 for the removal.
    EXPECT_EQ(column(d->members(), false, 0), (std::vector<std::string>{"Alice", "Bob", "Carol"}));
    select(*d, "ListView3", {2});  // Carol
    d->remove_members();
    EXPECT_EQ(column(d->members(), true, 2), (std::vector<std::string>{"2", "3"}));
    if (c.ending == 0) d->ok();
    if (c.ending == 1) d->cancel();
    if (c.ending == 2) d->close();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(g_intCancelFlag, c.flag);
    // All three endings empty the scratch table.
    EXPECT_EQ(rows("datGroupTmp"), "");
    EXPECT_EQ(rows("datGroup") == stored, !c.kept) << c.ending;
  }
  // OK brought Alice in and took Carol out of group 202; the membership in group 204, which was
  // never shown, came through unchanged.
  EXPECT_EQ(rows("datGroup"), "2/202 3/202 2/204 ");
}

TEST_F(GroupDialogs, AddingMembersTellsOnceAboutThoseAlreadyIn) {
  arrange();
  add_person(5, "Eve", "0500");
  g_intCurrentGroupId = 202;
  auto d = open();
  select(*d, "ListView2", {0, 1, 2, 3, 4});  // Carol and Bob are members
  d->add_members();
  // Two selected persons are members already but there is one box, not two. The others still go
  // in: 2 members and Alice and Eve make 4.
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(127, 126)});
  EXPECT_EQ(d->members().size(), 4);
}

TEST_F(GroupDialogs, AGroupTakesAtMost999Members) {
  add_group(202, "Big");
  {
    // One transaction holds the 1999 inserts, which is far quicker than a commit for each. The
    // block ends the transaction and releases the file before the dialog opens.
    auto file = database();
    zep::db::Transaction t(file);
    for (int id = 1; id <= 1001; ++id)
      file.execute("INSERT INTO datBrennow (foldaid, tourokuid, name, gaisenfax) VALUES "
                   "(102, ?, ?, ?)",
                   {id, "P" + std::to_string(id), std::to_string(id)});
    for (int id = 1; id <= 998; ++id) file.execute("INSERT INTO datGroup VALUES (?, 202)", {id});
    t.commit();
  }
  g_intCurrentGroupId = 202;
  auto d = open();
  ASSERT_EQ(d->members().size(), 998);
  // Persons 999 to 1001, wherever the name order put them.
  QTreeView* persons = list(*d, "ListView2");
  persons->clearSelection();
  // Names sort as text, which puts "P1000" long before "P999", so the rows are found by the person
  // id in the twin and not by position.
  for (int r = 0; r < d->persons().size(); ++r)
    if (std::stoi(d->persons().row(r).twin[2]) > 998)
      persons->selectionModel()->select(persons->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  d->add_members();
  // Three persons are selected but 998 + 1 reaches the limit, so one gets in and the other two are
  // left out with a single message.
  EXPECT_EQ(d->members().size(), 999);
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(127, 350)});
}

TEST_F(GroupDialogs, AMembershipOfAVanishedPersonIsKeptThroughOk) {
  arrange();
  // There is no person 9, so this membership has nothing to show in the list.
  add_member(9, 202);
  g_intCurrentGroupId = 202;
  auto d = open();
  EXPECT_EQ(d->members().size(), 2);
  d->ok();
  // Had the copy back been built from the listed members instead of the scratch rows, this
  // membership would be lost.
  EXPECT_NE(rows("datGroup").find("9/202"), std::string::npos);
}

TEST_F(GroupDialogs, RowsADeadDialogLeftInTheScratchTableAreNotCopied) {
  arrange();
  // Carol is not in group 204. If opening added its copy to what was there, OK would make this
  // stray row a real membership.
  execute("INSERT INTO datGroupTmp VALUES (1, 204)");
  const std::string stored = rows("datGroup");
  auto d = open();
  d->ok();
  EXPECT_EQ(rows("datGroup"), stored);
}

TEST_F(GroupDialogs, DeletingAGroupTakesItsMembershipsAndKeepsOtherCountries) {
  arrange();
  add_group(202, "Verkauf", 81);
  g_intCurrentGroupId = 202;
  auto d = open();
  // The one queued answer is Cancel, so the first call leaves both groups standing. The second
  // call goes through.
  answers_.answers = {Answer::Cancel};
  d->delete_groups();
  EXPECT_EQ(d->groups().size(), 2);
  select(*d, "ListView1", {0});
  d->delete_groups();
  EXPECT_EQ(column(d->groups(), false, 0), std::vector<std::string>{"Board"});
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 202 AND countrycode = 81"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 202 AND countrycode = 1"), 0);
  EXPECT_EQ(rows("datGroup"), "2/204 ");
  // The scratch table has to lose the rows as well, or a later OK would bring back memberships of
  // a group that is gone.
  EXPECT_EQ(rows("datGroupTmp"), "2/204 ");
  // The deleted group was the shown one, so the dialog moves on to the remaining group and lists
  // its members.
  EXPECT_EQ(d->current_group(), 204);
  EXPECT_EQ(column(d->members(), false, 0), std::vector<std::string>{"Alice"});
  d->cancel();  // the deletion stays
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 202 AND countrycode = 1"), 0);

  // Nothing selected: asked, nothing changes.
  auto again = open();
  answers_.boxes.clear();
  list(*again, "ListView1")->clearSelection();
  again->delete_groups();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(125, 124)});
  EXPECT_EQ(again->groups().size(), 1);
}

TEST_F(GroupDialogs, NewAndUpdateGoThroughTheNameDialog) {
  arrange();
  auto d = open();
  // Stands in for running the modal name dialog, which would wait for a user. It saves directly
  // and, like the real one, reports the group through g_intTargetGroupId.
  d->run_name_dialog = [](QWidget*) { name_dialog("Crew"); };
  d->new_group();
  // 203 is the first gap between 202 and 204, so the new group is listed in the middle and becomes
  // the current row.
  EXPECT_EQ(column(d->groups(), true, 1), (std::vector<std::string>{"202", "203", "204"}));
  EXPECT_EQ(d->findChild<QTreeView*>("ListView1")->currentIndex().row(), 1);
  d->refresh_members();
  EXPECT_EQ(d->current_group(), 203);
  d->run_name_dialog = [](QWidget*) { name_dialog("Crew two"); };
  d->update_group();
  // The list keeps to the order of ids, so a new name does not move the group.
  EXPECT_EQ(column(d->groups(), false, 0),
            (std::vector<std::string>{"Sales", "Crew two", "Board"}));
  EXPECT_EQ(g_intTargetGroupId, 203);
}

TEST_F(GroupDialogs, NewStopsAtAHundredGroups) {
  for (int id = 202; id <= 301; ++id) add_group(id, "G" + std::to_string(id));
  auto d = open();
  EXPECT_FALSE(button(*d, "Command1(0)")->isEnabled());
  // Row 3 is id 202 + 3 = 205. Deleting it brings the count down to 99, which turns the button on
  // again, and the next group gets the freed id.
  select(*d, "ListView1", {3});
  d->delete_groups();
  EXPECT_TRUE(button(*d, "Command1(0)")->isEnabled());
  d->run_name_dialog = [](QWidget*) { name_dialog("Fresh"); };
  d->new_group();
  EXPECT_EQ(g_intTargetGroupId, 205);
}

TEST_F(GroupDialogs, ColumnClicksSortAndKeepEachRowsKey) {
  arrange();
  g_intCurrentGroupId = 202;
  auto d = open();
  QHeaderView* header = list(*d, "ListView2")->header();
  // The list opens sorted ascending by name, so a click on that same column turns the order round.
  emit header->sectionClicked(0);  // first click on the name column: descending
  EXPECT_EQ(column(d->persons(), false, 0), (std::vector<std::string>{"Carol", "Bob", "Alice"}));
  // The ids have to move with their rows. If only the shown texts were sorted, adding a selected
  // row would add somebody else.
  EXPECT_EQ(column(d->persons(), true, 2), (std::vector<std::string>{"1", "3", "2"}));
  emit header->sectionClicked(0);
  EXPECT_EQ(column(d->persons(), false, 0), (std::vector<std::string>{"Alice", "Bob", "Carol"}));
  emit header->sectionClicked(1);  // the fax column starts ascending
  EXPECT_EQ(column(d->persons(), false, 1), (std::vector<std::string>{"0100", "0200", "0300"}));
  // The member list: sorted by name, then reloaded by fax number.
  emit list(*d, "ListView3")->header()->sectionClicked(0);
  EXPECT_EQ(column(d->members(), false, 0), (std::vector<std::string>{"Carol", "Bob"}));
  d->refresh_members();
  // The reload sorts by fax number again but keeps the descending direction set by the click, so
  // 0300 comes before 0200.
  EXPECT_EQ(column(d->members(), false, 1), (std::vector<std::string>{"0300", "0200"}));
  EXPECT_EQ(column(d->members(), true, 2), (std::vector<std::string>{"1", "3"}));
}

TEST_F(GroupDialogs, OnlyArrowKeysAndClicksRefreshTheMembers) {
  arrange();
  g_intCurrentGroupId = 202;
  auto d = open();
  QTreeView* groups = list(*d, "ListView1");
  // Selects Board without any key or click, so the member list still belongs to Sales until an
  // event asks for a refresh.
  select(*d, "ListView1", {1});
  for (int k : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown}) {
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(groups, &up);
  }
  EXPECT_EQ(d->current_group(), 202);
  // A key release moves nothing by itself. The dialog refreshes from the row selected above, which
  // is why Board is shown now.
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(groups, &up);
  EXPECT_EQ(d->current_group(), 204);
  EXPECT_EQ(column(d->members(), false, 0), std::vector<std::string>{"Alice"});
}

TEST_F(GroupDialogs, AFailedCopyAtOpeningIsNeverCopiedBack) {
  arrange();
  add_member(40000, 204);  // the scratch table holds 16-bit ids only
  // 40000 is above 32767, the largest signed 16-bit number, so the copy made at opening fails on
  // that row.
  const std::string stored = rows("datGroup");
  g_intCurrentGroupId = 202;
  auto d = open();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"L0|L139"});
  // The scratch table is not a full copy here. Writing it back would wipe out memberships that
  // never reached it, so OK has to leave datGroup alone.
  d->ok();
  EXPECT_EQ(rows("datGroup"), stored);
}

TEST_F(GroupDialogs, AMemberTheScratchTableRefusesIsNotListed) {
  arrange();
  g_intCurrentGroupId = 204;
  auto d = open();
  // Has to come after open(), whose own copy inserts into the same table.
  refuse_inserts("datGroupTmp");
  select(*d, "ListView2", {1, 2});  // Bob and Carol
  d->add_members();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"L0|L139"});
  // The list shows only what the scratch table took, so that what the user sees is what OK would
  // store. Two persons were refused, with one message.
  EXPECT_EQ(column(d->members(), false, 0), std::vector<std::string>{"Alice"});
}

TEST_F(GroupDialogs, AFailedCopyBackKeepsTheDialogOpenAndTheMemberships) {
  arrange();
  const std::string stored = rows("datGroup");
  g_intCurrentGroupId = 202;
  auto d = open();
  select(*d, "ListView3", {0});
  d->remove_members();
  // Set this late because arrange() needs to insert into datGroup itself.
  refuse_inserts("datGroup");
  d->ok();
  EXPECT_TRUE(d->isVisible());
  // The old rows are all still there, so a copy back that fails part-way takes nothing away. The
  // dialog stays open and the user can try again.
  EXPECT_EQ(rows("datGroup"), stored);
}

TEST_F(GroupDialogs, ShowGroupDialogRunsTheModalDialog) {
  arrange();
  // ShowGroupDialog does not return until the dialog closes, so the click is queued beforehand.
  // The timer fires inside the dialog's own event loop, when it is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<FrmGroup*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->findChild<QPushButton*>("Command1(3)")->click();
  });
  zep::brennow::ShowGroupDialog(nullptr);
  // The button clicked above ends the dialog the way Cancel does, with the flag at -1 and the
  // scratch table emptied.
  EXPECT_EQ(g_intCancelFlag, -1);
  EXPECT_EQ(rows("datGroupTmp"), "");
}

}  // namespace
