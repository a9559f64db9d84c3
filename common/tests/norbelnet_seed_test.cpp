// Tests of a new NorbelNet.mdb as the install step makes it: the seed rows
// read back from a real file made by zep-make-norbelnet-db, the tool's exit
// codes and its refusal to replace a file, and a run killed at any moment of
// its build leaving either no file or a whole one under the final name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/norbelnet_schema.h"
#include "zep/process.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
namespace schema = zep::norbelnet_schema;
using zep::testing::ChildProcess;

const std::string kTool = std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db";
constexpr auto kToolLimit = std::chrono::milliseconds(30000);

// Every row of a query, each row its fields joined by "|".
std::vector<std::string> rows_of(db::Database& database, const std::string& sql) {
  std::vector<std::string> rows;
  for (db::Recordset set = database.open_recordset(sql); !set.eof(); set.move_next()) {
    std::string row;
    for (int i = 0; i < set.field_count(); ++i)
      row += (i ? "|" : "") + (set.is_null(i) ? std::string("<null>") : set.get_text(i));
    rows.push_back(row);
  }
  return rows;
}

class NorbelNetSeeds : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(file_.parent_path());
    ASSERT_EQ(zep::process::run(kTool, {file_.string()}, kToolLimit), 0);
    database_ = db::Database::open(file_);
  }
  zep::testing::TempRoot root_;
  fs::path file_ = root_ / "settings" / schema::kDatabaseFile;
  std::optional<db::Database> database_;
};

TEST_F(NorbelNetSeeds, FoldersOfBothCountries) {
  const std::vector<std::string> expected = {
      "0|Cover Sheets|1", "101|Address Book|1", "102|ABC|1",  "103|DEF|1",
      "104|GHI|1",        "105|JKL|1",          "106|MNO|1",  "107|PQRS|1",
      "108|TUV|1",        "109|WXYZ|1",         "110|Other|1", "201|Groups|1",
      "0|送付状|81",      "101|アドレス帳|81",  "102|ア|81",  "103|カ|81",
      "104|サ|81",        "105|タ|81",          "106|ナ|81",  "107|ハ|81",
      "108|マ|81",        "109|ヤ|81",          "110|ラ|81",  "111|ワ|81",
      "112|その他|81",    "201|グループ|81",
  };
  EXPECT_EQ(rows_of(*database_,
                    "SELECT foldaid, foldaname, countrycode FROM datFolda "
                    "ORDER BY countrycode, foldaid"),
            expected);
}

TEST_F(NorbelNetSeeds, HonorificsInTableOrder) {
  EXPECT_EQ(rows_of(*database_, "SELECT keisyouid, keisyou FROM mstKeisyou"),
            (std::vector<std::string>{"1|様", "2|殿", "3|御中", "4|先生"}));
}

TEST_F(NorbelNetSeeds, DateFormats) {
  // Pieces, patterns, window and country; dates as OLE days (2 is
  // 1900-01-01, 43586 2019-05-01, 2958465 9999-12-31).
  const std::vector<std::string> expected = {
      "1|令和|年|月|日|yy|m|d|43586.0|2958465.0|81",
      "11|R|.|.||yy|mm|dd|43586.0|2958465.0|81",
      "21||/|/||yyyy|mm|dd|2.0|2958465.0|0",
      "22||/|/||mm|dd|yyyy|2.0|2958465.0|0",
      "23||/|/||dd|mm|yyyy|2.0|2958465.0|0",
      "24||-|-||yyyy|mm|dd|2.0|2958465.0|0",
      "25||.|.||dd|mm|yyyy|2.0|2958465.0|0",
  };
  EXPECT_EQ(rows_of(*database_,
                    "SELECT dateno, st1, st2, st3, st4, fmt1, fmt2, fmt3, sdate, edate, "
                    "countrycode FROM mstDate ORDER BY dateno"),
            expected);
  // The era's dates are stored as dates, not as integers.
  EXPECT_EQ(rows_of(*database_, "SELECT DISTINCT typeof(sdate) || typeof(edate) FROM mstDate"),
            std::vector<std::string>{"realreal"});
}

