// Tests of the import chain on real widgets (offscreen), the real Delvor.so
// and a NorbelNet.mdb made by the install step's tool: the command's steps
// and each way to cancel them, the file-type dialog, the field selection
// (samples, assignments, ticks), the run with its overwrite question, its
// device warning, the book's size limit and failed writes, and the files of
// fixtures/delimited in UTF-8, CP932, CP1252 and with a byte-order mark.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>

#include "delvor.h"
#include "transfer_fixture.h"
#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/frm_delimiter_sel.h"
#include "zep/brennow/frm_sel_import_item.h"
#include "zep/process.h"

namespace zep::brennow::testing {
namespace {

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

const fs::path kFixtures = fs::path(ZEP_SOURCE_DIR) / "addressbook/tests/fixtures/delimited";

void tick_all_and_ok(QDialog& dialog) {
  tick_all(dialog);
  click(dialog, "Command1(0)");
}

class ImportRun : public TransferWorld {
 protected:
  // Runs the import command on `path` with `selection` acting in the field
  // selection.
  void import(const fs::path& path, std::function<void(QDialog&)> selection = tick_all_and_ok) {
    dialogs_.files.push_back(path.string());
    if (selection) script_.on("frmSelImportItem", std::move(selection));
    ImportEntries(nullptr);
  }
  // Gives preview row `row` (from 1) field `code` through frmAssignment.
  void assign(QDialog& dialog, int row, int code) {
    QTreeWidget& list = preview(dialog);
    list.setCurrentItem(list.topLevelItem(row - 1));
    script_.on("frmAssignment", [code](QDialog& chooser) {
      chooser.findChild<QComboBox*>("Combo1")->setCurrentIndex(code);
      click(chooser, "Command1(0)");
    });
    static_cast<FrmSelImportItem&>(dialog).change_assignment();
  }
  std::vector<std::string> fields(QDialog& dialog, int column) {
    std::vector<std::string> out;
    QTreeWidget& list = preview(dialog);
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      out.push_back(list.topLevelItem(i)->text(column).toStdString());
    return out;
  }
};

TEST_F(ImportRun, ExportLayoutIsImportedWithTheDefaultAssignment) {
  configure(81);
  root_.write("faxdata/dev.ini",
              "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=0\nPort=COM1\n");
  // fax, name, -, -, reading, company, department, title, address, tel,
  // extension, fax check, device, honorific
  const fs::path path = file(
      "layout.csv",
      "03p1111,山田,,,やまだ,\"Acme, \"\"East\"\"\",Sales,Chief,1 Main St,03-5555,12,1,COM1,様\r\n"
      "0322,Ann,,,,,,,,,,2.5,COM9,さん\r\n");
  import(path);
  EXPECT_EQ(g_intCancelFlag, 0);
  EXPECT_EQ(script_.seen, (std::vector<std::string>{"frmSelImportItem", "frmImportMessage"}));
  EXPECT_EQ(persons("foldaid, tourokuid, companyname, syozoku, name, kananame, keisyou, "
                    "yakusyoku, address, gaisentel, naisentel, gaisenfax, naisenfax, faxcheck, "
                    "mailaddress, countryno, DeviceId"),
            (std::vector<std::string>{
                "109|1|Acme, \"East\"|Sales|山田|ﾔﾏﾀﾞ|様|Chief|1 Main St|03-5555|12|03,1111||1||81|Device01",
                "112|2|||Ann|||||||0322||2||81|Default"}));
  // COM9 is no registered device: told once at the end.
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{});
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L400\r\nL401"}));
  EXPECT_NE(trace_log().find("Address Import End"), std::string::npos);
}

TEST_F(ImportRun, OverwriteAnswers) {
  configure(1);
  const fs::path path = file("same.csv",
                             "1,Ann,,,,First\r\n1,Ann,,,,Second\r\n1,Ann,,,,Third\r\n");
  enum Act { This, All, Leave, Esc, Close };
  const struct {
    const char* what;
    std::vector<Act> answers;
    const char* company;
    std::size_t prompts;
  } cases[] = {
      {"overwrite each", {This, This}, "Third", 2},
      {"overwrite all", {All}, "Third", 1},
      {"leave each", {Leave, Leave}, "First", 2},
      {"leave, then overwrite", {Leave, This}, "Third", 2},
      {"Esc leaves", {Esc, Esc}, "First", 2},
      // The close box leaves the person, whatever was answered before.
      {"close box after overwrite", {This, Close}, "Second", 2},
      {"close box first", {Close, Close}, "First", 2},
  };
  for (const auto& c : cases) {
    database().execute("DELETE FROM datBrennow");
    script_.seen.clear();
    for (Act act : c.answers)
      script_.on("frmOverwriteMessage", [act](QDialog& prompt) {
        if (act == Esc) prompt.reject();
        else if (act == Close) prompt.close();
        else click(prompt, act == This ? "Command1(0)" : act == All ? "Command1(1)" : "Command1(2)");
      });
    import(path);
    EXPECT_EQ(persons("name, companyname"), std::vector<std::string>{std::string("Ann|") + c.company})
        << c.what;
    EXPECT_EQ(std::count(script_.seen.begin(), script_.seen.end(), "frmOverwriteMessage"),
              static_cast<long>(c.prompts))
        << c.what;
  }
}

TEST_F(ImportRun, EveryWayOutOfTheChain) {
  configure(1);
  const fs::path good = file("good.csv", "1,Ann\r\n2,Bob\r\n");
  const struct {
    const char* what;
    std::string path;  // "": the chooser is cancelled
    std::string settings;
    std::function<void(ModalScript&)> script;
    int16_t flag;
    std::vector<std::string> boxes;
    std::vector<std::string> seen;
  } cases[] = {
      {"open chooser cancelled", "", "", {}, 0, {}, {}},
      {"empty file", file("empty.csv", "").string(), "", {}, -1, {"L334|L336"}, {}},
      {"control byte", file("control.csv", "1,A\x01nn\r\n").string(), "", {}, -1, {"L334|L336"}, {}},
      {"file type cancelled", good.string(),
       "[Import]\nFileCount=2\n[ImportFile01]\nText=Comma\n[ImportFile02]\nText=Tab\n",
       [](ModalScript& script) { script.on("frmDelimiterSel", [](QDialog& d) { click(d, "Command1(1)"); }); },
       -1, {}, {"frmDelimiterSel"}},
      {"single type without delimiter", good.string(),
       "[Import]\nFileCount=1\n[ImportFile01]\nDelimiter=\n", {}, -1, {}, {}},
      {"field selection cancelled", good.string(), "",
       [](ModalScript& script) { script.on("frmSelImportItem", [](QDialog& d) { click(d, "Command1(1)"); }); },
       -1, {}, {"frmSelImportItem"}},
      {"field selection closed", good.string(), "",
       [](ModalScript& script) { script.on("frmSelImportItem", [](QDialog& d) { d.close(); }); },
       0, {}, {"frmSelImportItem"}},
      {"OK without a tick stays", good.string(), "",
       [](ModalScript& script) {
         script.on("frmSelImportItem", [](QDialog& d) {
           click(d, "Command1(0)");
           EXPECT_TRUE(d.isVisible());
           click(d, "Command1(1)");
         });
       },
       -1, {"L334|L505"}, {"frmSelImportItem"}},
  };
  for (const auto& c : cases) {
    write_settings("CountryCode=1\n" + c.settings);
    dialogs_.boxes.clear();
    script_.seen.clear();
    g_intCancelFlag = 0;
    dialogs_.files.push_back(c.path);
    if (c.script) c.script(script_);
    ImportEntries(nullptr);
    EXPECT_EQ(g_intCancelFlag, c.flag) << c.what;
    EXPECT_EQ(dialogs_.boxes, c.boxes) << c.what;
    EXPECT_EQ(script_.seen, c.seen) << c.what;
    EXPECT_TRUE(persons().empty()) << c.what;
  }
  // The open chooser starts in the documents folder, then in the last one.
  ASSERT_GE(dialogs_.choosers.size(), 3u);
  EXPECT_EQ(dialogs_.choosers[1], "OpenFile|L335|" + addressbook::GetMyDocumentsFolder());
  EXPECT_EQ(dialogs_.choosers[2], "OpenFile|L335|" + (root_ / "files").string());
}

TEST_F(ImportRun, FileTypesOfTheSettings) {
  write_settings(
      "[Import]\nFileCount=3\n[ImportFile01]\nText=Comma\n[ImportFile02]\nText=Semi\n"
      "Delimiter=;;\n[ImportFile03]\nText=Tab\nDelimiter=\t\n"
      "[Export]\nFileCount=2\n[ExportFile01]\nText=Out\n[ExportFile02]\nDelimiter=|\n");
  const struct {
    int16_t mode;
    int rows;
    int chosen;  // from 1; 0: OK without a row
    const char* delimiter;
    const char* caption;
  } cases[] = {
      {kModeImport, 3, 2, ";;", "L510"}, {kModeImport, 3, 1, ",", "L510"},
      {kModeImport, 3, 0, "", "L510"},   {kModeExport, 2, 2, "|", "L511"},
  };
  for (const auto& c : cases) {
    transfer_state().m_nMode = c.mode;
    transfer_state().m_strDelimiter = "stale";
    FrmDelimiterSel dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
    QTreeWidget& list = preview(dialog);
    ASSERT_EQ(list.topLevelItemCount(), c.rows);
    if (c.chosen > 0) list.setCurrentItem(list.topLevelItem(c.chosen - 1));
    click(dialog, "Command1(0)");
    EXPECT_EQ(transfer_state().m_strDelimiter, c.delimiter) << c.chosen;
  }
}

TEST_F(ImportRun, FieldSelectionSamplesAndAssignments) {
  configure(1);
  const fs::path header = file("header.csv", "Fax,Name,,,Extra\r\n,Ann,,,5\r\n1,,,,\r\n");
  script_.on("frmSelImportItem", [this](QDialog& d) {
    // Five items: the fifth column shows in row 13, the fourth in row 11; a
    // header line gives the first samples.
    EXPECT_EQ(fields(d, 0), (std::vector<std::string>{"Name", "Fax", "", "", "", "", "", "", "",
                                                       "", "", "", "Extra", ""}));
    EXPECT_EQ(fields(d, 1)[0], "L22");
    EXPECT_EQ(fields(d, 1)[10], "L344");  // country 1 offers no reading
    // A row without a sample cannot be assigned.
    QTreeWidget& list = preview(d);
    list.setCurrentItem(list.topLevelItem(2));
    EXPECT_FALSE(d.findChild<QPushButton*>("Command1(2)")->isEnabled());
    // Fax number to row 13 takes it from row 2.
    assign(d, 13, kFieldFaxNumber);
    EXPECT_EQ(fields(d, 1)[1], "L344");
    EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(fields(d, 1)[12], "L24");
    EXPECT_EQ(list.topLevelItem(12)->checkState(0), Qt::Checked);
    // The first heading ticks every row, then clears them.
    emit list.header()->sectionClicked(0);
    EXPECT_EQ(list.topLevelItem(5)->checkState(0), Qt::Checked);
    emit list.header()->sectionClicked(0);
    EXPECT_EQ(list.topLevelItem(5)->checkState(0), Qt::Unchecked);
    list.topLevelItem(0)->setCheckState(0, Qt::Checked);
    list.topLevelItem(12)->setCheckState(0, Qt::Checked);
    click(d, "Command1(0)");
  });
  import(header, {});
  EXPECT_EQ(persons(), (std::vector<std::string>{"Ann|5"}));
}

TEST_F(ImportRun, AOneItemFirstLineIsRefused) {
  configure(81);
  const fs::path path = file("one.csv", "only\r\n1,Ann\r\n");
  script_.on("frmSelImportItem", [this](QDialog& d) {
    EXPECT_EQ(fields(d, 0), std::vector<std::string>(12, ""));
    EXPECT_EQ(fields(d, 1)[11], "L34");
    EXPECT_FALSE(d.findChild<QPushButton*>("Command1(0)")->isEnabled());
    EXPECT_FALSE(d.findChild<QPushButton*>("Command1(2)")->isEnabled());
    click(d, "Command1(1)");
  });
  import(path, {});
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L336"}));
  EXPECT_EQ(g_intCancelFlag, -1);
}

TEST_F(ImportRun, EncodedFixtures) {
  const fs::path encoded = root_ / "encoded";
  ASSERT_EQ(process::run((kFixtures / "make-encodings").string(), {encoded.string()},
                         std::chrono::milliseconds(30000)),
            0);
  const std::vector<std::string> japanese = {
      "山田　太郎|03-1111-2222|株式会社ヤマダ||112", "ｱｷﾔﾏ|031111|「秋山」,商店|ｱｷﾔﾏ|102"};
  const std::vector<std::string> latin = {
      "René Müller|49 221 1234|Café \"Zur Post\", Köln||107",
      "José Núñez|0044-20-1234|Señor & Co||105", "A|9|||102"};
  const struct {
    fs::path path;
    int32_t country;
    const std::vector<std::string>* rows;
  } cases[] = {
      {kFixtures / "japanese.csv", 81, &japanese},
      {encoded / "japanese.cp932.csv", 81, &japanese},
      {encoded / "japanese.bom.csv", 81, &japanese},
      {kFixtures / "latin.csv", 1, &latin},
      {encoded / "latin.cp1252.csv", 1, &latin},
      {encoded / "latin.bom.csv", 44, &latin},
  };
  for (const auto& c : cases) {
    configure(c.country);
    database().execute("DELETE FROM datBrennow");
    // Columns name, company, fax: the name's row gives up its field to
    // column 1, the fax number goes to column 3 (row 14).
    import(c.path, [this](QDialog& d) {
      assign(d, 2, kFieldName);
      assign(d, 1, kFieldCompany);
      assign(d, 14, kFieldFaxNumber);
      click(d, "Command1(0)");
    });
    EXPECT_EQ(persons("name, gaisenfax, companyname, kananame, foldaid"), *c.rows) << c.path;
  }
}

TEST_F(ImportRun, BlanksAroundEveryItemAreTrimmed) {
  configure(1);
  // Quoted items of odd and even byte length, with blanks around them.
  import(file("blanks.csv", "1,\" Bob \"\r\n2,\" Bob  \"\r\n3,\"  Ann  \"\r\n"));
  EXPECT_EQ(persons(), (std::vector<std::string>{"Bob|1", "Bob|2", "Ann|3"}));
}

TEST_F(ImportRun, AFullBookStopsTheRun) {
  configure(1, "[AddressBook]\nAddressMax=2\n");
  import(file("three.csv", "1,Ann\r\n2,Bob\r\n3,Cid\r\n"));
  EXPECT_EQ(persons(), (std::vector<std::string>{"Ann|1", "Bob|2"}));
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L506"}));
}

TEST_F(ImportRun, ALineTooLongAfterGoodOnes) {
  configure(1);
  root_.write("faxdata/dev.ini",
              "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=0\nPort=COM1\n");
  // 13 items a line: a line of more than 13 x 261 - 1 bytes cannot be read.
  const std::string too_long = "3," + std::string(4000, 'x') + "\r\n4,Cid\r\n";
  // Met while columns still lack a sample: label 336, and nothing to assign.
  script_.on("frmSelImportItem", [this](QDialog& d) {
    EXPECT_EQ(preview(d).topLevelItemCount(), 0);
    click(d, "Command1(1)");
  });
  import(file("sparse.csv", "1,Ann,,,,,,,,,,,COM9\r\n" + too_long), {});
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L336"}));
  EXPECT_TRUE(persons().empty());

  // Met by the run: the persons before it stay.
  dialogs_.boxes.clear();
  import(file("long.csv", "1,Ann,a,b,c,d,e,f,g,h,i,0,COM9\r\n2,Bob,,,,,,,,,,,COM1\r\n" + too_long));
  EXPECT_EQ(persons("name, DeviceId"), (std::vector<std::string>{"Ann|Default", "Bob|Device01"}));
  // The device warning after a read error has no icon and its own second line.
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L400\r\nL449"}));
  EXPECT_EQ(g_intCancelFlag, 0);
}

TEST_F(ImportRun, TabAndSemicolonFileTypes) {
  // A tab is set in quotes, since blanks around a value are not read.
  for (const char* delimiter : {"\t", ";"}) {
    database().execute("DELETE FROM datBrennow");
    configure(1, std::string("[Import]\nFileCount=1\n[ImportFile01]\nDelimiter=\"") + delimiter +
                     "\"\n");
    import(file("typed.csv", std::string("1") + delimiter + "Ann, Lee" + delimiter + "x\r\n"));
    EXPECT_EQ(persons(), (std::vector<std::string>{"Ann, Lee|1"})) << delimiter;
  }
}

TEST_F(ImportRun, FailedWritesAreCountedAndToldOnce) {
  configure(1);
  database().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON datBrennow WHEN NEW.name LIKE 'Refused%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  import(file("refused.csv", "1,Refused one\r\n2,Ann\r\n3,Refused two\r\n"));
  EXPECT_EQ(persons(), (std::vector<std::string>{"Ann|2"}));
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L334|L139"}));
}

}  // namespace
}  // namespace zep::brennow::testing
