// Recordsets of zep::db: reading rows by SQL text, and changing the rows of a
// Dynaset through the rowid of its base table.
//
// Position of a Snapshot or Dynaset: `pos_` is the index of the current row;
// -1 is BOF, row_count_ (the rows held) is EOF. An empty set is at BOF and EOF
// at once.
// ForwardOnly holds no rows: its current row is the statement's, and its
// position lives in fwd_ (detail::ForwardRow), which Recordset's inline
// getters and move_next() read and advance without calling in here; fwd_.stmt
// is set exactly while the recordset stands on a row.
//
// Edit state of a Dynaset (edit_mode_):
//
//     None --edit()--> Editing --update()--> None   (UPDATE ... WHERE rowid = ?)
//     None --add_new()--> Adding --update()--> None (INSERT; the row goes last)
//     Editing/Adding --cancel_update() or a move--> None
//     None --remove()--> None                       (DELETE ... WHERE rowid = ?)
//
// A failed update() keeps the edit state and the values set, so the caller
// may correct them or cancel. After a successful update() the row is read
// back from the table, so the recordset shows what the file holds (defaults,
// the AutoNumber, Yes/No made -1).
#include <algorithm>
#include <utility>

#include "db_internal.h"

namespace zep::db {

static_assert(detail::kEngineRow == SQLITE_ROW && detail::kEngineNull == SQLITE_NULL,
              "the inline reading path tests the engine's codes");

namespace {

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The upper-cased words of the statement outside quotes, brackets and
// comments: enough to see whether a SELECT reads one table plainly.
std::vector<std::string> keywords_of(std::string_view sql) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      for (++i; i < sql.size() && sql[i] != close; ++i) {
      }
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (ident_char(c)) {
      std::string word;
      while (i < sql.size() && ident_char(sql[i])) {
        char u = sql[i++];
        if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 32);
        word += u;
      }
      words.push_back(std::move(word));
    } else {
      ++i;
    }
  }
  return words;
}

bool plain_single_table_select(std::string_view sql) {
  auto words = keywords_of(sql);
  if (words.empty() || words[0] != "SELECT") return false;
  for (const std::string& w : words) {
    if (w == "DISTINCT" || w == "GROUP" || w == "UNION" || w == "INTERSECT" || w == "EXCEPT" ||
        w == "JOIN")
      return false;
  }
  return true;
}

}  // namespace

class RecordsetImpl {
 public:
  RecordsetImpl(std::shared_ptr<Connection> connection, Cursor cursor)
      : connection_(std::move(connection)), cursor_(cursor) {
    fwd_.step = &sqlite3_step;
    fwd_.column_int64 = &sqlite3_column_int64;
    fwd_.column_double = &sqlite3_column_double;
    fwd_.column_text = &sqlite3_column_text;
    fwd_.column_bytes = &sqlite3_column_bytes;
    fwd_.column_type = &sqlite3_column_type;
  }

  void open(std::string_view sql, Params params);

  // --- position
  bool eof() const noexcept {
    return cursor_ == Cursor::ForwardOnly ? fwd_done_ : pos_ >= row_count_;
  }
  bool bof() const noexcept {
    return cursor_ == Cursor::ForwardOnly ? fwd_.position < 0 || (fwd_done_ && fwd_.position == 0)
                                          : pos_ < 0 || row_count_ == removed_count_;
  }
  void move_next();
  void move(int64_t n);
  void move_first();
  void move_last();
  int64_t record_count();

  // --- fields
  int field_count() const noexcept { return static_cast<int>(names_.size()); }
  const std::string& field_name(int index) const;
  int field_index(std::string_view name) const noexcept;
  int resolve(const Field& field) const;

  // --- reading
  Value value(int index) const;
  bool is_null(int index) const;
  int64_t get_int(int index, int64_t def) const;
  double get_double(int index, double def) const;
  std::string get_text(int index, std::string_view def) const;
  std::string_view text_view(int index) const;

  detail::ForwardRow* forward_row() noexcept { return &fwd_; }
  // The end of reading after a step that gave no row: EOF, or the failure.
  void step_ended(int rc);

