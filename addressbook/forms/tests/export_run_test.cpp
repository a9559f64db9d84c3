// Tests of the export chain on real widgets (offscreen), the real Delvor.so
// writer and a NorbelNet.mdb made by the install step's tool: the bytes of
// the 14 items (the worked example, quoting, Null columns, country 81), the
// command's ways out, a write error that must leave the replaced file as it
// was, and an export read back by the import, also after conversion to
// CP932.
#include <gtest/gtest.h>

#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>

#include <thread>

#include "child_process.h"
#include "transfer_fixture.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"

namespace zep::brennow::testing {
namespace {

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

constexpr const char* kColumns =
    "foldaid, tourokuid, companyname, syozoku, name, kananame, keisyou, yakusyoku, address, "
    "gaisentel, naisentel, gaisenfax, naisenfax, faxcheck, mailaddress, countryno, DeviceId";

std::string to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(cd, &in, &in_left, &next, &out_left);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<std::size_t>(-1));
  out.resize(out.size() - out_left);
  return out;
}

class ExportRun : public TransferWorld {
 protected:
  void SetUp() override {
    TransferWorld::SetUp();
    root_.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=2\n"
                                   "[Device01]\nType=0\nPort=COM1\n"
                                   "[Device02]\nType=1\nPort=CO\"M2\n");
  }
  // A person from a row of the 17 columns in table order (nullptr: Null).
  void person(std::vector<db::Param> values) {
    std::string marks;
    for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
    database().execute(std::string("INSERT INTO datBrennow (") + kColumns + ") VALUES (" + marks + ")",
                       db::Params(values));
  }
  // Runs the export command into `target`; the file's bytes ("" when none).
  std::string export_to(const fs::path& target) {
    dialogs_.files = {target.string()};
    ExportEntries(nullptr);
    dialogs_.files.clear();  // a run that ended before its chooser leaves it unused
    return read_all(target);
  }
  fs::path target() const { return root_ / "out" / "book.csv"; }
  void SetUpTarget() { fs::create_directories(root_ / "out"); }
};

TEST_F(ExportRun, ItemsOfEachPerson) {
  configure(1);
  SetUpTarget();
  person({102, 1, "Acme \"East\"", "", "Smith, John", nullptr, nullptr, "Manager", "1 Main St",
          "03-5555", "", "03,1234", "", "1", "", 1, "Default"});
  person({106, 2, nullptr, nullptr, "O\"Brien", nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, "01", nullptr, nullptr, nullptr, nullptr, nullptr});
  person({102, 3, "", "", "Ann", "", "", "", "", "", "", "5", "", "0", "", 1, "Device02"});
  person({0, 0, "", "", "Me", "", "", "", "", "", "", "9", "", "0", "", 1, "Default"});
  EXPECT_EQ(export_to(target()),
            // The worked example: the name's comma becomes a blank.
            "03p1234,Smith  John,,,,\"Acme \"\"East\"\"\",\"\",\"Manager\",\"1 Main St\","
            "\"03-5555\",\"\",1,\"\",\r\n"
            // A quote in a bare item encloses it; Null columns are bare and empty.
            "01,\"O\"\"Brien\",,,,,,,,,,,,\r\n"
            // The port's quote is doubled.
            "5,Ann,,,,\"\",\"\",\"\",\"\",\"\",\"\",0,\"CO\"\"M2\",\r\n");
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(transfer_state().g_lngExportCount, 3);
}

TEST_F(ExportRun, ReadingAndHonorificUnderCountry81) {
  configure(81, "[Export]\nFileCount=1\n[ExportFile01]\nDelimiter=;\n");
  SetUpTarget();
  person({109, 1, "A,B", "", "山田;太郎", "ﾔﾏﾀﾞ", "様", "", "", "", "", "03,1", "", "1", "", 81,
          "Device01"});
  EXPECT_EQ(export_to(target()),
            "03p1;\"山田;太郎\";;;\"ﾔﾏﾀﾞ\";\"A,B\";\"\";\"\";\"\";\"\";\"\";1;\"COM1\";\"様\"\r\n");
}

