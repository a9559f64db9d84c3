// Database connections of zep::db: open, create, execute, transactions,
// table definitions, backup and compaction.
//
// Opening a connection, in order:
//   1. the file must exist (3024) and be a file (3051);
//   2. the presence lock on the lock file beside it is taken without waiting,
//      shared or exclusive (3045 when another connection conflicts);
//   3. a read-only connection first has a dead writer's journal rolled back
//      (roll_back_dead_writer), since it may not do so itself; then SQLite
//      opens the file without ever creating it, with extended result codes
//      and a busy timeout of 0, so a locked file fails at once;
//   4. foreign keys on, rollback journal (DELETE) kept;
//   5. an exclusive connection switches to SQLite's exclusive locking mode and
//      takes the lock at once (BEGIN EXCLUSIVE / COMMIT keeps it); a shared one
//      reads the schema once, so that a file that is no database fails here
//      (3343) rather than at its first query.
//
// Kept connections (OpenOptions::reuse). Reading the schema is most of the
// cost of an open, so a shared connection whose caller allows it is not
// closed when its last user lets it go: it goes idle, gives its presence lock
// back (an idle connection holds no lock at all, so exclusive opens and
// compaction by anyone are not hindered) and waits for the next open of the
// same path. It is taken again only when the path still names the file it
// was opened on, and only in the process that opened it; otherwise it is
// closed. At most kIdleLimit connections wait; the oldest goes first.
//
// Creating a file writes a temporary file in the target's folder, runs the
// schema in one transaction there, and only then gives it the final name
// without replacing anything (renameat2 RENAME_NOREPLACE, or link + unlink on
// file systems without it). Every failure removes the temporary file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include "db_internal.h"

namespace zep::db {

namespace {

namespace fs = std::filesystem;

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

// Jet names its lock file after the database with the extension .ldb.
Path lock_file_for(const Path& file) {
  Path lock = file;
  lock.replace_extension(".ldb");
  return lock;
}

FileHandle take_presence_lock(const Path& file, Sharing sharing) {
  Path lock = lock_file_for(file);
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  // A folder where the lock file cannot be made (read-only media): go on
  // without it, as nobody else can make it there either.
  if (fd < 0) return FileHandle();
  FileHandle handle(fd);
  int op = (sharing == Sharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      throw_layer(jet::kFileInUse, "file already in use: '" + file.string() + "'");
    // A file system without flock: no presence lock, SQLite's locks remain.
    return FileHandle();
  }
  return handle;
}

// A name beside `target` that nobody uses, created empty (O_EXCL) so that the
// name is ours, with exactly `mode` when given. SQLite takes an empty file as
// a new database.
Path make_temp_beside(const Path& target, std::optional<mode_t> mode = std::nullopt) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x", static_cast<int>(::getpid()),
                  counter.fetch_add(1), random());
    Path temp = target.parent_path() / (".~" + target.filename().string() + suffix);
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const bool mode_set = !mode || ::fchmod(fd, *mode) == 0;
      ::close(fd);
      if (mode_set) return temp;
      ::unlink(temp.c_str());
      throw_layer(jet::kCannotOpenFile, "cannot set the mode of a file beside '" + target.string() + "'");
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT || errno == ENOTDIR)
      throw_layer(jet::kInvalidPath, "not a valid path: '" + target.parent_path().string() + "'");
    throw_layer(jet::kCannotOpenFile, "cannot create a file beside '" + target.string() + "'");
  }
  throw_layer(jet::kCannotOpenFile, "cannot create a file beside '" + target.string() + "'");
}

// Removes a temporary file (and a journal SQLite may have left) unless kept.
class TempFileGuard {
 public:
  explicit TempFileGuard(Path path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    ::unlink((path_.string() + "-journal").c_str());
  }
  void keep() { path_.clear(); }

 private:
  Path path_;
};

SqlitePtr open_handle(const Path& file, bool read_only) {
  sqlite3* raw = nullptr;
  int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) throw_sqlite(db.get(), rc, "open '" + file.string() + "'", false);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 0);
  return db;
}

