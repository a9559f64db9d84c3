// Fax-log entries: QuorrelLogAddEntry and QuorrelLogSetEntry with their
// shared pieces (see log_entry.h).
//
// The add, as the steps run:
//
//   check the record ---------------------------------------------> -8
//   take the session (0x18) ---------------------------------------> -6
//   fax log 0 -----------------------------------------------------> -1
//   one connection: the log's row (type, recycle log, account) ----> -3 / -8
//     the device's status (an error is only logged)
//     a send log: the account's mail server, else account 1's -----> -3 / -8
//   BEGIN
//     add the row (status 105 or 321), read its id ---------------> -12 / -8
//     make the entry folder anew (a leftover of that id goes first),
//     copy the files, write their names
//     stamp the log's lastupdate ----------------------------------> -3 / -8
//   COMMIT --------------------------------------------------------> -8
//   (any failure above: ROLLBACK, and the folder is removed again; a
//    process killed before the commit leaves its folder to the next add,
//    which gets the same id and clears it)
//   give the session back
//   status 105 and added: wake the scheduler (and wait while the
//   device is idle)
//
// The set runs the same way on the row that exists, without a transaction
// of its own: its cancel check comes first and changes nothing when it
// refuses; the row is saved in one update, then the log is stamped.
#include "log_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "call_trace.h"
#include "config_block.h"
#include "date_time.h"
#include "db_session.h"
#include "debug_log.h"
#include "device_table.h"
#include "fax_log.h"
#include "file_helpers.h"
#include "kill_point.h"
#include "log_entry_fields.h"
#include "scheduler_events.h"
#include "startup.h"
#include "zep/files.h"
#include "zep/paths.h"
#include "zep/quorrel.h"
#include "zep/quorrel_entry.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSelectAccount = "SELECT * FROM Account WHERE ([id]=?)";
constexpr const char* kSelectEntry = "SELECT * FROM FaxLogEntry WHERE ([id]=?)";
constexpr const char* kStampLog = "UPDATE FaxLog SET lastupdate = ? WHERE ([id]=?)";
// No row has id 0 (AutoNumber starts at 1): an updatable empty set to add to.
constexpr int32_t kNoEntryId = 0;

// The label column of the argument and field lines: the name padded to 25
// characters, then "= ".
constexpr std::size_t kLabelWidth = 25;
// " *** CALL ***" is followed by ten blanks on the call line.
constexpr std::string_view kCallPadding = "        ";
constexpr std::string_view kRetSuffix = "      = ";

// ---- The record's fields ----------------------------------------------------

// The fields a call traces, one line each, in this order (never the
// password).
constexpr ParamField kTracedFields[] = {
    ZEP_INT(parent),         ZEP_TEXT(subject),        ZEP_INT(attribute),   ZEP_INT(send_option),
    ZEP_TEXT(dpt_id),        ZEP_TEXT(trap_jobid),     ZEP_TEXT(trap_addr),  ZEP_TEXT(user_id),
    ZEP_TEXT(group_id),      ZEP_DATE(sendtime_start), ZEP_DATE(sendtime_end), ZEP_TEXT(opposite_addr),
    ZEP_INT(notify_by),      ZEP_INT(notify_method),   ZEP_TEXT(notify_addr), ZEP_TEXT(mail),
    ZEP_TEXT(smtp_server),   ZEP_INT(mail_attach_type), ZEP_INT(image_pages), ZEP_TEXT(image_tiff),
    ZEP_TEXT(image_pdf),     ZEP_TEXT(image_jpeg),     ZEP_TEXT(org_file),   ZEP_INT(cover),
    ZEP_TEXT(cover_title),   ZEP_TEXT(cover_text),     ZEP_TEXT(cover_pdf),  ZEP_TEXT(cover_jpeg),
};

// The file fields, in the order of EntryFile.
constexpr ParamField kFileFields[] = {
    ZEP_TEXT(image_tiff), ZEP_TEXT(image_pdf), ZEP_TEXT(image_jpeg),
    ZEP_TEXT(org_file),   ZEP_TEXT(cover_pdf), ZEP_TEXT(cover_jpeg),
};

#undef ZEP_INT
#undef ZEP_DATE
#undef ZEP_TEXT

const char* field_bytes(const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  return reinterpret_cast<const char*>(&param) + field.offset;
}

