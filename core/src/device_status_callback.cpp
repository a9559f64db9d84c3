// The status callback (see device_status_callback.h). One call runs:
//
//   count +1 (atomic) ................................ every return lowers it
//   take the session (0x18), up to 120 tries ----------> -1 "Retryオーバー"
//   no record -----------------------------------------> -1 "パラメータエラー"
//   trap_jobid cut to 11 characters (unless TestFlag 0x1); (Debug 0x8) dump
//   Device row by port: status written (256 with start 3 -> 512), idle noted
//     (no port, no table, no row, engine error: device result -1, id 0)
//   job_status 0 ---------------------------------------> to the end steps
//   device form of the destination
//   entries of the job: by device, job id (or -100 for a send status) and
//     device form; none with the form: again without it; none: a new entry
//     a row of the other kind (send/receive) holding the job id: a new entry,
//     the status treated as 0
//   each entry: status, error, job id, trap_jobid, times, pages, redials,
//     ended jobs (-101), the reception's sender and filed image; a send
//     report without a destination updates every entry of the job
//   the entry's fax log stamped ---------------------> -3 no row, -8 error
//   give the session back
//   the sent image of the last ended entry deleted (unless Debug 0x20)
//   the sharing event set; an idle device wakes the scheduler and waits
//   the quota check; the device result when negative; count -1
//
// A received image is copied into the entry's folder before the entry is
// saved, and the driver's file is deleted only after the entry naming the
// copy has been saved: a process killed in between leaves the driver's file,
// never an entry without its image. A copy that fails (or whose name would not
// fit its column) drops the entry's edit and keeps the driver's file.
#include "device_status_callback.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "column_text.h"
#include "config_block.h"
#include "date_time.h"
#include "db_session.h"
#include "debug_log.h"
#include "device_dial_form.h"
#include "device_start_work.h"
#include "engine_log.h"
#include "engine_state.h"
#include "fax_log.h"
#include "file_helpers.h"
#include "imaging_host.h"
#include "kill_point.h"
#include "log_entry.h"
#include "scheduler_events.h"
#include "startup.h"
#include "zep/files.h"
#include "zep/kernel_objects.h"
#include "zep/paths.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "QuorrelDeviceNotifyStatus";

constexpr const char* kDeviceByPortSql = "SELECT * FROM Device WHERE ([port]=?)";
constexpr const char* kEntriesOfDestinationSql =
    "SELECT * FROM FaxLogEntry WHERE (([device]=?) AND (([jobid]=?) OR ([jobid]=?)) AND ([opposite_addr_dev]=?)) "
    "ORDER BY [id]";
constexpr const char* kEntriesOfSendJobSql =
    "SELECT * FROM FaxLogEntry WHERE (([device]=?) AND (([jobid]=?) OR ([jobid]=?))) ORDER BY [id]";
constexpr const char* kEntriesOfSendJobAgainSql =
    "SELECT * FROM FaxLogEntry WHERE (([device]=?) AND (([jobid]=?) OR ([jobid]=?)))";
constexpr const char* kEntriesOfJobSql = "SELECT * FROM FaxLogEntry WHERE (([device]=?) AND ([jobid]=?)) ORDER BY [id]";
// No row has id 0: an updatable empty set to add to.
constexpr const char* kNoEntrySql = "SELECT * FROM FaxLogEntry WHERE ([id]=0)";
constexpr const char* kEntryByIdSql = "SELECT * FROM FaxLogEntry WHERE ([id]=?)";

constexpr int32_t kTestFlagNoTrapJobId = 0x1;
constexpr int32_t kMaskKeepFiles = 0x20;
constexpr int32_t kLogCallTrace = 0x400;
constexpr std::size_t kTrapJobIdLast = 11;  // the byte that ends an 11-character trap job id
constexpr std::size_t kFieldLabelWidth = 15;
// Error codes of a report: sent without a delivery confirmation; refused by
// the mail server for the time being (tried again).
constexpr int32_t kErrNoConfirmation = -12;
constexpr int32_t kErrRefusedForNow = -14;