// Gives the finished temporary file its name without replacing a file that
// appeared meanwhile.
void place_new_file(const Path& temp, const Path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST)
    throw_layer(jet::kDatabaseExists, "database already exists: '" + target.string() + "'");
  if (errno != EINVAL && errno != ENOSYS)
    throw_layer(jet::kCannotOpenFile, "cannot name the new file '" + target.string() + "'");
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return;
  }
  if (errno == EEXIST)
    throw_layer(jet::kDatabaseExists, "database already exists: '" + target.string() + "'");
  throw_layer(jet::kCannotOpenFile, "cannot name the new file '" + target.string() + "'");
}

// ---- Kept connections ----------------------------------------------------------

constexpr std::size_t kIdleLimit = 4;

struct IdleConnections {
  std::mutex mutex;
  pid_t pid = 0;
  std::vector<Connection*> waiting;  // oldest first
  // What a child of a fork found waiting: its parent's, never used or closed
  // here, only kept in reach.
  std::vector<Connection*> inherited;
};

// Never destroyed: connections may still be let go while static objects are
// destroyed at exit; what waits then is left to the exit.
IdleConnections& idle_connections() {
  alignas(IdleConnections) static std::byte storage[sizeof(IdleConnections)];
  static IdleConnections* const idle = std::construct_at(reinterpret_cast<IdleConnections*>(storage));
  return *idle;
}

// The file that `st` describes; false when it is no regular file.
bool identity_from(const struct stat& st, FileIdentity& identity) {
  if (!S_ISREG(st.st_mode)) return false;
  identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

// The file `file` names now; false when it names no regular file.
bool identity_of(const Path& file, FileIdentity& identity) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && identity_from(st, identity);
}

// The deleter of every connection: a reusable one that is idle waits for
// the next open, any other closes.
void let_go(Connection* connection) noexcept {
  Connection* closing = connection;
  if (connection->reusable() && connection->idle()) {
    try {
      IdleConnections& idle = idle_connections();
      std::lock_guard lock(idle.mutex);
      if (idle.pid == ::getpid()) {
        connection->drop_presence();
        idle.waiting.push_back(connection);
        closing = nullptr;
        if (idle.waiting.size() > kIdleLimit) {
          closing = idle.waiting.front();
          idle.waiting.erase(idle.waiting.begin());
        }
      }
    } catch (...) {
      // No room to keep it: it closes.
    }
  }
  delete closing;
}

// A waiting connection to `file` with `access` that still names `identity`;
// waiting connections to the path that name another file are closed.
Connection* take_idle(const Path& file, Access access, const FileIdentity& identity) {
  std::vector<Connection*> stale;
  Connection* found = nullptr;
  {
    IdleConnections& idle = idle_connections();
    std::lock_guard lock(idle.mutex);
    if (idle.pid != ::getpid()) {
      // A child of a fork never touches what its parent kept.
      idle.inherited.insert(idle.inherited.end(), idle.waiting.begin(), idle.waiting.end());
      idle.waiting.clear();
      idle.pid = ::getpid();
      return nullptr;
    }
    for (auto it = idle.waiting.end(); it != idle.waiting.begin();) {
      --it;
      Connection* candidate = *it;
      if (candidate->path() != file) continue;
      if (candidate->identity() != identity) {
        stale.push_back(candidate);
        it = idle.waiting.erase(it);
        continue;
      }
      if (found == nullptr && candidate->options().access == access) {
        found = candidate;
        it = idle.waiting.erase(it);
      }
    }
  }
  for (Connection* connection : stale) delete connection;
  return found;
}

// Runs every statement of `sql` (one or several, ";"-separated) to its end.
void run_all(sqlite3* db, std::string_view sql) {
  const char* rest = sql.data();
  const char* end = sql.data() + sql.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) throw_sqlite(db, rc, "prepare", true);
    rest = tail;
    if (!stmt) continue;  // only blanks or a comment were left
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw_sqlite(db, rc, "run", true);
  }
}

}  // namespace

