// Address books and entries (see address_book.h). Every operation has one
// frame (session_frame.h):
//
//   trace the call and its arguments
//   check the arguments            -> kQuorrelBadArgument, no session, no RET line
//   take the address bits (0x02)   -> kQuorrelBusy, with the busy line, no RET line
//   open a recordset, work         -> kQuorrelTableNotOpened / engine error line + -8
//   close it, give the bits back, the RET line
#include "address_book.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "device_book_refresh.h"
#include "kill_point.h"
#include "list_query.h"
#include "record_columns.h"
#include "session_frame.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// The two statements with (0=1) select no row: they open an empty recordset that serves only for
// add_new, so an insert does not read the table first.
constexpr const char* kNoEntrySql = "SELECT * FROM AddressEntry WHERE (0=1)";
constexpr const char* kEntryByIdSql = "SELECT * FROM AddressEntry WHERE ([id]=?)";
constexpr const char* kNoBookSql = "SELECT * FROM AddressBook WHERE (0=1)";
constexpr const char* kBookByIdSql = "SELECT * FROM AddressBook WHERE ([id]=?)";
// The order by id decides which books a short list gets: with room for fewer ids than there are
// books, AddressGetBookList returns the lowest ones.
constexpr const char* kBooksSql = "SELECT * FROM AddressBook ORDER BY [id]";
constexpr const char* kDeleteEntriesOfBookSql = "DELETE FROM AddressEntry WHERE ([book]=?)";
constexpr const char* kDeleteBookSql = "DELETE FROM AddressBook WHERE ([id]=?)";

// The members of an entry that the exports read and write, in record order;
// the id is read apart and never written.
constexpr RecordColumn kEntryColumns[] = {
    ZEP_RECORD_INT(QUORREL_ADDRENTRY, type),           ZEP_RECORD_INT(QUORREL_ADDRENTRY, group),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, title),         ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, abbr1),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, abbr2),         ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_name),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_kana),       ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_mail),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_fax),        ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_tel),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_mobile),     ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_company),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_division),   ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_position),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_title),      ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_postalcode),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_country),    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_address1),
    ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_address2),   ZEP_RECORD_TEXT(QUORREL_ADDRENTRY, to_address3),
};

// Element i of pref_sortkey belongs to the column at index i. read_book_param and write_sort_keys
// both walk this array with a fixed bound of 4, so a change of order or length must be made
// together with both loops and the record.
constexpr const char* kSortKeyColumns[] = {"pref_sortkey0", "pref_sortkey1", "pref_sortkey2", "pref_sortkey3"};

// The entry's argument lines: its pointer, id, type and group in hexadecimal,
// then its texts.
void trace_entry(const CallTrace& trace, const QUORREL_ADDRENTRY* entry) {
  trace.detail(padded_label("pEntry", 20), TraceValue::pointer(entry));
  // A null entry leaves only its pointer line. The on() test is for cost: detail would drop the
  // lines anyway, but only after a label had been built for each column.
  if (entry == nullptr || !trace.on()) return;
  trace.detail(padded_label("pEntry->id", 20), TraceValue::hex(entry->id));
  const auto* base = reinterpret_cast<const char*>(entry);
  for (const RecordColumn& column : kEntryColumns) {
    // The label is padded to 20 characters before "= "; a longer label is not cut, it pushes its
    // value to the right.
    const std::string label = padded_label(std::string("pEntry->") + column.name, 20);
    if (column.text) {
      // The TraceValue refers to the text and does not copy it. That holds here because the line
      // is written before the full expression ends; keeping the value for a later line would need
      // the text kept too.
      trace.detail(label, TraceValue::text(text::read_field(std::span<const char>(base + column.offset, column.size))));
    } else {
      int32_t value = 0;
      // The column is known only by its byte offset, so the integer is copied out instead of being
      // read through a cast pointer, which would depend on alignment and aliasing.
      std::memcpy(&value, base + column.offset, sizeof value);
      trace.detail(label, TraceValue::hex(value));
    }
  }
}

void trace_param(const CallTrace& trace, const QUORREL_ADDRPARAM* param) {
  trace.detail(padded_label("pParam", 21), TraceValue::pointer(param));
  if (param == nullptr) return;
  trace.detail(padded_label("pParam->account", 21), TraceValue::number(param->account));
  trace.detail(padded_label("pParam->subject", 21), TraceValue::text(text::read_field(param->subject)));
  // This label and the next have 20 characters, so the width of 21 leaves one blank before "= ".
  trace.detail(padded_label("pParam->pref_viewnum", 21), TraceValue::number(param->pref_viewnum));
  trace.detail(padded_label("pParam->pref_sortkey", 21), TraceValue::bytes(param->pref_sortkey, 4));
}