int32_t int_of(const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  int32_t value = 0;
  std::memcpy(&value, field_bytes(param, field), sizeof value);
  return value;
}

// A text field's text: up to its terminator, and never more than the field
// less one byte, cut at a character.
std::string_view text_of(const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  const std::string_view text = text::read_field(std::span<const char>(field_bytes(param, field), field.size));
  return text::utf8_cut(text, field.size - 1);
}

QUORREL_SYSTEMTIME time_of(const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  QUORREL_SYSTEMTIME time{};
  std::memcpy(&time, field_bytes(param, field), sizeof time);
  return time;
}

template <std::size_t N>
std::string_view text_of(const char (&field)[N]) {
  return text::utf8_cut(text::read_field(field), N - 1);
}

std::string_view file_text(const QUORREL_LOGENTRYPARAM& param, EntryFile file) {
  return text_of(param, kFileFields[static_cast<std::size_t>(file)]);
}

// Writes one field of the record into the row being added or edited.
void write_field(db::Recordset& row, const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  switch (field.kind) {
    case FieldKind::Int:
      row.set(field.name, int_of(param, field));
      break;
    case FieldKind::Text:
      row.set(field.name, text_of(param, field));
      break;
    case FieldKind::Date:
      row.set(field.name, stored_entry_date(time_of(param, field)));
      break;
  }
}

// Writes the fields of the caller's data that the add and the set store as
// given.
void write_given_fields(db::Recordset& row, const QUORREL_LOGENTRYPARAM& param) {
  for (const ParamField& field : kParamFields)
    if (field.as_given) write_field(row, param, field);
}

// ---- Tracing ------------------------------------------------------------------

std::string label(std::string_view name) { return padded_label(name, kLabelWidth); }

TraceValue traced_value(const QUORREL_LOGENTRYPARAM& param, const ParamField& field) {
  switch (field.kind) {
    case FieldKind::Int:
      return TraceValue::number(int_of(param, field));
    case FieldKind::Date:
      return TraceValue::date_time(time_of(param, field));
    case FieldKind::Text:
      break;
  }
  return TraceValue::text(text_of(param, field));
}

// The call line, the arguments (`first` with its label, then pParam) and,
// when there is a record, one line per traced field.
void trace_call(const CallTrace& trace, std::initializer_list<std::pair<std::string_view, int32_t>> numbers,
                const QUORREL_LOGENTRYPARAM* param) {
  if (!trace.on()) return;
  trace.call(kCallPadding, TraceValue::empty());
  for (const auto& [name, value] : numbers) trace.note(label(name), 0, TraceValue::number(value));
  trace.note(label("pParam"), 0, TraceValue::pointer(param));
  if (param == nullptr) return;
  for (const ParamField& field : kTracedFields)
    trace.detail(label(std::string("pParam->") + field.name), traced_value(*param, field));
}

void trace_return(const CallTrace& trace, int32_t result) {
  trace.ret(result, TraceValue::number(result), kRetSuffix);
}

// A line that only call tracing writes.
void trace_line(const CallTrace& trace, std::string_view what, int32_t result, const TraceValue& value = {}) {
  if (trace.on()) trace.note(what, result, value);
}

// ---- Files ----------------------------------------------------------------------

// Clears the read-only mark of `path` and deletes it; a missing file is no
// error.
void clear_target(const fs::path& path) {
  (void)files::set_read_only(path, false);
  (void)files::delete_file(path);
}

// Copies `source` to `target`; a source missing from the current folder is
// looked for inside the image folder.
files::Outcome copy_with_fallback(const fs::path& image_folder, std::string_view source, const fs::path& target) {
  files::Outcome outcome = files::copy_file(fs::path(std::string(source)), target, files::IfTargetExists::Overwrite);
  if (!outcome && outcome.error == ENOENT)
    outcome = files::copy_file(paths::join(image_folder.string(), source), target, files::IfTargetExists::Overwrite);
  return outcome;
}

// The file name and extension at the end of a source path, with either
// separator.
std::string_view source_file_name(std::string_view source) {
  const std::size_t slash = source.find_last_of("/\\");
  return slash == std::string_view::npos ? source : source.substr(slash + 1);
}

// Removes a stored file or, for the page pictures, the stored folder.
void remove_stored(const fs::path& image_folder, EntryFile file, std::string_view stored) {
  const fs::path target = paths::join(image_folder.string(), stored);
  if (file == EntryFile::kImageJpeg)
    (void)RemoveFolder(target.c_str());
  else
    clear_target(target);
}