  // --- changing
  bool updatable() const noexcept { return updatable_; }
  Cursor cursor() const noexcept { return cursor_; }
  EditMode edit_mode() const noexcept { return edit_mode_; }
  void edit();
  void add_new();
  void set(int index, Param value);
  int64_t update();
  void cancel_update() noexcept {
    edit_mode_ = EditMode::None;
    pending_.clear();
  }
  void remove();

 private:
  void step_forward();
  void materialize(sqlite3_stmt* stmt);
  void refetch(int64_t row);
  // The current row's cell, or the edit buffer's; throws at BOF/EOF.
  const Value& cell(int index) const;
  void check_row() const;
  void require_updatable() const;

  std::shared_ptr<Connection> connection_;
  Cursor cursor_;
  std::vector<std::string> names_;
  int offset_ = 0;  // 1 when column 0 is the hidden rowid

  // ForwardOnly: the statement, its live row and the texts for the count
  // query.
  StatementPtr stmt_;
  detail::ForwardRow fwd_;
  std::string sql_;
  std::vector<Value> params_;
  bool fwd_done_ = false;  // the statement has no more rows
  std::optional<int64_t> counted_;

  // Snapshot and Dynaset: the rows, row-major, and the position (see above).
  std::vector<Value> cells_;
  std::vector<int64_t> rowids_;
  std::vector<char> removed_;
  int64_t removed_count_ = 0;

  int64_t pos_ = 0;
  int64_t row_count_ = 0;

  // Dynaset changes.
  bool updatable_ = false;
  std::string table_;                 // quoted base table
  std::vector<std::string> origins_;  // quoted base column per field, "" if computed
  EditMode edit_mode_ = EditMode::None;
  std::vector<std::optional<Value>> pending_;
  StatementPtr refetch_;
  mutable std::string scratch_;
  static inline const Value null_value_{};
};

void RecordsetImpl::open(std::string_view sql, Params params) {
  sqlite3* db = connection_->handle();
  StatementPtr stmt = connection_->prepare(sql);
  if (!sqlite3_stmt_readonly(stmt.get()) || sqlite3_column_count(stmt.get()) == 0)
    throw_layer(jet::kNotSupported, "a recordset is opened on a SELECT: " + std::string(sql));

  if (cursor_ == Cursor::Dynaset && plain_single_table_select(sql)) {
    // The base table: every field must be a column of one and the same table.
    int n = sqlite3_column_count(stmt.get());
    std::string table;
    bool single = true;
    for (int i = 0; i < n && single; ++i) {
      const char* t = sqlite3_column_table_name(stmt.get(), i);
      const char* o = sqlite3_column_origin_name(stmt.get(), i);
      if (t == nullptr || o == nullptr) single = false;
      else if (table.empty()) table = t;
      else if (!iequals(table, t)) single = false;
    }
    auto at = sql.find_first_not_of(" \t\r\n");
    bool select_first = at != std::string_view::npos && iequals(sql.substr(at, 6), "SELECT");
    if (single && select_first && is_plain_identifier(table)) {
      // Select the rowid along, first and hidden: "SELECT <t>.rowid, ...".
      std::string rewritten(sql.substr(0, at + 6));
      rewritten += " " + quote_composed(table) + ".rowid,";
      rewritten += sql.substr(at + 6);
      sqlite3_stmt* raw = nullptr;
      // A FROM with an alias does not know the table's own name: the query is
      // then read-only, as the header says.
      if (sqlite3_prepare_v2(db, rewritten.c_str(), -1, &raw, nullptr) == SQLITE_OK && raw) {
        StatementPtr with_rowid(raw);
        table_ = quote_composed(table);
        for (int i = 0; i < n; ++i) {
          const char* o = sqlite3_column_origin_name(with_rowid.get(), i + 1);
          origins_.push_back(o != nullptr && is_plain_identifier(o) ? quote_composed(o)
                                                                     : std::string());
        }
        stmt = std::move(with_rowid);
        offset_ = 1;
        updatable_ = connection_->options().access == Access::ReadWrite;
      } else if (raw) {
        sqlite3_finalize(raw);
      }
    }
  }

  int n = sqlite3_column_count(stmt.get()) - offset_;
  for (int i = 0; i < n; ++i) names_.emplace_back(sqlite3_column_name(stmt.get(), i + offset_));
  bool keep_statement = cursor_ == Cursor::ForwardOnly;
  bind_params(db, stmt.get(), params, keep_statement);

  if (keep_statement) {
    sql_ = sql;
    for (const Param& p : params.items()) params_.push_back(p.to_value());
    stmt_ = std::move(stmt);
    fwd_.columns = static_cast<int>(names_.size());
    step_forward();
  } else {
    materialize(stmt.get());
  }
}