// ---- Job status classes -------------------------------------------------------

bool is_send_status(int32_t s) { return s >= 100 && s <= 199; }
bool is_job_status(int32_t s) { return s >= 100 && s <= 299; }
bool is_receive_status(int32_t s) { return s >= 200 && s <= 299; }
bool ends_send_job(int32_t s) { return s >= kEntrySent && s <= kEntryStopped; }
bool files_image(int32_t s) { return s == kEntryReceived || s == kEntryReceiveCancelled; }
bool carries_times(int32_t s) { return ends_send_job(s) || files_image(s) || s == kEntryReceiveFinished; }
bool is_idle(int32_t device_status) {
  return device_status == kDeviceDriverIdle || device_status == kDeviceDriverIdleAlt;
}

// ---- Shared state -------------------------------------------------------------

// The count of callbacks in progress, raised for the life of the guard.
class CallbackCount {
 public:
  explicit CallbackCount(QUORREL_SHAREMEM& block) : block_(block) { callback_count_word(block_).fetch_add(1); }
  ~CallbackCount() { callback_count_word(block_).fetch_sub(1); }
  CallbackCount(const CallbackCount&) = delete;
  CallbackCount& operator=(const CallbackCount&) = delete;
  int32_t now() const { return callback_count_word(block_).load(); }

 private:
  QUORREL_SHAREMEM& block_;
};

template <std::size_t N>
std::string_view field(const char (&text)[N]) {
  return text::read_field(text);
}

QUORREL_SYSTEMTIME as_entry_time(const FaxCtrl_SystemTime& time) {
  QUORREL_SYSTEMTIME out{};
  static_assert(sizeof out == sizeof time);
  std::memcpy(&out, &time, sizeof out);
  return out;
}

// The time_update of an entry the recycle log holds: 1600-01-01 00:00:00.
double recycled_entry_time() {
  QUORREL_SYSTEMTIME time{};
  time.wYear = 1600;
  time.wMonth = 1;
  time.wDay = 1;
  return DateTimeToDate(time);
}

const db::TableDef& entry_table() { return quorrel_schema::fax_log_entry_table(); }

// Sets a text column from a driver text, cut to the column.
void set_text(db::Recordset& row, std::string_view column, std::string_view text) {
  row.set(column, std::string(fit_to_column(entry_table(), column, text)));
}

// ---- One call -----------------------------------------------------------------

// The Device row as the call found it.
struct DeviceSeen {
  int32_t id = 0;
  int32_t type = 0;
  int32_t option = 0;
  std::string product_name;
  int32_t result = kNotifyFailed;
  bool idle = false;
};

// A received image filed into its entry's folder.
struct Filing {
  bool ok = false;
  EntryFile file = EntryFile::kImageTiff;
  std::string stored;
  int32_t pages = 0;
  bool delete_driver_file = false;
};

class StatusCall {
 public:
  StatusCall(QUORREL_SHAREMEM& block, FaxCtrl_Status& status)
      : block_(block), status_(status), log_(kName), job_status_(status.job_status) {}

  void dump(int32_t count) const;
  void update_device();
  void update_entries();
  void stamp_fax_log();
  void after_session();
  int32_t result() const { return device_.result < 0 ? device_.result : result_; }

 private:
  const QUORREL_SETTINGS& settings() const { return block_.settings; }
  bool keeps_files() const { return (settings().debug_mask & kMaskKeepFiles) != 0; }
  bool stores_trap_job_id() const { return (settings().test_flag & kTestFlagNoTrapJobId) == 0; }
  fs::path image_folder() const { return fs::path(std::string(field(block_.cfg.ImagePath))); }