// ---- Entry folders ----------------------------------------------------------------
//
// An entry folder is used only as a real folder inside a real image folder: a
// symbolic link in either place is refused (or, left where a new entry's
// folder goes, removed as a link), never followed.

// 0 when `folder` is a real folder and not a link to one; else why not.
int real_folder_error(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Makes the folder of a new entry, empty and its own. Its id was just handed
// out inside the add's transaction, so no committed row owns anything of
// that name: whatever is there was left by an add that never committed (a
// process killed before its commit, whose id is handed out again) or by an
// earlier database, and it goes first. 0, or why the folder cannot be had.
int make_new_entry_folder(const fs::path& image_folder, const fs::path& folder) {
  if (const int error = real_folder_error(image_folder)) return error;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0) {
    const bool removed = S_ISDIR(info.st_mode) ? RemoveFolder(folder.c_str()) == kFolderRemoved
                                               : ::unlink(folder.c_str()) == 0;
    if (!removed) return EEXIST;
  }
  return ::mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
}

// The folder of an entry that exists, made when it is missing. 0, or why it
// cannot be used.
int existing_entry_folder(const fs::path& image_folder, const fs::path& folder) {
  if (const int error = real_folder_error(image_folder)) return error;
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  return errno == EEXIST ? real_folder_error(folder) : errno;
}

// The folder of a new entry for the life of the add: made anew, and removed
// again unless the add commits.
class NewEntryFolder {
 public:
  NewEntryFolder(const fs::path& image_folder, fs::path folder)
      : folder_(std::move(folder)), error_(make_new_entry_folder(image_folder, folder_)) {}
  ~NewEntryFolder() {
    if (error_ == 0 && !kept_) (void)RemoveFolder(folder_.c_str());
  }
  NewEntryFolder(const NewEntryFolder&) = delete;
  NewEntryFolder& operator=(const NewEntryFolder&) = delete;

  // 0 when the folder is there to copy into; else why not.
  int error() const { return error_; }
  void keep() { kept_ = true; }

 private:
  fs::path folder_;
  int error_;
  bool kept_ = false;
};

fs::path image_folder_of(const QUORREL_SHAREMEM& block) {
  return fs::path(std::string(text::read_field(block.cfg.ImagePath)));
}

// ---- The add ----------------------------------------------------------------------

struct AddOutcome {
  int32_t result = kQuorrelBadArgument;
  bool queued = false;       // status 105 was given
  bool device_idle = false;  // the device's status is one of its idle values
};

// The device's status, when it can be read. An engine error is logged and
// the add goes on without it.
std::optional<int32_t> read_device_status(const CallTrace& trace, db::Database& database, int32_t device) {
  if (device == 0) return std::nullopt;
  try {
    db::Recordset row = database.open_recordset(kDeviceByIdSql, {device}, db::Cursor::Snapshot);
    if (row.eof()) return std::nullopt;
    return static_cast<int32_t>(row.get_int("status"));
  } catch (const db::Error& error) {
    trace.engine_error("デバイス状態のチェックDBエラー", error);
    return std::nullopt;
  }
}

// The mail server of account `account`, else of account 1. nullopt when the
// account has no row.
std::optional<std::string> account_mail_server(db::Database& database, int32_t account) {
  db::Recordset row = database.open_recordset(kSelectAccount, {account}, db::Cursor::Snapshot);
  if (row.eof()) return std::nullopt;
  std::string server = row.get_text("smtp_server");
  if (!server.empty()) return server;
  try {
    db::Recordset shared =
        database.open_recordset(kSelectAccount, {quorrel_schema::kSharedAccountId}, db::Cursor::Snapshot);
    if (!shared.eof()) server = shared.get_text("smtp_server");
  } catch (const db::Error&) {
    // Account 1 cannot be read: the server stays empty.
  }
  return server;
}

