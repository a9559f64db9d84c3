// Imports of device address tables and the clearing of a device's entries
// (see device_address_import.h). Each import runs:
//
//   (Debug 0x8) the arguments
//   no data ------------------------------------------> -8, "パラメータエラー"
//   take the address-book bits (0x02) ----------------> -6, "ビジー"
//   open the device's entries of the book for update   (cannot: nothing done, 0)
//   BEGIN
//     delete them
//     add the parsed rows, each text cut to its column  (engine error: logged, stop)
//   COMMIT
//   give the bits back; (Debug 0x8) the end line; 0
#include "device_address_import.h"

#include <string>
#include <string_view>

#include "db_session.h"
#include "debug_log.h"
#include "column_text.h"
#include "device_address_table.h"
#include "engine_log.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// Both statements bind the book first and the device second. They share one condition, so the rows
// deleted are those of the same device and book that the recordset is opened on to add new ones.
constexpr const char* kDeviceEntriesSql = "SELECT * FROM AddressEntry WHERE (([book]=?) AND ([device]=?))";
constexpr const char* kDeleteDeviceEntriesSql = "DELETE FROM AddressEntry WHERE (([book]=?) AND ([device]=?))";

constexpr std::string_view kBusyText = "ビジー";
constexpr std::string_view kParameterErrorText = "パラメータエラー";
// The placeholder a cleared device keeps when asked to.
constexpr std::string_view kPlaceholderFax = "F";

// These lines come out only under the engine detail bit of the Debug mask, so a normal run logs no
// arguments.
void log_arguments(const EngineLog& log, int32_t routing_ptn, int32_t length, int32_t device, int32_t book) {
  log.detail_number("routing_ptn = ", routing_ptn);
  log.detail_number("data_len    = ", length);
  log.detail_number("device      = ", device);
  log.detail_number("book        = ", book);
}

// An empty text is skipped, not stored, so the column keeps whatever add_new() gave it. Other
// texts are cut to the column's width first; an overlong one would otherwise risk an engine error,
// which ends the whole import.
void set_text(db::Recordset& row, std::string_view column, std::string_view text) {
  if (!text.empty()) row.set(column, std::string(fit_to_column(quorrel_schema::address_entry_table(), column, text)));
}

// Adds one entry as a single add_new()/update() pair; nothing counts as stored until update()
// returns. routing_type is set only when the parser decided it: an IFAX line with an empty station
// address leaves it unset, and the table's default applies.
void add_row(db::Recordset& rows, int32_t device, int32_t book, const DeviceAddressRow& entry) {
  rows.add_new();
  rows.set("type", 0);
  rows.set("book", book);
  rows.set("device", device);
  if (entry.routing_type) rows.set("routing_type", *entry.routing_type);
  set_text(rows, "to_name", entry.to_name);
  set_text(rows, "to_kana", entry.to_kana);
  set_text(rows, "to_mail", entry.to_mail);
  set_text(rows, "to_fax", entry.to_fax);
  set_text(rows, "to_pc", entry.to_pc);
  set_text(rows, "abbr1", entry.abbr1);
  set_text(rows, "routing_subaddress", entry.routing_subaddress);
  set_text(rows, "routing_id_number", entry.routing_id_number);
  rows.update();
}

// Writes the parser's notes in reading order. The number logged with a TSV field is its column
// counted from 1, so the address field is logged with 2; the other two kinds carry no position and
// log 0.
void log_notes(const EngineLog& log, const std::vector<AddressTableNote>& notes) {
  for (const AddressTableNote& note : notes) {
    switch (note.kind) {
      case AddressTableNote::Kind::kUnknownListLine:
        log.bytes("未知のセクション", 0, note.text);
        break;
      case AddressTableNote::Kind::kTsvField:
        log.text("secbuf", note.position, note.text);
        break;
      case AddressTableNote::Kind::kFullWidthReading:
        log.text("全角が含まれるのでインポートしない", 0, note.text);
        break;
    }
  }
}

