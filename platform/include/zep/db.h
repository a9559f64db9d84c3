// zep::db: the suite's database access over SQLite 3, in place of Jet/DAO.
//
// What it owns: connections to database files (Quorrel.mdb, SndRavelle.mdb,
// RcvRavelle.mdb, NorbelNet.mdb hold SQLite databases), the recordsets opened
// on them, the presence lock that makes "exclusive" mean what the system
// expects, and the translation of engine failures into the Jet error numbers
// that the callers test. Every deliverable that keeps records calls it; each
// database's schema module in common/ describes its tables with TableDef.
//
// Invariants:
// - Values never become SQL text: every value is a bound parameter. Table and
//   column names that code passes in are checked to be plain identifiers
//   (letters, digits, "_", not starting with a digit) before they are quoted.
// - A file is never created by open(): a missing file is error 3024. create()
//   makes a new file with its whole schema or leaves no file at all.
// - Files stay in rollback-journal mode (journal_mode=DELETE): data folders may
//   be network shares, where a write-ahead log does not work.
// - The layer never waits for a lock (busy timeout 0): a file that another
//   connection is writing is reported at once as locked (Error::is_locked()),
//   and the caller applies the system's own retry rule (10 tries 200 ms apart,
//   20 tries 500 ms apart, ...).
// - Text compares case-insensitively: text columns made by TableDef carry
//   COLLATE NOCASE, as Jet's general sort order compares.
// - Foreign keys are enforced on every connection; a schema without any
//   REFERENCES clause is not affected.
// - A connection and its recordsets belong to one thread at a time.
//
// Shared and exclusive. SQLite takes no lock while a connection is idle, but
// the system's "exclusive" open must fail while any other connection merely
// has the file open (the job store's busy test relies on it). Every connection
// therefore holds a flock() on a lock file beside the database, named like
// Jet's (Quorrel.mdb -> Quorrel.ldb): shared connections hold it shared, an
// exclusive connection holds it exclusively and also takes SQLite's exclusive
// locking mode at once, so even programs outside the suite stay out. The lock
// file stays in place (removing it would race with a process about to lock
// it). In a folder where it cannot be made, connections go without it.
//
// Jet error numbers produced (Error::number()):
//
//   number  meaning                                   made from
//   3000    unmapped engine failure                   any other SQLite failure
//   3008    table is locked                           SQLITE_LOCKED (a table in use by
//                                                     this connection's own reader)
//   3010    table already exists                      "table ... already exists"
//   3020    update without add_new() or edit()        layer
//   3021    no current record (BOF/EOF)               layer
//   3022    duplicate value in a unique index/key     SQLITE_CONSTRAINT_UNIQUE, _PRIMARYKEY
//   3024    could not find file                       open() of a missing file
//   3026    not enough space on disk                  SQLITE_FULL
//   3027    database or object is read-only           SQLITE_READONLY, edit of a
//                                                     read-only recordset, write on a
//                                                     read-only connection
//   3035    system resource exceeded                  SQLITE_NOMEM, SQLITE_TOOBIG
//   3043    disk or network error                     SQLITE_IOERR
//   3044    not a valid path                          create()/backup_to() into a
//                                                     folder that does not exist
//   3045    file already in use (exclusive conflict)  presence lock refused at open
//   3051    cannot open the file (permission)         SQLITE_CANTOPEN, SQLITE_PERM, EACCES
//   3061    unknown column name in the statement      "no such column"
//   3075    syntax error                              "syntax error", "incomplete input"
//   3078    the table cannot be found                 "no such table"
//   3142    characters after end of SQL statement     layer (one statement per call)
//   3163    field too small for the data              Text(n) length check
//   3164    field cannot be updated                   set() of a computed field
//   3167    record is deleted                         edit/remove of a row gone meanwhile
//   3201    a related record is required              SQLITE_CONSTRAINT_FOREIGNKEY
//   3204    database already exists                   create() on an existing file
//   3218    could not read; currently locked          SQLITE_BUSY while reading; the
//                                                     journal of a writer that died,
//                                                     which a read-only connection
//                                                     cannot roll back (the layer
//                                                     rolls it back where it may)
//   3251    operation not supported by this recordset backwards move on a forward-only
//                                                     recordset
//   3260    could not update; currently locked        SQLITE_BUSY while writing
//   3265    item not found in this collection         field or table definition asked
//                                                     by a name that does not exist
//   3314    field cannot contain Null                 SQLITE_CONSTRAINT_NOTNULL
//   3315    field cannot be a zero-length string      Text column without zero length
//   3317    value prohibited by a validation rule     any other CHECK constraint
//   3343    unrecognised database format              SQLITE_NOTADB, SQLITE_CORRUPT
//   3349    numeric field overflow                    Byte/Integer/Long range check
//   3375    index already exists                      "index ... already exists"
//   3464    data type mismatch                        type check of a numeric or date
//                                                     column, SQLITE_MISMATCH
//
// Error::is_locked() is true for 3008, 3045, 3218 and 3260: the numbers a
// caller's retry rule treats as "busy, try again".
//
// Recordsets. Three kinds, chosen at open:
// - ForwardOnly: reads rows straight from the engine as the caller moves; no
//   copies. move_next() and forward move(n) only. record_count() runs a COUNT
//   query over the same statement and parameters (counted when first asked,
//   then kept).
// - Snapshot: all rows are read at open and kept; any move; read-only; the
//   count is the number of rows read.
// - Dynaset: like Snapshot, and each row also remembers the rowid of the row of
//   its one base table, selected along with the caller's columns and hidden
//   from the field list. edit()/add_new()/set()/update() and remove() change
//   exactly that row through bound statements. A query is updatable when it is
//   a SELECT over one table named in FROM without an alias, every field comes
//   from a column of that table, and it has no DISTINCT, GROUP BY, UNION,
//   INTERSECT, EXCEPT or JOIN; otherwise the Dynaset opens read-only
//   (updatable() is false and edits fail with 3027). Rows that add_new() adds
//   appear at the end of the set; the current row does not move. The set's
//   membership is fixed at open, so the caller's own changes never make a row
//   appear twice while it walks the set.
// A recordset keeps its connection alive: it may outlive the Database object
// that opened it.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "zep/api.h"