  void make_device_form();
  std::optional<Table> search_entries();
  std::optional<Table> add_entry();
  std::optional<Table> entries_of_job(bool& found);
  int32_t update_entry(db::Recordset& row, bool found);
  Filing file_received_image(int32_t id);
  int32_t count_tiff_pages(const std::string& file) const;
  void delete_driver_file() const;

  QUORREL_SHAREMEM& block_;
  FaxCtrl_Status& status_;
  EngineLog log_;
  int32_t job_status_;
  DeviceSeen device_;
  std::string form_;
  int32_t result_ = kNotifyDone;
  int32_t entry_faxlog_ = 0;
  int32_t sent_image_entry_ = 0;  // the last entry whose sent image goes
};

void StatusCall::dump(int32_t count) const {
  log_.number("@@@ デバイス制御コールバック @@@ ", count);
  const auto text_line = [&](std::string_view name, std::string_view value) {
    log_.text("pStatus->" + padded_label(name, kFieldLabelWidth), 0, value);
  };
  const auto number_line = [&](std::string_view name, int32_t value) {
    log_.number("pStatus->" + padded_label(name, kFieldLabelWidth), value);
  };
  const auto time_line = [&](std::string_view name, const FaxCtrl_SystemTime& value) {
    log_.time("pStatus->" + padded_label(name, kFieldLabelWidth), value);
  };
  text_line("port", field(status_.port));
  number_line("status", status_.status);
  number_line("ch", status_.ch);
  number_line("err_code", status_.err_code);
  number_line("job_id", status_.job_id);
  number_line("job_status", status_.job_status);
  time_line("time_start", status_.time_start);
  time_line("time_end", status_.time_end);
  text_line("opposite_addr", field(status_.opposite_addr));
  text_line("own_addr", field(status_.own_addr));
  text_line("num_id", field(status_.num_id));
  text_line("char_id", field(status_.char_id));
  text_line("user_id", field(status_.user_id));
  text_line("group_id", field(status_.group_id));
  text_line("image_tiff", field(status_.image_tiff));
  number_line("pages", status_.pages);
  if (stores_trap_job_id()) text_line("trap_jobid", field(status_.trap_jobid));
}

// The Device row of the report's port takes the driver's state.
void StatusCall::update_device() {
  const std::string_view port = field(status_.port);
  if (port.empty()) {
    log_.text("デバイスステータス無し", 0, {});
    return;
  }
  Table table(kDeviceByPortSql, kOpenDynaset, {std::string(port)});
  if (!table.updatable()) {
    log_.text({}, 0, "device DB TableOpenエラー");
    return;
  }
  db::Recordset& row = table.recordset();
  try {
    // A missing row fails the first read (no current record).
    device_.id = static_cast<int32_t>(row.get_int("id"));
    device_.type = static_cast<int32_t>(row.get_int("type"));
    device_.option = static_cast<int32_t>(row.get_int("pcsend_option"));
    const std::string name = row.get_text("product_name");
    const std::size_t first = name.find_first_not_of(' ');
    device_.product_name = first == std::string::npos ? std::string() : name.substr(first);

    row.edit();
    const auto was = static_cast<int32_t>(row.get_int("status"));
    const auto start = static_cast<int32_t>(row.get_int("start"));
    if (was == kDeviceStatusStopping && start == kDeviceRestartRequested) {
      // A stop that a restart follows: the device is starting, whatever the
      // driver says now.
      log_.number("開始中をセット", start);
      row.set("status", kDeviceStatusStarting);
    } else {
      if (was == kDeviceStatusStopping)
        log_.text("新しいステータスをセット", start, std::to_string(status_.status));
      row.set("status", status_.status);
    }
    if (is_idle(status_.status)) {
      log_.number("アイドルをセット", status_.status);
      device_.idle = true;
    }
    row.update();
    device_.result = kNotifyDone;
  } catch (const db::Error& error) {
    log_.engine_error("#1", error);
    row.cancel_update();
  }
}

