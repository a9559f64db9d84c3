// TableUpgrade on real files: an old-form Quorrel.mdb (narrow dpt_id, no
// entry indexes) comes out as a new file is made; a second run and a new file
// stop at the index device; a missing or busy file stops at the opening; a
// file with some indexes stops at the first one it has. The log lines are
// checked as the upgrade writes them, and once through the debug-log writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "debug_log.h"
#include "table_upgrade.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/quorrel_schema.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace schema = zep::quorrel_schema;

struct Line {
  int32_t flags;
  std::string text;
  int32_t result;
  std::optional<std::string> data;
};

struct Recorder {
  std::vector<Line> lines;
  q::UpgradeLog log() {
    return [this](int32_t flags, const char* text, int32_t result, const char* data) {
      lines.push_back({flags, text, result, data ? std::optional<std::string>(data) : std::nullopt});
    };
  }
};

// Every table of Quorrel.mdb as an older release made it: FaxLogEntry with a
// narrower dpt_id and only the indexes named (none by default).
void make_old_file(const fs::path& file, std::vector<std::string> kept_indexes = {}) {
  std::vector<db::TableDef> tables = schema::database_tables();
  for (db::TableDef& table : tables) {
    if (table.name != schema::kFaxLogEntryTable) continue;
    for (db::ColumnDef& column : table.columns)
      if (column.name == "dpt_id") column.size = 16;
    std::vector<db::IndexDef> indexes;
    for (const db::IndexDef& index : table.indexes)
      for (const std::string& kept : kept_indexes)
        if (index.name == kept) indexes.push_back(index);
    table.indexes = indexes;
  }
  db::Database database = db::Database::create(file, std::span<const db::TableDef>(tables));
  for (const char* dpt : {"sales", "accounts", "gone"})
    database.execute("INSERT INTO FaxLogEntry (faxlog, status, dpt_id, to_name) VALUES (1, 321, ?, 'x')",
                     {dpt});
  database.execute("DELETE FROM FaxLogEntry WHERE dpt_id = 'gone'");
}

std::vector<std::string> column(db::Database& database, const std::string& sql) {
  std::vector<std::string> out;
  for (db::Recordset rs = database.open_recordset(sql); !rs.eof(); rs.move_next())
    out.push_back(rs.get_text(0));
  return out;
}

// The stored definitions of FaxLogEntry and its indexes.
std::vector<std::string> entry_schema(const fs::path& file) {
  db::Database database = db::Database::open(file);
  return column(database, "SELECT type || ' ' || name || ': ' || sql FROM sqlite_master WHERE "
                          "tbl_name = 'FaxLogEntry' AND sql IS NOT NULL ORDER BY type, name");
}

class TableUpgradeTest : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / "settings" / schema::kDatabaseFile; }
  zep::testing::TempRoot root_;
  Recorder recorder_;
};

TEST_F(TableUpgradeTest, AnOldFileIsWidenedAndIndexedLikeANewOne) {
  make_old_file(file());
  EXPECT_EQ(q::table_upgrade(file(), recorder_.log()), q::kUpgradeCompleted);

  ASSERT_EQ(recorder_.lines.size(), 2u);
  EXPECT_EQ(recorder_.lines[0].flags, q::kLogTableAccess);
  EXPECT_EQ(recorder_.lines[0].text, "  TableUpgrade");
  EXPECT_EQ(recorder_.lines[0].data, file().string());
  EXPECT_EQ(recorder_.lines[1].flags, q::kLogTableEnd);
  EXPECT_EQ(recorder_.lines[1].text, "  TableUpgrade END");

  // The same table and indexes as a file made new.
  const fs::path fresh = root_ / "faxdata" / schema::kDatabaseFile;
  schema::create_database(fresh).close();
  EXPECT_EQ(entry_schema(file()), entry_schema(fresh));

  // The entries and their ids are kept; the next id is not one given before.
  db::Database database = db::Database::open(file());
  EXPECT_EQ(column(database, "SELECT id || ':' || dpt_id FROM FaxLogEntry ORDER BY id"),
            (std::vector<std::string>{"1:sales", "2:accounts"}));
  const std::string thirty_two(32, 'd');
  database.execute("INSERT INTO FaxLogEntry (faxlog, dpt_id) VALUES (1, ?)", {thirty_two});
  EXPECT_EQ(database.last_autonumber(), 4);
}

