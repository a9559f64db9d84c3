// The cover-sheet side of the options dialog and the cover-sheet lists, as
// real widgets over a real NorbelNet.mdb: the country claim and the folder
// tree, folders made, renamed and deleted, the free numbers of folders and
// registrations, the choice of a sheet or none and what OK saves of it, the
// editor started with the sheet's name as one argument, the registration
// dialog, the drop-down lists, the choice carried in from the other windows
// and the font dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "offscreen_app.h"
#include "option_world.h"
#include "zep/form/folder_name_box.h"
#include "zep/form/list_controls.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/ch_folda.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/font_select.h"
#include "zep/tollan/kqt_db_set.h"

namespace zep::tollan::testing {
namespace {

// Drives the cover-sheet tab, its folder, registration and font dialogs and the sheet lists
// through real widgets, and compares what they show with the rows of datFolda and datVessik and
// with the keys in the settings and sheet files. Each test starts without sheets and without
// folders below number 100, so the expected lists hold just what the test adds. The helpers add
// sheets, read the tree and lists as text, and select nodes and sheets. Expected texts are mostly
// label keys, and a message box is recorded as its caption key, a bar and its text key.
class CoverTab : public OptionWorld {
 protected:
  void SetUp() override {
    OptionWorld::SetUp();
    // The shipped folders of the address database are left out: the tests
    // lay out their own.
    database().execute("DELETE FROM datFolda WHERE foldaid < 100");
    database().execute("DELETE FROM datVessik");
  }
  // The new number is one above the highest, and an empty table gives -1 + 1 = 0. With file set to
  // false only the row is made, for sheets whose file is missing or written by the test itself.
  // The file made here has a subject section and no comment section, which decides the text boxes
  // the panel enables.
  void add_sheet(const std::string& name, int folder, const std::string& kind = "", bool file = true) {
    database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES "
                       "((SELECT coalesce(max(vessikno), -1) + 1 FROM datVessik), ?, ?, ?)",
                       {folder, name, kind});
    if (file) root_.temp().write("settings/common/" + name, "[SUBJECT]\nTOP0=10\n");
  }
  std::vector<std::string> tree_texts() {
    std::vector<std::string> out;
    for (QTreeWidgetItem* node : zep::form::tree_nodes(options().TreeView1()))
      out.push_back(node->text(0).toStdString());
    return out;
  }
  std::vector<std::string> list_texts() {
    std::vector<std::string> out;
    QTreeWidget* list = options().ListView1();
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  // Nodes count from 1: the root is 1, the no-cover-sheet node is 2 and the folders start at 3, so
  // tree_texts()[2] is node 3. This sets the current item without a mouse event, so a node that is
  // current already gives no change signal.
  void click_node(int index) {
    QTreeWidget* tree = options().TreeView1();
    tree->setCurrentItem(zep::form::tree_node(tree, index));
  }
  // Compares with the text shown in the list, not with the stored name. If several rows match, the
  // last one stays selected; if none does, the selection is unchanged and the handler still runs.
  void choose_sheet(const std::string& name) {
    QTreeWidget* list = options().ListView1();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0).toStdString() == name) {
        list->clearSelection();
        list->topLevelItem(i)->setSelected(true);
      }
    options().SelectSheetFromList();
  }
  // Sees only numbers below 100, so address folders have to be counted with a query of their own.
  std::vector<std::pair<int, std::string>> folders(int country) {
    std::vector<std::pair<int, std::string>> out;
    for (db::Recordset r = database().open_recordset(
             "SELECT foldaid, foldaname FROM datFolda WHERE countrycode = ? AND foldaid < 100 ORDER BY foldaid",
             {country});
         !r.eof(); r.move_next())
      out.emplace_back(static_cast<int>(r.get_int(0)), r.get_text(1));
    return out;
  }
  // The folder dialog over the shared connection, as the tab shows it.
  void folder_dialog(int16_t id, const std::string& old_name, const std::string& typed) {
    // The id -1 asks for a new folder and any other id for a rename, which the window title
    // confirms. The shared connection must be open before the dialog is made. The button handler
    // is called directly, without a modal loop, and the result is kept because the dialog ends
    // with this function.
    program_state().g_FolderEditId = id;
    program_state().g_FolderEditName = old_name;
    OpenFaxDatabase();
    ChFolda dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), id == -1 ? "CoverSheet16" : "CoverSheet17");
    EXPECT_EQ(dialog.Text1()->text().toStdString(), old_name);
    dialog.Text1()->setText(QString::fromStdString(typed));
    dialog.Command1_Click();
    last_result_ = dialog.result();
    CloseFaxDatabase();
  }
  int last_result_ = 0;
};

// ---- Tree ------------------------------------------------------------------------

