// TableUpgrade of Quorrel.mdb (see table_upgrade.h for the steps, callers and
// invariants).
//
// Jet ran the upgrade as DDL text: "ALTER TABLE FaxLogEntry ALTER COLUMN dpt_id
// TEXT(32)" and one "CREATE INDEX <name> ON FaxLogEntry (...)" per index.
// SQLite has no ALTER COLUMN, so the widening is the database layer's table
// rebuild, and each index is made from the schema module's definition, which
// lists them in the upgrade's order: an upgraded old file and a new file then
// hold the same column and the same index names.
#include "table_upgrade.h"

#include <exception>
#include <string>

#include "debug_log.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr const char* kUpgradeLine = "  TableUpgrade";
constexpr const char* kUpgradeCatchLine = "  TableUpgrade catch(CDaoException *e)";
constexpr const char* kUpgradeEndLine = "  TableUpgrade END";

// The statements of steps 3 to 10, in order.
void run_statements(db::Database& database, int32_t& step) {
  const db::TableDef& entries = quorrel_schema::fax_log_entry_table();
  step = kUpgradeStepWiden;
  database.alter_column(entries.name, *quorrel_schema::find_column(entries, "dpt_id"));
  step = kUpgradeStepFirstIndex;
  for (const db::IndexDef& index : entries.indexes) {
    database.create_index(entries.name, index);
    ++step;
  }
}

}  // namespace

int32_t table_upgrade(const std::filesystem::path& database_file, const UpgradeLog& write) noexcept {
  // A line that cannot be written is lost, never a reason to stop.
  auto log = [&write](int32_t flags, const char* text, int32_t result, const char* data) noexcept {
    try {
      if (write) write(flags, text, result, data);
    } catch (...) {
    }
  };
  const std::string path = database_file.string();
  log(kLogTableAccess, kUpgradeLine, 0, path.c_str());
  int32_t step = kUpgradeStepOpen;
  int32_t stopped_at = kUpgradeCompleted;
  try {
    // Shared and writable, as every user of the file opens it. The engine
    // never waits for a lock, so there is no query time-out to set (step 2).
    db::Database database = db::Database::open(database_file);
    step = kUpgradeStepTimeout;
    run_statements(database, step);
    step = kUpgradeStepClose;
    database.close();
  } catch (const db::Error& e) {
    stopped_at = step;
    log(kLogTableAccess, kUpgradeCatchLine, step, e.description().c_str());
  } catch (const std::exception& e) {
    stopped_at = step;
    log(kLogTableAccess, kUpgradeCatchLine, step, e.what());
  }
  log(kLogTableEnd, kUpgradeEndLine, 0, nullptr);
  return stopped_at;
}

void TableUpgrade() noexcept {
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return;
  const std::string file(text::read_field(block->db_file_path));
  table_upgrade(file, [](int32_t flags, const char* text, int32_t result, const char* data) {
    debug_log(flags, text, result, data, 0);
  });
}

}  // namespace zep::quorrel