void RecordsetImpl::step_forward() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) {
    fwd_.stmt = stmt_.get();
    ++fwd_.position;
    return;
  }
  step_ended(rc);
}

void RecordsetImpl::step_ended(int rc) {
  // A failed step leaves no current row: reading gives 3021 rather than what
  // the engine answers for a statement in error.
  fwd_.stmt = nullptr;
  if (rc != SQLITE_DONE) throw_sqlite(connection_->handle(), rc, "read", false);
  fwd_done_ = true;
  ++fwd_.position;
}

void RecordsetImpl::materialize(sqlite3_stmt* stmt) {
  std::size_t n = names_.size();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (offset_ == 1) rowids_.push_back(sqlite3_column_int64(stmt, 0));
    for (std::size_t i = 0; i < n; ++i) cells_.push_back(column_value(stmt, static_cast<int>(i) + offset_));
    ++row_count_;
  }
  if (rc != SQLITE_DONE) throw_sqlite(connection_->handle(), rc, "read", false);
  removed_.assign(static_cast<std::size_t>(row_count_), 0);
  pos_ = 0;
}

void RecordsetImpl::move_next() { move(1); }

void RecordsetImpl::move(int64_t n) {
  if (cursor_ == Cursor::ForwardOnly) {
    if (n < 0) throw_layer(jet::kNotSupported, "a forward-only recordset cannot move back");
    for (int64_t i = 0; i < n && !fwd_done_; ++i) step_forward();
    return;
  }
  cancel_update();
  // Removed rows are holes that moves pass over.
  int64_t step = n < 0 ? -1 : 1;
  for (int64_t left = n < 0 ? -n : n; left > 0; --left) {
    do {
      pos_ += step;
    } while (pos_ >= 0 && pos_ < row_count_ && removed_[static_cast<std::size_t>(pos_)]);
    if (pos_ < 0) {
      pos_ = -1;
      return;
    }
    if (pos_ >= row_count_) {
      pos_ = row_count_;
      return;
    }
  }
}

void RecordsetImpl::move_first() {
  cancel_update();
  if (cursor_ == Cursor::ForwardOnly) {
    if (fwd_.position > 0) throw_layer(jet::kNotSupported, "a forward-only recordset cannot move back");
    return;
  }
  pos_ = -1;
  move(1);
}

void RecordsetImpl::move_last() {
  cancel_update();
  if (cursor_ == Cursor::ForwardOnly)
    throw_layer(jet::kNotSupported, "a forward-only recordset cannot move to its last row");
  pos_ = row_count_;
  move(-1);
}

int64_t RecordsetImpl::record_count() {
  if (cursor_ != Cursor::ForwardOnly) return row_count_ - removed_count_;
  if (fwd_done_) return fwd_.position;
  if (!counted_) {
    std::string text = sql_;
    while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\t'))
      text.pop_back();
    StatementPtr count = connection_->prepare("SELECT count(*) FROM (" + text + ")");
    std::vector<Param> params(params_.begin(), params_.end());
    bind_params(connection_->handle(), count.get(), Params(std::span<const Param>(params)), false);
    int rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) throw_sqlite(connection_->handle(), rc, "count", false);
    counted_ = sqlite3_column_int64(count.get(), 0);
  }
  return *counted_;
}

const std::string& RecordsetImpl::field_name(int index) const {
  if (index < 0 || index >= field_count())
    throw_layer(jet::kItemNotFound, "item not found in this collection: field " + std::to_string(index));
  return names_[static_cast<std::size_t>(index)];
}

