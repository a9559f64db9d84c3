// Accounts (see account.h).
//
// The add, step by step:
//
//   check the arguments and make the digest   -> -8, nothing made
//   [account bits] the name is free, the row   -> -5 / -12 / -8
//   the recycle log, then send, receive, stock (each on the recycle log)
//   the address book, a copy of book 1's settings
//   [account bits] the five ids into the row
//   any failure after the row: the logs, the book and the row made so far
//   are removed again and the failure is the result
//
// A process can die anywhere in between. The add therefore takes its owner
// record, the named lock of the new id (the kernel frees it when the process
// dies), under the same account bits that store the row, and holds it until
// the row names its logs and book. A row that names no log and no book
// while nobody holds its lock is an add that did not end: the next add or
// list (clear_unfinished_adds) removes its logs and book, then the row, so
// that its name is free again and no account without logs is listed.
#include "account.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_book.h"
#include "call_trace.h"
#include "db_session.h"
#include "fax_log.h"
#include "kill_point.h"
#include "list_query.h"
#include "record_columns.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr const char* kAccountByNameSql = "SELECT * FROM Account WHERE ([name]=?)";
constexpr const char* kAccountByIdSql = "SELECT * FROM Account WHERE ([id]=?)";
constexpr const char* kAccountsFromIdSql = "SELECT * FROM Account WHERE ([id]>=?)";
// Rows that name no log and no book, the shared account aside.
constexpr const char* kUnlinkedAccountsSql =
    "SELECT [id] FROM Account WHERE ([id]<>?) AND IFNULL([faxlog_send],0)=0 AND IFNULL([faxlog_recv],0)=0"
    " AND IFNULL([faxlog_stock],0)=0 AND IFNULL([faxlog_recycle],0)=0 AND IFNULL([address],0)=0";
constexpr const char* kDeleteUnlinkedAccountSql =
    "DELETE FROM Account WHERE ([id]=?) AND IFNULL([faxlog_send],0)=0 AND IFNULL([faxlog_recv],0)=0"
    " AND IFNULL([faxlog_stock],0)=0 AND IFNULL([faxlog_recycle],0)=0 AND IFNULL([address],0)=0";
constexpr const char* kLogsOfAccountSql = "SELECT [id] FROM FaxLog WHERE ([account]=?) ORDER BY [id] DESC";
constexpr const char* kBooksOfAccountSql = "SELECT [id] FROM AddressBook WHERE ([account]=?)";

constexpr std::size_t kDigestDigits = 32;

// The settings of QUORREL_ACNTPARAM with a column of their own name; pass and
// the sixteen routing values are written apart.
constexpr RecordColumn kParamColumns[] = {
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, admin),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, group),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, mail),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, smtp_server),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, mail_attach_type),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, notify_by),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, notify_method),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, notify_addr),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, res),
    ZEP_RECORD_INT(QUORREL_ACNTPARAM, paperwidth),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_name),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_kana),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_mail),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_fax),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_tel),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_mobile),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_company),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_division),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_position),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_title),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_postalcode),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_country),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_address1),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_address2),
    ZEP_RECORD_TEXT(QUORREL_ACNTPARAM, to_address3),
};

// The private fields: the four fax logs and the address book.
constexpr RecordColumn kPrivateColumns[] = {
    ZEP_RECORD_INT(QUORREL_ACNTINFO, faxlog_send),   ZEP_RECORD_INT(QUORREL_ACNTINFO, faxlog_recv),
    ZEP_RECORD_INT(QUORREL_ACNTINFO, faxlog_stock),  ZEP_RECORD_INT(QUORREL_ACNTINFO, faxlog_recycle),
    ZEP_RECORD_INT(QUORREL_ACNTINFO, address),
};

std::string routing_column(std::size_t index) { return "routing" + std::to_string(index + 1); }

void write_settings(db::Recordset& row, const QUORREL_ACNTPARAM& param) {
  write_columns(row, kParamColumns, &param);
  for (std::size_t i = 0; i < kAccountRoutingCount; ++i) row.set(routing_column(i), param.routing[i]);
}