TEST_F(CoverTab, TheCountryClaimMovesOnlyCountryOneRowsUpTo201) {
  // Country 44 takes over the country 1 rows 0, 5, 150 and 201, hence the count of 4, while
  // folders(44) shows only 0 and 5. The row of country 33 must survive both rounds.
  for (const int country : {44, 81}) {
    SCOPED_TRACE(country);
    // Clears rows of every country up to 201, because the first round has moved its rows to
    // country 44 and SetUp removes only numbers below 100.
    database().execute("DELETE FROM datFolda WHERE foldaid <= 201");
    for (const auto& [id, name, from] : std::vector<std::tuple<int, const char*, int>>{
             {0, "Library", 1}, {5, "Forms", 1}, {150, "Clients", 1}, {201, "Groups", 1}, {7, "Other land", 33}})
      add_folder(id, name, from);
    panel();
    // The code has to be set before options() opens the dialog, since the rows are expected to
    // have moved once it is open.
    program_state().g_CountryCode = static_cast<int16_t>(country);
    options();
    if (country == 44) {
      EXPECT_EQ(folders(44), (std::vector<std::pair<int, std::string>>{{0, "Library"}, {5, "Forms"}}));
      EXPECT_EQ(database().open_recordset("SELECT count(*) FROM datFolda WHERE countrycode = 44").get_int(0), 4)
          << "the address folders up to 201 move with them";
      EXPECT_EQ(tree_texts(), (std::vector<std::string>{"Library", "CrossSelect2", "Forms"}));
    } else {
      EXPECT_EQ(folders(1).size(), 2u) << "country 81 changes no row";
      // No folder belongs to country 81 here, so the root falls back to the label Tag0 and no
      // folder hangs under it.
      EXPECT_EQ(tree_texts(), (std::vector<std::string>{"Tag0", "CrossSelect2"}));
    }
    EXPECT_EQ(folders(33).size(), 1u);
    press(1);
    program_state().g_CountryCode = 1;
  }
}

// Third comes before First because the folders follow the order in which they were added, not
// their numbers. Another country's folder 0 and the folder numbered 100 must not appear. The root
// cannot be deleted, so Command3(1) is off while it is selected.
TEST_F(CoverTab, TheTreeHangsTheFoldersUnderTheFirstRoot) {
  add_folder(3, "Third");
  add_folder(0, "Library");
  add_folder(1, "First");
  database().execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (0, 'Their root', 2)");
  add_folder(100, "Not a sheet folder");
  EXPECT_EQ(tree_texts(), (std::vector<std::string>{"Library", "CrossSelect2", "Third", "First"}));
  EXPECT_TRUE(zep::form::tree_node(options().TreeView1(), 1)->isExpanded());
  EXPECT_FALSE(options().Command3(1)->isEnabled());
}

// With three folders, node 3 is Forms and node 4 is Letters, whose number is 2. Sheets appear in
// the order they were added, with outer spaces removed from their names. Delete and rename,
// Command3(1) and Command3(2), work on a folder below the root and go on when one is selected.
TEST_F(CoverTab, ANodeListsItsFolderAndTheRootListsAll) {
  add_folder(0, "Library");
  add_folder(1, "Forms");
  add_folder(2, "Letters");
  add_sheet("b.kqt", 2);
  add_sheet("a.kqt", 1);
  add_sheet("  c.kqt  ", 2);
  click_node(1);
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"b.kqt", "a.kqt", "c.kqt"}));
  click_node(4);
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"b.kqt", "c.kqt"}));
  EXPECT_EQ(options().current_folder_id(), 2);
  EXPECT_TRUE(options().Command3(1)->isEnabled());
  EXPECT_TRUE(options().Command3(2)->isEnabled());
  EXPECT_EQ(zep::form::node_image(zep::form::tree_node(options().TreeView1(), 4)), "open");
  click_node(1);
  EXPECT_EQ(list_texts().size(), 3u);
  EXPECT_FALSE(options().Command3(1)->isEnabled());
}

// ---- The choice and its save ------------------------------------------------------

