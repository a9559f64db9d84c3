// Tests of the cover-sheet library's free numbers on a real NorbelNet.mdb
// made by the install step's tool: registration numbers and folder ids as
// tables of rows in use, a full country, quoted names stored as they are, a
// rolled-back registration leaving nothing behind, and two processes
// registering at once taking distinct numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/cover_sheet_library.h"
#include "zep/db.h"
#include "zep/process.h"

namespace {

namespace db = zep::db;
namespace lib = zep::cover_library;
using zep::testing::ChildProcess;

// Each test gets its own database file, built by running the install tool as a child process and
// then held open in database_. The sheets() and folders() helpers replace rows in a transaction
// they commit themselves, so a test states which numbers are in use and then asks the library for
// the lowest free one. Insert calls run inside a transaction that the test holds, and it is the
// test that commits it or lets it roll back. The last test sets two child processes against the
// same file.
class CoverLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test dereferences an empty
    // database_.
    ASSERT_EQ(zep::process::run(std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db",
                                {file_.string()}, std::chrono::milliseconds(30000)),
              0);
    database_.emplace(db::Database::open(file_));
  }
  // Empties the whole table first, then inserts the numbers in the given order, duplicates
  // included.
  void sheets(const std::vector<int>& numbers) {
    db::Transaction transaction(*database_);
    database_->execute("DELETE FROM datVessik");
    for (int n : numbers)
      database_->execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname) VALUES (?, 0, ?)",
                         {n, "s" + std::to_string(n) + ".kqt"});
    transaction.commit();
  }
  // Clears only ids 1 to 99 of this one country, so other countries and ids outside that range
  // keep their rows.
  void folders(int country, const std::vector<int>& ids) {
    db::Transaction transaction(*database_);
    database_->execute("DELETE FROM datFolda WHERE countrycode = ? AND foldaid BETWEEN 1 AND 99",
                       {country});
    for (int id : ids)
      database_->execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                         {id, "f" + std::to_string(id), country});
    transaction.commit();
  }
  // Declaration order matters: file_ is built from root_, and destruction in reverse closes the
  // database before root_ goes.
  zep::testing::TempRoot root_;
  std::filesystem::path file_ = root_ / "settings" / "NorbelNet.mdb";
  std::optional<db::Database> database_;
};

TEST_F(CoverLibrary, SmallestFreeRegistrationNumberFromZero) {
  // Order, duplicates and negatives must not matter: {0, 0, 1} gives 2, and {-4, 0, 7} gives 1.
  const std::vector<std::pair<std::vector<int>, int>> cases = {
      {{}, 0},        {{0, 1, 2}, 3},    {{0, 2, 3}, 1},     {{1, 2, 3}, 0},
      {{0, 0, 1}, 2}, {{5, 0, 1, 2}, 3}, {{-4, 0, 7}, 1},    {{2, 0, 1, 4, 3}, 5},
  };
  for (const auto& [used, expected] : cases) {
    sheets(used);
    EXPECT_EQ(lib::FreeSheetNumber(*database_), expected) << ::testing::PrintToString(used);
  }
}