// One account as the list and the check return it.
void fill_account(const db::Recordset& row, QUORREL_ACNTINFO& info, bool privileged) {
  std::memset(&info, 0, sizeof info);
  info.id = static_cast<int32_t>(row.get_int("id"));
  info.type = static_cast<int32_t>(row.get_int("type"));
  text::copy_to_field(info.name, row.text_view("name"));
  if (privileged) read_columns(row, kPrivateColumns, &info);
  read_columns(row, kParamColumns, &info.param);
  text::copy_to_field(info.param.pass, kAccountPassMasked);
  for (std::size_t i = 0; i < kAccountRoutingCount; ++i)
    info.param.routing[i] = static_cast<int32_t>(row.get_int(routing_column(i)));
}

// The digest of a caller's password field, read to its zero or the field's end.
std::optional<std::string> digest_of_field(const char (&pass)[32]) { return password_digest(text::read_field(pass)); }

void trace_return(const CallTrace& trace, int32_t result) { trace.ret(result, TraceValue::number(result)); }

// The ids an add has made so far; what is not made yet is 0.
struct MadeForAccount {
  int32_t account = 0;
  std::array<int32_t, 4> logs{};  // recycle, send, receive, stock
  int32_t book = 0;
};

// Removes what a failed add made, last made first. Each step takes its own
// session; one that fails leaves its part for the account delete.
void remove_made(const MadeForAccount& made) {
  if (made.book > 0) AddressDeleteBook(made.book);
  for (auto it = made.logs.rbegin(); it != made.logs.rend(); ++it)
    if (*it > 0) LogDelete(*it);
  if (made.account <= 0) return;
  const Session session(kSessionAccount);
  if (!session) return;
  Table table(kAccountByIdSql, kOpenDynaset, {made.account});
  if (!table.updatable()) return;
  try {
    if (!table->eof()) table->remove();
  } catch (const db::Error&) {
  }
}

// The owner record of an add: the named lock of the account's id, for the
// accounts of this suite (the object prefix).
std::string add_lock_name(int32_t id) {
  return std::string(text::read_field(shared_block()->settings.oem_object_prefix)) + " QuorrelAccountAdd " +
         std::to_string(id);
}

// Ids from the first column of `sql` under the session `bits`; empty when
// the session or the table could not be had.
std::vector<int32_t> ids_of(int32_t bits, const char* sql, db::Params params) {
  std::vector<int32_t> ids;
  const Session session(bits);
  if (!session) return ids;
  try {
    Table table(sql, kOpenSnapshot, params);
    if (!table) return ids;
    for (db::Recordset& rows = table.recordset(); !rows.eof(); rows.move_next())
      ids.push_back(static_cast<int32_t>(rows.get_int(0)));
  } catch (const db::Error&) {
    ids.clear();
  }
  return ids;
}

// Removes the accounts whose add did not end (see the top of the file). The
// logs (recycle log last) and the book go before the row, so a clearing that
// is itself cut short leaves the row for the next one; the row goes only
// while it still names nothing. Each step takes its own session.
void clear_unfinished_adds() {
  std::vector<std::pair<int32_t, NamedLock>> unfinished;
  for (int32_t id : ids_of(kSessionAccount, kUnlinkedAccountsSql, {quorrel_schema::kSharedAccountId})) {
    // Held while this clears, so no other process clears the same add twice.
    NamedLock owner = NamedLock::try_acquire(add_lock_name(id));
    if (owner) unfinished.emplace_back(id, std::move(owner));
  }
  for (const auto& [id, owner] : unfinished) {
    for (int32_t log : ids_of(kSessionFaxLog, kLogsOfAccountSql, {id})) LogDelete(log);
    for (int32_t book : ids_of(kSessionAddressBook, kBooksOfAccountSql, {id})) AddressDeleteBook(book);
    const Session session(kSessionAccount);
    if (!session) continue;
    Table table(kAccountByIdSql, kOpenDynaset, {id});
    if (!table.updatable()) continue;
    try {
      table.database().execute(kDeleteUnlinkedAccountSql, {id});
    } catch (const db::Error&) {
    }
  }
}

