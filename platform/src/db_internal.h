// Inside of zep::db: the connection object shared by a Database and its
// recordsets, the RAII wrappers over SQLite handles, and the helpers that turn
// engine results into zep::db::Error.
//
// Owned here: one sqlite3 handle per Connection, the presence lock file's
// descriptor, and the per-connection cache of prepared statements used by
// execute(). Callers: the layer's own db_*.cpp files only.
//
// Invariant: a cached statement is reset and its bindings cleared before it
// goes back to the cache, so a later caller never sees old values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zep/db.h"

namespace zep::db {

// Closes a statement when it goes out of scope.
struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A file descriptor closed when it goes out of scope.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int get() const noexcept { return fd_; }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The Jet number for an SQLite result, given the engine's message and whether
// the failing statement was a write (a busy read and a busy write differ).
int32_t jet_number_for(int extended_code, std::string_view message, bool writing);

// Throws the Error for an SQLite failure on `db`; `what` says what the layer was
// doing ("prepare", "step", ...), for the log text.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc, std::string_view what, bool writing);
[[noreturn]] void throw_layer(int32_t number, const std::string& text);

// Rolls back the journal that a writer which died inside its transaction left
// beside `file` (a "hot" journal), through a short-lived read-write handle:
// a read-only connection may not do it, and would answer "read-only" until a
// writer came along. Does nothing without a journal; failures (the file is not
// writable here, another writer holds it) leave things as they were.
void roll_back_dead_writer(const Path& file) noexcept;

// Binds the parameters to the statement, in order ("?" or "?NNN").
void bind_params(sqlite3* db, sqlite3_stmt* stmt, Params params, bool copy_text);

// The engine's text form of a REAL ("2.0", "0.1").
std::string format_real(double d);

// Reads column `i` of the current row of `stmt` into a Value.
Value column_value(sqlite3_stmt* stmt, int i);

// "name" with any inner quote doubled, after checking it is a plain identifier
// (3075 otherwise).
std::string quote_identifier(std::string_view name);
// The same without the check, for names the layer composes from checked parts.
std::string quote_composed(std::string_view name);

// The building blocks of table_ddl(), also used by the table rebuild of alter_column():
// one column's definition (its type, NOT NULL, DEFAULT, collation and the
// named CHECKs of its Jet kind; `sole_key`/`in_key` as table_ddl decides
// them), one index's CREATE INDEX (the file holds it as "<table>_<name>"),
// and the triggers that keep a Yes/No column at -1/0 (none for other kinds),
// whose names all begin with yesno_trigger_prefix().
std::string column_definition(const ColumnDef& column, bool sole_key, bool in_key);
std::string index_definition(std::string_view table, const IndexDef& index);
std::vector<std::string> yesno_triggers(std::string_view table, const ColumnDef& column);
std::string yesno_trigger_prefix(std::string_view table, std::string_view column);

// ASCII case-insensitive equality, as SQLite's NOCASE and Jet field names.
bool iequals(std::string_view a, std::string_view b) noexcept;

// Which file a path named when a connection was opened on it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class Connection {
 public:
  Connection(sqlite3* db, Path path, FileHandle presence, OpenOptions options);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const noexcept { return db_; }
  const Path& path() const noexcept { return path_; }
  const OpenOptions& options() const noexcept { return options_; }

  // Prepares one statement (3142 when text follows it).
  StatementPtr prepare(std::string_view sql);
  // Runs one statement through the cache; answers sqlite3_changes64().
  int64_t execute(std::string_view sql, Params params);
  // Runs a statement that takes no parameters and gives no rows (BEGIN,
  // COMMIT, PRAGMA...), without caching it.
  void exec_plain(const char* sql, bool writing);
  int64_t rows_affected() const noexcept { return rows_affected_; }

  // Kept for the next open of the same file when its users let it go
  // (OpenOptions::reuse), as long as the path still names `identity`.
  void allow_reuse(FileIdentity identity) noexcept {
    reusable_ = true;
    identity_ = identity;
  }
  bool reusable() const noexcept { return reusable_; }
  const FileIdentity& identity() const noexcept { return identity_; }
  // Idle: no transaction open and no statement half-run.
  bool idle() const noexcept;
  // Going idle gives the presence lock back; taken again, the connection gets
  // a new one and forgets what its last user left (rows affected, last id).
  void drop_presence() noexcept { presence_ = FileHandle(); }
  void take_again(FileHandle presence) noexcept;

 private:
  sqlite3* db_;
  Path path_;
  FileHandle presence_;
  OpenOptions options_;
  int64_t rows_affected_ = 0;
  bool reusable_ = false;
  FileIdentity identity_;
  // Keyed by the SQL text; looked up by string_view without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, StatementPtr, TextHash, std::equal_to<>> cache_;
};

}  // namespace zep::db