void StatusCall::make_device_form() {
  const std::string_view address = field(status_.opposite_addr);
  if (address.empty()) return;
  const DialMarks marks = dial_marks_of(block_, device_.type, device_.product_name);
  form_ = device_dial_form(address, marks, (device_.option & kSendOptionSubAddress) != 0);
  log_.text("opposite_addr_dev = ", 0, form_);
}

// The entries of the job, standing on the first; nullopt when a new entry
// is to be added. `searched_` tells whether rows came from the search.
std::optional<Table> StatusCall::search_entries() {
  const bool send = is_send_status(job_status_);
  // Params only refers to its values: the arrays hold them for the call.
  const db::Param destination_values[] = {device_.id, status_.job_id, kJobIdHandedOver, form_};
  const db::Param send_job_values[] = {device_.id, status_.job_id, kJobIdHandedOver};
  const db::Params by_destination{std::span<const db::Param>(destination_values)};
  const db::Params by_send_job{std::span<const db::Param>(send_job_values)};
  try {
    std::optional<Table> found;
    if (send && !form_.empty())
      found.emplace(kEntriesOfDestinationSql, kOpenDynaset, by_destination);
    else if (send)
      found.emplace(kEntriesOfSendJobSql, kOpenDynaset, by_send_job);
    else
      found.emplace(kEntriesOfJobSql, kOpenDynaset, db::Params{device_.id, status_.job_id});

    if (found->updatable() && !(*found)->eof()) {
      const auto row_status = static_cast<int32_t>((*found)->get_int("status"));
      if (row_status / 100 == job_status_ / 100) return found;
      // A job id that an entry of the other kind still holds: that entry
      // stays as it is, and the report goes into a new entry as status 0.
      log_.number("異なる種別の同一JOBID", row_status);
      found.reset();
      status_.job_status = 0;
      job_status_ = 0;
      return std::nullopt;
    }
    found.reset();
    log_.text("該当するJOBIDのレコード無し", 0, {});
    if (send && !form_.empty()) {
      form_.clear();
      log_.text("JOBIDのレコード無し&アドレス指定無しでリトライ", 0, {});
      found.emplace(kEntriesOfSendJobAgainSql, kOpenDynaset, by_send_job);
      if (found->updatable() && !(*found)->eof()) return found;
      found.reset();
      log_.text("該当するJOBIDのレコード無し2", 0, {});
    }
    return std::nullopt;
  } catch (const db::Error& error) {
    log_.engine_error("#2", error);
    return std::nullopt;
  }
}

// A new entry of the device, open for its one update; nullopt (result -1)
// when it could not be added.
std::optional<Table> StatusCall::add_entry() {
  log_.text("新規にレコードを作成します", 0, {});
  Table table(kNoEntrySql, kOpenDynaset);
  if (!table.updatable()) {
    log_.number("FaxLog DBエラー1", device_.id);
    result_ = kNotifyFailed;
    return std::nullopt;
  }
  try {
    db::Recordset& rows = table.recordset();
    rows.add_new();
    rows.set("device", device_.id);
    if (is_send_status(job_status_)) {
      rows.set("faxlog", kFaxLogSend);
      rows.set("faxlog_type", kFaxLogSend);
      if (!form_.empty()) {
        set_text(rows, "opposite_addr", field(status_.opposite_addr));
        log_.text("Set opposite_addr = ", 0, field(status_.opposite_addr));
      }
    }
    const int64_t id = rows.update();
    table.close();
    std::optional<Table> added(std::in_place, kEntryByIdSql, kOpenDynaset, db::Params{id});
    if (added->updatable() && !(*added)->eof()) return added;
  } catch (const db::Error& error) {
    log_.engine_error("#3", error);
  }
  result_ = kNotifyFailed;
  return std::nullopt;
}

// The entries the report goes into: those the search found, or one added.
std::optional<Table> StatusCall::entries_of_job(bool& found) {
  std::optional<Table> entries = search_entries();
  found = entries.has_value();
  if (found) return entries;
  return add_entry();
}