// Step 1 of the add: the row and its owner record, inside the account bits.
// Its id, or the code.
int32_t add_account_row(const CallTrace& trace, int32_t type, std::string_view name, const std::string& digest,
                        const QUORREL_ACNTPARAM& param, NamedLock& owner) {
  const Session session(kSessionAccount);
  if (!session) {
    trace.note("ビジー", kQuorrelBusy);
    return kQuorrelBusy;
  }
  Table table(kAccountByNameSql, kOpenDynaset, {name});
  if (!table.updatable()) return kQuorrelTableNotOpened;
  try {
    db::Recordset& row = table.recordset();
    if (!row.eof()) return kQuorrelNameTaken;
    row.add_new();
    row.set("type", type);
    row.set("name", name);
    row.set("pass", digest);
    write_settings(row, param);
    const auto id = static_cast<int32_t>(row.update());
    ZEP_KILL_POINT("account-row-stored");
    // Nobody looks for unfinished adds while these bits are held, so the
    // row is not seen before its owner record.
    owner = NamedLock::try_acquire(add_lock_name(id));
    if (!owner) {
      // Without it the row could be taken for a dead add's: no add.
      table.database().execute("DELETE FROM Account WHERE ([id]=?)", {id});
      return kQuorrelBadArgument;
    }
    return id;
  } catch (const db::Error& error) {
    // Another connection stored the name first: the unique index refuses it.
    if (error.number() == db::jet::kDuplicateKey) return kQuorrelNameTaken;
    trace.engine_error("#1", error);
    return kQuorrelBadArgument;
  }
}

// The last step of the add: the five ids into the row.
int32_t link_account(const CallTrace& trace, const MadeForAccount& made) {
  const Session session(kSessionAccount);
  if (!session) {
    trace.note("ビジー2", kQuorrelBusy);
    return kQuorrelBusy;
  }
  Table table(kAccountByIdSql, kOpenDynaset, {made.account});
  if (!table.updatable()) return kQuorrelTableNotOpened;
  try {
    db::Recordset& row = table.recordset();
    row.edit();
    row.set("faxlog_recycle", made.logs[0]);
    row.set("faxlog_send", made.logs[1]);
    row.set("faxlog_recv", made.logs[2]);
    row.set("faxlog_stock", made.logs[3]);
    row.set("address", made.book);
    row.update();
    return kQuorrelOk;
  } catch (const db::Error& error) {
    trace.engine_error("#2", error);
    return kQuorrelBadArgument;
  }
}

}  // namespace

std::optional<std::string> password_digest(std::string_view password) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length * 2 != kDigestDigits)
    return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

bool password_matches(std::string_view stored, std::string_view digest) {
  return stored.size() >= kDigestDigits && digest.size() == kDigestDigits && stored.substr(0, kDigestDigits) == digest;
}

bool in_engine_owner_process() {
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return false;
  const int32_t owner = shared_word<offsetof(QUORREL_SHAREMEM, engine.owner_pid)>(*shared_block()).load();
  return owner != 0 && owner == static_cast<int32_t>(::getpid());
}

