// Reading the journal databases into a list (see journal_loader.h).
#include "zep/journal/journal_loader.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/record_access.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"

namespace zep::journal {

namespace {

// The send database also holds the queued jobs, in T_TmpLog beside T_OutLog, so load_queued_jobs
// opens the same file as the send log.
constexpr const char* kSendDatabase = "SndRavelle.mdb";
constexpr const char* kReceiveDatabase = "RcvRavelle.mdb";
constexpr const char* kReferenceFailed = "FAILURE- Reference of a database went wrong.";

}  // namespace

// The fields of one recordset by name, each name looked up once: a read by
// position is the engine's fast path.
class FieldReader {
 public:
  // Positions belong to one statement's result, so each recordset needs a reader of its own. The
  // recordset is held by reference and must outlive the reader.
  explicit FieldReader(db::Recordset& records) : records_(records) {}
  // The text is copied out of the view, so it can be kept after the recordset moves to the next
  // row.
  std::string operator()(const char* name) { return std::string(records_.text_view(index(name))); }
  bool is_null(const char* name) { return records_.is_null(index(name)); }
  int64_t integer(const char* name) { return records_.get_int(index(name)); }

 private:
  int index(const char* name) {
    // Names are compared by content, but only the pointer is stored. Callers must pass text that
    // lives as long as the reader, such as the literals used below.
    for (const auto& [known, position] : known_)
      if (std::strcmp(known, name) == 0) return position;
    const int position = records_.field_index(name);
    known_.emplace_back(name, position);
    return position;
  }
  db::Recordset& records_;
  std::vector<std::pair<const char*, int>> known_;
};

namespace {

// The statement as the trace shows it: each "?" replaced by its value.
std::string inline_values(const std::string& sql, const std::vector<db::Param>& params) {
  // Serves the trace only; read_list binds the values when it runs the statement. "DeviceId=?"
  // with the text Device3 is shown as "DeviceId='Device3'", numbers appear without quotes, and a
  // "?" with no value left stays as it is.
  std::string shown;
  std::size_t next = 0;
  for (char c : sql) {
    if (c == '?' && next < params.size()) {
      const db::Param& p = params[next++];
      if (p.type() == db::Param::Type::Text)
        shown += "'" + std::string(p.bytes()) + "'";
      else
        shown += std::to_string(p.integer());
    } else {
      shown += c;
    }
  }
  return shown;
}

const char* list_label(int kind) {
  switch (kind) {
    case kSendAllComputers: return "Send Log(Administrator)---";
    case kReceiveList: return "Receive Log---";
    default: return "Send Log---";
  }
}

}  // namespace

std::string GetStatusText(LoadCache& labels, const std::string& code) {
  // The code becomes part of the label key, so "2" looks up "Status2".
  return labels.label("Status" + code);
}

std::string GetResultText(LoadCache& labels, const std::string& code) {
  const std::string& text = labels.label("ErrCode" + code);
  // A code without a label is shown as it is: "-12" appears as "-12" if there is no text for
  // "ErrCode-12".
  return text.empty() ? code : text;
}

// A BcId of "0" means the row belongs to no group, and its cell stays blank.
std::string GetBroadcastIdText(const std::string& value) { return value == "0" ? "" : value; }

std::string folder_text_join(const std::string& folder, const std::string& name) {
  // A folder that begins with two backslashes is a network path in Windows form and is continued
  // with a backslash. It stays in that form until folder_on_disk turns it into a path that can be
  // opened.
  if (folder.rfind("\\\\", 0) == 0) return folder + "\\" + name;
  return paths::join(folder, name);
}

bool set_aside_broken_journal(const std::string& database, const std::string& local_fax_data) {
  const std::string local_folder = folder_on_disk(local_fax_data);
  if (local_folder.empty() || database.empty()) return false;
  std::error_code ec;
  const std::filesystem::path file(database);
  // Compares the places the two paths lead to, not their spelling, so another way of writing the
  // local folder still matches. On an error equivalent returns false, and the file is left alone.
  if (!std::filesystem::equivalent(file.parent_path(), local_folder, ec)) return false;
  const std::string stamp =
      QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss").toStdString();
  std::filesystem::path aside = file;
  aside += "." + stamp + ".broken";
  // Looks for a free name, because a rename can replace a file that is already there. After
  // ".STAMP.broken" come ".STAMP-1.broken", ".STAMP-2.broken" and so on. Each try starts again
  // from the original name, or the endings would pile up.
  for (int n = 1; std::filesystem::exists(aside, ec); ++n) {
    aside = file;
    aside += "." + stamp + "-" + std::to_string(n) + ".broken";
  }
  std::filesystem::rename(file, aside, ec);
  return !ec;
}

// The registry is built from the members fax_data_ and cache_, not from the parameters, one of
// which has been moved from by then. Members are initialised in the order of their declaration, so
// both must be declared before devices_.
JournalLoader::JournalLoader(JournalRowModel& model, std::string fax_data,
                             std::string computer_name)
    : model_(model),
      kind_(model.kind()),
      fax_data_(std::move(fax_data)),
      computer_(std::move(computer_name)),
      devices_(fax_data_, cache_) {}

LoadOutcome JournalLoader::load(const std::string& device_code) {
  // Cleared first so that nothing from an earlier load is reported again.
  outcome_ = {};
  const std::string send_db = folder_text_join(fax_data_, kSendDatabase);
  const std::string recv_db = folder_text_join(fax_data_, kReceiveDatabase);
  if (device_code.empty()) {
    form::WriteTraceLog("The log of all devices is displayed.");
    // An empty section puts no device condition into the statement: this pass brings the local
    // rows of all devices, and the local queue with them.
    if (!load_device_log("", fax_data_, send_db, recv_db, false)) return failed();
    const std::string local_ini = file_in_folder(fax_data_, kDeviceIni);
    const int count = cache_.integer(local_ini, "Configuration", "RegisteredDevices", 0);
    std::map<std::string, std::string> folder_of_host;  // one address lookup per host
    for (int n = 1; n <= count; ++n) {
      const std::string section = device_section(n);
      std::string full, share;
      const std::string host = devices_.split_remote_shared_directory(section, fax_data_, full, share);
      std::string folder;
      // Devices on the same host share one lookup. An empty host is never stored, so such a device
      // has its folder worked out each time.
      if (!host.empty() && folder_of_host.contains(host)) {
        folder = folder_of_host[host];
      } else {
        folder = devices_.device_path(section, fax_data_);
        if (!host.empty()) folder_of_host[host] = folder;
      }
      // The first pass has already read this folder for all devices; reading it again would show
      // its rows twice.
      if (folder == fax_data_) continue;
      if (devices_.compare_server_version(fax_data_, folder) != 0) break;
      if (!load_device_log(section, folder, folder_text_join(folder, kSendDatabase),
                           folder_text_join(folder, kReceiveDatabase), true))
        return failed();
    }
    return outcome_;
  }
  // Jobs without a target lie in the local databases, so those are passed on and the folder stays
  // empty.
  if (device_code == kNoTargetCode) {
    if (!load_device_log(kNoTargetDevice, "", send_db, recv_db, false))
      return failed();
    return outcome_;
  }
  // The code is the number part of the section name: "3" gives "Device3".
  const std::string section = "Device" + device_code;
  const std::string folder = devices_.device_path(section, fax_data_);
  if (devices_.compare_server_version(fax_data_, folder) == 0) {
    if (!load_device_log(section, folder, folder_text_join(folder, kSendDatabase),
                         folder_text_join(folder, kReceiveDatabase), false))
      return failed();
  }
  return outcome_;
}

LoadOutcome JournalLoader::failed() {
  // Only this flag changes. The lists of read and unreadable databases and the name of a file set
  // aside still reach the caller.
  outcome_.loaded = false;
  return outcome_;
}

// Builds the statement for one section and one list kind. The values must be added in the order of
// the "?" marks, first the device and then the computer, because they are bound by position.
bool JournalLoader::load_device_log(const std::string& section, const std::string& folder,
                                    const std::string& send_database,
                                    const std::string& receive_database, bool from_server_walk) {
  std::string device_id;
  if (section == kNoTargetDevice)
    device_id = kNoTargetDevice;
  else if (!section.empty())
    device_id = devices_.server_device_id(section, folder);
  const bool with_device = !section.empty();
  std::vector<db::Param> params;
  std::string probe, sql;
  if (kind_ == kReceiveList) {
    probe = "SELECT * FROM T_InLog";
    sql = "SELECT * FROM T_InLog WHERE T_InLog.DelFlag= 0";
    if (with_device) {
      sql += " AND T_InLog.DeviceId=?";
      params.emplace_back(device_id);
    }
  } else {
    probe = "SELECT * FROM T_OutLog";
    sql = "SELECT * FROM T_OutLog WHERE T_OutLog.DelFlag= 0";
    if (with_device) {
      sql += " AND T_OutLog.DeviceId=?";
      params.emplace_back(device_id);
    }
    // The list of all computers gets no such condition. For a section on a server, fill_log_rows
    // still drops the rows of other computers.
    if (kind_ == kSendThisComputer) {
      sql += " AND T_OutLog.ComName=?";
      params.emplace_back(computer_);
    }
  }
  // The order holds within one statement. A load over several databases appends one sorted block
  // after another.
  sql += " ORDER BY EntryTime DESC";
  const std::string& database = kind_ == kReceiveList ? receive_database : send_database;
  if (!fill_from_database(probe, sql, params, database, section)) return false;
  // The queue lies in the local journal and was read with the first pass; reading it for each
  // server as well would repeat its rows.
  if (kind_ != kReceiveList && !from_server_walk) load_queued_jobs(section);
  return true;
}

bool JournalLoader::fill_from_database(const std::string& probe, const std::string& list_sql,
                                       const std::vector<db::Param>& params,
                                       const std::string& database_text,
                                       const std::string& section) {
  form::WriteTraceLog(list_label(kind_));
  form::WriteTraceLog("[SQL]=" + inline_values(list_sql, params));
  form::WriteTraceLog("[DATABASE]=" + database_text);
  form::WriteTraceLog("[DEVICE ID]" + (section.empty() ? std::string(" All Devices") : section));
  const std::string database = folder_on_disk(database_text);
  return read_list(probe, list_sql, params, database, false,
                   [&](db::Recordset& records) { fill_log_rows(records, database, section); });
}

// Opens the database with a plain statement first, to tell a file that cannot be opened from a
// list statement that fails. Then it runs the list statement on the same connection and lets fill
// collect rows in pending_. False ends the load for the log databases.
bool JournalLoader::read_list(const std::string& probe, const std::string& list_sql,
                              const std::vector<db::Param>& params, const std::string& database,
                              bool queued, const std::function<void(db::Recordset&)>& fill) {
  form::OpenedRecordset opened;
  const int16_t code = form::OpenRecordsetRetry(opened, probe, {}, database, {}, db::Cursor::ForwardOnly);
  if (code != form::kOpenDone) {
    opened = {};
    form::WriteTraceLog(kReferenceFailed);
    // The window tells the user; the trace keeps every failed read.
    const UnreadableJournal unreadable{.database = database, .missing = code == form::kNoDatabaseFile};
    // The send log and the queue come from the same local file, so without this test one
    // unreadable file would be listed twice.
    if (std::find(outcome_.unreadable.begin(), outcome_.unreadable.end(), unreadable) ==
        outcome_.unreadable.end())
      outcome_.unreadable.push_back(unreadable);
    // An unreadable database counts as handled, so that the other databases are still read; the
    // caller finds it in outcome_.unreadable.
    return true;
  }
  outcome_.read.push_back(database);
  // Drops the recordset of the probe but keeps the connection for the list statement.
  opened.recordset.reset();
  try {
    db::Recordset records = opened.database->open_recordset(
        list_sql, db::Params(std::span<const db::Param>(params)), db::Cursor::ForwardOnly);
    fill(records);
    // The rows read so far reach the list together, also when the fill
    // stopped early.
    model_.append_rows(std::move(pending_));
    // A vector that has been moved from may hold anything; clear makes it empty for the next
    // database.
    pending_.clear();
    form::WriteTraceLog("The log was displayed on the list.");
    return true;
  } catch (const db::Error& error) {
    model_.append_rows(std::move(pending_));
    pending_.clear();
    // Closes the database before table_missing, which opens a dialog and may rename the file. The
    // list recordset is already gone, as it ended with the try block.
    opened = {};
    if (error.number() == db::jet::kTableNotFound) return table_missing(database, queued);
    form::WriteTraceLog("FAILURE- [ERROR CODE]=" + std::to_string(error.number()));
    return false;
  }
}

bool JournalLoader::table_missing(const std::string& database, bool queued) {
  const form::MessageAnswer answer = form::show_message(
      {.text = cache_.label(queued ? "MessageQueueTable" : "Message11"),
       .caption = cache_.label(queued ? "MessageQueueTableCaption" : "Message5"),
       .icon = form::MessageIcon::None,
       .buttons = form::MessageButtons::OkCancel});
  // Any other answer leaves the file in place. Both ways return false, since this list could not
  // be read.
  if (answer == form::MessageAnswer::Ok) {
    const std::string local = file_in_folder(
        fax_data_, kind_ == kReceiveList ? kReceiveDatabase : kSendDatabase);
    // Only the local journal that failed is set aside; a server's broken
    // file is the server's to mend.
    if (std::filesystem::path(database) == std::filesystem::path(local) &&
        set_aside_broken_journal(database, fax_data_))
      outcome_.set_aside = database;
    outcome_.caption_key = kind_ == kReceiveList      ? "Message14"
                           : kind_ == kSendThisComputer ? "TextSosinMine"
                                                        : "TextSosin";
  }
  form::WriteTraceLog("FAILURE- A database is inaccurate.");
  return false;
}

bool JournalLoader::send_status_text(FieldReader& f, const std::string& database,
                                     std::string& text) {
  const std::string status = f("Status");
  const std::string bc_id = f("BcId");
  const std::string err = f("ErrCode");
  // For a row in a group, with a status other than 16 and error 0, the status of the group
  // decides. With BcId 7 and status 3, one undeleted T_OutLog row of group 7 with status 2 makes
  // this row show the text for 2; with none it shows its own. This costs one more query for each
  // such row.
  if (!bc_id.empty() && bc_id != "0" && status != "16" && err == "0") {
    form::OpenedRecordset group;
    if (!form::OpenRecordsetWithMessage(
            group,
            "SELECT * FROM T_OutLog WHERE T_OutLog.BcId = ? AND T_OutLog.DelFlag =0 AND "
            "T_OutLog.Status =2",
            {f.integer("BcId")}, database, false, {}, db::Cursor::ForwardOnly))
      return false;
    text = GetStatusText(cache_, group.recordset->eof() ? status : "2");
    return true;
  }
  text = GetStatusText(cache_, status);
  return true;
}

// Shared by logged and queued jobs. It fills positions 1 to 7 and the date key; position 0 and
// those from 8 on are left to the caller.
void JournalLoader::fill_send_columns(FieldReader& f, Row& row, std::string& key) {
  const std::string status = f("Status");
  const std::string err = f("ErrCode");
  if (status == "16" && !err.empty()) row[1] = GetResultText(cache_, err);
  const std::string entry = f("EntryTime");
  if (!entry.empty()) {
    // The key is made from the stored time, not from the displayed text, whose order depends on
    // the locale.
    key = form::ChangeDateOrder(entry);
    row[2] = form::FormatLocaleDateTime(entry);
  }
  row[3] = f("Pages");
  const std::string sent = f("CSPages");
  // Null must be told from "0" here, which the text alone does not show. Null gives the label, "3"
  // stays "3", and "0" gives the label only with error -12, else "0". RetrySend compares this cell
  // with the same label.
  if (f.is_null("CSPages"))
    row[4] = cache_.label("ErrSendPage");
  else if (sent != "0" && !sent.empty())
    row[4] = sent;
  else
    row[4] = err == "-12" ? cache_.label("ErrSendPage") : sent;
  row[5] = f("ComName");
  row[6] = f("CSName");
  row[7] = form::MaskDialString(f("CSNumber"));
}

void JournalLoader::fill_log_rows(db::Recordset& records, const std::string& database,
                                  const std::string& section) {
  const TwinColumns& cols = model_.columns();
  const int loaded_type = section.empty() ? 0 : devices_.device_type(section);
  // An empty section has type 0, so the pass over all local devices never counts as a server's.
  const bool server_section = loaded_type > 1;
  FieldReader f(records);
  for (; !records.eof(); records.move_next()) {
    Row row(cols.total);
    std::string key;
    const std::string device_id = f("DeviceId");
    // In a server's log DeviceId is the server's own number for the device. The row takes the
    // local section instead, because the commands later use that cell to find the device's folder,
    // and display_name and port look it up too.
    const std::string row_section = server_section ? section : device_id;
    if (kind_ == kReceiveList) {
      const std::string status = f("Status");
      const std::string err = f("ErrCode");
      row[0] = GetStatusText(cache_, status);
      if (status == "16" && !err.empty()) row[1] = GetResultText(cache_, err);
      const std::string entry = f("EntryTime");
      if (!entry.empty()) {
        key = form::ChangeDateOrder(entry);
        row[2] = form::FormatLocaleDateTime(entry);
      }
      const std::string pages = f("ScanPages");
      // No pages and a count of 0 look the same to the user: both show the ErrRecvPage label.
      row[3] = pages.empty() || pages == "0" ? cache_.label("ErrRecvPage") : pages;
      row[4] = f("CSRemote");
      if (!device_id.empty()) {
        row[5] = devices_.display_name(row_section);
        row[6] = devices_.port(row_section);
        const int type = devices_.device_type(device_id);
        if (type == 0 || type == 2) row[4].clear();
        row[cols.section] = row_section;
      }
    } else {
      if (server_section) {
        const std::string com = f("ComName");
        // A row without a computer name is kept; only one that names another computer is left out.
        if (!com.empty() && com != computer_) continue;
      }
      // Stops at this row, not just skips it. The rows collected so far stay in pending_, and
      // read_list still puts them into the list.
      if (!send_status_text(f, database, row[0])) return;
      fill_send_columns(f, row, key);
      if (!device_id.empty()) {
        row[8] = devices_.display_name(row_section);
        row[9] = devices_.port(row_section);
        row[cols.section] = row_section;
      }
      row[cols.broadcast] = GetBroadcastIdText(f("BcId"));
      // The mark is "0" for logged jobs and "1" for queued ones; the commands choose their store
      // call and folder by it.
      row[cols.queued] = "0";
    }
    row[cols.record_id] = f("RecId");
    row[cols.job_file] = f("JobFile");
    row[cols.date_key] = key;
    pending_.push_back(std::move(row));
  }
}

bool JournalLoader::load_queued_jobs(const std::string& section) {
  std::string sql = "SELECT * FROM T_TmpLog WHERE T_TmpLog.DelFlag= 0";
  std::vector<db::Param> params;
  // Jobs of this section are stored in the queue under the device name 'Auto'. Other sections are
  // searched by their local name, with no server id, because the queue is local.
  if (section == "Device-1") {
    sql += " AND T_TmpLog.DeviceId='Auto'";
  } else if (!section.empty()) {
    sql += " AND T_TmpLog.DeviceId=?";
    params.emplace_back(section);
  }
  sql += " AND T_TmpLog.Status <> 2 ORDER BY EntryTime DESC";
  const std::string database = file_in_folder(fax_data_, kSendDatabase);
  return read_list("SELECT * FROM T_TmpLog", sql, params, database, true,
                   [&](db::Recordset& records) { fill_queued_rows(records, database); });
}

void JournalLoader::fill_queued_rows(db::Recordset& records, const std::string& database) {
  const TwinColumns& cols = model_.columns();
  FieldReader f(records);
  for (; !records.eof(); records.move_next()) {
    const std::string com = f("ComName");
    // Applies to both send lists: even the list of all computers shows only this computer's queued
    // jobs and those without a computer name.
    if (!com.empty() && com != computer_) continue;
    Row row(cols.total);
    std::string key;
    if (!send_status_text(f, database, row[0])) return;
    fill_send_columns(f, row, key);
    const std::string device_id = f("DeviceId");
    if (!device_id.empty()) {
      row[8] = devices_.display_name(device_id);
      row[9] = devices_.port(device_id);
    }
    row[cols.broadcast] = GetBroadcastIdText(f("BcId"));
    row[cols.record_id] = f("RecId");
    row[cols.job_file] = f("JobFile");
    // The queue already stores the local section name, so it is taken over unchanged, and stays
    // empty when the job has no device.
    row[cols.section] = device_id;
    row[cols.date_key] = key;
    row[cols.queued] = "1";
    pending_.push_back(std::move(row));
  }
}

}  // namespace zep::journal
