// Engine failures as Jet error numbers, and the value types of zep::db.
//
// The mapping table lives in zep/db.h; this file is its only implementation.
// SQLite gives no distinct code for "no such table", "already exists" or a
// syntax error: those are told apart by the start of the engine's message,
// which is stable text of SQLite. CHECK failures are told apart by the names
// that table_ddl() gives its constraints (zep_len_, zep_range_, zep_type_,
// zep_zerolen_), which SQLite reports in the message.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db_internal.h"

namespace zep::db {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps the count to the text's length, so a text shorter than the prefix just compares
  // unequal and nothing is thrown.
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first name found decides. A CHECK that carries none of these four names falls through to the
// general validation-rule number.
int32_t check_number(std::string_view message) {
  if (contains(message, "zep_len_")) return jet::kFieldTooSmall;
  if (contains(message, "zep_range_")) return jet::kNumericOverflow;
  if (contains(message, "zep_type_")) return jet::kTypeMismatch;
  if (contains(message, "zep_zerolen_")) return jet::kZeroLength;
  return jet::kValidationRule;
}

// Reached for plain SQLITE_ERROR, where the code alone says nothing more. The tests run from the
// top and the first match wins, so the narrower ones stand before the wider.
int32_t error_number(std::string_view message) {
  if (starts_with(message, "no such table")) return jet::kTableNotFound;
  if (starts_with(message, "no such column")) return jet::kUnknownColumn;
  // Must stay ahead of the next test, which matches the same words: "index t_a already exists"
  // ends here, "table t already exists" goes on to kTableExists.
  if (starts_with(message, "index ") && contains(message, "already exists")) return jet::kIndexExists;
  if (contains(message, "already exists")) return jet::kTableExists;
  // Searched for anywhere, because the engine puts the offending token first, as in: near "FORM":
  // syntax error.
  if (contains(message, "syntax error") || starts_with(message, "incomplete input") ||
      starts_with(message, "unrecognized token"))
    return jet::kSyntax;
  if (contains(message, "statements in progress") || contains(message, "table is locked"))
    return jet::kTableLocked;
  return jet::kUnmapped;
}

// Leading blanks, an optional sign and digits, as the engine reads a number
// from text; anything else reads as 0.
int64_t leading_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // from_chars takes a minus sign but refuses a plus, so the plus is stepped over by hand.
  if (i < text.size() && text[i] == '+') ++i;
  int64_t value = 0;
  // With no digits from_chars leaves value at its initial 0. It stops at the first character that
  // does not fit, so " +12abc" gives 12 and "abc" gives 0.
  std::from_chars(text.data() + i, text.data() + text.size(), value);
  return value;
}

double leading_double(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  // Fractions and exponents are read too, so "1.5e3x" gives 1500 where leading_int would stop at
  // the point and give 1.
  std::from_chars(text.data() + i, text.data() + text.size(), value);
  return value;
}

}  // namespace

// Works in two passes: first the full extended code, where it tells more than its family does,
// then the primary code in the low byte. The message is read just for CHECK failures and plain
// SQLITE_ERROR, whose codes do not say enough.
int32_t jet_number_for(int extended_code, std::string_view message, bool writing) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
      return jet::kDuplicateKey;
    case SQLITE_CONSTRAINT_NOTNULL:
      return jet::kNullInRequired;
    case SQLITE_CONSTRAINT_CHECK:
      return check_number(message);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return jet::kRelatedRecord;
    case SQLITE_CONSTRAINT_DATATYPE:
      return jet::kTypeMismatch;
    // Has to be caught in this pass: its low byte is SQLITE_READONLY, which the second switch
    // reports as kReadOnly, a number that is_locked() does not count as a lock.
    case SQLITE_READONLY_ROLLBACK:
      // The journal of a writer that died waits for a connection that may
      // write; until one rolls it back the file is as good as locked.
      return writing ? jet::kUpdateLocked : jet::kReadLocked;
    default:
      break;
  }
  // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xff is 5, SQLITE_BUSY. Variants without a case above are therefore handled with their
  // family.
  switch (extended_code & 0xff) {
    case SQLITE_BUSY:
      return writing ? jet::kUpdateLocked : jet::kReadLocked;
    case SQLITE_LOCKED:
      return jet::kTableLocked;
    case SQLITE_READONLY:
      return jet::kReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return jet::kCannotOpenFile;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return jet::kNotADatabase;
    case SQLITE_FULL:
      return jet::kDiskFull;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return jet::kResourceExceeded;
    case SQLITE_IOERR:
      return jet::kDiskIo;
    case SQLITE_MISMATCH:
      return jet::kTypeMismatch;
    // Takes the constraint kinds not listed in the first switch, such as a trigger that raises an
    // abort.
    case SQLITE_CONSTRAINT:
      return jet::kValidationRule;
    case SQLITE_ERROR:
      return error_number(message);
    default:
      return jet::kUnmapped;
  }
}