// The engine's statement handle, opaque here (see detail::ForwardRow).
struct sqlite3_stmt;

namespace zep::db {

using Path = std::filesystem::path;

// Jet error numbers that the layer produces (see the table above).
namespace jet {
inline constexpr int32_t kUnmapped = 3000;
inline constexpr int32_t kTableLocked = 3008;
inline constexpr int32_t kTableExists = 3010;
inline constexpr int32_t kUpdateWithoutEdit = 3020;
inline constexpr int32_t kNoCurrentRecord = 3021;
inline constexpr int32_t kDuplicateKey = 3022;
inline constexpr int32_t kFileNotFound = 3024;
inline constexpr int32_t kDiskFull = 3026;
inline constexpr int32_t kReadOnly = 3027;
inline constexpr int32_t kResourceExceeded = 3035;
inline constexpr int32_t kDiskIo = 3043;
inline constexpr int32_t kInvalidPath = 3044;
inline constexpr int32_t kFileInUse = 3045;
inline constexpr int32_t kCannotOpenFile = 3051;
inline constexpr int32_t kUnknownColumn = 3061;
inline constexpr int32_t kSyntax = 3075;
inline constexpr int32_t kTableNotFound = 3078;
inline constexpr int32_t kTextAfterStatement = 3142;
inline constexpr int32_t kFieldTooSmall = 3163;
inline constexpr int32_t kFieldNotUpdatable = 3164;
inline constexpr int32_t kRecordDeleted = 3167;
inline constexpr int32_t kRelatedRecord = 3201;
inline constexpr int32_t kDatabaseExists = 3204;
inline constexpr int32_t kReadLocked = 3218;
inline constexpr int32_t kNotSupported = 3251;
inline constexpr int32_t kUpdateLocked = 3260;
inline constexpr int32_t kItemNotFound = 3265;
inline constexpr int32_t kNullInRequired = 3314;
inline constexpr int32_t kZeroLength = 3315;
inline constexpr int32_t kValidationRule = 3317;
inline constexpr int32_t kNotADatabase = 3343;
inline constexpr int32_t kNumericOverflow = 3349;
inline constexpr int32_t kIndexExists = 3375;
inline constexpr int32_t kTypeMismatch = 3464;
}  // namespace jet

// A failure of the database layer. number() is the Jet error number the
// callers test; sqlite_code() the SQLite extended result code (0 when the layer
// itself refused); description() the text for logs (the layer's words and the
// engine's message).
class ZEP_API Error : public std::runtime_error {
 public:
  Error(int32_t number, int sqlite_code, const std::string& description);
  int32_t number() const noexcept { return number_; }
  int sqlite_code() const noexcept { return sqlite_code_; }
  const std::string& description() const noexcept { return description_; }
  // True for the numbers that mean "someone else has it now; try again".
  bool is_locked() const noexcept;