TEST_F(CoverTab, NoCoverSheetSavesTwoAndASheetAgainTheWayThatWasKept) {
  // CoverSheetSetting is 2 for no cover sheet and otherwise holds the way, 0 or 1;
  // CoverSheetSetting_S remembers the way in the meantime. Here 1 and 1 become 2 and 1 when no
  // sheet is chosen, and choosing Quick.kqt again brings back 1 from the remembered value.
  add_folder(0, "Library");
  add_sheet("Quick.kqt", 0);
  root_.set("Option", "CoverSheetFileName", "Quick.kqt");
  root_.set("Option", "CoverSheetSetting", "1");
  root_.set("Option", "CoverSheetSetting_S", "1");
  panel();
  OptionPanel& o = show_frame(1);
  EXPECT_TRUE(o.Option1(1)->isChecked());
  EXPECT_EQ(o.Label3()->text().toStdString(), "Quick.kqt");
  // Selecting the no-cover-sheet node disables the buttons for the way but leaves the checked one
  // checked, since the save still needs it.
  click_node(2);
  EXPECT_TRUE(o.Option5()->isChecked());
  EXPECT_FALSE(o.Option1(0)->isEnabled());
  EXPECT_TRUE(o.Option1(1)->isChecked()) << "the way is kept";
  EXPECT_EQ(o.Label3()->text().toStdString(), "CrossSelect2");
  EXPECT_TRUE(list_texts().empty());
  EXPECT_TRUE(o.Command2(2)->isEnabled());
  press(0);
  EXPECT_EQ(program_state().g_CoverSheetSetting, 2);
  EXPECT_EQ(norbel("Option", "CoverSheetSetting"), "2");
  EXPECT_EQ(norbel("Option", "CoverSheetSetting_S"), "1");
  // Entry 0 of the panel's list stands for no cover sheet, and without a sheet there is no subject
  // to fill in.
  EXPECT_EQ(panel().Combo1()->currentIndex(), 0);
  EXPECT_FALSE(panel().Text2()->isEnabled());

  // From here the test asks options() for the dialog again, because o was taken before the press
  // that saved.
  show_frame(1);
  click_node(1);
  choose_sheet("Quick.kqt");
  EXPECT_FALSE(options().Option5()->isChecked());
  press(0);
  EXPECT_EQ(program_state().g_CoverSheetSetting, 1);
  EXPECT_EQ(norbel("Option", "CoverSheetFileName"), "Quick.kqt");
  EXPECT_EQ(panel().Combo1()->currentText().toStdString(), "Quick.kqt");
  EXPECT_TRUE(panel().Text2()->isEnabled()) << "the sheet has a subject";
  EXPECT_FALSE(panel().Text3()->isEnabled()) << "and no comment";
}