int RecordsetImpl::field_index(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (iequals(names_[i], name)) return static_cast<int>(i);
  // "Table.Column" as DAO callers write it finds the field "Column".
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view column = name.substr(dot + 1);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (iequals(names_[i], column)) return static_cast<int>(i);
  }
  return -1;
}

int RecordsetImpl::resolve(const Field& field) const {
  if (!field.by_name()) {
    if (field.index() >= field_count())
      throw_layer(jet::kItemNotFound,
                  "item not found in this collection: field " + std::to_string(field.index()));
    return field.index();
  }
  int index = field_index(field.name());
  if (index < 0)
    throw_layer(jet::kItemNotFound,
                "item not found in this collection: field '" + std::string(field.name()) + "'");
  return index;
}

void RecordsetImpl::check_row() const {
  if (cursor_ == Cursor::ForwardOnly) {
    if (fwd_.stmt == nullptr) throw_layer(jet::kNoCurrentRecord, "no current record");
    return;
  }
  if (pos_ < 0 || pos_ >= row_count_) throw_layer(jet::kNoCurrentRecord, "no current record");
  if (removed_[static_cast<std::size_t>(pos_)])
    throw_layer(jet::kRecordDeleted, "record is deleted");
}

const Value& RecordsetImpl::cell(int index) const {
  if (edit_mode_ != EditMode::None) {
    const auto& pending = pending_[static_cast<std::size_t>(index)];
    if (pending) return *pending;
    if (edit_mode_ == EditMode::Adding) return null_value_;
  }
  check_row();
  return cells_[static_cast<std::size_t>(pos_) * names_.size() + static_cast<std::size_t>(index)];
}

Value RecordsetImpl::value(int index) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    return column_value(stmt_.get(), index + offset_);
  }
  return cell(index);
}

bool RecordsetImpl::is_null(int index) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    return sqlite3_column_type(stmt_.get(), index + offset_) == SQLITE_NULL;
  }
  return cell(index).is_null();
}

// The ForwardOnly getters ask the engine for the value in the wanted type
// first and look at the type only for a zero or a missing text, since
// reading a column's type costs as much as reading the column. The engine's
// conversions are the ones Value makes (leading number of a text, truncated
// real, "%!.15g" text of a real).
int64_t RecordsetImpl::get_int(int index, int64_t def) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    int column = index + offset_;
    int64_t v = sqlite3_column_int64(stmt_.get(), column);
    if (v == 0 && sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return def;
    return v;
  }
  return cell(index).as_int(def);
}

double RecordsetImpl::get_double(int index, double def) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    int column = index + offset_;
    double v = sqlite3_column_double(stmt_.get(), column);
    if (v == 0 && sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return def;
    return v;
  }
  return cell(index).as_double(def);
}

std::string RecordsetImpl::get_text(int index, std::string_view def) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    int column = index + offset_;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    if (text == nullptr) return std::string(def);
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
  }
  return cell(index).as_text(def);
}

std::string_view RecordsetImpl::text_view(int index) const {
  if (cursor_ == Cursor::ForwardOnly) {
    check_row();
    int column = index + offset_;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
  }
  const Value& v = cell(index);
  if (v.type() == Value::Type::Text) return v.text_ref();
  scratch_ = v.as_text();
  return scratch_;
}

void RecordsetImpl::require_updatable() const {
  if (!updatable_)
    throw_layer(jet::kReadOnly, "cannot update: the recordset is read-only");
}

void RecordsetImpl::edit() {
  require_updatable();
  check_row();
  edit_mode_ = EditMode::Editing;
  pending_.assign(names_.size(), std::nullopt);
}

void RecordsetImpl::add_new() {
  require_updatable();
  edit_mode_ = EditMode::Adding;
  pending_.assign(names_.size(), std::nullopt);
}

void RecordsetImpl::set(int index, Param value) {
  if (edit_mode_ == EditMode::None)
    throw_layer(jet::kUpdateWithoutEdit, "a field is set without add_new() or edit()");
  if (origins_[static_cast<std::size_t>(index)].empty())
    throw_layer(jet::kFieldNotUpdatable,
                "field cannot be updated: '" + names_[static_cast<std::size_t>(index)] + "'");
  pending_[static_cast<std::size_t>(index)] = value.to_value();
}