 private:
  int32_t number_;
  int sqlite_code_;
  std::string description_;
};

using Blob = std::vector<uint8_t>;

// One field value. Null is distinct from the empty text and from 0.
class ZEP_API Value {
 public:
  enum class Type { Null, Integer, Real, Text, Blob };

  Value() = default;
  Value(std::nullptr_t) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T v) : data_(static_cast<int64_t>(v)) {}
  // A Yes/No value: True is -1, as Jet stores it.
  Value(bool v) : data_(int64_t{v ? -1 : 0}) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(const char* v) {
    if (v != nullptr) data_ = std::string(v);
  }
  Value(const Blob& v) : data_(BlobBytes{std::string(v.begin(), v.end())}) {}

  Type type() const noexcept { return static_cast<Type>(data_.index()); }
  bool is_null() const noexcept { return type() == Type::Null; }

  // Conversions as the engine makes them: text to number reads a leading
  // number (else 0), numbers to text in decimal, Null gives the default.
  int64_t as_int(int64_t def = 0) const;
  double as_double(double def = 0) const;
  std::string as_text(std::string_view def = {}) const;
  // The blob's bytes, or the text's bytes, else empty.
  Blob as_blob() const;

  // The stored text, or the blob's bytes; only for a Value of that type.
  const std::string& text_ref() const { return std::get<std::string>(data_); }
  std::span<const uint8_t> blob_bytes() const {
    const std::string& b = std::get<BlobBytes>(data_).bytes;
    return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
  }

  bool operator==(const Value&) const = default;

 private:
  // Blob bytes are kept in a string of their own kind: one storage type for
  // both byte kinds keeps the variant simple to move.
  struct BlobBytes {
    std::string bytes;
    bool operator==(const BlobBytes&) const = default;
  };
  std::variant<std::monostate, int64_t, double, std::string, BlobBytes> data_;
};

// A parameter to bind: a view of a value that lives at least until the call
// that takes it returns. Integers bind as integers; bool binds as Jet's Yes/No
// (-1 / 0); a null const char* binds as Null.
class ZEP_API Param {
 public:
  enum class Type { Null, Integer, Real, Text, Blob };

  Param(std::nullptr_t) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Param(T v) : type_(Type::Integer), int_(static_cast<int64_t>(v)) {}
  Param(bool v) : type_(Type::Integer), int_(v ? -1 : 0) {}
  Param(double v) : type_(Type::Real), real_(v) {}
  Param(std::string_view v) : type_(Type::Text), text_(v) {}
  Param(const std::string& v) : type_(Type::Text), text_(v) {}
  Param(const char* v) {
    if (v != nullptr) {
      type_ = Type::Text;
      text_ = v;
    }
  }
  Param(const Value& v);
  static Param blob(std::span<const uint8_t> bytes) {
    Param p(nullptr);
    p.type_ = Type::Blob;
    p.text_ = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }

  Type type() const noexcept { return type_; }
  int64_t integer() const noexcept { return int_; }
  double real() const noexcept { return real_; }
  // Text or blob bytes.
  std::string_view bytes() const noexcept { return text_; }
  Value to_value() const;

 private:
  Type type_ = Type::Null;
  int64_t int_ = 0;
  double real_ = 0;
  std::string_view text_;
};