// Replaces the device's entries of the book with `rows`, all under one
// transaction; an engine error ends the work and keeps what was done before
// it. The number of rows stored.
int32_t replace_device_entries(const EngineLog& log, int32_t device, int32_t book,
                               const std::vector<DeviceAddressRow>* rows, bool placeholder) {
  // A recordset that cannot be updated ends the work before the transaction begins, so the old
  // entries stay and the count is 0. The public functions still answer kQuorrelOk in that case.
  Table table(kDeviceEntriesSql, kOpenDynaset, {book, device});
  if (!table.updatable()) return 0;
  int32_t stored = 0;
  try {
    // Two nested handlers split the errors. The inner one takes failures of the delete and the
    // adds and falls through to the commit; the outer one takes failures of the transaction
    // itself, after which nothing is reported as stored.
    db::Transaction transaction(table.database());
    try {
      // The delete must come before the adds, because its condition would match the new rows as
      // well.
      table.database().execute(kDeleteDeviceEntriesSql, {book, device});
      if (rows != nullptr) {
        for (const DeviceAddressRow& row : *rows) {
          add_row(table.recordset(), device, book, row);
          ++stored;
        }
      }
      // Only the clearing asks for this row. It passes no rows, so the placeholder becomes the
      // device's single entry in the book.
      if (placeholder) {
        DeviceAddressRow row;
        row.to_fax = kPlaceholderFax;
        row.routing_type = kRoutingToFax;
        add_row(table.recordset(), device, book, row);
      }
    } catch (const db::Error& error) {
      // The half-filled row is dropped so that no add is pending at the commit. If the third of
      // five rows fails, stored is 2, and the commit keeps the delete and those two rows; rows
      // four and five are not tried.
      log.engine_error(error);
      table.recordset().cancel_update();
    }
    transaction.commit();
  } catch (const db::Error& error) {
    log.engine_error(error);
    return 0;
  }
  return stored;
}

using Parser = ParsedAddressTable (*)(std::string_view, int32_t);

// Common path of the IFAX and TSV imports, which differ only in the log name, the end line and the
// parser passed in. The returned value tells whether the import ran, not how many rows it stored;
// that count goes only to the log.
int32_t import_table(std::string_view name, std::string_view end_line, Parser parse, int32_t routing_ptn,
                     const char* data, int32_t length, int32_t device, int32_t book) {
  const EngineLog log(name);
  log_arguments(log, routing_ptn, length, device, book);
  // Checked before the session is asked for, so a null pointer costs no lock and changes nothing.
  // Data that is present but empty is no error: it parses to no rows, and the device's old entries
  // are still deleted.
  if (data == nullptr) {
    log.number(kParameterErrorText, book);
    return kQuorrelBadArgument;
  }
  // The inner block ends the session before the end line is logged, so the address-book bits are
  // not held for that write.
  int32_t stored = 0;
  {
    const Session session(kSessionAddressBook);
    if (!session) {
      log.text(kBusyText, book, kBusyText);
      return kQuorrelBusy;
    }
    // A negative length is read as 0; converted to size_t directly it would become a huge view
    // over the buffer.
    const ParsedAddressTable table =
        parse(std::string_view(data, length > 0 ? static_cast<std::size_t>(length) : 0), routing_ptn);
    log_notes(log, table.notes);
    stored = replace_device_entries(log, device, book, &table.rows, false);
  }
  log.detail_number(end_line, stored);
  return kQuorrelOk;
}

}  // namespace

int32_t QuorrelDeviceParseIFAXAddress(int32_t routing_ptn, const char* data, int32_t length, int32_t device,
                                      int32_t book) {
  return import_table("QuorrelDeviceParseIFAXAddress", "--- IFAXのアドレス帳解析 END --- 取得件数=",
                      parse_ifax_address_table, routing_ptn, data, length, device, book);
}

int32_t QuorrelDeviceParseTSVAddress(int32_t routing_ptn, const char* data, int32_t length, int32_t device,
                                     int32_t book) {
  return import_table("QuorrelDeviceParseTSVAddress", "--- TSVのアドレス帳解析 END --- 取得件数=",
                      parse_tsv_address_table, routing_ptn, data, length, device, book);
}

int32_t QuorrelDeviceParseCFPAddress(int32_t routing_ptn, const char* /*data*/, int32_t length, int32_t device,
                                     int32_t book) {
  const EngineLog log("QuorrelDeviceParseCFPAddress");
  log_arguments(log, routing_ptn, length, device, book);
  EngineLog("QuorrelDeviceGetCFPAddress").text(" ***** 未実装 *****", 0, {});
  return kQuorrelOk;
}

int32_t QuorrelDeviceClearAddress(int32_t routing_ptn, int32_t device, int32_t book) {
  const EngineLog log("QuorrelDeviceClearAddress");
  log.detail_number("routing_ptn = ", routing_ptn);
  log.detail_number("book        = ", book);
  const Session session(kSessionAddressBook);
  if (!session) {
    log.text(kBusyText, book, kBusyText);
    return kQuorrelBusy;
  }
  // Without a shared block the setting cannot be read, and the clearing then leaves no
  // placeholder.
  const QUORREL_SHAREMEM* block = shared_block();
  const bool placeholder =
      block != nullptr && (block->settings.device_address_setting & kDeviceAddressPlaceholder) != 0;
  (void)replace_device_entries(log, device, book, nullptr, placeholder);
  return kQuorrelOk;
}

}  // namespace zep::quorrel