// The title fallback below changes only the caller's record, not the row. Since title is one of
// kEntryColumns, a caller that passes a listed entry back to AddressSetEntry stores the
// addressee's name as the title.
void fill_entry(const db::Recordset& row, QUORREL_ADDRENTRY& entry) {
  entry.id = static_cast<int32_t>(row.get_int("id"));
  read_columns(row, kEntryColumns, &entry);
  // An entry without a title shows its addressee's name.
  if (entry.title[0] == '\0') std::memcpy(entry.title, entry.to_name, sizeof entry.title);
}

// The row must stand on a record: AddressGetList and QuorrelAddressDuplicateBook both test eof
// before they get here.
void read_book_param(const db::Recordset& row, QUORREL_ADDRPARAM& param) {
  param.account = static_cast<int32_t>(row.get_int("account"));
  text::copy_to_field(param.subject, row.text_view("subject"));
  param.pref_viewnum = static_cast<int32_t>(row.get_int("pref_viewnum"));
  // The cast keeps the low eight bits of the stored number: 258 would be read as 2. Values written
  // by write_sort_keys lie between 0 and 255 and come back unchanged.
  for (std::size_t i = 0; i < 4; ++i) param.pref_sortkey[i] = static_cast<uint8_t>(row.get_int(kSortKeyColumns[i]));
}

// Call it between add_new or edit and update, as its callers do; it sets the columns and leaves
// storing the row to them.
void write_sort_keys(db::Recordset& row, const uint8_t (&keys)[4]) {
  for (std::size_t i = 0; i < 4; ++i) row.set(kSortKeyColumns[i], int32_t{keys[i]});
}

// The book's settings into the record's first 144 bytes, when it has a row.
void fill_book_header(const CallTrace& trace, int32_t book_id, QUORREL_ADDRBOOK& book) {
  // An error here is logged and goes no further, so a header that cannot be read does not stop
  // AddressGetList from listing the entries.
  try {
    Table table(kBookByIdSql, kOpenSnapshot, {book_id});
    // Without a row the caller's header stays as it was passed in; it is not cleared.
    if (!table || table->eof()) return;
    // The clearing stops where the entry array starts, so the settings begin from zero and the
    // caller's entries are not touched.
    std::memset(&book, 0, offsetof(QUORREL_ADDRBOOK, entry));
    read_book_param(table.recordset(), book.param);
  } catch (const db::Error& error) {
    trace.engine_error("", error);
  }
}

}  // namespace

// The refresh and the building of the statement come before the session; the header and the
// entries are then read under one hold of the address bits. A null book skips the header and gives
// cut_window no place to copy entries to.
int32_t AddressGetList(int32_t book_id, QUORREL_ADDRBOOK* book, const QUORREL_QUERY* query) {
  const CallTrace trace("QuorrelAddressGetList");
  trace.call("id        = ", TraceValue::hex(book_id));
  trace.argument("pAddrBook = ", TraceValue::pointer(book));
  trace.argument("", TraceValue::record(kKindQuery, query));
  if (book_id == 0) {
    trace.note("パラメータエラーid=0", kQuorrelBadArgument, TraceValue::empty());
    return kQuorrelBadArgument;
  }
  // Book 1 is the device engine's; a plain listing asks it to refresh the
  // book first, outside any session.
  if (book_id == kDeviceAddressBook && query == nullptr) {
    const int32_t refreshed = QuorrelDeviceCallUpdateDevAddrBook();
    // A failed refresh does not end the call: it is noted, and the entries already in the table
    // are listed.
    if (refreshed < 0) trace.note("装置アドレス帳取得エラー", refreshed);
  }
  // A query that gives no statement is refused here, before the address bits are taken.
  const std::optional<ListStatement> statement = build_list_statement(address_entry_list_family(), query, book_id);
  if (!statement) return kQuorrelBadArgument;

  int32_t result = kQuorrelOk;
  {
    // The inner block ends the session before the RET line is written, so the bits are not held
    // while the record is dumped.
    const Session session(kSessionAddressBook);
    if (!session) {
      trace.note("", kQuorrelBusy, TraceValue::text(kBusyText));
      return kQuorrelBusy;
    }
    if (book != nullptr) fill_book_header(trace, book_id, *book);
    const WindowResult window = cut_window(*statement, query, book != nullptr ? book->entry : nullptr,
                                           [](db::Recordset& row, QUORREL_ADDRENTRY& entry) { fill_entry(row, entry); });
    // The outcome decides what happens to entry_num: a table that did not open sets it to 0, a
    // refused window leaves it alone and logs the error, and a successful listing sets it to the
    // number of entries copied. A count request leaves it alone too, its answer being the result.
    result = window.result;
    if (result == kQuorrelTableNotOpened) {
      if (book != nullptr) book->entry_num = 0;
    } else if (result == kQuorrelBadArgument) {
      trace.note("", window.error_number, TraceValue::text(window.error_text));
    } else if (result == kQuorrelOk && book != nullptr && !is_count_request(true, query)) {
      book->entry_num = window.copied;
    }
  }
  trace.ret(result, TraceValue::record(kKindAddressBook, book));
  return result;
}