// The parameters of one call, bound to "?" in order: a braced list
// ({id, name}) or a span over a vector the caller built. Params holds
// references only (a braced list's array lives to the end of the full
// expression), so a Params kept in a variable must not outlive the values it
// names.
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<Param> list) : items_(list.begin(), list.size()) {}
  Params(std::span<const Param> items) : items_(items) {}
  std::span<const Param> items() const noexcept { return items_; }

 private:
  std::span<const Param> items_;
};

// A field of the current row, by index (0-based, in the query's order) or by
// name (case-insensitive; "Table.Column" also finds "Column").
// Sixteen bytes, so that it travels in two registers to the out-of-line
// getters (a name longer than 4 GiB, which no column has, is cut there).
class Field {
 public:
  Field(int index) : index_(index) {}
  Field(std::string_view name)
      : name_(name.data()),
        name_size_(static_cast<uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX))) {}
  Field(const char* name) : Field(std::string_view(name)) {}
  Field(const std::string& name) : Field(std::string_view(name)) {}
  bool by_name() const noexcept { return index_ < 0; }
  int index() const noexcept { return index_; }
  std::string_view name() const noexcept { return {name_, name_size_}; }

 private:
  const char* name_ = nullptr;
  int32_t index_ = -1;
  uint32_t name_size_ = 0;
};

enum class Sharing { Shared, Exclusive };
enum class Access { ReadWrite, ReadOnly };

struct OpenOptions {
  Sharing sharing = Sharing::Shared;
  Access access = Access::ReadWrite;
  // A shared connection that may be kept after its last user let it go and
  // handed to the next open of the same file in this process, which then
  // skips reading the file's schema. While kept it holds no lock of any kind
  // (the presence lock is given back, no transaction is open), so it stands
  // in nobody's way; it is taken again only while the file under the name is
  // still the one it was opened on. For callers that leave no temporary
  // tables or attached files behind. Ignored for exclusive connections.
  bool reuse = false;
};

enum class Cursor { ForwardOnly, Snapshot, Dynaset };

// The edit state of a Dynaset's current row.
enum class EditMode { None, Editing, Adding };

// Jet column kinds and how each is stored:
//   AutoNumber  INTEGER PRIMARY KEY AUTOINCREMENT (the table's key)
//   Byte        INTEGER, 0 to 255
//   Integer     INTEGER, -32768 to 32767
//   Long        INTEGER, -2147483648 to 2147483647
//   YesNo       INTEGER, True stored as -1 (any other non-zero becomes -1)
//   DateTime    REAL, an OLE date (days since 1899-12-30, time as fraction)
//   Text        TEXT COLLATE NOCASE, at most `size` characters
//   Memo        TEXT COLLATE NOCASE
//   Single      REAL
//   Double      REAL
// Numeric and date columns refuse text that is not a number (3464), and
// integer kinds refuse values outside their range (3349). A column that is the
// table's only primary-key column and not an AutoNumber is declared INT rather
// than INTEGER, so that SQLite does not make it the rowid (a Null key would
// then silently become a new number instead of being refused).
enum class Kind { AutoNumber, Byte, Integer, Long, YesNo, DateTime, Text, Memo, Single, Double };

// Every member has a default, so a schema module writes only what differs:
// {.name = "DRVName", .kind = Kind::Text, .size = 16, .required = true}.
struct ColumnDef {
  std::string name = {};
  Kind kind = Kind::Long;
  int size = 0;                                       // Text: the most characters; 0 = 255
  bool required = false;                              // NOT NULL (3314 when Null)
  bool allow_zero_length = true;                      // Text/Memo: false refuses "" (3315)
  std::optional<Value> default_value = std::nullopt;  // DEFAULT, as a literal
};

struct IndexColumn {
  std::string name = {};
  bool descending = false;
};

// An index of a table. Its name needs to be unique only within its table, as
// under Jet: the file holds it as "<table>_<name>", since SQLite wants index
// names unique per file ("PrimaryKey" may then exist in two tables of a file).
struct IndexDef {
  std::string name = {};
  std::vector<IndexColumn> columns = {};
  bool unique = false;
};

struct TableDef {
  std::string name = {};
  std::vector<ColumnDef> columns = {};
  // The primary key: unique, its columns never Null. Empty when the table has
  // none, or when an AutoNumber column is the key.
  std::vector<std::string> primary_key = {};
  std::vector<IndexDef> indexes = {};
};