void StatusCall::update_entries() {
  if (job_status_ == 0) return;
  make_device_form();
  bool found = false;
  std::optional<Table> entries = entries_of_job(found);
  if (!entries) return;

  // A send report without a destination is the whole job's: every entry of
  // the search takes it, each saved on its own.
  const bool every_entry = found && is_send_status(job_status_) && form_.empty();
  db::Recordset& rows = entries->recordset();
  for (;;) {
    result_ = update_entry(rows, found);
    if (!every_entry) break;
    try {
      rows.move_next();
      if (rows.eof()) break;
    } catch (const db::Error& error) {
      log_.engine_error("#4", error);
      break;
    }
    log_.text("LOOP..", 0, {});
  }
}

// Writes the report into the current entry: 0 saved, -1 not.
int32_t StatusCall::update_entry(db::Recordset& row, bool found) {
  std::optional<Filing> filing;
  bool ends_job = false;  // the entry's sent image goes, once the entry is saved
  int32_t id = 0;
  try {
    id = static_cast<int32_t>(row.get_int("id"));
    entry_faxlog_ = static_cast<int32_t>(row.get_int("faxlog"));
    const auto attribute = static_cast<int32_t>(row.get_int("attribute"));
    row.edit();
    if (found && row.get_int("faxlog_recycle") < 0) row.set("time_update", recycled_entry_time());
    if (status_.job_id > 0) row.set("jobid", status_.job_id);
    row.set("status", job_status_);
    row.set("err_code", status_.err_code);

    const std::string_view trap_job_id = field(status_.trap_jobid);
    if (stores_trap_job_id() && !trap_job_id.empty()) {
      set_text(row, "trap_jobid", trap_job_id);
      log_.text("UPDATE trap_jobid = ", 0, trap_job_id);
    } else {
      log_.text("NOTUPDATE trap_jobid ", 0, {});
    }
    if (carries_times(job_status_)) {
      row.set("time_start", stored_entry_date(as_entry_time(status_.time_start)));
      row.set("time_end", stored_entry_date(as_entry_time(status_.time_end)));
    }
    if (is_job_status(job_status_)) row.set("pages", status_.pages);

    if (job_status_ == kEntryWaitingToSend) {
      // Redials used up: the job has failed for good.
      if (row.get_int("dial_counter") >= row.get_int("redial_count") + 1) {
        row.set("status", kEntryFailed);
        row.set("jobid", kJobIdEnded);
        ends_job = true;
      }
      // A delivery confirmation that did not come is, with a job waiting for
      // its redial, the mail server's refusal for the time being.
      if (status_.err_code == kErrNoConfirmation) {
        log_.number("***エラーコード-12を-14で上書き 2002.9.5 ***", id);
        row.set("err_code", kErrRefusedForNow);
      }
    }
    if (ends_send_job(job_status_)) {
      row.set("jobid", kJobIdEnded);
      ends_job = true;
    }
    if (is_receive_status(job_status_)) {
      row.set("faxlog", kFaxLogReceive);
      row.set("faxlog_type", kFaxLogReceive);
      entry_faxlog_ = kFaxLogReceive;
      if (!field(status_.char_id).empty())
        set_text(row, "char_id", field(status_.char_id));
      else if (!field(status_.num_id).empty())
        set_text(row, "num_id", field(status_.num_id));
    }
    if (files_image(job_status_)) {
      filing = file_received_image(id);
      if (filing->ok) {
        row.set("jobid", kJobIdEnded);
        row.set("attribute", attribute | kAttrImageStored);
        row.set("image_pages", filing->pages);
        row.set(entry_file_column(filing->file), filing->stored);
        log_.text("受信正常終了", job_status_, field(status_.image_tiff));
      }
    } else if (job_status_ == kEntryReceiveFinished) {
      row.set("jobid", kJobIdEnded);
    }

    if (filing && !filing->ok) {
      row.cancel_update();
      return kNotifyFailed;
    }
    row.update();
  } catch (const db::Error& error) {
    log_.engine_error("#4", error);
    log_.text("FaxLog DBエラー2", 0, {});
    row.cancel_update();
    // A copy no entry names goes again; the driver's file stays.
    if (filing && filing->ok) remove_entry_file(image_folder(), filing->file, filing->stored);
    return kNotifyFailed;
  }
  // The driver's file goes only once the entry names its copy, and the sent
  // image only once the entry says its job has ended.
  if (filing && filing->delete_driver_file) delete_driver_file();
  if (ends_job) sent_image_entry_ = id;
  return kNotifyDone;
}