int32_t AddressAddEntry(int32_t book_id, const QUORREL_ADDRENTRY* entry) {
  const CallTrace trace("QuorrelAddressAddEntry");
  trace.call();
  trace.detail(padded_label("book_id", 20), TraceValue::hex(book_id));
  trace_entry(trace, entry);
  trace.detail("*** APIリターンEND ***", TraceValue::number(-1));
  if (book_id == 0 || entry == nullptr) {
    trace.note("", book_id, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionAddressBook, book_id, [&] {
    return on_updatable(trace, "", kNoEntrySql, {}, [&](db::Recordset& row) {
      // add_new starts the row, the columns are filled, and update stores it; the value of update
      // is the new entry's id and becomes the result. The id in the caller's record is not used.
      row.add_new();
      row.set("book", book_id);
      write_columns(row, kEntryColumns, entry);
      return static_cast<int32_t>(row.update());
    });
  });
}

int32_t AddressDeleteEntry(int32_t entry_id) {
  const CallTrace trace("QuorrelAddressDeleteEntry");
  trace.call();
  trace.detail("entry_id = ", TraceValue::hex(entry_id));
  if (entry_id == 0) return kQuorrelBadArgument;
  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionAddressBook);
    if (!session) return kQuorrelBusy;
    Table table(kEntryByIdSql, kOpenDynaset, {entry_id});
    if (!table.updatable()) {
      result = kQuorrelTableNotOpened;
    } else {
      try {
        table->remove();
      } catch (const db::Error& error) {
        // The note carries the entry id in its header, where engine_error would put the engine's
        // number. The error is handled inside the block so that the RET line still follows.
        trace.note("", entry_id, TraceValue::text(error.description()));
        result = kQuorrelBadArgument;
      }
    }
  }
  trace.ret(result, TraceValue::number(result));
  return result;
}