// The statements that make the table: CREATE TABLE first, then one CREATE
// INDEX per index, then the triggers that keep Yes/No values at -1/0. Throws
// Error (3265 naming an unknown column, 3075 for a name that is not a plain
// identifier or a definition that cannot be made).
ZEP_API std::vector<std::string> table_ddl(const TableDef& table);

// Whether the name may stand in SQL as a quoted identifier: ASCII letters,
// digits and "_", not starting with a digit, 1 to 64 bytes.
ZEP_API bool is_plain_identifier(std::string_view name);

// A column of the table by name (ASCII letters compared without regard to
// case, as the file compares names), or null.
ZEP_API const ColumnDef* find_column(const TableDef& table, std::string_view name);

struct ColumnInfo {
  std::string name;
  std::string declared_type;   // "INTEGER", "TEXT", "REAL", "INT", ...
  bool not_null = false;
  bool primary_key = false;
  std::optional<std::string> default_sql;  // the DEFAULT expression's text
};

struct TableInfo {
  std::string name;  // as stored in the file
  std::vector<ColumnInfo> columns;
};

class Connection;
class RecordsetImpl;

namespace detail {
// The engine's codes that the inline reading path tests (the library checks
// at build time that they match the engine's own).
inline constexpr int kEngineRow = 100;   // a step gave a row
inline constexpr int kEngineNull = 5;    // a column's value is Null

// The live row of a ForwardOnly recordset, owned by its RecordsetImpl and read
// by Recordset's inline getters, so that reading a field by index costs one
// call into the engine, as the engine's own API does. `stmt` is set only while
// the recordset stands on a row; every other state (another cursor kind, BOF,
// EOF, a failed step, a closed recordset) leaves it null and the getters take
// the out-of-line path. Field i is engine column i: a ForwardOnly statement
// selects no hidden column. The engine entry points are held here so that
// callers of the inline path need not link the engine themselves.
struct ForwardRow {
  sqlite3_stmt* stmt = nullptr;
  int columns = 0;        // visible fields
  int64_t position = -1;  // index of the current row; -1 before the first step
  int (*step)(sqlite3_stmt*) = nullptr;
  long long (*column_int64)(sqlite3_stmt*, int) = nullptr;
  double (*column_double)(sqlite3_stmt*, int) = nullptr;
  const unsigned char* (*column_text)(sqlite3_stmt*, int) = nullptr;
  int (*column_bytes)(sqlite3_stmt*, int) = nullptr;
  int (*column_type)(sqlite3_stmt*, int) = nullptr;

  // The engine column of a field, or -1 when the inline path does not apply.
  int live_column(const Field& field) const noexcept {
    if (stmt == nullptr || static_cast<unsigned>(field.index()) >= static_cast<unsigned>(columns))
      return -1;
    return field.index();
  }
};
}  // namespace detail

class ZEP_API Recordset {
 public:
  Recordset(Recordset&&) noexcept;
  Recordset& operator=(Recordset&&) noexcept;
  ~Recordset();
  // Ends reading and gives the statement back; also done by the destructor.
  void close() noexcept;
  bool is_open() const noexcept;

  Cursor cursor() const noexcept;
  bool updatable() const noexcept;

  // Position. A new recordset stands on its first row, or at EOF when empty.
  bool eof() const noexcept {
    if (row_->stmt != nullptr) return false;
    return eof_slow();
  }
  bool bof() const noexcept;
  void move_next() {
    if (row_->stmt != nullptr) {
      int rc = row_->step(row_->stmt);
      if (rc == detail::kEngineRow) {
        ++row_->position;
        return;
      }
      return step_ended(rc);
    }
    move_next_slow();
  }
  // Moves n rows (n may be negative except for ForwardOnly: 3251). Moving past
  // either end leaves the recordset at EOF or BOF.
  void move(int64_t n);
  void move_first();  // ForwardOnly: only while still on the first row (else 3251)
  void move_last();
  void move_previous();

  // The number of rows of the set (see the recordset kinds above). Rows that
  // add_new() added count; removed rows do not.
  int64_t record_count();

  int field_count() const noexcept;
  const std::string& field_name(int index) const;
  // The index of a field, or -1 when there is no such field.
  int field_index(std::string_view name) const noexcept;