void roll_back_dead_writer(const Path& file) noexcept {
  try {
    struct stat st {};
    if (::stat((file.string() + "-journal").c_str(), &st) != 0) return;
  } catch (...) {
    return;
  }
  // Whether the journal is hot (its writer gone) is the engine's decision:
  // the first read through a handle that may write rolls a hot journal back
  // and leaves a live writer's journal alone.
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) return;
  sqlite3_busy_timeout(db.get(), 0);
  sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Connection::Connection(sqlite3* db, Path path, FileHandle presence, OpenOptions options)
    : db_(db), path_(std::move(path)), presence_(std::move(presence)), options_(options) {}

Connection::~Connection() {
  cache_.clear();
  // v2: statements still unfinalised by a bug elsewhere keep the handle
  // alive rather than leaking a half-closed connection.
  sqlite3_close_v2(db_);
  // The presence lock (presence_) goes last, when SQLite has let the file go.
}

StatementPtr Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc, "prepare", false);
  if (!stmt) throw_layer(jet::kSyntax, "empty statement");
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  for (char c : rest) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';')
      throw_layer(jet::kTextAfterStatement,
                  "characters found after end of SQL statement: " + std::string(rest));
  }
  return stmt;
}

bool Connection::idle() const noexcept {
  if (sqlite3_get_autocommit(db_) == 0) return false;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db_, stmt))
    if (sqlite3_stmt_busy(stmt)) return false;
  return true;
}

void Connection::take_again(FileHandle presence) noexcept {
  presence_ = std::move(presence);
  rows_affected_ = 0;
  sqlite3_set_last_insert_rowid(db_, 0);
}

int64_t Connection::execute(std::string_view sql, Params params) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    StatementPtr fresh = prepare(sql);
    // A connection runs a handful of distinct texts over and over; a text
    // built anew each time must not make the cache grow without end.
    if (cache_.size() >= 64) cache_.clear();
    found = cache_.emplace(std::string(sql), std::move(fresh)).first;
  }
  sqlite3_stmt* stmt = found->second.get();
  bool writing = !sqlite3_stmt_readonly(stmt);
  struct Resetter {
    sqlite3_stmt* stmt;
    ~Resetter() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  } resetter{stmt};
  bind_params(db_, stmt, params, false);
  int64_t before = sqlite3_total_changes64(db_);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw_sqlite(db_, rc, "execute", writing);
  rows_affected_ = sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
  return rows_affected_;
}

void Connection::exec_plain(const char* sql, bool writing) {
  StatementPtr stmt = prepare(sql);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw_sqlite(db_, rc, sql, writing);
}

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

void Database::close() noexcept { connection_.reset(); }
bool Database::is_open() const noexcept { return connection_ != nullptr; }

Connection& Database::connection() const {
  if (!connection_) throw_layer(jet::kUnmapped, "the database is closed");
  return *connection_;
}

const Path& Database::path() const { return connection().path(); }