// Fills a new row from the record (the columns of the caller's data, the
// log's and the status).
void fill_new_row(db::Recordset& row, const QUORREL_LOGENTRYPARAM& param, int32_t faxlog_id, int32_t device,
                  int32_t log_type, int32_t log_recycle, bool queued, const std::string& smtp_server,
                  int32_t redial_setting) {
  const double now = stored_entry_now();
  row.set("device", device);
  row.set("faxlog", faxlog_id);
  row.set("faxlog_type", log_type);
  row.set("faxlog_recycle", log_recycle);
  row.set("status", queued ? kEntryWaitingToSend : kEntryStored);
  if (queued) row.set("dial_counter", 0);
  row.set("time_post", now);
  row.set("time_update", now);
  row.set("parent", param.parent);
  row.set("subject", text_of(param.subject));
  row.set("attribute", param.attribute);
  row.set("redial_count", stored_redial_count(param.redial_count, redial_setting));
  write_given_fields(row, param);
  const std::string_view given_server = text_of(param.smtp_server);
  row.set("smtp_server", given_server.empty() ? std::string_view(smtp_server) : given_server);
  row.set("send_res", 0);
  row.set("send_paperwidth", 0);
  row.set("cover_pdf", text_of(param.cover_pdf));
  row.set("cover_jpeg", text_of(param.cover_jpeg));
}

// Copies the record's files into the entry folder and writes their names
// into the row being edited. A folder that could not be had (`folder_error`)
// takes no file: each one fails with that reason.
void copy_files_into_row(const CallTrace& trace, db::Recordset& row, const fs::path& image_folder, int32_t id,
                         const QUORREL_LOGENTRYPARAM& param, int folder_error) {
  for (EntryFile file : kEntryFiles) {
    const std::string_view source = file_text(param, file);
    if (source.empty()) continue;
    EntryFileCopy copy;
    copy.error = folder_error;
    if (folder_error == 0) copy = copy_entry_file(image_folder, file, id, source, param.image_pages);
    if (copy.stored.empty()) trace.note("パスエラー = ", copy.error, TraceValue::text(source));
    row.set(entry_file_column(file), copy.stored);
  }
}

// Steps inside the session: everything up to the commit.
AddOutcome add_entry(const CallTrace& trace, const QUORREL_SHAREMEM& block, int32_t faxlog_id, int32_t device,
                     const QUORREL_LOGENTRYPARAM& param) {
  AddOutcome outcome;
  // A log id of 0 adds nothing and wakes nobody.
  if (faxlog_id == 0) {
    outcome.result = kEntryFaxLogZero;
    return outcome;
  }

  // One connection for the whole add, opened on the log's row.
  Table log(kFaxLogByIdSql, kOpenSnapshot, {faxlog_id});
  if (!log) {
    outcome.result = kQuorrelNoFaxLog;
    return outcome;
  }
  db::Database& database = log.database();
  const std::optional<int32_t> device_status = read_device_status(trace, database, device);
  outcome.device_idle = device_status && (*device_status == kDeviceDriverIdle || *device_status == kDeviceDriverIdleAlt);

  int32_t log_type = 0;
  int32_t log_recycle = 0;
  std::string smtp_server;
  try {
    if (log->eof()) {
      outcome.result = kQuorrelNoFaxLog;
      return outcome;
    }
    log_type = static_cast<int32_t>(log->get_int("type"));
    log_recycle = static_cast<int32_t>(log->get_int("faxlog_recycle"));
    const auto account = static_cast<int32_t>(log->get_int("account"));
    if (log_type == kFaxLogSend) {
      std::optional<std::string> server = account_mail_server(database, account);
      if (!server) {
        outcome.result = kQuorrelNoFaxLog;
        return outcome;
      }
      smtp_server = std::move(*server);
    }
  } catch (const db::Error& error) {
    trace.engine_error({}, error);
    return outcome;
  }
  outcome.queued = log_type == kFaxLogSend && (param.attribute & kAttrSendRequest) != 0;

  const fs::path image_folder = image_folder_of(block);
  // Declared before the transaction, so that a failed add rolls the row back
  // before its folder goes.
  std::optional<NewEntryFolder> folder;
  std::optional<db::Transaction> transaction;
  std::optional<db::Recordset> entries;
  try {
    transaction.emplace(database);
    entries.emplace(database.open_recordset(kSelectEntry, {kNoEntryId}, db::Cursor::Dynaset));
  } catch (const db::Error& error) {
    trace.engine_error({}, error);
  }
  if (!transaction || !entries || !entries->updatable()) {
    outcome.result = kQuorrelTableNotOpened;
    return outcome;
  }

  int32_t id = 0;
  try {
    // The row, with every column of the caller's data.
    db::Recordset& row = *entries;
    row.add_new();
    fill_new_row(row, param, faxlog_id, device, log_type, log_recycle, outcome.queued, smtp_server,
                 block.settings.fax_redial_count);
    id = static_cast<int32_t>(row.update());

    // The entry folder and the files, their names into the row.
    folder.emplace(image_folder, image_folder / entry_folder_name(id));
    row.move_last();
    row.edit();
    copy_files_into_row(trace, row, image_folder, id, param, folder->error());
    row.update();
    ZEP_KILL_POINT("entry-files-copied");
  } catch (const db::Error& error) {
    trace.engine_error({}, error);
    return outcome;
  }

  // The log's stamp belongs to the same transaction: a log that is gone
  // takes the entry with it.
  try {
    if (database.execute(kStampLog, {stored_entry_now(), faxlog_id}) == 0) {
      trace.note("faxlog update", kQuorrelNoFaxLog);
      outcome.result = kQuorrelNoFaxLog;
      return outcome;
    }
    transaction->commit();
  } catch (const db::Error& error) {
    trace.engine_error("faxlog update", error);
    return outcome;
  }
  folder->keep();
  outcome.result = id;
  return outcome;
}