int32_t AddressSetEntry(const QUORREL_ADDRENTRY* entry) {
  const CallTrace trace("QuorrelAddressSetEntry");
  trace.call();
  trace_entry(trace, entry);
  if (entry == nullptr) {
    trace.note("", kQuorrelBadArgument, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionAddressBook, kQuorrelBusy, [&] {
    // The row is found by the id in the record itself. The book column is not in kEntryColumns, so
    // a change cannot move an entry to another book.
    return on_updatable(trace, "", kEntryByIdSql, {entry->id}, [&](db::Recordset& row) {
      row.edit();
      // A changed entry is the caller's: it no longer belongs to a device.
      row.set("device", 0);
      // The whole record is handed over, not just the changed members, so a caller that wants to
      // change one field should start from the entry as listed.
      write_columns(row, kEntryColumns, entry);
      row.update();
      return kQuorrelOk;
    });
  });
}

// A null list asks for the number of books as the result. Otherwise num is the room in the list on
// entry and the number of ids copied on return.
int32_t AddressGetBookList(QUORREL_ADDRBOOKLIST* list) {
  const CallTrace trace("QuorrelAddressGetBookList");
  trace.call();
  trace.detail("pAddrBookList = ", TraceValue::pointer(list));
  return in_session(trace, kSessionAddressBook, 0, [&] {
    Table table(kBooksSql, kOpenSnapshot);
    if (!table) {
      if (list != nullptr) list->num = 0;
      return kQuorrelTableNotOpened;
    }
    try {
      db::Recordset& rows = table.recordset();
      if (list == nullptr) return static_cast<int32_t>(rows.record_count());
      int32_t i = 0;
      // With books 1, 4 and 7, a num of 2 gives ids 1 and 4 and num 2, while a num of 10 gives all
      // three and num 3. A num of zero or less copies nothing and comes back as 0.
      for (; !rows.eof() && i < list->num; ++i, rows.move_next()) list->id[i] = static_cast<int32_t>(rows.get_int("id"));
      list->num = i;
      return kQuorrelOk;
    } catch (const db::Error& error) {
      trace.engine_error("", error);
      return kQuorrelBadArgument;
    }
  });
}

int32_t AddressAddBook(const QUORREL_ADDRPARAM* param) {
  const CallTrace trace("QuorrelAddressAddBook");
  trace.call();
  trace_param(trace, param);
  if (param == nullptr) return kQuorrelBadArgument;
  return in_session(trace, kSessionAddressBook, 0, [&] {
    return on_updatable(trace, "", kNoBookSql, {}, [&](db::Recordset& row) {
      // The owner is set afterwards with the settings change, never here.
      row.add_new();
      row.set("type", 0);
      row.set("account", 0);
      // An empty subject is stored as given here, unlike in AddressSetParam, since a new book has
      // no earlier subject to keep.
      row.set("subject", text::read_field(param->subject));
      row.set("pref_viewnum", param->pref_viewnum);
      write_sort_keys(row, param->pref_sortkey);
      return static_cast<int32_t>(row.update());
    });
  });
}

int32_t AddressDeleteBook(int32_t book_id) {
  const CallTrace trace("QuorrelAddressDeleteBook");
  trace.call();
  trace.detail("book_id = ", TraceValue::hex(book_id));
  // Book 1 and 0 are refused; a negative id passes and finds no book.
  if (static_cast<uint32_t>(book_id) <= static_cast<uint32_t>(kDeviceAddressBook)) {
    trace.note("", kQuorrelBadArgument, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionAddressBook, kQuorrelBusy, [&] {
    // No column of this row is read: the table shows whether changes are possible and supplies the
    // database on which the transaction runs.
    Table book(kBookByIdSql, kOpenDynaset, {book_id});
    if (!book.updatable()) return kQuorrelTableNotOpened;
    // Entries and book go in one transaction, so that an engine error
    // leaves both; a book without a row still loses its entries.
    int64_t books_deleted = 0;
    try {
      db::Database& database = book.database();
      db::Transaction transaction(database);
      database.execute(kDeleteEntriesOfBookSql, {book_id});
      ZEP_KILL_POINT("book-entries-deleted");
      books_deleted = database.execute(kDeleteBookSql, {book_id});
      // The commit comes before books_deleted is looked at. Testing the count first and returning
      // would undo the removal of entries whose book has no row.
      transaction.commit();
    } catch (const db::Error& error) {
      trace.engine_error("#1", error);
      return kQuorrelBadArgument;
    }
    if (books_deleted == 0) {
      // The log gets the engine's number for a missing record, the caller gets
      // kQuorrelBadArgument.
      trace.note("#2", db::jet::kNoCurrentRecord, TraceValue::text("no current record"));
      return kQuorrelBadArgument;
    }
    return kQuorrelOk;
  });
}

int32_t AddressSetParam(int32_t book_id, const QUORREL_ADDRPARAM* param) {
  const CallTrace trace("QuorrelAddressSetParam");
  trace.call();
  trace_param(trace, param);
  if (book_id == 0 || param == nullptr) {
    trace.note("", book_id, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionAddressBook, book_id, [&] {
    return on_updatable(trace, "", kBookByIdSql, {book_id}, [&](db::Recordset& row) {
      row.edit();
      // The owner is replaced each time, also by 0. Only the subject has a rule for keeping the
      // stored value: a param with account 5, an empty subject and pref_viewnum 0 keeps the
      // subject but stores 5 and 0.
      row.set("account", param->account);
      // An empty subject keeps the stored one.
      if (param->subject[0] != '\0') row.set("subject", text::read_field(param->subject));
      row.set("pref_viewnum", param->pref_viewnum);
      write_sort_keys(row, param->pref_sortkey);
      row.update();
      return kQuorrelOk;
    });
  });
}

int32_t QuorrelAddressDuplicateBook(int32_t account, int32_t source_book) {
  const CallTrace trace("QuorrelAddressDuplicateBook");
  return in_session(trace, kSessionAddressBook, account, [&] {
    // The source is opened as a dynaset although it is only read, because the new book is added
    // through the same recordset.
    Table source(kBookByIdSql, kOpenDynaset, {source_book});
    if (!source.updatable()) return kQuorrelTableNotOpened;
    try {
      db::Recordset& row = source.recordset();
      if (row.eof()) return kQuorrelBadArgument;
      // The settings are copied out before add_new, since from then on the recordset's columns are
      // those of the new row.
      QUORREL_ADDRPARAM settings{};
      read_book_param(row, settings);
      // The new book keeps the settings, not the entries.
      row.add_new();
      row.set("type", 0);
      row.set("account", account);
      // An empty source subject leaves the new row's subject column unset instead of writing an
      // empty text.
      if (settings.subject[0] != '\0') row.set("subject", text::read_field(settings.subject));
      row.set("pref_viewnum", settings.pref_viewnum);
      write_sort_keys(row, settings.pref_sortkey);
      // The result is the id of the new book, not of the source.
      return static_cast<int32_t>(row.update());
    } catch (const db::Error& error) {
      trace.engine_error("", error);
      return kQuorrelBadArgument;
    }
  });
}

}  // namespace zep::quorrel
