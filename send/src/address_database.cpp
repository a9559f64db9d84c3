// The shared connection to the address database (see address_database.h).
#include "zep/tollan/address_database.h"

#include "zep/form/settings_paths.h"

namespace zep::tollan {

std::optional<db::Database>& fax_database() {
  static std::optional<db::Database> connection;
  return connection;
}

void OpenFaxDatabase() { fax_database() = db::Database::open(form::GetDatabaseFilePath()); }

void CloseFaxDatabase() { fax_database().reset(); }

}  // namespace zep::tollan