TEST_F(TableUpgradeTest, ASecondRunAndANewFileStopAtTheIndexDevice) {
  make_old_file(file());
  ASSERT_EQ(q::table_upgrade(file(), {}), q::kUpgradeCompleted);
  const auto upgraded = entry_schema(file());

  const fs::path fresh = root_ / "faxdata" / schema::kDatabaseFile;
  schema::create_database(fresh).close();
  for (const fs::path& path : {file(), fresh}) {
    Recorder recorder;
    EXPECT_EQ(q::table_upgrade(path, recorder.log()), q::kUpgradeStepFirstIndex) << path;
    ASSERT_EQ(recorder.lines.size(), 3u) << path;
    EXPECT_EQ(recorder.lines[1].flags, q::kLogTableAccess);
    EXPECT_EQ(recorder.lines[1].text, "  TableUpgrade catch(CDaoException *e)");
    EXPECT_EQ(recorder.lines[1].result, 4);
    EXPECT_NE(recorder.lines[1].data.value_or("").find("FaxLogEntry_device"), std::string::npos)
        << recorder.lines[1].data.value_or("");
    EXPECT_EQ(recorder.lines[2].text, "  TableUpgrade END");
  }
  EXPECT_EQ(entry_schema(file()), upgraded);
}

TEST_F(TableUpgradeTest, TheFirstIndexThatExistsEndsTheUpgrade) {
  // An index in the middle of the list: the ones before it are made, the
  // ones after it stay missing.
  make_old_file(file(), {"jobid"});
  EXPECT_EQ(q::table_upgrade(file(), recorder_.log()), q::kUpgradeStepFirstIndex + 2);
  db::Database database = db::Database::open(file());
  EXPECT_EQ(column(database, "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name = 'FaxLogEntry' ORDER BY name"),
            (std::vector<std::string>{"FaxLogEntry_device", "FaxLogEntry_faxlog", "FaxLogEntry_jobid"}));
  // The widening (step 3) was done before.
  const std::string thirty_two(32, 'd');
  EXPECT_NO_THROW(database.execute("UPDATE FaxLogEntry SET dpt_id = ?", {thirty_two}));
}

TEST_F(TableUpgradeTest, AMissingFileStopsAtTheOpeningAndIsNotCreated) {
  // Through the debug log's writer, as the library writes the lines.
  q::LogSettings settings;
  settings.mask = 0xffffff;
  settings.file = (root_ / "log" / "Quorrel.log").string();
  settings.old_file = (root_ / "log" / "Quorrel_old.log").string();
  auto log = [&](int32_t flags, const char* text, int32_t result, const char* data) {
    q::write_record(settings, flags, text, result, data, 0);
  };
  EXPECT_EQ(q::table_upgrade(file(), log), q::kUpgradeStepOpen);
  EXPECT_FALSE(fs::exists(file()));

  std::ifstream in(settings.file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::istringstream split(text.str());
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text.str();
  EXPECT_NE(lines[0].find("  TableUpgrade " + file().string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("    1 ["), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("  TableUpgrade catch(CDaoException *e) could not find file"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("  TableUpgrade END NULL"), std::string::npos) << lines[2];
}

TEST_F(TableUpgradeTest, AFileInExclusiveUseStopsAtTheOpening) {
  make_old_file(file());
  {
    db::Database holder = db::Database::open(file(), {.sharing = db::Sharing::Exclusive});
    EXPECT_EQ(q::table_upgrade(file(), recorder_.log()), q::kUpgradeStepOpen);
  }
  // Untouched, and upgraded once the holder has gone.
  EXPECT_EQ(q::table_upgrade(file(), {}), q::kUpgradeCompleted);
}

}  // namespace