void throw_sqlite(sqlite3* db, int rc, std::string_view what, bool writing) {
  // Copied at once, since SQLite may overwrite the handle's message on its next call. Without a
  // handle, the generic text for rc is all there is.
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  // The handle's code can be stale when the failure came from the layer's own
  // call (an open that never made a handle); trust rc's primary code then.
  if ((extended & 0xff) != (rc & 0xff)) extended = rc;
  // The caller retries on the "locked" answer below; the journal is rolled
  // back now, where that is allowed, so that the retry finds the file whole.
  if (extended == SQLITE_READONLY_ROLLBACK && db != nullptr) {
    // An in-memory or temporary database has an empty file name and so no journal to roll back.
    // Whether or not the rollback works, this call still throws the "locked" number.
    if (const char* file = sqlite3_db_filename(db, "main"); file != nullptr && *file != '\0')
      roll_back_dead_writer(file);
  }
  throw Error(jet_number_for(extended, message, writing), extended,
              std::string(what) + ": " + message);
}

// Code 0 marks a failure found by the layer itself, with no SQLite result behind it.
void throw_layer(int32_t number, const std::string& text) { throw Error(number, 0, text); }

// what() carries the number in front and description_ does not: number 3078 with text "x" gives
// "[3078] x" and "x".
Error::Error(int32_t number, int sqlite_code, const std::string& description)
    : std::runtime_error("[" + std::to_string(number) + "] " + description),
      number_(number),
      sqlite_code_(sqlite_code),
      description_(description) {}

// Both busy numbers count, read and write, so a caller can test for a lock without knowing which
// kind of statement failed.
bool Error::is_locked() const noexcept {
  return number_ == jet::kTableLocked || number_ == jet::kFileInUse ||
         number_ == jet::kReadLocked || number_ == jet::kUpdateLocked;
}

// The default answers for Null alone. Text or a blob that does not begin with a number gives 0,
// not def.
int64_t Value::as_int(int64_t def) const {
  switch (type()) {
    case Type::Null:
      return def;
    case Type::Integer:
      return std::get<int64_t>(data_);
    case Type::Real: {
      double d = std::get<double>(data_);
      // Truncated toward zero and saturated, as the engine converts.
      if (std::isnan(d)) return 0;
      // The constant is 2^63 as a double. INT64_MAX has no exact double and rounds up to it, hence
      // >=. A cast of a value outside the int64 range is undefined in C++, so both limits are
      // tested before it.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    case Type::Text:
      return leading_int(std::get<std::string>(data_));
    case Type::Blob:
      return leading_int(std::get<BlobBytes>(data_).bytes);
  }
  return def;
}

double Value::as_double(double def) const {
  switch (type()) {
    case Type::Null:
      return def;
    case Type::Integer:
      // Above 2^53 a double cannot hold every integer: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(std::get<int64_t>(data_));
    case Type::Real:
      return std::get<double>(data_);
    case Type::Text:
      return leading_double(std::get<std::string>(data_));
    case Type::Blob:
      return leading_double(std::get<BlobBytes>(data_).bytes);
  }
  return def;
}

std::string format_real(double d) {
  // The engine's own text form of a REAL ("2.0", "1.0e+20"), so that every
  // kind of recordset reads the same text.
  char buf[48];
  // The "!" keeps a digit after the point, so 2 prints as "2.0". Fifteen significant digits make
  // 0.1 + 0.2 print as "0.3", so the text may not read back as the identical double. Note that
  // size comes before buffer here, unlike in snprintf.
  sqlite3_snprintf(sizeof buf, buf, "%!.15g", d);
  return buf;
}

std::string Value::as_text(std::string_view def) const {
  switch (type()) {
    case Type::Null:
      return std::string(def);
    case Type::Integer:
      return std::to_string(std::get<int64_t>(data_));
    case Type::Real:
      return format_real(std::get<double>(data_));
    case Type::Text:
      return std::get<std::string>(data_);
    case Type::Blob:
      return std::get<BlobBytes>(data_).bytes;
  }
  return std::string(def);
}

// Numbers and Null give an empty blob; a number is not turned into its text first.
Blob Value::as_blob() const {
  if (type() == Type::Blob) {
    const std::string& b = std::get<BlobBytes>(data_).bytes;
    return Blob(b.begin(), b.end());
  }
  if (type() == Type::Text) {
    const std::string& s = std::get<std::string>(data_);
    return Blob(s.begin(), s.end());
  }
  return {};
}

// Text and blob bytes share text_, and type_ alone tells them apart. Null assigns nothing and
// relies on the members' initial values.
Param::Param(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      break;
    case Value::Type::Integer:
      type_ = Type::Integer;
      int_ = v.as_int();
      break;
    case Value::Type::Real:
      type_ = Type::Real;
      real_ = v.as_double();
      break;
    case Value::Type::Text:
      type_ = Type::Text;
      text_ = v.text_ref();
      break;
    case Value::Type::Blob: {
      type_ = Type::Blob;
      auto b = v.blob_bytes();
      text_ = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      break;
    }
  }
}

