// Tests of the library dialogs on a real NorbelNet.mdb: the folder tree and
// sheet lists of two countries (the root lists all, ids from 100 and other
// countries never show), the open dialog, deletions (every row of a name
// with its file; a file that cannot go keeps its rows; a name that names no
// file of the folder loses its rows only), the save-as dialog's name checks
// and questions as a table, its Save button as a table of moments, and the
// new-folder dialog (free ids, duplicate names, a full country).
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/vessik/frm_ch_folda.h"
#include "zep/vessik/frm_file_kill.h"
#include "zep/vessik/frm_file_open.h"
#include "zep/vessik/frm_file_save.h"

namespace zep::vessik::testing {
namespace {

namespace cs = coversheet;

class LibraryDialogs : public VessikWorld {
 protected:
  void SetUp() override {
    VessikWorld::SetUp();
    db::Database db = database();
    db::Transaction transaction(db);
    for (const auto& [id, name, country] :
         std::vector<std::tuple<int, std::string, int>>{{2, "Suppliers", 1}, {1, "Customers", 1},
                                                        {150, "Not a sheet folder", 1}, {1, "顧客", 81},
                                                        {5, "Elsewhere", 44}}) {
      db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                 {id, name, country});
    }
    int number = 0;
    for (const auto& [folder, name] : std::vector<std::pair<int, std::string>>{
             {1, "Orders.kqt"}, {1, " Invoices.kqt "}, {2, "Prices.kqt"}, {0, "Plain.kqt"},
             {150, "Stray.kqt"}, {99, "Lost.kqt"}}) {
      db.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (?, ?, ?)",
                 {number++, folder, name});
    }
    transaction.commit();
  }
  static std::vector<std::string> texts(const QListWidget& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
    return out;
  }
  static std::vector<std::string> nodes(const LibraryBrowser& browser) {
    std::vector<std::string> out;
    for (int i = 1; i <= browser.node_count(); ++i)
      out.push_back(browser.node(i)->text(0).toStdString() + "#" +
                    std::to_string(browser.folder_of_node(i)));
    return out;
  }
  static void click_node(LibraryBrowser& browser, int index) {
    auto* tree = browser.findChild<QTreeWidget*>("TreeView1");
    tree->setCurrentItem(browser.node(index));
    emit tree->itemClicked(browser.node(index), 0);
  }
  static QListWidget& list_of(QWidget& dialog) { return *dialog.findChild<QListWidget*>("ListView1"); }
  static QPushButton& button(QWidget& dialog, const char* name) {
    return *dialog.findChild<QPushButton*>(name);
  }
};

TEST_F(LibraryDialogs, TheBrowserOfEachCountry) {
  {
    FrmFileOpen open(nullptr);
    ASSERT_TRUE(open.load());
    EXPECT_EQ(nodes(open), (std::vector<std::string>{"Cover Sheets#0", "Customers#1", "Suppliers#2"}));
    // The root lists every registered sheet, by name, trimmed.
    EXPECT_EQ(texts(list_of(open)), (std::vector<std::string>{"Invoices.kqt", "Lost.kqt", "Orders.kqt",
                                                              "Plain.kqt", "Prices.kqt", "Stray.kqt"}));
    EXPECT_EQ(LibraryBrowser::node_image(open.node(1)), "open");
    click_node(open, 2);
    EXPECT_EQ(texts(list_of(open)), (std::vector<std::string>{"Invoices.kqt", "Orders.kqt"}));
    EXPECT_EQ(LibraryBrowser::node_image(open.node(1)), "closed");
    EXPECT_EQ(LibraryBrowser::node_image(open.node(2)), "open");
    click_node(open, 2);
    EXPECT_EQ(list_of(open).count(), 2);
    EXPECT_EQ(open.current_node(), 2);
  }
  for (const auto& [country, expected] : std::vector<std::pair<int, std::vector<std::string>>>{
           {81, {"送付状#0", "顧客#1"}}, {44, {"#0", "Elsewhere#5"}}}) {
    g_CountryCode = static_cast<int16_t>(country);
    FrmFileKill kill(nullptr);
    ASSERT_TRUE(kill.load());
    EXPECT_EQ(nodes(kill), expected) << country;
    click_node(kill, 2);
    // Sheets are filed by id alone: country 81's folder 1 shows country 1's.
    EXPECT_EQ(list_of(kill).count(), country == 81 ? 2 : 0) << country;
    EXPECT_EQ(button(kill, "Command1(0)").isEnabled(), country == 81);
  }
}