  // Reading the current row. 3021 at BOF/EOF, 3167 on a removed row, 3265 for
  // an unknown field. Typed getters give `def` for Null.
  //
  // A ForwardOnly recordset standing on a row reads a field given by index
  // straight from the engine, inline. The engine converts as Value does, and
  // a getter asks for the column's type only when the value read could be a
  // Null (0, or no text), since asking costs as much as reading.
  Value value(Field field) const;
  bool is_null(Field field) const {
    if (int column = row_->live_column(field); column >= 0)
      return row_->column_type(row_->stmt, column) == detail::kEngineNull;
    return is_null_slow(field);
  }
  int64_t get_int(Field field, int64_t def = 0) const {
    if (int column = row_->live_column(field); column >= 0) {
      int64_t v = row_->column_int64(row_->stmt, column);
      if (v == 0 && row_->column_type(row_->stmt, column) == detail::kEngineNull) return def;
      return v;
    }
    return get_int_slow(field, def);
  }
  double get_double(Field field, double def = 0) const {
    if (int column = row_->live_column(field); column >= 0) {
      double v = row_->column_double(row_->stmt, column);
      if (v == 0 && row_->column_type(row_->stmt, column) == detail::kEngineNull) return def;
      return v;
    }
    return get_double_slow(field, def);
  }
  std::string get_text(Field field, std::string_view def = {}) const {
    if (int column = row_->live_column(field); column >= 0) {
      auto* text = reinterpret_cast<const char*>(row_->column_text(row_->stmt, column));
      if (text == nullptr) return std::string(def);
      return std::string(text, static_cast<std::size_t>(row_->column_bytes(row_->stmt, column)));
    }
    return get_text_slow(field, def);
  }
  // Text without a copy (Null gives ""); valid until the next call on this
  // recordset.
  std::string_view text_view(Field field) const {
    if (int column = row_->live_column(field); column >= 0) {
      auto* text = reinterpret_cast<const char*>(row_->column_text(row_->stmt, column));
      if (text == nullptr) return {};
      return std::string_view(text, static_cast<std::size_t>(row_->column_bytes(row_->stmt, column)));
    }
    return text_view_slow(field);
  }

  // Changing rows (Dynaset over one table). edit() starts a change of the
  // current row, add_new() a new row with every field Null (the table's
  // defaults apply to fields not set); set() gives a field its new value;
  // update() writes the change and answers the row's rowid (for a new row the
  // AutoNumber it was given); cancel_update() drops it. remove() deletes the
  // current row at once; the recordset stays on it (reading it gives 3167)
  // until it moves.
  void edit();
  void add_new();
  void set(Field field, Param value);
  int64_t update();
  void cancel_update() noexcept;
  void remove();
  EditMode edit_mode() const noexcept;

 private:
  friend class Database;
  explicit Recordset(std::unique_ptr<RecordsetImpl> impl);
  // The out-of-line halves of the inline members above.
  bool eof_slow() const noexcept;
  void step_ended(int rc);
  void move_next_slow();
  bool is_null_slow(Field field) const;
  int64_t get_int_slow(Field field, int64_t def) const;
  double get_double_slow(Field field, double def) const;
  std::string get_text_slow(Field field, std::string_view def) const;
  std::string_view text_view_slow(Field field) const;

  std::unique_ptr<RecordsetImpl> impl_;
  // impl_'s live row while open; once closed or moved from, a shared row that
  // is never on a row (so the inline members need no test of impl_).
  detail::ForwardRow* row_;
};

class ZEP_API Database {
 public:
  // Opens an existing database file. Errors: 3024 the file is missing (nothing
  // is created), 3045 another connection holds it in a way that conflicts
  // (exclusive against anything), 3051 no permission, 3343 not a database.
  static Database open(const Path& file, OpenOptions options = {});
  // Creates a new database file with the given schema statements and opens it
  // shared and read-write. All or nothing: the statements run in one
  // transaction on a temporary file that takes the final name only when all
  // succeeded; on any failure no file is left. 3204 when the file exists.
  // `file_mode`: the file's permission bits exactly (the umask does not apply),
  // in place before anything is written into it, for a file that will hold
  // secrets; without it 0666 less the umask. SQLite gives the file's
  // journals the same bits.
  static Database create(const Path& file, std::span<const std::string> schema,
                         std::optional<mode_t> file_mode = std::nullopt);
  static Database create(const Path& file, std::span<const TableDef> tables,
                         std::optional<mode_t> file_mode = std::nullopt);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();
  // Gives the connection up. Recordsets still open keep it until they close.
  void close() noexcept;
  bool is_open() const noexcept;
  const Path& path() const;