// ---- The set ----------------------------------------------------------------------

// Which event a set chose for the scheduler.
enum class SetEvent { kNone, kDoSend, kDoCancel };

// True when "/<status>/" occurs in the device type's cancellable list.
bool status_is_cancellable(const QUORREL_SHAREMEM& block, int32_t type, int32_t status) {
  if (type < 0 || static_cast<std::size_t>(type) >= kDeviceTypeCount) return false;
  const std::string_view list = text::read_field(block.devctrl[type].cancellable_status);
  char mark[16];
  std::snprintf(mark, sizeof mark, "/%d/", status);
  return list.find(mark) != std::string_view::npos;
}

bool device_start_allows_cancel(int32_t start) {
  return start == kDeviceRunning || start == kDeviceStopRequested || start == kDeviceRestartRequested;
}

// Failure (2), a driver status that restarts the device (4), out of service
// (5), stopping or starting (256 and above).
bool device_status_allows_cancel(int32_t status) {
  constexpr int32_t kStatusFailure = 2;
  constexpr int32_t kStatusDriverRestart = 4;
  constexpr int32_t kStatusOutOfService = 5;
  return status != kStatusFailure && status != kStatusDriverRestart && status != kStatusOutOfService &&
         status < kDeviceStatusStopping;
}

// The cancel check: 0 when the entry's device and status allow a cancel,
// else the result that refuses it. `entry` is the entry's statement (not
// open when it could not be opened).
int32_t check_cancel(const CallTrace& trace, const QUORREL_SHAREMEM& block, Table& entry) {
  int32_t result = kQuorrelOk;
  std::optional<int32_t> device;
  int32_t status = 0;
  if (!entry) {
    trace.note("(cancel check) DBオープン失敗", kQuorrelTableNotOpened);
    result = kQuorrelTableNotOpened;
  } else {
    try {
      status = static_cast<int32_t>(entry->get_int("status"));
      device = static_cast<int32_t>(entry->get_int("device"));
    } catch (const db::Error& error) {
      trace.engine_error("(cancel check)", error);
      result = kQuorrelBadArgument;
    }
  }
  if (!device || *device == 0) {
    trace.note("(cancel check) 該当デバイスがない", kQuorrelNotSupported);
    return kQuorrelNotSupported;
  }
  if (result != kQuorrelOk) return result;

  try {
    db::Recordset row = entry.database().open_recordset(kDeviceByIdSql, {*device}, db::Cursor::Snapshot);
    const auto start = static_cast<int32_t>(row.get_int("start"));
    const auto device_status = static_cast<int32_t>(row.get_int("status"));
    const auto type = static_cast<int32_t>(row.get_int("type"));
    if (!device_start_allows_cancel(start)) {
      trace.note("(cancel check) デバイス開始状態が適当でない", kQuorrelNotSupported, TraceValue::number(start));
      return kQuorrelNotSupported;
    }
    if (!device_status_allows_cancel(device_status)) {
      trace.note("(cancel check) デバイスステータスが適当でない", kQuorrelNotSupported,
                 TraceValue::number(device_status));
      return kQuorrelNotSupported;
    }
    if (!status_is_cancellable(block, type, status)) {
      const std::string_view list =
          type >= 0 && static_cast<std::size_t>(type) < kDeviceTypeCount
              ? text::read_field(block.devctrl[type].cancellable_status)
              : std::string_view();
      trace.note("(cancel check) キャンセル可能なＪＯＢステータスでない", status, TraceValue::text(list));
      return kQuorrelNotSupported;
    }
  } catch (const db::Error& error) {
    trace.engine_error("(cancel check#2)", error);
    return kQuorrelBadArgument;
  }
  return kQuorrelOk;
}