TEST_F(LibraryDialogs, OpenHandsTheChosenNameBack) {
  FrmFileOpen open(nullptr);
  ASSERT_TRUE(open.load());
  EXPECT_EQ(open.windowTitle().toStdString(), "L3");
  EXPECT_TRUE(button(open, "Command1(0)").isEnabled());
  list_of(open).setCurrentRow(2);
  button(open, "Command1(0)").click();
  EXPECT_EQ(g_DialogResult, kDialogConfirmed);
  EXPECT_EQ(g_strSheetName, "Orders.kqt");
  FrmFileOpen cancelled(nullptr);
  ASSERT_TRUE(cancelled.load());
  button(cancelled, "Command1(1)").click();
  EXPECT_EQ(g_DialogResult, kDialogCancelled);
}

TEST_F(LibraryDialogs, DeletingSheets) {
  database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (10, 2, 'Orders.kqt')");
  database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (11, 0, '../Norbel.cfg')");
  root_.write("settings/common/Orders.kqt", "[FILEINFO]\nSize=02340\n");
  root_.write("settings/common/Prices.kqt", "[FILEINFO]\nSize=02340\n");
  ::chmod(sheet("Prices.kqt").c_str(), 0444);
  const std::string settings_before = read_all(root_ / "settings/Norbel.cfg");
  FrmFileKill kill(nullptr);
  ASSERT_TRUE(kill.load());
  // Cancel deletes nothing.
  boxes_.answers = {form::MessageAnswer::Cancel};
  list_of(kill).setCurrentRow(static_cast<int>(texts(list_of(kill)).size()) - 1);
  kill.Delete();
  EXPECT_EQ(registrations().size(), 8u);
  // Every row of a name goes with its file.
  EXPECT_TRUE(kill.DeleteSheet("Orders.kqt"));
  EXPECT_FALSE(fs::exists(sheet("Orders.kqt")));
  // A file that cannot be deleted keeps its rows, and says so.
  boxes_.boxes.clear();
  EXPECT_FALSE(kill.DeleteSheet("Prices.kqt"));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L156  " + sheet("Prices.kqt").string()});
  EXPECT_TRUE(fs::exists(sheet("Prices.kqt")));
  // A name that names no file of the folder: its rows only.
  EXPECT_TRUE(kill.DeleteSheet("../Norbel.cfg"));
  EXPECT_EQ(read_all(root_ / "settings/Norbel.cfg"), settings_before);
  // A sheet whose file is gone: its row, silently.
  boxes_.boxes.clear();
  EXPECT_TRUE(kill.DeleteSheet("Plain.kqt"));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(registrations(), (std::vector<std::string>{"1|1| Invoices.kqt |<null>", "2|2|Prices.kqt|<null>",
                                            "4|150|Stray.kqt|<null>", "5|99|Lost.kqt|<null>"}));
}

// ---- Save as -----------------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string typed;
  std::string kind;
  int node;
  std::vector<form::MessageAnswer> answers;
  bool result;
  std::string sheet_name;
  std::vector<std::string> boxes;
};