  // Runs one statement with bound parameters and answers the rows it changed
  // (0 for statements that change none). Statements are prepared once and kept
  // per connection, so a repeated text costs no new parse.
  int64_t execute(std::string_view sql, Params params = {});
  // The rowid given to the last row inserted on this connection: the
  // AutoNumber of an AutoNumber table.
  int64_t last_autonumber() const;
  // Rows changed by the last statement on this connection.
  int64_t rows_affected() const;
  // The file's format stamp (SQLite's user_version, 0 when never set): older
  // releases of the suite stamped their files with it.
  int32_t version();

  // Runs a SELECT and reads its rows as the cursor kind says.
  Recordset open_recordset(std::string_view sql, Params params = {},
                           Cursor cursor = Cursor::ForwardOnly);
  // The rows of one table, optionally filtered (an SQL condition whose values
  // are "?" parameters) and sorted (an ORDER BY list written by code), as a
  // Dynaset by default.
  Recordset open_table(std::string_view table, std::string_view filter = {},
                       std::string_view sort = {}, Params params = {},
                       Cursor cursor = Cursor::Dynaset);

  // Table existence and definitions; table names compare case-insensitively.
  bool table_exists(std::string_view table);
  // The table's definition, or Error 3265 when there is no such table (DAO's
  // "item not found in this collection" for a missing table definition).
  TableInfo open_table_def(std::string_view table);
  std::vector<std::string> table_names();
  // Creates the table with its indexes in one transaction (3010 when it
  // exists).
  void create_table(const TableDef& table);

  // Jet's "ALTER TABLE <table> ALTER COLUMN <column> <kind>": gives an
  // existing column a new definition (kind, size, required, zero length,
  // default) by rebuilding the table in one transaction. Row ids, AutoNumber
  // values and the AutoNumber sequence stay as they were; indexes, triggers
  // and views come back. A row whose value the new definition refuses fails
  // the change with that refusal's number (3163 text too long, 3464, 3349,
  // 3314 ...) and leaves the table unchanged. A column whose definition is
  // already the one asked for is left alone, without a rewrite. Errors also:
  // 3078 no such table, 3265 no such column, 3075 the AutoNumber key or a name
  // that is not a plain identifier, locked numbers while another connection
  // reads or writes the file. Not inside a Transaction of this connection.
  void alter_column(std::string_view table, const ColumnDef& column);
  // Jet's "CREATE INDEX": one index of an existing table, named per table as
  // IndexDef says. 3375 when the table has an index of that name, 3078 no
  // such table, 3265 no such column, 3022 a unique index over repeated values.
  void create_index(std::string_view table, const IndexDef& index);

  // Copies the whole database into `target` through the SQLite backup API; the
  // copy is written under a temporary name and renamed into place, so an
  // existing target is replaced only by a complete copy. Other connections may
  // read meanwhile. The copy gets the permission bits of the database file,
  // so a copy of a private file is as private.
  void backup_to(const Path& target);
  // Rebuilds the file without its free pages (the stand-in for
  // CompactDatabase). Fails as locked while other connections use the file.
  void compact();

 private:
  friend class Transaction;
  explicit Database(std::shared_ptr<Connection> connection);
  Connection& connection() const;
  std::shared_ptr<Connection> connection_;
};

// A transaction: begun at construction (BEGIN IMMEDIATE, so a file that another
// connection is writing fails at once as locked), committed by commit(), rolled
// back when it goes out of scope without a commit.
class ZEP_API Transaction {
 public:
  explicit Transaction(Database& database);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();
  void rollback() noexcept;

 private:
  std::shared_ptr<Connection> connection_;
  bool active_ = false;
};

}  // namespace zep::db