// Moves the status by the attribute and the log type, writes the attribute
// and status into the row, and answers the event to set.
SetEvent move_status(const CallTrace& trace, db::Recordset& row, int32_t attribute, int32_t log_type) {
  const auto status = static_cast<int32_t>(row.get_int("status"));
  if (log_type == kFaxLogSend) trace_line(trace, "status", status);
  const bool cancel = (attribute & kAttrCancelRequest) != 0;
  if (cancel && log_type == kFaxLogSend) {
    if (status >= kEntryWaitFirst && status <= kEntryWaitLast) {
      row.set("status", kEntryStopped);
      row.set("attribute", attribute & ~kAttrSendRequest);
      return SetEvent::kNone;
    }
    if (status >= kEntrySendingFirst && status <= kEntrySendingLast) {
      row.set("attribute", attribute & ~kAttrSendRequest);
      return SetEvent::kDoCancel;
    }
    return SetEvent::kNone;
  }
  if (cancel && log_type == kFaxLogReceive) {
    if (status >= kEntryReceiveWaitFirst && status <= kEntryReceiveWaitLast) {
      row.set("status", kEntryReceiveCancelled);
      return SetEvent::kNone;
    }
    if (status >= kEntryReceivingFirst && status <= kEntryReceivingLast) return SetEvent::kDoCancel;
    return SetEvent::kNone;
  }
  if (!cancel && log_type == kFaxLogSend && (attribute & kAttrSendRequest) != 0) {
    row.set("status", kEntryWaitingToSend);
    row.set("dial_counter", 0);
    return SetEvent::kDoSend;
  }
  return SetEvent::kNone;
}

// Replaces the files whose names changed and writes the names into the row.
void replace_files(const CallTrace& trace, db::Recordset& row, const fs::path& image_folder, int32_t id,
                   const QUORREL_LOGENTRYPARAM& param) {
  const int folder_error = existing_entry_folder(image_folder, image_folder / entry_folder_name(id));
  for (EntryFile file : kEntryFiles) {
    const char* column = entry_file_column(file);
    const std::string stored = row.get_text(column);
    const std::string_view given = file_text(param, file);
    if (same_file_text(stored, given)) continue;
    if (folder_error != 0) {
      // A folder that cannot be used is never reached into: the name goes,
      // any file stays.
      trace.note("パスエラー = ", folder_error, TraceValue::text(given.empty() ? std::string_view(stored) : given));
      row.set(column, std::string_view());
      continue;
    }
    if (given.empty()) {
      // The stored name comes from the database: only this entry's own
      // files are ever deleted.
      if (is_entry_file_name(stored, id))
        remove_stored(image_folder, file, stored);
      else
        trace.note("パスエラー = ", EINVAL, TraceValue::text(stored));
      row.set(column, std::string_view());
      continue;
    }
    const EntryFileCopy copy = copy_entry_file(image_folder, file, id, given, param.image_pages);
    if (copy.stored.empty()) trace.note("パスエラー = ", copy.error, TraceValue::text(given));
    row.set(column, copy.stored);
  }
}

struct SetOutcome {
  int32_t result = kQuorrelOk;
  SetEvent event = SetEvent::kNone;
};