TEST_F(ExportRun, WaysOut) {
  configure(1);
  SetUpTarget();
  // Only the sender row: nothing to export.
  person({0, 0, "", "", "Me", "", "", "", "", "", "", "9", "", "0", "", 1, "Default"});
  EXPECT_EQ(export_to(target()), "");
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L338|L342"}));
  EXPECT_TRUE(dialogs_.choosers.empty());

  person({102, 1, "", "", "Ann", "", "", "", "", "", "", "5", "", "0", "", 1, "Default"});
  dialogs_.boxes.clear();
  dialogs_.files.push_back("");  // the save chooser cancelled
  ExportEntries(nullptr);
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(dialogs_.choosers.back(), "SaveFile|L339|" + addressbook::GetMyDocumentsFolder());

  // A single export type without a delimiter: nothing written, nothing told.
  write_settings("CountryCode=1\n[Export]\nFileCount=1\n[ExportFile01]\nText=Plain\n");
  EXPECT_EQ(export_to(target()), "");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_TRUE(dialogs_.boxes.empty());

  // A folder that cannot take a file.
  write_settings("CountryCode=1\n");
  EXPECT_EQ(export_to(root_ / "missing" / "book.csv"), "");
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L341|L340"}));

  // Somebody's Brennow.tmp in the folder is left alone, and the export runs.
  dialogs_.boxes.clear();
  root_.write("out/Brennow.tmp", "mine");
  EXPECT_EQ(export_to(target()), "5,Ann,,,,\"\",\"\",\"\",\"\",\"\",\"\",0,\"\",\r\n");
  EXPECT_EQ(read_all(root_ / "out" / "Brennow.tmp"), "mine");
  // The folder remembered last is gone: the chooser opens in the documents.
  EXPECT_EQ(dialogs_.choosers.back(), "SaveFile|L339|" + addressbook::GetMyDocumentsFolder());
  export_to(target());
  EXPECT_EQ(dialogs_.choosers.back(), "SaveFile|L339|" + (root_ / "out").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 2);
}

TEST_F(ExportRun, AWriteErrorKeepsTheReplacedFile) {
  configure(1);
  SetUpTarget();
  for (int id = 1; id <= 100; ++id)
    person({102, id, "Company " + std::to_string(id), "", "Person " + std::to_string(id), "", "",
            "", std::string(60, 'a'), "", "", "0311" + std::to_string(id), "", "0", "", 1,
            "Default"});
  root_.write("out/book.csv", "the old book\r\n");
  // The file-size limit makes a write fail part-way through.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  dialogs_.files.push_back(target().string());
  ExportEntries(nullptr);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(read_all(target()), "the old book\r\n");
  EXPECT_EQ(dialogs_.boxes, (std::vector<std::string>{"L341|L340"}));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(ExportRun, AnExportKilledPartWayLeavesTheReplacedFile) {
  configure(1);
  SetUpTarget();
  {
    auto db = database();
    db::Transaction transaction(db);
    for (int id = 1; id <= 20000; ++id)
      db.execute("INSERT INTO datBrennow (foldaid, tourokuid, name, gaisenfax, DeviceId) "
                 "VALUES (102, ?, ?, ?, 'Default')",
                 {id, "Person " + std::to_string(id), "0311" + std::to_string(id)});
    transaction.commit();
  }
  root_.write("out/book.csv", "the old book\r\n");
  zep::testing::ChildProcess child({zep::testing::helper_path("brennow_export_runner"),
                                    (root_ / "bin").string(), target().string()});
  ASSERT_TRUE(child.started());
  // Killed once it writes: into its temporary file, or into the target.
  bool writing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "out", ec))
      if (entry.path().filename().string().starts_with(".book.csv.") && entry.file_size(ec) > 0)
        writing = true;
    writing = writing || read_all(target()) != "the old book\r\n";
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  child.kill();
  ASSERT_TRUE(writing);
  EXPECT_EQ(read_all(target()), "the old book\r\n");
}

TEST_F(ExportRun, AnExportReadsBackTheSame) {
  configure(81);
  SetUpTarget();
  person({109, 1, "Acme \"East\"", "Sales", "山田", "ﾔﾏﾀﾞ", "様", "Chief", "1 Main St",
          "03-5555", "12", "03,1234", "", "1", "", 81, "Device01"});
  person({102, 2, "", "", "ｱｷﾔﾏ", "ｱｷﾔﾏ", "", "", "", "", "", "0322", "", "3", "", 81, "Default"});
  person({112, 4, "Line\nbreak", "", "O'Brien \"Bob\"", "", "殿", "", "", "", "", "9", "", "0",
          "", 81, "Default"});
  const std::vector<std::string> stored = persons(kColumns);
  const std::string exported = export_to(target());
  ASSERT_FALSE(exported.empty());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"UTF-8", exported}, {"CP932", to_cp932(exported)}};
  for (const auto& c : cases) {
    database().execute("DELETE FROM datBrennow");
    dialogs_.files.push_back(file("back.csv", c.bytes).string());
    script_.on("frmSelImportItem", [](QDialog& d) {
      tick_all(d);
      click(d, "Command1(0)");
    });
    ImportEntries(nullptr);
    std::vector<std::string> expected = stored;
    // Ids are given afresh from 1.
    expected[2].replace(expected[2].find("|4|"), 3, "|3|");
    EXPECT_EQ(persons(kColumns), expected) << c.what;
  }
}

}  // namespace
}  // namespace zep::brennow::testing