// A click on the node that is current already is a node click too: after
// an activation put the choice back to the stored sheet, a second click on
// the no-cover-sheet node chooses no cover sheet again.
TEST_F(CoverTab, AClickOnTheCurrentNodeChoosesItAgain) {
  add_folder(0, "Library");
  add_sheet("Quick.kqt", 0);
  root_.set("Option", "CoverSheetFileName", "Quick.kqt");
  root_.set("Option", "CoverSheetSetting", "0");
  panel();
  OptionPanel& o = shown();
  show_frame(1);
  QTreeWidget* tree = o.TreeView1();
  // Sends a real click to the viewport, which receives an item view's mouse events and in whose
  // coordinates visualItemRect answers. Setting the current item from code would give no signal
  // for a node that is current already.
  const auto click = [&](int index) {
    QTreeWidgetItem* node = zep::form::tree_node(tree, index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
  };
  click(2);
  EXPECT_TRUE(o.Option5()->isChecked());
  EXPECT_EQ(o.Label3()->text().toStdString(), "CrossSelect2");
  // Another window and back: the activation shows the stored sheet again.
  panel().show();
  panel().activateWindow();
  zep::testing::pump_until([&] { return QApplication::activeWindow() == &panel(); }, 3000);
  o.activateWindow();
  // The window change arrives through the event loop, so the test has to pump events until the
  // choice is back at the stored sheet.
  EXPECT_TRUE(zep::testing::pump_until([&] { return !o.Option5()->isChecked(); }, 3000));
  EXPECT_EQ(o.Label3()->text().toStdString(), "Quick.kqt");
  // Node 2 must still be current here; otherwise the next click would be an ordinary change of
  // node and prove nothing about a repeated one.
  ASSERT_EQ(tree->currentItem(), zep::form::tree_node(tree, 2));
  click(2);
  EXPECT_TRUE(o.Option5()->isChecked());
  EXPECT_EQ(o.Label3()->text().toStdString(), "CrossSelect2");
  EXPECT_FALSE(o.Option1(0)->isEnabled());
  // The root, current after its own click, lists every sheet at a second one.
  click(1);
  // Emptied by hand, so that only the second click on the root can have filled the list again.
  o.ListView1()->clear();
  click(1);
  EXPECT_EQ(list_texts(), std::vector<std::string>{"Quick.kqt"});
}

TEST_F(CoverTab, ASheetWithoutItsFileIsNotChosen) {
  add_sheet("gone.kqt", 0, "", false);
  add_sheet("../settings.kqt", 0, "", false);
  // This file does exist, one folder above the sheets. The refusal of the second name therefore
  // comes from its leading out of the cover-sheet folder, not from a missing file.
  root_.temp().write("settings/settings.kqt", "[SUBJECT]\nTOP0=1\n");
  show_frame(1);
  click_node(1);
  for (const char* name : {"gone.kqt", "../settings.kqt"}) {
    choose_sheet(name);
    // Stops the test when no box was shown, because back() on an empty vector is undefined.
    ASSERT_FALSE(boxes_.boxes.empty()) << name;
    EXPECT_EQ(boxes_.boxes.back(), "MessageCaption5|Message16") << name;
    EXPECT_TRUE(options().Option5()->isChecked()) << name;
  }
}

// The name holds spaces, an ampersand and a semicolon, which a shell would split or act on. It has
// to reach the editor unchanged.
TEST_F(CoverTab, TheEditorGetsTheSheetsNameAsOneArgument) {
  add_sheet("a & b; x.kqt", 0);
  OptionPanel& o = show_frame(1);
  click_node(1);
  choose_sheet("a & b; x.kqt");
  EXPECT_EQ(o.Label3()->text().toStdString(), "a & b; x.kqt");
  ASSERT_TRUE(o.Command1()->isEnabled());
  o.Command1()->click();
  const std::vector<std::string> lines = records(root_.bin(), 1);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_EQ(line.substr(line.size() - std::string(" arg=a & b; x.kqt").size()), " arg=a & b; x.kqt") << line;
  // Each recorded field carries one equals sign, so a name split into two arguments would give
  // five instead of four.
  EXPECT_EQ(std::count(line.begin(), line.end(), '='), 4) << "cwd, stdout, the program and one argument: " << line;
}

// ---- Folders --------------------------------------------------------------------------

TEST_F(CoverTab, ANewFolderTakesTheSmallestFreeNumber) {
  struct Case {
    std::vector<int> used;
    int next;
  };
  // Folder numbers start at 1, because 0 is the root. With 1, 3 and 4 in use the gap at 2 is
  // taken, and with 2 and 3 in use the new folder becomes 1, not 4.
  const Case cases[] = {{{}, 1}, {{1, 2}, 3}, {{2, 3}, 1}, {{1, 3, 4}, 2}};
  panel();
  for (const Case& c : cases) {
    database().execute("DELETE FROM datFolda WHERE foldaid < 100");
    for (int id : c.used) add_folder(id, "F" + std::to_string(id));
    // Another country's folders do not count.
    add_folder(c.next, "Elsewhere", 33);
    // The leading space is deliberate: the row is expected to hold the name exactly as typed.
    folder_dialog(-1, "", " New one");
    EXPECT_EQ(last_result_, QDialog::Accepted);
    const std::vector<std::pair<int, std::string>> rows = folders(1);
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), std::pair<int, std::string>{c.next, " New one"}) != rows.end())
        << c.next;
    database().execute("DELETE FROM datFolda WHERE countrycode = 33");
  }
  // All 99 numbers in use: refused, the dialog stays.
  database().execute("DELETE FROM datFolda WHERE foldaid < 100");
  // Numbers from 100 on are not sheet folders, so with 1 to 99 filled there is no number left to
  // give.
  for (int id = 1; id <= 99; ++id) add_folder(id, "F" + std::to_string(id));
  boxes_.boxes.clear();
  folder_dialog(-1, "", "Hundredth");
  EXPECT_NE(last_result_, QDialog::Accepted);
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"CoverSheet16|CoverSheet18"}));
}

TEST_F(CoverTab, FolderNamesAreUniqueAndARenamedFolderMustStillBeThere) {
  add_folder(1, "Forms");
  add_folder(2, "O'Brien");
  panel();
  struct Case {
    const char* what;
    int16_t id;
    const char* old_name;
    const char* typed;
    bool saved;
    const char* box;
  };
  // Names are compared without regard to case, so "forms" collides with "Forms". A rename to the
  // unchanged name is refused as well, because the folder's own row counts as a match. The name
  // with a quote must be found as it stands, and id 7 has no row, which gives a message of its
  // own.
  const Case cases[] = {
      {"same name, new folder", -1, "", "forms", false, "CoverSheet16|Message69"},
      {"unchanged name", 1, "Forms", "Forms", false, "CoverSheet16|Message69"},
      {"a quote, taken", -1, "", "O'Brien", false, "CoverSheet16|Message69"},
      {"renamed", 1, "Forms", "Blanks", true, nullptr},
      {"deleted meanwhile", 7, "Gone", "Anything", false, "CoverSheet17|CoverSheet19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.boxes.clear();
    folder_dialog(c.id, c.old_name, c.typed);
    EXPECT_EQ(last_result_ == QDialog::Accepted, c.saved);
    // A null box means that only the result is checked for this case.
    if (c.box != nullptr) {
      EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{c.box}));
    }
  }
  EXPECT_EQ(folders(1), (std::vector<std::pair<int, std::string>>{{1, "Blanks"}, {2, "O'Brien"}}));
}