int32_t AccountGetList(const char* name, const char* pass, QUORREL_ACNTLIST* list, const QUORREL_QUERY* query) {
  const CallTrace trace("QuorrelAccountGetList");
  trace.call("pname     =", TraceValue::text(name));
  trace.argument("ppass     =", TraceValue::password(pass));
  trace.argument("pAcntList =", TraceValue::pointer(list));
  trace.argument("", TraceValue::record(kKindQuery, query));

  const std::optional<ListStatement> statement = build_list_statement(account_list_family(), query);
  if (!statement) return kQuorrelBadArgument;
  clear_unfinished_adds();

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionAccount);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy);
      return kQuorrelBusy;
    }
    const bool owner = in_engine_owner_process();
    const bool named = name != nullptr && pass != nullptr;
    if (named && !owner) {
      // The administrator check.
      const std::optional<std::string> digest = password_digest(pass);
      if (!digest) return kQuorrelBadArgument;
      try {
        Table table(kAccountByNameSql, kOpenSnapshot, {std::string_view(name)});
        if (!table || table->eof() || !password_matches(table->text_view("pass"), *digest))
          result = kQuorrelNoAccount;
        else if (table->get_int("admin") == 0)
          result = kQuorrelNotAdministrator;
      } catch (const db::Error& error) {
        trace.engine_error("(pass)", error);
        result = kQuorrelBadArgument;
      }
      if (result != kQuorrelOk) {
        trace_return(trace, result);
        return result;
      }
    }
    const bool privileged = owner || named;

    const WindowResult window = cut_window(*statement, query, list != nullptr ? list->info : nullptr,
                                           [privileged](db::Recordset& row, QUORREL_ACNTINFO& info) {
                                             fill_account(row, info, privileged);
                                           });
    result = window.result;
    if (result == kQuorrelTableNotOpened) {
      if (list != nullptr) list->num = 0;
    } else if (result == kQuorrelBadArgument) {
      trace.note("#2", window.error_number, TraceValue::text(window.error_text));
    } else if (result == kQuorrelOk && list != nullptr && !is_count_request(true, query)) {
      list->num = window.copied;
    }
  }
  trace.ret(result, TraceValue::record(kKindAccountList, list), " ");
  return result;
}

int32_t AccountAdd(int32_t type, const char* name, const QUORREL_ACNTPARAM* param) {
  const CallTrace trace("QuorrelAccountAdd");
  trace.call("type  = ", TraceValue::number(type));
  trace.argument("pname = ", TraceValue::text(name));
  trace.argument("", TraceValue::record(kKindAccountParam, param));

  // A name the record field cannot hold is refused rather than cut: a cut
  // name would be another account's.
  const std::string_view account_name = name != nullptr ? std::string_view(name) : std::string_view();
  if (name == nullptr || param == nullptr || param->pass[0] == kAccountNoPasswordMark ||
      account_name.size() >= sizeof(QUORREL_ACNTINFO::name)) {
    trace.note(kParameterErrorText, kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  const std::optional<std::string> digest = digest_of_field(param->pass);
  if (!digest) return kQuorrelBadArgument;

  clear_unfinished_adds();
  MadeForAccount made;
  NamedLock owner;  // held from the row until it names its logs and book
  made.account = add_account_row(trace, type, account_name, *digest, *param, owner);
  int32_t result = made.account;
  if (result > 0) {
    // The recycle log first: the other three point to it.
    made.logs[0] = QuorrelLogDuplicate(kFaxLogRecycle, made.account, quorrel_schema::kRecycleLogId, 0);
    result = made.logs[0];
    constexpr int32_t kTemplates[] = {quorrel_schema::kSendLogId, quorrel_schema::kReceiveLogId,
                                      quorrel_schema::kStockLogId};
    constexpr int32_t kTypes[] = {kFaxLogSend, kFaxLogReceive, kFaxLogStock};
    for (std::size_t i = 0; i < 3 && result > 0; ++i) {
      made.logs[i + 1] = QuorrelLogDuplicate(kTypes[i], made.account, kTemplates[i], made.logs[0]);
      result = made.logs[i + 1];
    }
    if (result > 0) {
      made.book = QuorrelAddressDuplicateBook(made.account, quorrel_schema::kDeviceAddressBookId);
      result = made.book;
    }
    ZEP_KILL_POINT("account-copies-made");
    if (result > 0) result = link_account(trace, made);
    if (result < 0) {
      remove_made(made);
    } else {
      result = made.account;
    }
  }
  trace.ret(result, TraceValue::number(result));
  return result;
}

int32_t AccountDelete(int32_t id) {
  const CallTrace trace("QuorrelAccountDelete");
  trace.call("id = ", TraceValue::number(id));
  if (id == 0) {
    trace.note("パラメータエラー id =", kQuorrelBadArgument, TraceValue::number(id));
    return kQuorrelBadArgument;
  }

  int32_t result = kQuorrelTableNotOpened;
  QUORREL_ACNTINFO owned{};
  {
    const Session session(kSessionAccount);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy);
      return kQuorrelBusy;
    }
    Table table(kAccountByIdSql, kOpenDynaset, {id});
    if (table.updatable()) {
      try {
        read_columns(table.recordset(), kPrivateColumns, &owned);
        table->remove();
        result = kQuorrelOk;
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        result = kQuorrelBadArgument;
      }
    }
  }
  if (result == kQuorrelOk) {
    // The account's own logs and book; book 1 and log ids 0 are refused by
    // their deletes, so a half-linked row never takes a shared one along.
    for (const int32_t log : {owned.faxlog_send, owned.faxlog_recv, owned.faxlog_stock, owned.faxlog_recycle})
      if (log > 0) LogDelete(log);
    AddressDeleteBook(owned.address);
  }
  trace_return(trace, result);
  return result;
}