Database Database::open(const Path& file, OpenOptions options) {
  // One look at the path answers whether it is there, whether it is a folder
  // and which file it names. A file too large to describe (EOVERFLOW) is
  // there all the same; the open then decides.
  struct stat st {};
  const bool described = ::stat(file.c_str(), &st) == 0;
  if (!described && errno != EOVERFLOW)
    throw_layer(jet::kFileNotFound, "could not find file '" + file.string() + "'");
  if (described && S_ISDIR(st.st_mode))
    throw_layer(jet::kCannotOpenFile, "cannot open '" + file.string() + "': it is a folder");

  FileIdentity identity;
  const bool keepable = options.reuse && options.sharing == Sharing::Shared && described &&
                        identity_from(st, identity);
  if (keepable) {
    if (Connection* waiting = take_idle(file, options.access, identity)) {
      // Should the shared_ptr itself fail to allocate, it hands the
      // connection to let_go, which keeps or closes it.
      std::shared_ptr<Connection> connection(waiting, let_go);
      // A file held exclusively fails here as a new connection would (3045);
      // the connection then waits again.
      connection->take_again(take_presence_lock(file, Sharing::Shared));
      if (options.access == Access::ReadOnly) roll_back_dead_writer(file);
      return Database(std::move(connection));
    }
  }

  FileHandle presence = take_presence_lock(file, options.sharing);
  bool read_only = options.access == Access::ReadOnly;
  if (read_only) roll_back_dead_writer(file);
  SqlitePtr db = open_handle(file, read_only);
  auto* opened = new Connection(db.get(), file, std::move(presence), options);
  db.release();  // the connection owns the handle now
  std::shared_ptr<Connection> connection(opened, let_go);

  connection->exec_plain("PRAGMA foreign_keys = ON", false);
  if (options.sharing == Sharing::Exclusive) {
    connection->exec_plain("PRAGMA locking_mode = EXCLUSIVE", false);
    try {
      if (read_only) {
        connection->exec_plain("SELECT count(*) FROM sqlite_master", false);
      } else {
        // In exclusive locking mode the lock taken here outlives the
        // transaction: nobody else reads or writes until close.
        connection->exec_plain("BEGIN EXCLUSIVE", true);
        connection->exec_plain("COMMIT", true);
      }
    } catch (const Error& e) {
      if (e.is_locked())
        throw_layer(jet::kFileInUse, "file already in use: '" + file.string() + "'");
      throw;
    }
  } else {
    try {
      connection->exec_plain("SELECT count(*) FROM sqlite_master", false);
    } catch (const Error& e) {
      // A writer committing right now: the file's header will be checked at
      // the first real use instead.
      if (!e.is_locked()) throw;
    }
  }
  if (!read_only) {
    try {
      connection->exec_plain("PRAGMA journal_mode = DELETE", true);
    } catch (const Error& e) {
      if (!e.is_locked()) throw;
    }
  }
  // Kept only when the path named the same file before and after the open.
  FileIdentity after;
  if (keepable && identity_of(file, after) && after == identity) connection->allow_reuse(identity);
  return Database(std::move(connection));
}

Database Database::create(const Path& file, std::span<const std::string> schema,
                          std::optional<mode_t> file_mode) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)))
    throw_layer(jet::kDatabaseExists, "database already exists: '" + file.string() + "'");
  Path temp = make_temp_beside(file, file_mode);
  TempFileGuard guard(temp);
  {
    SqlitePtr db = open_handle(temp, false);
    run_all(db.get(), "PRAGMA journal_mode = DELETE; PRAGMA foreign_keys = ON; BEGIN");
    for (const std::string& statement : schema) run_all(db.get(), statement);
    run_all(db.get(), "COMMIT");
  }
  place_new_file(temp, file);
  guard.keep();
  try {
    return open(file);
  } catch (...) {
    // Not ours to keep when it cannot even be opened.
    fs::remove(file, ec);
    throw;
  }
}

Database Database::create(const Path& file, std::span<const TableDef> tables,
                          std::optional<mode_t> file_mode) {
  std::vector<std::string> schema;
  for (const TableDef& table : tables) {
    auto statements = table_ddl(table);
    schema.insert(schema.end(), statements.begin(), statements.end());
  }
  return create(file, std::span<const std::string>(schema), file_mode);
}

int64_t Database::execute(std::string_view sql, Params params) {
  return connection().execute(sql, params);
}

int64_t Database::last_autonumber() const { return sqlite3_last_insert_rowid(connection().handle()); }

int64_t Database::rows_affected() const { return connection().rows_affected(); }

int32_t Database::version() {
  Connection& c = connection();
  StatementPtr stmt = c.prepare("PRAGMA user_version");
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) throw_sqlite(c.handle(), rc, "version", false);
  return sqlite3_column_int(stmt.get(), 0);
}

bool Database::table_exists(std::string_view table) {
  Connection& c = connection();
  StatementPtr stmt = c.prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  Param name(table);
  bind_params(c.handle(), stmt.get(), Params({name}), false);
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) throw_sqlite(c.handle(), rc, "table_exists", false);
  return false;
}