TEST_F(CoverTab, TheFolderButtonsRebuildTheTreeAndReselect) {
  // Command3(0) makes a folder, Command3(1) deletes, Command3(2) renames and Command3(3) registers
  // a sheet. The steps build on each other: the new folder Minutes becomes node 5 and is the one
  // deleted later.
  add_folder(0, "Library");
  add_folder(1, "Forms");
  add_folder(2, "Letters");
  add_sheet("held.kqt", 1);
  // Folder 2 holds a sheet registered by another country's library.
  database().execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (2, 'Theirs', 33)");
  panel();
  DialogAnswers answers;
  // Queued before the click, because the dialog opens and is finished while click() runs; the tree
  // is checked right after it.
  answers.add("Command1", [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("Text1")->setText("Minutes");
  });
  OptionPanel& o = show_frame(1);
  o.Command3(0)->click();
  EXPECT_EQ(tree_texts(), (std::vector<std::string>{"Library", "CrossSelect2", "Forms", "Letters", "Minutes"}));
  EXPECT_EQ(options().current_folder_id(), 0) << "the root stays selected";

  // Delete refused while a sheet of any country's library has the id.
  click_node(3);
  boxes_.boxes.clear();
  o.Command3(1)->click();
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"CoverSheet12|Message68"}));
  // A sheet row stores a folder number but no country, so this one counts for folder 2 of both
  // countries and blocks the delete of node 4.
  add_sheet("theirs.kqt", 2);
  click_node(4);
  boxes_.boxes.clear();
  o.Command3(1)->click();
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"CoverSheet12|Message68"}));
  EXPECT_EQ(folders(1).size(), 4u);

  // An empty folder: asked, Cancel keeps it, OK deletes it; the last node
  // gone, the root is selected.
  click_node(5);
  // One Cancel is queued for the first question. The second press finds no queued answer, and the
  // folder goes.
  boxes_.answers = {form::MessageAnswer::Cancel};
  o.Command3(1)->click();
  EXPECT_EQ(folders(1).size(), 4u);
  click_node(5);
  o.Command3(1)->click();
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back(), "CoverSheet12|Message70");
  EXPECT_EQ(tree_texts(), (std::vector<std::string>{"Library", "CrossSelect2", "Forms", "Letters"}));
  // Minutes was the last node, so no node is left at its place and the selection goes to the root,
  // which lists both sheets.
  EXPECT_EQ(o.TreeView1()->currentItem(), zep::form::tree_node(o.TreeView1(), 1));
  EXPECT_EQ(list_texts().size(), 2u);

  // A delete the database refuses: told, the folder stays.
  database().execute("CREATE TRIGGER keep_folders BEFORE DELETE ON datFolda BEGIN SELECT RAISE(ABORT, 'kept'); END");
  click_node(4);
  // The folder has to be empty first; otherwise the check for held sheets would refuse the delete
  // before the trigger could.
  database().execute("DELETE FROM datVessik WHERE Kqtname = 'theirs.kqt'");
  o.Command3(1)->click();
  EXPECT_EQ(boxes_.boxes.back(), "MessageCaption13|Message11\r\nMessage27");
  EXPECT_EQ(folders(1).size(), 3u) << "the root, Forms and Letters";
  database().execute("DROP TRIGGER keep_folders");

  // Rename: the same node is selected again, its folder current.
  click_node(3);
  answers.add("Command1", [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("Text1")->setText("Templates");
  });
  // Node 3 is folder 1, so after the rename the same number must be current and its sheet held.kqt
  // still listed.
  o.Command3(2)->click();
  EXPECT_EQ(tree_texts()[2], "Templates");
  EXPECT_EQ(options().current_folder_id(), 1);
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"held.kqt"}));
}

// ---- Registration -----------------------------------------------------------------------