SetOutcome set_entry(const CallTrace& trace, const QUORREL_SHAREMEM& block, int32_t id,
                     const QUORREL_LOGENTRYPARAM& param) {
  SetOutcome outcome;
  Table entry(kSelectEntry, kOpenDynaset, {id});

  // A cancel is checked before anything is changed; a refusal changes
  // nothing.
  if ((param.attribute & kAttrCancelRequest) != 0) {
    trace_line(trace, "キャンセルが指示されました", 0);
    outcome.result = check_cancel(trace, block, entry);
    if (outcome.result != kQuorrelOk) {
      trace.note("(cancel check)", outcome.result, TraceValue::text("キャンセル不可"));
      return outcome;
    }
  }
  if (!entry.updatable()) {
    outcome.result = kQuorrelTableNotOpened;
    return outcome;
  }

  int32_t log_id = 0;
  try {
    db::Recordset& row = entry.recordset();
    // A missing row fails here: no current record.
    log_id = static_cast<int32_t>(row.get_int("faxlog"));
    row.edit();
    row.set("parent", param.parent);
    row.set("subject", text_of(param.subject));
    row.set("attribute", param.attribute);
    const auto log_type = static_cast<int32_t>(row.get_int("faxlog_type"));
    trace_line(trace, "faxlog_type", log_type);
    outcome.event = move_status(trace, row, param.attribute, log_type);

    row.set("redial_count", stored_redial_count(param.redial_count, block.settings.fax_redial_count));
    write_given_fields(row, param);
    row.set("smtp_server", text_of(param.smtp_server));
    row.set("pages", param.pages);
    replace_files(trace, row, image_folder_of(block), id, param);
    row.update();
  } catch (const db::Error& error) {
    trace.engine_error({}, error);
    outcome.result = kQuorrelBadArgument;
    outcome.event = SetEvent::kNone;
    return outcome;
  }

  // The change is saved; a log that cannot be stamped is reported, and the
  // change stays.
  if (log_id != 0) outcome.result = stamp_entry_log(trace, entry.database(), log_id);
  return outcome;
}

}  // namespace

int32_t stamp_entry_log(const CallTrace& trace, db::Database& database, int32_t log_id) {
  try {
    if (database.execute(kStampLog, {stored_entry_now(), log_id}) != 0) return kQuorrelOk;
    trace.note("faxlog update", kQuorrelNoFaxLog);
    return kQuorrelNoFaxLog;
  } catch (const db::Error& error) {
    trace.engine_error("faxlog update", error);
    return kQuorrelBadArgument;
  }
}

// ---- Shared pieces ----------------------------------------------------------------

QUORREL_SYSTEMTIME clamp_entry_time(const QUORREL_SYSTEMTIME& time) {
  auto clamp = [](uint16_t value, uint16_t low, uint16_t high) -> uint16_t {
    return value < low ? low : (value > high ? high : value);
  };
  QUORREL_SYSTEMTIME out{};
  out.wYear = clamp(time.wYear, kEntryYearMin, kEntryYearMax);
  out.wMonth = clamp(time.wMonth, 1, 12);
  out.wDay = clamp(time.wDay, 1, 31);
  out.wHour = clamp(time.wHour, 0, 23);
  out.wMinute = clamp(time.wMinute, 0, 59);
  out.wSecond = clamp(time.wSecond, 0, 59);
  return out;
}

double stored_entry_date(const QUORREL_SYSTEMTIME& time) { return DateTimeToDate(clamp_entry_time(time)); }

double stored_entry_now() {
  QUORREL_SYSTEMTIME now{};
  GetCurrentDateTime(&now);
  return stored_entry_date(now);
}

int32_t stored_redial_count(int32_t given, int32_t setting) {
  if (setting == -1) return given;
  return given > 0 ? given : setting;
}

const char* entry_file_column(EntryFile file) { return kFileFields[static_cast<std::size_t>(file)].name; }

std::string entry_folder_name(int32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%010d", id);
  return name;
}

int use_entry_folder(const fs::path& image_folder, int32_t id) {
  return existing_entry_folder(image_folder, image_folder / entry_folder_name(id));
}

std::string entry_file_name(EntryFile file, int32_t id, std::string_view source) {
  std::string name = entry_folder_name(id) + "/";
  switch (file) {
    case EntryFile::kImageTiff:
      return name + "image.tif";
    case EntryFile::kImagePdf:
      return name + "image.pdf";
    case EntryFile::kImageJpeg:
      return name + "tmb";
    case EntryFile::kCoverPdf:
      return name + "cover.pdf";
    case EntryFile::kCoverJpeg:
      return name + "cover.jpg";
    case EntryFile::kOrgFile:
      break;
  }
  const std::string_view own = source_file_name(source);
  if (!is_plain_file_name(own)) return {};
  return name.append(own);
}

bool is_entry_file_name(std::string_view stored, int32_t id) {
  const std::size_t slash = stored.find_first_of("/\\");
  if (slash == std::string_view::npos) return false;
  return stored.substr(0, slash) == entry_folder_name(id) && is_plain_file_name(stored.substr(slash + 1));
}