Filing StatusCall::file_received_image(int32_t id) {
  Filing filing;
  const std::string driver_file(field(status_.image_tiff));
  if (driver_file.empty()) {
    log_.text("パスが無いので無視します", 0, {});
    return filing;
  }
  const fs::path images = image_folder();
  const int folder_error = use_entry_folder(images, id);
  const int32_t kind = GetImageFileType(driver_file.c_str());
  switch (kind) {
    case kImageTiff: filing.file = EntryFile::kImageTiff; break;
    case kImagePdf: filing.file = EntryFile::kImagePdf; break;
    case kImageBmp:
    case kImageJpeg:
    case kImagePng:
    case kImageOther: filing.file = EntryFile::kOrgFile; break;
    default:
      log_.text("ファイルの認識に失敗。無視します", 0, driver_file);
      if (!keeps_files()) delete_driver_file();
      return filing;
  }
  // A name that would not fit its column is refused, never cut: a cut name
  // would point at another file.
  const std::string stored = entry_file_name(filing.file, id, driver_file);
  if (stored.empty() || text::utf8_char_count(stored) > column_limit(entry_table(), entry_file_column(filing.file))) {
    log_.text("パスエラー = ", 0, driver_file);
    return filing;
  }
  EntryFileCopy copy;
  copy.error = folder_error;
  if (folder_error == 0) copy = copy_entry_file(images, filing.file, id, driver_file, 0);
  if (copy.stored.empty()) {
    log_.text("パスエラー = ", copy.error, driver_file);
    return filing;
  }
  const std::string target = paths::join(images.string(), copy.stored);
  switch (filing.file) {
    case EntryFile::kImageTiff:
      log_.text("TIFFパスセット ", 0, target);
      filing.pages = count_tiff_pages(driver_file);
      break;
    case EntryFile::kImagePdf: log_.text("PDFパスセット ", 0, target); break;
    default: log_.text("ORGパスセット ", 0, target); break;
  }
  filing.ok = true;
  filing.stored = copy.stored;
  filing.delete_driver_file = !keeps_files();
  return filing;
}

int32_t StatusCall::count_tiff_pages(const std::string& file) const {
  log_.text("LeadToolsダミーダイアログ作成 START ", 0, {});
  const std::unique_ptr<ImagingHost> host = ImagingHost::create();
  if (!host) {
    log_.text("LeadToolsダミーダイアログ作成失敗 ", 0, {});
    return 0;
  }
  (void)host->read_file_info(file, 0);
  const int32_t pages = host->info_page_count();
  log_.number("LeadTools image_pages ", pages);
  log_.text("LeadToolsダミーダイアログ作成 END ", 0, {});
  return pages;
}

void StatusCall::delete_driver_file() const {
  (void)files::delete_file(fs::path(std::string(field(status_.image_tiff))));
}

void StatusCall::stamp_fax_log() {
  if (entry_faxlog_ == 0 || result_ < 0) return;
  Table log(kFaxLogByIdSql, kOpenSnapshot, {entry_faxlog_});
  if (!log) {
    result_ = kNotifyNoFaxLog;
    return;
  }
  const CallTrace trace(kName);
  const int32_t stamped = stamp_entry_log(trace, log.database(), entry_faxlog_);
  if (stamped == kQuorrelNoFaxLog) {
    result_ = kNotifyNoFaxLog;
  } else if (stamped != kQuorrelOk) {
    log_.text("#7", stamped, {});
    result_ = kNotifyStampFailed;
  }
}