TEST_F(CoverTab, TheRegistrationOffersUnregisteredFilesAndTakesTheFreeNumber) {
  // Gives label CoverSheet11 the text ".kqt", the file ending the registration list goes by.
  zep::profile::write_string(root_.bin() / "Language.ini", "NorbelLabelName", "CoverSheet11", ".kqt");
  add_folder(4, "Forms");
  struct Case {
    std::vector<int> used;
    int next;
  };
  // Sheet numbers start at 0, unlike folder numbers. Used numbers 1, 2 and 3 therefore give 0, and
  // 0 and 2 give 1.
  const Case cases[] = {{{}, 0}, {{0, 1, 2}, 3}, {{1, 2, 3}, 0}, {{0, 2}, 1}};
  panel();
  for (const Case& c : cases) {
    database().execute("DELETE FROM datVessik");
    for (int n : c.used)
      database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (?, 4, ?)",
                         {n, "used" + std::to_string(n) + ".kqt"});
    // A row without a number takes none of the free ones, but its file still counts as registered.
    database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (NULL, 4, 'a.kqt')");
    // Of these four files only two are offered: c.txt has another ending and a.kqt is registered.
    // The ending is matched without regard to case, which lets b.KQT in, while the whole name is
    // matched exactly. The file system must tell A.kqt from a.kqt.
    for (const char* file : {"A.kqt", "b.KQT", "c.txt", "a.kqt"}) root_.temp().write(std::string("settings/common/") + file, "");
    OpenFaxDatabase();
    {
      // "A.kqt" is another file than "a.kqt": offered and registered.
      KqtDBSet dialog;
      EXPECT_EQ(items(dialog.Combo1(0)), (std::vector<std::string>{"A.kqt", "b.KQT"}));
      EXPECT_EQ(items(dialog.Combo1(1)), (std::vector<std::string>{"Forms"}));
      EXPECT_EQ(dialog.Text2()->text().toStdString(), root_.cover_folder().string());
      dialog.Text1()->setText("Invoice");
      boxes_.boxes.clear();
      dialog.Register();
      EXPECT_EQ(boxes_.boxes, std::vector<std::string>{});
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
      // A row of the exact name made since the list was filled refuses it.
      KqtDBSet dialog;
      // A.kqt is missing from this second list because the first dialog has just registered it.
      EXPECT_EQ(items(dialog.Combo1(0)), (std::vector<std::string>{"b.KQT"}));
      // Added behind the open dialog's back, so its list still offers the name and only a check at
      // registration can catch it.
      database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (NULL, 4, 'b.KQT')");
      dialog.Register();
      EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"CoverSheet1|Message64"}));
      EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    CloseFaxDatabase();
    // The binary collation makes the match exact, so the row of a.kqt cannot be taken for that of
    // A.kqt.
    db::Recordset row = database().open_recordset(
        "SELECT vessikno, foldaid, syurui FROM datVessik WHERE Kqtname = 'A.kqt' COLLATE BINARY");
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(row.get_int(0), c.next);
    EXPECT_EQ(row.get_int(1), 4);
    EXPECT_EQ(row.get_text(2), "Invoice");
    // The older row must be neither replaced nor doubled by the registration of its near namesake.
    EXPECT_EQ(database().open_recordset("SELECT count(*) FROM datVessik WHERE Kqtname = 'a.kqt' COLLATE BINARY")
                  .get_int(0),
              1);
  }
}

// An empty list shows a notice as its single entry, Message66 for files and Message67 for folders.
// Neither can be registered, so the button has to be off.
TEST_F(CoverTab, WithNothingToRegisterTheButtonIsOff) {
  zep::profile::write_string(root_.bin() / "Language.ini", "NorbelLabelName", "CoverSheet11", ".kqt");
  panel();
  OpenFaxDatabase();
  KqtDBSet dialog;
  EXPECT_EQ(items(dialog.Combo1(0)), (std::vector<std::string>{"Message66"}));
  EXPECT_EQ(items(dialog.Combo1(1)), (std::vector<std::string>{"Message67"}));
  EXPECT_FALSE(dialog.Command1(0)->isEnabled());
  CloseFaxDatabase();
}

TEST_F(CoverTab, ARegistrationRefreshesTheListAndThePanelButNotTheTree) {
  zep::profile::write_string(root_.bin() / "Language.ini", "NorbelLabelName", "CoverSheet11", ".kqt");
  add_folder(0, "Library");
  add_folder(1, "Forms");
  root_.temp().write("settings/common/new.kqt", "");
  OptionPanel& o = show_frame(1);
  // Node 3 is Forms. The list checked below is that of the current folder, so the new sheet must
  // show up there without another click on the node.
  click_node(3);
  DialogAnswers answers;
  // The dialog is confirmed as it opens, with nothing typed or chosen.
  answers.add("Command1(0)");
  o.Command3(3)->click();
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"new.kqt"}));
  EXPECT_EQ(items(panel().Combo1()), (std::vector<std::string>{"CrossSelect2", "new.kqt"}));
  EXPECT_FALSE(fax_database().has_value()) << "the shared connection is closed again";
}

// ---- Lists and the carried choice ------------------------------------------------------