TEST_F(LibraryDialogs, CheckFileNameTable) {
  root_.write("settings/common/Unlisted.kqt", "[FILEINFO]\nSize=02340\n");
  database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (20, 2, 'O''Neil.kqt')");
  const std::string same = "L5|L166\nL167";
  const std::string other = "L177|L178";
  const std::string sixteen(48, 'x');
  std::string kana;
  for (int i = 0; i < 16; ++i) kana += "\xE3\x81\x82";  // 16 three-byte characters
  const std::vector<NameCase> cases = {
      {"plain", "Memo", "Letters", 2, {}, true, "Memo.kqt", {}},
      {"extension typed", " Memo.kqt ", "", 2, {}, true, "Memo.kqt", {}},
      {"extension in other case", "Memo.KQT", "", 2, {}, true, "Memo.KQT.kqt", {}},
      {"blanks only", "   ", "", 2, {}, false, "", {}},
      {"forbidden character", "a:b", "", 2, {}, false, "", {"L177|L176"}},
      {"reserved name", "CON", "", 2, {}, false, "", {"L177|L179"}},
      {"the root", "Memo", "", 1, {}, false, "", {}},
      {"46 bytes", sixteen, "", 2, {}, true, sixteen.substr(0, 46) + ".kqt", {}},
      {"a character across 46 bytes", kana, "", 2, {}, true, kana.substr(0, 45) + ".kqt", {}},
      {"registered here, OK", "Orders", "", 2, {form::MessageAnswer::Ok}, true, "Orders.kqt", {same}},
      {"registered here, Cancel", "Orders", "", 2, {form::MessageAnswer::Cancel}, false, "Orders.kqt", {same}},
      {"registered elsewhere", "Prices", "", 2, {form::MessageAnswer::Ok}, true, "Prices.kqt", {other}},
      {"an unregistered file", "Unlisted", "", 3, {form::MessageAnswer::Cancel}, false, "Unlisted.kqt", {same}},
      {"a quote", "O'Neil", "", 3, {form::MessageAnswer::Ok}, true, "O'Neil.kqt", {same}},
  };
  for (const NameCase& c : cases) {
    g_strSheetName.clear();
    boxes_.boxes.clear();
    boxes_.answers = {c.answers.begin(), c.answers.end()};
    FrmFileSave save(nullptr);
    ASSERT_TRUE(save.load());
    save.set_name(c.typed);
    save.findChild<QLineEdit*>("Text1(1)")->setText(QString::fromStdString(c.kind));
    click_node(save, c.node);
    EXPECT_EQ(save.CheckFileName(), c.result) << c.name;
    EXPECT_EQ(g_strSheetName, c.sheet_name) << c.name;
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.name;
  }
  // The kind is cut to 40 bytes.
  FrmFileSave save(nullptr);
  ASSERT_TRUE(save.load());
  save.set_name("Kinds");
  save.findChild<QLineEdit*>("Text1(1)")->setText(QString::fromStdString(std::string(13, 'k') + kana));
  click_node(save, 2);
  button(save, "Command1(0)").click();
  EXPECT_EQ(g_DialogResult, kDialogConfirmed);
  EXPECT_EQ(g_strSheetKind, std::string(13, 'k') + kana.substr(0, 27));
  EXPECT_EQ(g_SheetFolderId, 1);
}

TEST_F(LibraryDialogs, TheSaveButtonAtEachMoment) {
  QPushButton* save_button = nullptr;
  const auto open_dialog = [&](const std::string& open_sheet) {
    g_strSheetName = open_sheet;
    auto dialog = std::make_unique<FrmFileSave>(nullptr);
    EXPECT_TRUE(dialog->load());
    dialog->set_name(open_sheet.substr(0, open_sheet.find(".kqt")));
    save_button = dialog->findChild<QPushButton*>("Command1(0)");
    return dialog;
  };
  // A registered sheet: its folder current, its item selected, Save enabled.
  auto registered = open_dialog("Orders.kqt");
  EXPECT_TRUE(save_button->isEnabled());
  EXPECT_EQ(registered->current_node(), 2);
  EXPECT_EQ(list_of(*registered).currentItem()->text().toStdString(), "Orders.kqt");
  // Filed under an id the tree does not show: the root stays current.
  auto stray = open_dialog("Stray.kqt");
  EXPECT_EQ(stray->current_node(), 1);
  EXPECT_EQ(list_of(*stray).count(), 6);
  // Named but not registered, and never saved: disabled.
  auto unsaved = open_dialog("Unsaved.kqt");
  EXPECT_FALSE(save_button->isEnabled());
  auto fresh = open_dialog("");
  EXPECT_FALSE(save_button->isEnabled());
  auto* name = fresh->findChild<QLineEdit*>("Text1(0)");
  name->setText("Typed");
  EXPECT_FALSE(save_button->isEnabled());  // no folder chosen yet
  click_node(*fresh, 3);
  EXPECT_TRUE(save_button->isEnabled());
  name->clear();
  EXPECT_FALSE(save_button->isEnabled());
  name->setText("Again");
  EXPECT_TRUE(save_button->isEnabled());
  click_node(*fresh, 1);
  EXPECT_FALSE(save_button->isEnabled());
  EXPECT_FALSE(fresh->folder_chosen());
  // A listed sheet fills the boxes: its name without the extension, no kind.
  fresh->findChild<QLineEdit*>("Text1(1)")->setText("kind");
  fresh->ShowChosenSheet("Prices.kqt");
  EXPECT_EQ(name->text().toStdString(), "Prices");
  EXPECT_EQ(fresh->findChild<QLineEdit*>("Text1(1)")->text().toStdString(), "");
}