Value Param::to_value() const {
  switch (type_) {
    case Type::Null:
      return Value();
    case Type::Integer:
      return Value(int_);
    case Type::Real:
      return Value(real_);
    case Type::Text:
      return Value(text_);
    case Type::Blob:
      return Value(Blob(text_.begin(), text_.end()));
  }
  return Value();
}

void bind_params(sqlite3* db, sqlite3_stmt* stmt, Params params, bool copy_text) {
  auto items = params.items();
  int wanted = sqlite3_bind_parameter_count(stmt);
  // Checked before anything is bound, because SQLite runs an unbound parameter as NULL without
  // complaint. The count is the highest parameter index, so a statement that uses ?1 twice wants
  // one value.
  if (static_cast<int>(items.size()) != wanted)
    throw_layer(jet::kUnknownColumn, "the statement takes " + std::to_string(wanted) +
                                         " parameters, " + std::to_string(items.size()) +
                                         " were given");
  // SQLITE_TRANSIENT makes SQLite take its own copy. With SQLITE_STATIC it keeps the pointer, so
  // the caller's bytes must stay unchanged until the statement is finalized or bound anew.
  auto lifetime = copy_text ? SQLITE_TRANSIENT : SQLITE_STATIC;
  for (int i = 0; i < wanted; ++i) {
    const Param& p = items[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    switch (p.type()) {
      case Param::Type::Null:
        // SQLite numbers parameters from 1 and items counts from 0, hence i + 1 here and in the
        // other cases.
        rc = sqlite3_bind_null(stmt, i + 1);
        break;
      case Param::Type::Integer:
        rc = sqlite3_bind_int64(stmt, i + 1, p.integer());
        break;
      case Param::Type::Real:
        rc = sqlite3_bind_double(stmt, i + 1, p.real());
        break;
      case Param::Type::Text:
        rc = sqlite3_bind_text64(stmt, i + 1, p.bytes().data(), p.bytes().size(), lifetime,
                                 SQLITE_UTF8);
        break;
      case Param::Type::Blob:
        rc = sqlite3_bind_blob64(stmt, i + 1, p.bytes().data(), p.bytes().size(), lifetime);
        break;
    }
    if (rc != SQLITE_OK) throw_sqlite(db, rc, "bind", false);
  }
}

Value column_value(sqlite3_stmt* stmt, int i) {
  // The type is asked first because reading a column in another form may convert it, after which
  // SQLite no longer defines the answer.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Value(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8 form.
      // Using that length keeps zero bytes inside the text.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Value(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      // For a zero-length blob SQLite returns a null pointer and n is 0, which makes an empty
      // range.
      auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      int n = sqlite3_column_bytes(stmt, i);
      return Value(Blob(bytes, bytes + n));
    }
    default:
      return Value();
  }
}

// Accepts 1 to 64 ASCII letters, digits and underscores, not starting with a digit: "_a1" passes,
// "2a" and "a b" do not. Keywords such as "order" pass too, which works because names are quoted
// before use.
bool is_plain_identifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Doubles inner quotes, so a"b becomes "a""b". There is no length limit: the rebuild's
// "zep_rebuild_" plus a 64-character table name would fail quote_identifier().
std::string quote_composed(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Some callers, create_index() and alter_column() among them, drop the result and call this for
// the check alone.
std::string quote_identifier(std::string_view name) {
  if (!is_plain_identifier(name))
    throw_layer(jet::kSyntax, "not a plain name: '" + std::string(name) + "'");
  return quote_composed(name);
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  // Equal lengths are also what lets one index run over both views below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97). Other bytes must match
    // exactly, so accented letters in UTF-8 stay case-sensitive whatever the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace zep::db