TEST_F(CoverTab, TheDropDownListSelectsByExactNameAndShowsTheKindOfTheLastRow) {
  add_sheet("Quick.kqt  ", 0, "Plain");
  add_sheet("Memo.kqt", 0, "Old");
  add_sheet("Memo.kqt", 0, "New");
  database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (9, 0, 'Bare.kqt', NULL)");
  panel();
  struct Case {
    const char* name;
    int selected;
    const char* kind;
    bool none;
  };
  // For Memo.kqt, stored twice, the first entry is selected at index 2 but the kind "New" comes
  // from the last row. A name in another case is not a match and falls to entry 0, as empty text
  // and the label for no cover sheet do. Bare.kqt has a null kind, which shows as empty text.
  const Case cases[] = {
      {"Quick.kqt", 1, "Plain", false}, {"Memo.kqt", 2, "New", false}, {"memo.kqt", 0, "", true},
      {"Bare.kqt", 4, "", false},       {"", 0, "", true},             {"CrossSelect2", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that a 2 found afterwards was set by this call and not by an earlier
    // one.
    program_state().g_CoverSheetSetting = 0;
    SetCoverSheetList(panel().Combo1(), panel().Label9(), c.name, 1);
    EXPECT_EQ(items(panel().Combo1()),
              (std::vector<std::string>{"CrossSelect2", "Quick.kqt", "Memo.kqt", "Memo.kqt", "Bare.kqt"}));
    EXPECT_EQ(panel().Combo1()->currentIndex(), c.selected);
    EXPECT_EQ(panel().Label9()->text().toStdString(), c.kind);
    EXPECT_EQ(program_state().g_CoverSheetSetting == 2, c.none);
    EXPECT_EQ(panel().menu_item("menu33(3)")->isEnabled(), !c.none);
  }
  // Without the table the query fails. The list then ends empty, without even the entry for no
  // cover sheet, and the database error is shown.
  database().execute("DROP TABLE datVessik");
  SetCoverSheetList(panel().Combo1(), panel().Label9(), "Quick.kqt", 1);
  EXPECT_EQ(panel().Combo1()->count(), 0);
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back(), "MessageCaption13|Message11\r\nMessage27");
}

TEST_F(CoverTab, AChoiceFromAnotherWindowReachesTheOpenTab) {
  add_sheet("Quick.kqt", 0);
  panel();
  ShowCoverSheetChoice();  // no dialog open: nothing to do
  OptionPanel& o = options();
  // The state is set directly, as another window would leave it, and ShowCoverSheetChoice carries
  // it into the open tab. Both labels must follow the sheet name, and the checked button must
  // follow the way.
  program_state().g_strCoverSheetName = "Quick.kqt";
  program_state().g_CoverSheetSetting = 0;
  program_state().g_nCoverSheetSetting_S = 1;
  ShowCoverSheetChoice();
  EXPECT_FALSE(o.Option5()->isChecked());
  EXPECT_TRUE(o.Option1(1)->isChecked());
  EXPECT_EQ(o.Label1()->text().toStdString(), "Quick.kqt");
  EXPECT_EQ(o.Label3()->text().toStdString(), "Quick.kqt");
  EXPECT_FALSE(o.Command2(2)->isEnabled()) << "set from code, not by the user";
  program_state().g_CoverSheetSetting = 2;
  ShowCoverSheetChoice();
  EXPECT_TRUE(o.Option5()->isChecked());
  EXPECT_FALSE(o.Option1(0)->isEnabled());
  // After a failed rendering the handlers run, and Apply ends disabled.
  program_state().g_bCoverSheetUsable = false;
  program_state().g_CoverSheetSetting = 0;
  // Switched on by hand first, so that finding it off afterwards shows that the call did it.
  o.Command2(2)->setEnabled(true);
  ShowCoverSheetChoice();
  EXPECT_FALSE(o.Option5()->isChecked());
  // The way now comes from CoverSheetSetting, which is 0, although the remembered way in the state
  // is still 1.
  EXPECT_TRUE(o.Option1(0)->isChecked());
  EXPECT_EQ(o.Label3()->text().toStdString(), "CrossSelect2");
  EXPECT_FALSE(o.Command2(2)->isEnabled());
}

// ---- Fonts --------------------------------------------------------------------------------