void remove_entry_file(const fs::path& image_folder, EntryFile file, std::string_view stored) {
  remove_stored(image_folder, file, stored);
}

bool same_file_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : text::ascii_lower(a[i]);
    char y = b[i] == '\\' ? '/' : text::ascii_lower(b[i]);
    if (x != y) return false;
  }
  return true;
}

EntryFileCopy copy_entry_file(const fs::path& image_folder, EntryFile file, int32_t id, std::string_view source,
                              int32_t image_pages) {
  EntryFileCopy copy;
  const std::string stored = entry_file_name(file, id, source);
  if (stored.empty()) {
    copy.error = EINVAL;
    return copy;
  }
  const fs::path target = paths::join(image_folder.string(), stored);

  if (file != EntryFile::kImageJpeg) {
    clear_target(target);
    const files::Outcome outcome = copy_with_fallback(image_folder, source, target);
    if (!outcome) {
      copy.error = outcome.error;
      return copy;
    }
    copy.made.push_back(target);
    copy.stored = stored;
    return copy;
  }

  // The page pictures: a new folder, then pages 1 ... image_pages.
  (void)RemoveFolder(target.c_str());
  std::error_code made_error;
  fs::create_directory(target, made_error);
  copy.made.push_back(target);
  for (int32_t page = 1; page <= image_pages; ++page) {
    char picture[16];
    std::snprintf(picture, sizeof picture, "%04d.jpg", page);
    const std::string page_source = paths::join(source, picture);
    const files::Outcome outcome = copy_with_fallback(image_folder, page_source, target / picture);
    if (!outcome) {
      copy.error = outcome.error;
      return copy;
    }
  }
  copy.stored = stored;
  return copy;
}

// ---- Operations ---------------------------------------------------------------------

int32_t LogAddEntry(int32_t faxlog_id, int32_t device, const QUORREL_LOGENTRYPARAM* param) {
  const CallTrace trace("QuorrelLogAddEntry");
  trace_call(trace, {{"faxlog_id", faxlog_id}, {"device", device}}, param);
  if (param == nullptr) {
    trace.note("パラメータエラー", kQuorrelBadArgument, TraceValue::number(faxlog_id));
    trace_return(trace, kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kQuorrelNotLoaded;

  AddOutcome outcome;
  {
    const Session session(kSessionFaxLog | kSessionDevice);
    if (!session) {
      trace.note("ビジー", kQuorrelBusy);
      trace_return(trace, kQuorrelBusy);
      return kQuorrelBusy;
    }
    outcome = add_entry(trace, *block, faxlog_id, device, *param);
  }

  // Only an entry that exists is handed over, after the session is given
  // back so that the scheduler can read it at once.
  if (outcome.result > 0 && outcome.queued) {
    const int32_t wait_ms = block->settings.device_event_timer;
    (void)wake_scheduler(trace, kSendEntryWakeLines, outcome.device_idle,
                         wait_ms > 0 ? static_cast<uint32_t>(wait_ms) : 0);
  }
  trace_return(trace, outcome.result);
  return outcome.result;
}

int32_t LogSetEntry(int32_t id, const QUORREL_LOGENTRYPARAM* param) {
  const CallTrace trace("QuorrelLogSetEntry");
  trace_call(trace, {{"entry_id", id}}, param);
  if (id == 0 || param == nullptr) {
    trace.note({}, kQuorrelBadArgument, TraceValue::text("パラメータエラー"));
    trace_return(trace, kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kQuorrelNotLoaded;

  SetOutcome outcome;
  {
    const Session session(kSessionFaxLog | kSessionDevice);
    if (!session) {
      trace.note({}, kQuorrelBusy, TraceValue::text("ビジー"));
      trace_return(trace, kQuorrelBusy);
      return kQuorrelBusy;
    }
    outcome = set_entry(trace, *block, id, *param);
  }

  if (outcome.event != SetEvent::kNone) {
    const std::size_t index = outcome.event == SetEvent::kDoSend ? kSchedulerDoSend : kSchedulerDoCancel;
    const std::string name = scheduler_event_name(index);
    trace.note("DevScdl Event Set", static_cast<int32_t>(index), TraceValue::text(name));
    (void)set_scheduler_event(index);
  }
  trace_return(trace, outcome.result);
  return outcome.result;
}

}  // namespace zep::quorrel