int64_t RecordsetImpl::update() {
  if (edit_mode_ == EditMode::None)
    throw_layer(jet::kUpdateWithoutEdit, "update without add_new() or edit()");
  std::vector<Param> params;
  std::string columns;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!pending_[i]) continue;
    if (!columns.empty()) columns += ", ";
    columns += origins_[i];
    if (edit_mode_ == EditMode::Editing) columns += " = ?";
    params.emplace_back(*pending_[i]);
  }

  if (edit_mode_ == EditMode::Editing) {
    check_row();
    int64_t rowid = rowids_[static_cast<std::size_t>(pos_)];
    if (!columns.empty()) {
      params.emplace_back(rowid);
      std::string sql = "UPDATE " + table_ + " SET " + columns + " WHERE rowid = ?";
      if (connection_->execute(sql, Params(std::span<const Param>(params))) == 0)
        throw_layer(jet::kRecordDeleted, "record is deleted");
      refetch(pos_);
    }
    cancel_update();
    return rowid;
  }

  std::string sql;
  if (columns.empty()) {
    sql = "INSERT INTO " + table_ + " DEFAULT VALUES";
  } else {
    std::string marks;
    for (std::size_t i = 0; i < params.size(); ++i) marks += i == 0 ? "?" : ", ?";
    sql = "INSERT INTO " + table_ + " (" + columns + ") VALUES (" + marks + ")";
  }
  connection_->execute(sql, Params(std::span<const Param>(params)));
  int64_t rowid = sqlite3_last_insert_rowid(connection_->handle());
  bool at_eof = pos_ >= row_count_;
  rowids_.push_back(rowid);
  removed_.push_back(0);
  cells_.resize(cells_.size() + names_.size());
  ++row_count_;
  if (at_eof) pos_ = row_count_;
  cancel_update();
  refetch(row_count_ - 1);
  return rowid;
}

void RecordsetImpl::refetch(int64_t row) {
  if (!refetch_) {
    std::string columns;
    for (const std::string& origin : origins_) {
      if (!columns.empty()) columns += ", ";
      columns += origin.empty() ? std::string("NULL") : origin;
    }
    refetch_ = connection_->prepare("SELECT " + columns + " FROM " + table_ + " WHERE rowid = ?");
  }
  sqlite3_stmt* stmt = refetch_.get();
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, rowids_[static_cast<std::size_t>(row)]);
  int rc = sqlite3_step(stmt);
  std::size_t base = static_cast<std::size_t>(row) * names_.size();
  if (rc == SQLITE_ROW) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (!origins_[i].empty()) cells_[base + i] = column_value(stmt, static_cast<int>(i));
  } else if (rc == SQLITE_DONE) {
    // Gone already (a trigger, or another writer between the two steps).
    if (!removed_[static_cast<std::size_t>(row)]) {
      removed_[static_cast<std::size_t>(row)] = 1;
      ++removed_count_;
    }
  } else {
    sqlite3_reset(stmt);
    throw_sqlite(connection_->handle(), rc, "read back", false);
  }
  sqlite3_reset(stmt);
}

void RecordsetImpl::remove() {
  require_updatable();
  check_row();
  cancel_update();
  int64_t rowid = rowids_[static_cast<std::size_t>(pos_)];
  if (connection_->execute("DELETE FROM " + table_ + " WHERE rowid = ?", {rowid}) == 0)
    throw_layer(jet::kRecordDeleted, "record is deleted");
  removed_[static_cast<std::size_t>(pos_)] = 1;
  ++removed_count_;
}

// --- Recordset: the public face, forwarding to the implementation. The
// inline members in the header serve a ForwardOnly row read by index; these
// serve everything else.

namespace {
// The row a closed recordset reads from: never on a row, so never written.
detail::ForwardRow closed_row;
}  // namespace

Recordset::Recordset(std::unique_ptr<RecordsetImpl> impl)
    : impl_(std::move(impl)), row_(impl_ ? impl_->forward_row() : &closed_row) {}