TEST_F(CoverTab, TheFontGoesToEveryTextItemThatHasOne) {
  QComboBox fonts;
  FillFontList(&fonts);
  // Two families are needed, because the end of the test preselects the second one.
  ASSERT_GT(fonts.count(), 1);
  const std::string family = fonts.itemText(0).toStdString();
  EXPECT_EQ(family.find(" ["), std::string::npos) << "the face name alone";
  // Each kind of text item has its own rule. SUBJECT gets the font because it is there, and the
  // absent COMMENT stays absent. A count of 2 free texts gives keys 0 and 1, and 3 dates give keys
  // 0 to 2. In S_Sel and H_Sel only a key that already names a font is replaced; an empty one
  // stays empty and a missing one is not added.
  root_.temp().write("settings/common/Letter.kqt",
                     "[SUBJECT]\nTOP0=100\nFONTNAME0=Old\nFONTSIZE0=12\n"
                     "[OBJCOUNT]\nFreeselct=2\nDateselct=3\n"
                     "[S_Sel]\nFONTNAME0=Old\nFONTNAME8=Old\nFONTNAME9=\n"
                     "[H_Sel]\nFONTNAME2=Old\n");
  add_sheet("Letter.kqt", 0, "", false);
  root_.set("Option", "CoverSheetFileName", "Letter.kqt");
  panel();
  FontSelect dialog;
  dialog.Combo1()->setCurrentIndex(0);
  dialog.Ok();
  const fs::path sheet = root_.cover_folder() / "Letter.kqt";
  // The marker text keeps a missing key apart from one that is present but empty.
  const auto value = [&](const char* section, const char* key) {
    return zep::profile::find_string(sheet, section, key).value_or("<missing>");
  };
  EXPECT_EQ(value("SUBJECT", "FONTNAME0"), family);
  EXPECT_EQ(value("SUBJECT", "FONTSIZE0"), "12");
  EXPECT_EQ(value("COMMENT", "FONTNAME0"), "<missing>");
  EXPECT_EQ(value("FREESEL", "FONTNAME1"), family);
  EXPECT_EQ(value("FREESEL", "FONTNAME2"), "<missing>");
  EXPECT_EQ(value("DATESEL", "FONTNAME2"), family);
  EXPECT_EQ(value("DATESEL", "FONTNAME3"), "<missing>");
  EXPECT_EQ(value("S_Sel", "FONTNAME0"), family);
  EXPECT_EQ(value("S_Sel", "FONTNAME8"), family);
  EXPECT_EQ(value("S_Sel", "FONTNAME9"), "");
  EXPECT_EQ(value("S_Sel", "FONTNAME1"), "<missing>");
  EXPECT_EQ(value("H_Sel", "FONTNAME2"), family);
  EXPECT_EQ(program_state().g_SubjectFont.Name, family);
  // The working copy must get the font as well as the sheet itself.
  EXPECT_EQ(zep::profile::find_string(root_.cover_folder() / "CStmp.cvr", "SUBJECT", "FONTNAME0").value_or(""), family);
  // The next opening preselects it; a family no longer listed leaves entry 0.
  program_state().g_strLastFontName = fonts.itemText(1).toStdString();
  EXPECT_EQ(FontSelect().Combo1()->currentIndex(), 1);
  program_state().g_strLastFontName = "No Such Family";
  EXPECT_EQ(FontSelect().Combo1()->currentIndex(), 0);
}

// A sheet holds at most ten free-text and ten date frames: a count beyond
// that (or below 0) in OBJCOUNT makes no further keys.
TEST_F(CoverTab, TheFontGoesToNoMoreFramesThanASheetHolds) {
  const struct {
    const char* count;
    // The count limited to the range 0 to 10: 20000 and 11 both give keys 0 to 9, 3 gives 0 to 2
    // and -4 gives none.
    int written;  // FONTNAME0 .. written-1
  } cases[] = {{"20000", 10}, {"11", 10}, {"10", 10}, {"3", 3}, {"-4", 0}};
  add_sheet("Many.kqt", 0, "", false);
  root_.set("Option", "CoverSheetFileName", "Many.kqt");
  panel();
  const fs::path sheet = root_.cover_folder() / "Many.kqt";
  for (const auto& c : cases) {
    // Written anew for each case, so that keys from the round before cannot be counted.
    root_.temp().write("settings/common/Many.kqt", std::string("[OBJCOUNT]\nFreeselct=") + c.count +
                                                       "\nDateselct=" + c.count + "\n");
    FontSelect dialog;
    dialog.show();
    // The dialog is shown because the click is a real mouse event on its button. Its closing shows
    // that the handler ran to its end.
    QTest::mouseClick(dialog.findChild<QPushButton*>("Command1(0)"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible()) << c.count;
    for (const char* section : {"FREESEL", "DATESEL"}) {
      const std::vector<std::string> keys = zep::profile::key_names(sheet, section);
      std::vector<std::string> expected;
      for (int i = 0; i < c.written; ++i) expected.push_back("FONTNAME" + std::to_string(i));
      // The complete key list is compared, order included, so a single key too many fails the
      // test.
      EXPECT_EQ(keys, expected) << section << " " << c.count;
    }
  }
}

TEST_F(CoverTab, AMissingSheetTakesNoFontKeys) {
  add_sheet("Gone.kqt", 0, "", false);
  root_.set("Option", "CoverSheetFileName", "Gone.kqt");
  panel();
  boxes_.boxes.clear();
  FontSelect dialog;
  // The sheet is registered and chosen but its file is missing. Setting the font must not create
  // it; the user is told instead.
  dialog.Ok();
  EXPECT_FALSE(fs::exists(root_.cover_folder() / "Gone.kqt"));
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption5|Message16"}));
}

}  // namespace
}  // namespace zep::tollan::testing

// A runner of its own replaces the usual gtest main, because widgets need a QApplication before
// the first one is made.
int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
