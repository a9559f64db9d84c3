// The database files of the old-data conversion (see converted_database.h).
#include "convert/converted_database.h"

#include <optional>
#include <span>
#include <vector>

#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/journal_schema.h"
#include "zep/norbelnet_schema.h"
#include "zep/text.h"

namespace zep::journal::convert {

namespace {

// The send table as the conversion makes it: JobFile of 16 characters.
db::TableDef converted_out_log() {
  db::TableDef table = journal_schema::out_log_table();
  for (db::ColumnDef& column : table.columns)
    if (text::equals_ignore_case(column.name, "JobFile"))
      column.size = journal_schema::kConvertedJobFileSize;
  return table;
}

// The table of the nine that `name` chooses (the whole name, without
// trimming), stored under `name` letter for letter.
std::optional<db::TableDef> chosen_table(std::string_view name) {
  std::vector<db::TableDef> nine{converted_out_log(), journal_schema::in_log_table()};
  for (const db::TableDef& table : norbelnet_schema::database_tables()) nine.push_back(table);
  for (db::TableDef& table : nine) {
    if (!text::equals_ignore_case(table.name, name)) continue;
    table.name = std::string(name);
    return table;
  }
  return std::nullopt;
}

}  // namespace

std::string version_text(int32_t stamp) {
  if (stamp == 0) return "4.0";
  return std::to_string(stamp / 10) + "." + std::to_string(stamp % 10);
}

std::string GetDatabaseVersion(const std::filesystem::path& file) {
  db::Database database = db::Database::open(file, {.access = db::Access::ReadOnly});
  return version_text(database.version());
}

bool CreateNewDatabase(const std::filesystem::path& file) {
  try {
    // The journals hold CSPass and PINs, the address book the persons: the
    // suite's own, as the job store makes its journals.
    db::Database::create(file, std::span<const std::string>{}, private_file_mode()).close();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool CreateTableSchema(const std::filesystem::path& file, std::string_view table) {
  const std::optional<db::TableDef> chosen = chosen_table(table);
  if (!chosen) return false;
  try {
    db::Database database = db::Database::open(file);
    database.create_table(*chosen);  // one transaction: all of the table or nothing
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace zep::journal::convert