std::vector<std::string> Database::table_names() {
  Connection& c = connection();
  StatementPtr stmt = c.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\' ORDER BY rowid");
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  if (rc != SQLITE_DONE) throw_sqlite(c.handle(), rc, "table_names", false);
  return names;
}

TableInfo Database::open_table_def(std::string_view table) {
  Connection& c = connection();
  TableInfo info;
  {
    StatementPtr stmt = c.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    Param name(table);
    bind_params(c.handle(), stmt.get(), Params({name}), false);
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
      throw_layer(jet::kItemNotFound,
                  "item not found in this collection: table '" + std::string(table) + "'");
    if (rc != SQLITE_ROW) throw_sqlite(c.handle(), rc, "open_table_def", false);
    info.name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  }
  StatementPtr stmt = c.prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
  Param name(info.name);
  bind_params(c.handle(), stmt.get(), Params({name}), false);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    ColumnInfo column;
    column.name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    column.declared_type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    column.not_null = sqlite3_column_int(stmt.get(), 2) != 0;
    if (sqlite3_column_type(stmt.get(), 3) != SQLITE_NULL)
      column.default_sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3));
    column.primary_key = sqlite3_column_int(stmt.get(), 4) != 0;
    info.columns.push_back(std::move(column));
  }
  if (rc != SQLITE_DONE) throw_sqlite(c.handle(), rc, "open_table_def", false);
  return info;
}

void Database::create_table(const TableDef& table) {
  std::vector<std::string> statements = table_ddl(table);
  Transaction transaction(*this);
  for (const std::string& statement : statements) connection().execute(statement, {});
  transaction.commit();
}

void Database::backup_to(const Path& target) {
  Connection& c = connection();
  std::optional<mode_t> mode;
  struct stat source {};
  if (const char* name = sqlite3_db_filename(c.handle(), "main");
      name != nullptr && *name != '\0' && ::stat(name, &source) == 0)
    mode = source.st_mode & 0777;
  Path temp = make_temp_beside(target, mode);
  TempFileGuard guard(temp);
  {
    SqlitePtr destination = open_handle(temp, false);
    struct BackupCloser {
      void operator()(sqlite3_backup* b) const noexcept { sqlite3_backup_finish(b); }
    };
    std::unique_ptr<sqlite3_backup, BackupCloser> backup(
        sqlite3_backup_init(destination.get(), "main", c.handle(), "main"));
    if (!backup) throw_sqlite(destination.get(), sqlite3_errcode(destination.get()), "backup", true);
    int rc = sqlite3_backup_step(backup.get(), -1);
    if (rc != SQLITE_DONE) {
      // A failure reading the source is the source's; say which side failed.
      bool source_side = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
      throw Error(jet_number_for(rc, sqlite3_errstr(rc), !source_side), rc,
                  std::string("backup: ") + sqlite3_errstr(rc));
    }
    rc = sqlite3_backup_finish(backup.release());
    if (rc != SQLITE_OK) throw_sqlite(destination.get(), rc, "backup", true);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0)
    throw_layer(jet::kCannotOpenFile, "cannot name the copy '" + target.string() + "'");
  guard.keep();
}

void Database::compact() { connection().exec_plain("VACUUM", true); }

Transaction::Transaction(Database& database) : connection_(database.connection_) {
  if (!connection_) throw_layer(jet::kUnmapped, "the database is closed");
  // IMMEDIATE takes the write lock now, so that a file another connection is
  // writing fails here, before any work is done.
  bool read_only = connection_->options().access == Access::ReadOnly;
  connection_->exec_plain(read_only ? "BEGIN" : "BEGIN IMMEDIATE", true);
  active_ = true;
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  if (!active_) throw_layer(jet::kUnmapped, "no transaction is active");
  connection_->exec_plain("COMMIT", true);
  active_ = false;
}

void Transaction::rollback() noexcept {
  if (!active_) return;
  active_ = false;
  // Fails only when SQLite already rolled back (after an I/O error, say).
  sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace zep::db