TEST_F(CoverLibrary, SmallestFreeFolderIdOfTheCountry) {
  std::vector<int> all(99);
  for (int i = 0; i < 99; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  // Ids 1 to 99 with only 57 missing; the full list must give nullopt instead of 100.
  std::vector<int> gap = all;
  gap.erase(std::find(gap.begin(), gap.end(), 57));
  const std::vector<std::pair<std::vector<int>, std::optional<int>>> cases = {
      {{}, 1}, {{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{2, 3}, 1}, {gap, 57}, {all, std::nullopt},
  };
  for (const auto& [used, expected] : cases) {
    folders(1, used);
    EXPECT_EQ(lib::FreeFolderId(*database_, 1), expected) << used.size();
  }
  // Another country's folders, the root and the address book's ids do not count.
  folders(1, {1, 2});
  folders(81, {3});
  // Country 1 holds 1 and 2, country 81 holds only 3, and 44 was given no rows.
  EXPECT_EQ(lib::FreeFolderId(*database_, 1), 3);
  EXPECT_EQ(lib::FreeFolderId(*database_, 81), 1);
  EXPECT_EQ(lib::FreeFolderId(*database_, 44), 1);
}

TEST_F(CoverLibrary, RowsAreAddedAsGivenOrNotAtAll) {
  sheets({0, 1});
  {
    db::Transaction transaction(*database_);
    EXPECT_EQ(lib::InsertSheetRow(*database_, "O'Neil's \"cover\".kqt", 7, "a'b"), 2);
    transaction.commit();
  }
  db::Recordset row = database_->open_recordset(
      "SELECT vessikno, foldaid, syurui FROM datVessik WHERE Kqtname = ?", {"O'Neil's \"cover\".kqt"});
  ASSERT_FALSE(row.eof());
  EXPECT_EQ(row.get_int(0), 2);
  EXPECT_EQ(row.get_int(1), 7);
  EXPECT_EQ(row.get_text(2), "a'b");
  {
    // A registration whose file then fails is rolled back: its number is free
    // again and nothing of it stays.
    db::Transaction transaction(*database_);
    EXPECT_EQ(lib::InsertSheetRow(*database_, "gone.kqt", 0, ""), 3);
  }
  // Still 3, not 4: the transaction above left its scope without a commit.
  EXPECT_EQ(lib::FreeSheetNumber(*database_), 3);

  folders(1, {});
  {
    db::Transaction transaction(*database_);
    const std::string name = "Quotes ' and a name longer than thirty-two bytes";
    EXPECT_EQ(lib::InsertCoverFolder(*database_, name, 1), 1);
    transaction.commit();
  }
  db::Recordset folder = database_->open_recordset(
      "SELECT foldaname FROM datFolda WHERE countrycode = 1 AND foldaid = 1");
  // The stored name is cut to 32 bytes, which here includes the trailing space.
  EXPECT_EQ(folder.get_text(0), "Quotes ' and a name longer than ");
  std::vector<int> all(98);
  for (int i = 0; i < 98; ++i) all[static_cast<std::size_t>(i)] = i + 2;
  // Id 1 goes in last, so the full country is not stored in ascending order.
  all.push_back(1);
  folders(1, all);
  db::Transaction transaction(*database_);
  EXPECT_EQ(lib::InsertCoverFolder(*database_, "one too many", 1), std::nullopt);
  transaction.commit();
  // The range reaches 100 so that a row wrongly added past 99 would be counted.
  db::Recordset count = database_->open_recordset(
      "SELECT count(*) FROM datFolda WHERE countrycode = 1 AND foldaid BETWEEN 1 AND 100");
  EXPECT_EQ(count.get_int(0), 99);
}

TEST_F(CoverLibrary, TwoProcessesRegisteringAtOnceTakeDistinctNumbers) {
  sheets({0, 2});
  const std::string registrar = zep::testing::helper_path("common_sheet_registrar");
  const zep::testing::ChildOptions piped{.pipe_stdin = true, .pipe_stdout = true};
  ChildProcess a({registrar, file_.string(), "a", "25"}, piped);
  ChildProcess b({registrar, file_.string(), "b", "25"}, piped);
  // Both children must have the database open before either gets "go", otherwise one could finish
  // before the other starts.
  ASSERT_EQ(a.read_line(), "ready");
  ASSERT_EQ(b.read_line(), "ready");
  a.write_line("go");
  b.write_line("go");
  // A multiset keeps a number taken twice, which the comparison with a plain set below then
  // reveals.
  std::multiset<int> taken = {0, 2};
  for (ChildProcess* child : {&a, &b}) {
    const zep::testing::ChildResult result = child->finish();
    ASSERT_EQ(result.exit_code, 0);
    std::size_t pos = 0;
    while (pos < result.output.size()) {
      const std::size_t end = result.output.find('\n', pos);
      taken.insert(std::stoi(result.output.substr(pos, end - pos)));
      pos = end + 1;
    }
  }
  // Two seeded rows plus 2 x 25 registrations make 52. With all distinct and 51 the highest, the
  // numbers fill 0 to 51 without a gap.
  EXPECT_EQ(taken.size(), 52u);
  EXPECT_EQ(std::set<int>(taken.begin(), taken.end()).size(), 52u);
  EXPECT_EQ(*taken.rbegin(), 51);
}

}  // namespace