Recordset::Recordset(Recordset&& other) noexcept
    : impl_(std::move(other.impl_)), row_(std::exchange(other.row_, &closed_row)) {}
Recordset& Recordset::operator=(Recordset&& other) noexcept {
  if (this != &other) {
    impl_ = std::move(other.impl_);
    row_ = std::exchange(other.row_, &closed_row);
  }
  return *this;
}
Recordset::~Recordset() = default;

namespace {
RecordsetImpl& checked(const std::unique_ptr<RecordsetImpl>& impl) {
  if (!impl) throw_layer(jet::kUnmapped, "the recordset is closed");
  return *impl;
}
}  // namespace

void Recordset::close() noexcept {
  row_ = &closed_row;
  impl_.reset();
}
bool Recordset::is_open() const noexcept { return impl_ != nullptr; }
Cursor Recordset::cursor() const noexcept { return impl_ ? impl_->cursor() : Cursor::ForwardOnly; }
bool Recordset::updatable() const noexcept { return impl_ && impl_->updatable(); }
bool Recordset::eof_slow() const noexcept { return !impl_ || impl_->eof(); }
bool Recordset::bof() const noexcept { return !impl_ || impl_->bof(); }
void Recordset::step_ended(int rc) { checked(impl_).step_ended(rc); }
void Recordset::move_next_slow() { checked(impl_).move_next(); }
void Recordset::move(int64_t n) { checked(impl_).move(n); }
void Recordset::move_first() { checked(impl_).move_first(); }
void Recordset::move_last() { checked(impl_).move_last(); }
void Recordset::move_previous() { checked(impl_).move(-1); }
int64_t Recordset::record_count() { return checked(impl_).record_count(); }
int Recordset::field_count() const noexcept { return impl_ ? impl_->field_count() : 0; }
const std::string& Recordset::field_name(int index) const { return checked(impl_).field_name(index); }
int Recordset::field_index(std::string_view name) const noexcept {
  return impl_ ? impl_->field_index(name) : -1;
}
Value Recordset::value(Field field) const {
  auto& r = checked(impl_);
  return r.value(r.resolve(field));
}
bool Recordset::is_null_slow(Field field) const {
  auto& r = checked(impl_);
  return r.is_null(r.resolve(field));
}
int64_t Recordset::get_int_slow(Field field, int64_t def) const {
  auto& r = checked(impl_);
  return r.get_int(r.resolve(field), def);
}
double Recordset::get_double_slow(Field field, double def) const {
  auto& r = checked(impl_);
  return r.get_double(r.resolve(field), def);
}
std::string Recordset::get_text_slow(Field field, std::string_view def) const {
  auto& r = checked(impl_);
  return r.get_text(r.resolve(field), def);
}
std::string_view Recordset::text_view_slow(Field field) const {
  auto& r = checked(impl_);
  return r.text_view(r.resolve(field));
}
void Recordset::edit() { checked(impl_).edit(); }
void Recordset::add_new() { checked(impl_).add_new(); }
void Recordset::set(Field field, Param value) {
  auto& r = checked(impl_);
  r.set(r.resolve(field), value);
}
int64_t Recordset::update() { return checked(impl_).update(); }
void Recordset::cancel_update() noexcept {
  if (impl_) impl_->cancel_update();
}
void Recordset::remove() { checked(impl_).remove(); }
EditMode Recordset::edit_mode() const noexcept { return impl_ ? impl_->edit_mode() : EditMode::None; }

Recordset Database::open_recordset(std::string_view sql, Params params, Cursor cursor) {
  if (!connection_) throw_layer(jet::kUnmapped, "the database is closed");
  auto impl = std::make_unique<RecordsetImpl>(connection_, cursor);
  impl->open(sql, params);
  return Recordset(std::move(impl));
}

Recordset Database::open_table(std::string_view table, std::string_view filter,
                               std::string_view sort, Params params, Cursor cursor) {
  std::string sql = "SELECT * FROM " + quote_identifier(table);
  if (!filter.empty()) sql += " WHERE " + std::string(filter);
  if (!sort.empty()) sql += " ORDER BY " + std::string(sort);
  return open_recordset(sql, params, cursor);
}

}  // namespace zep::db