int32_t AccountSetInfo(int32_t id, const QUORREL_ACNTPARAM* param) {
  const CallTrace trace("QuorrelAccountSetInfo");
  trace.call("id = ", TraceValue::number(id));
  trace.argument("", TraceValue::record(kKindAccountParam, param));
  if (param == nullptr) {
    trace.note(kParameterErrorText, kQuorrelBadArgument, TraceValue::number(id));
    return kQuorrelBadArgument;
  }
  std::optional<std::string> digest;
  if (param->pass[0] != kAccountNoPasswordMark) {
    digest = digest_of_field(param->pass);
    if (!digest) return kQuorrelBadArgument;
  }

  int32_t result = kQuorrelTableNotOpened;
  {
    const Session session(kSessionAccount);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy, TraceValue::number(id));
      return kQuorrelBusy;
    }
    Table table(id != 0 ? kAccountByIdSql : kAccountsFromIdSql, kOpenDynaset, {id});
    if (table.updatable()) {
      try {
        // With id 0 every row is selected and none is changed.
        for (db::Recordset& row = table.recordset(); id != 0 && !row.eof(); row.move_next()) {
          row.edit();
          if (digest) row.set("pass", *digest);
          write_settings(row, *param);
          row.update();
        }
        result = kQuorrelOk;
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        result = kQuorrelBadArgument;
      }
    }
  }
  trace_return(trace, result);
  return result;
}

int32_t AccountGenPass(char* buffer) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789__";
  static_assert(sizeof kAlphabet == 65);
  constexpr std::size_t kLength = 8;
  if (buffer == nullptr) return kQuorrelBadArgument;
  // The system's random source: a password must not follow from the clock,
  // and the process's own generator is left alone.
  std::array<unsigned char, kLength> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    buffer[0] = '\0';
    return kQuorrelBadArgument;
  }
  for (std::size_t i = 0; i < kLength; ++i) buffer[i] = kAlphabet[random[i] & 63];
  buffer[kLength] = '\0';
  return kQuorrelOk;
}

int32_t AccountCheckPass(const char* name, const char* pass, QUORREL_ACNTINFO* info) {
  const CallTrace trace("QuorrelAccountCheckPass");
  trace.call("pname     =", TraceValue::text(name));
  trace.argument("ppass     =", TraceValue::password(pass));
  trace.argument("pAcntInfo =", TraceValue::pointer(info));
  if (name == nullptr || info == nullptr) {
    trace.note(kParameterErrorText, kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionAccount);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy);
      return kQuorrelBusy;
    }
    std::optional<std::string> digest;
    if (pass != nullptr) {
      digest = password_digest(pass);
      if (!digest) return kQuorrelBadArgument;
    }
    try {
      Table table(kAccountByNameSql, kOpenSnapshot, {std::string_view(name)});
      if (!table || table->eof()) {
        trace.note("User Not Found", kQuorrelNoAccount);
        result = kQuorrelNoAccount;
      } else if (digest && !password_matches(table->text_view("pass"), *digest)) {
        trace.note("Password not match", kQuorrelNoAccount, TraceValue::password(pass));
        result = kQuorrelNoAccount;
      } else {
        fill_account(table.recordset(), *info, digest.has_value() || in_engine_owner_process());
      }
    } catch (const db::Error& error) {
      trace.engine_error("(pass)", error);
      result = kQuorrelBadArgument;
    }
  }
  trace.ret(result, TraceValue::record(kKindAccountInfo, info), " ");
  return result;
}

}  // namespace zep::quorrel