// The name box's change counts bytes against its limit of 50: a text pasted
// whole that is longer changes nothing, so Save stays as it was.
TEST_F(LibraryDialogs, ANameLongerThanItsBoxInBytesLeavesSaveAsItWas) {
  struct Case {
    QString pasted;
    bool enabled;
  };
  const Case cases[] = {{"Memo", true},
                        {QString(50, 'a'), true},
                        {QString(16, QChar(0x65E5)), true},    // 48 bytes
                        {QString(17, QChar(0x65E5)), false}};  // 51 bytes: 17 characters fit the box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted.toStdString());
    g_strSheetName.clear();
    FrmFileSave dialog(nullptr);
    ASSERT_TRUE(dialog.load());
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>("TreeView1");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(dialog.node(2)).center());
    ASSERT_TRUE(dialog.folder_chosen());
    auto* name = dialog.findChild<QLineEdit*>("Text1(0)");
    QApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text(), c.pasted);
    EXPECT_EQ(button(dialog, "Command1(0)").isEnabled(), c.enabled);
  }
}

// ---- New folder ------------------------------------------------------------------------

TEST_F(LibraryDialogs, NewFoldersTakeTheFreeIdOfTheCountry) {
  add_folder(4, "Fourth");
  const auto create = [&](const std::string& typed) {
    FrmChFolda dialog(nullptr);
    dialog.load();
    dialog.findChild<QLineEdit*>("Text1")->setText(QString::fromStdString(typed));
    dialog.CreateFolder();
    return dialog.created_folder();
  };
  EXPECT_EQ(create(" New one "), 3);
  EXPECT_EQ(g_DialogResult, kDialogConfirmed);
  EXPECT_EQ(create("Next"), 5);
  // A name of the country below 100 (the root's included, blanks not
  // counted) is refused.
  boxes_.boxes.clear();
  EXPECT_EQ(create("  Customers"), std::nullopt);
  EXPECT_EQ(create("Cover Sheets"), std::nullopt);
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"L83|L169", "L83|L169"}));
  // Another country's name is free.
  EXPECT_EQ(create("顧客"), 6);
  db::Database db = database();
  db::Recordset stored = db.open_recordset(
      "SELECT foldaname FROM datFolda WHERE countrycode = 1 AND foldaid = 3");
  EXPECT_EQ(stored.get_text(0), " New one ");
  // A full country: refused with our label 702, nothing stored.
  {
    db::Transaction transaction(db);
    for (int id = 7; id <= 99; ++id)
      db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, 1)",
                 {id, "f" + std::to_string(id)});
    transaction.commit();
  }
  boxes_.boxes.clear();
  EXPECT_EQ(create("One too many"), std::nullopt);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L83|L702"});
  EXPECT_EQ(g_DialogResult, kDialogCancelled);
  db::Recordset none = db.open_recordset("SELECT count(*) FROM datFolda WHERE foldaid = 100");
  EXPECT_EQ(none.get_int(0), 0);
}

// The save-as dialog's new folder: the made folder becomes the chosen one.
TEST_F(LibraryDialogs, TheSaveAsDialogChoosesTheNewFolder) {
  g_strSheetName.clear();
  FrmFileSave save(nullptr);
  ASSERT_TRUE(save.load());
  save.set_name("Memo");
  when_shown<FrmChFolda>([](FrmChFolda& d) {
    d.findChild<QLineEdit*>("Text1")->setText("Brand new");
    d.findChild<QPushButton*>("Command1")->click();
  });
  save.NewFolder();
  EXPECT_EQ(g_DialogResult, kDialogCancelled);
  EXPECT_EQ(save.node(save.current_node())->text(0).toStdString(), "Brand new");
  EXPECT_TRUE(save.folder_chosen());
  EXPECT_TRUE(save.findChild<QPushButton*>("Command1(0)")->isEnabled());
  button(save, "Command1(0)").click();
  EXPECT_EQ(g_DialogResult, kDialogConfirmed);
  EXPECT_EQ(g_SheetFolderId, 3);
  // Cancelled: the folder noted before stays chosen.
  FrmFileSave again(nullptr);
  ASSERT_TRUE(again.load());
  click_node(again, 2);
  when_shown<FrmChFolda>([](FrmChFolda& d) { d.reject(); });
  again.NewFolder();
  EXPECT_EQ(again.current_node(), 2);
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