TEST_F(NorbelNetSeeds, NoPersonsGroupsOrSheets) {
  for (const char* table : {"datBrennow", "datGroup", "datGroupTmp", "datVessik"})
    EXPECT_EQ(rows_of(*database_, std::string("SELECT count(*) FROM ") + table),
              std::vector<std::string>{"0"})
        << table;
}

// A new installation's file: the seeds and, in the same file, the shipped
// cover-sheet folder of both countries with the sample sheet filed in it.
TEST(NorbelNetTool, WithTheSampleSheetTheLibraryHasAFolderAndTheSheet) {
  zep::testing::TempRoot root;
  const fs::path file = root / "settings" / schema::kDatabaseFile;
  ASSERT_EQ(zep::process::run(kTool, {"--with-sample-sheet", file.string()}, kToolLimit), 0);
  db::Database database = db::Database::open(file);
  EXPECT_EQ(rows_of(database, "SELECT foldaid, foldaname, countrycode FROM datFolda "
                              "WHERE foldaid BETWEEN 1 AND 99 ORDER BY countrycode"),
            (std::vector<std::string>{"1|General|1", "1|一般|81"}));
  EXPECT_EQ(rows_of(database, "SELECT vessikno, foldaid, Kqtname, syurui FROM datVessik"),
            std::vector<std::string>{"0|1|Quick.kqt|Sample"});
  EXPECT_EQ(rows_of(database, "SELECT count(*) FROM datFolda"), std::vector<std::string>{"28"}) << "and the seeds";
  EXPECT_EQ(rows_of(database, "SELECT count(*) FROM mstDate"), std::vector<std::string>{"7"});
}

TEST_F(NorbelNetSeeds, ASecondRunNeverReplacesTheFile) {
  database_->execute("INSERT INTO mstKeisyou VALUES (?, ?)", {5, "kept"});
  database_->close();
  EXPECT_EQ(zep::process::run(kTool, {file_.string()}, kToolLimit), 2);
  database_ = db::Database::open(file_);
  EXPECT_EQ(rows_of(*database_, "SELECT count(*) FROM mstKeisyou"), std::vector<std::string>{"5"});
}

TEST(NorbelNetTool, FailuresExitWithOne) {
  zep::testing::TempRoot root;
  EXPECT_EQ(zep::process::run(kTool, {(root / "missing" / "NorbelNet.mdb").string()}, kToolLimit),
            1);
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_EQ(zep::process::run(kTool, {}, kToolLimit), 1);
  EXPECT_EQ(zep::process::run(kTool, {""}, kToolLimit), 1);
}

// The tool is killed at spread moments of its run, from its start to past its
// usual end. Under the final name there is then either nothing or the whole
// seeded database; what a dead run leaves is only a hidden temporary file.
TEST(NorbelNetTool, AKilledRunLeavesNoHalfDatabase) {
  zep::testing::TempRoot root;
  const fs::path folder = root / "made";
  fs::create_directories(folder);
  const fs::path file = folder / "NorbelNet.mdb";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(zep::process::run(kTool, {file.string()}, kToolLimit), 0);
  const auto full_run = std::chrono::steady_clock::now() - started;
  fs::remove(file);

  constexpr int kMoments = 40;
  int complete = 0;
  for (int moment = 0; moment < kMoments; ++moment) {
    ChildProcess tool({kTool, file.string()});
    std::this_thread::sleep_for(full_run * moment / kMoments);
    tool.kill();
    if (!fs::exists(file)) continue;
    db::Database database = db::Database::open(file);
    EXPECT_EQ(rows_of(database, "SELECT count(*) FROM datFolda"), std::vector<std::string>{"26"})
        << "killed after " << moment << "/" << kMoments;
    EXPECT_EQ(rows_of(database, "SELECT count(*) FROM mstDate"), std::vector<std::string>{"7"});
    database.close();
    fs::remove(file);
    ++complete;
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind(".~NorbelNet.mdb", 0) == 0 || name == "NorbelNet.ldb") << name;
  }
  RecordProperty("complete_runs", complete);
}

}  // namespace