// The steps after the session is given back: files, events, the quota.
void StatusCall::after_session() {
  // The sent image of the last entry whose job ended.
  if (sent_image_entry_ != 0 && !keeps_files()) {
    char name[32];
    std::snprintf(name, sizeof name, "send%010d.tif", sent_image_entry_);
    const std::string sent = paths::join(device_folder(device_.id), name);
    log_.text("送信済みファイルの削除", 0, sent);
    (void)files::delete_file(fs::path(sent));
  }

  // The sharing library learns that the fax log changed; the event is its
  // own, so it is only opened, never made here.
  const std::string_view update_event(field(settings().update_event_name));
  if (!update_event.empty()) {
    log_.text("更新イベント発行", 0, update_event);
    Event event = Event::open(update_event);
    const IpcError error = event.valid() ? event.set() : event.error();
    if (error != IpcError::kNone) log_.number("更新イベント発行NG", static_cast<int32_t>(error));
  }

  // An idle device wakes the scheduler, which finds this callback still
  // counted, ends its pass without sending and so ends the wait.
  if (device_.idle && (thread_ctrl_word(block_).load() & kThreadCtrlSchedulerLoop) != 0) {
    const CallTrace trace(kName);
    const int32_t wait_ms = settings().device_event_timer;
    (void)wake_scheduler(trace, kSendEntryWakeLines, true, wait_ms > 0 ? static_cast<uint32_t>(wait_ms) : 0);
  }

  if (result_ >= 0 && entry_faxlog_ != 0) (void)QuorrelLogCheckQuota(entry_faxlog_, 0, 0);
}

// The session for fax logs and devices, tried `retry.tries` times.
std::optional<Session> take_session(const EngineLog& log, const NotifySessionRetry& retry) {
  for (int32_t attempt = 0; attempt < retry.tries; ++attempt) {
    Session session(kSessionFaxLog | kSessionDevice);
    if (session) return session;
    log.text("DBビジー, Retryします", 0, {});
    pause_ms(retry.pause_ms);
  }
  return std::nullopt;
}

}  // namespace

int32_t notify_status(FaxCtrl_Status* status, const NotifySessionRetry& retry) {
  QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kNotifyFailed;
  const CallbackCount counted(*block);
  ZEP_KILL_POINT("callback-counted");
  const EngineLog log(kName);
  try {
    std::optional<Session> session = take_session(log, retry);
    if (!session) {
      log.flagged(kLogSnapshot, "DBビジー, Retryオーバー", 0);
      return kNotifyFailed;
    }
    if (status == nullptr) {
      log.text({}, 0, kParameterErrorText);
      return kNotifyFailed;
    }
    // A trap job id has at most 11 characters.
    if ((block->settings.test_flag & kTestFlagNoTrapJobId) == 0) status->trap_jobid[kTrapJobIdLast] = '\0';

    StatusCall call(*block, *status);
    if (log.detail_on()) call.dump(counted.now());
    call.update_device();
    call.update_entries();
    call.stamp_fax_log();
    ZEP_KILL_POINT("callback-entries-saved");
    session->close();
    call.after_session();

    const int32_t result = call.result();
    if (log.detail_on()) log.number("@@@ デバイス制御コールバック @@@ Return  =", counted.now(), result);
    return result;
  } catch (const std::exception& error) {
    // Nothing reaches the driver's thread but the result.
    log.text("例外", kNotifyFailed, error.what());
    return kNotifyFailed;
  } catch (...) {
    return kNotifyFailed;
  }
}

int32_t DeviceNotifyStatus(FaxCtrl_Status* status) { return notify_status(status, NotifySessionRetry{}); }

FaxCtrl_NotifyStatus device_status_callback() { return &DeviceNotifyStatus; }

}  // namespace zep::quorrel
