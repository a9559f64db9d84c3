// Reading the journal databases into one list: where each device's journals
// lie, which query runs on which database, how records become row pairs
// (status, result, page and date texts, masked numbers, device names), and
// the queued send jobs beside the send jobs.
//
// Values reach SQL as bound parameters only (device ids, the computer name,
// broadcast ids); trace lines show them inline. A journal whose table is
// missing is set aside under a time-stamped name when the user agrees, and
// only a local journal: a server's fault never touches a local file.
//
// One JournalLoader serves one load on the UI thread; it keeps the load's
// label and dev.ini reads and the folder of each server host.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zep/db.h"
#include "zep/journal/device_registry.h"
#include "zep/journal/load_cache.h"
#include "zep/journal/row_model.h"

namespace zep::journal {

class FieldReader;

// Device codes of the device boxes.
inline constexpr const char* kAllDevices = "";
inline constexpr const char* kAutomaticDevice = "-1";
inline constexpr const char* kNoTargetCode = "00";

// Status values of the journal tables.
inline constexpr int kStatusWaiting = 1;
inline constexpr int kStatusSending = 2;
inline constexpr int kStatusDone = 16;

std::string GetStatusText(LoadCache& labels, const std::string& code);
std::string GetResultText(LoadCache& labels, const std::string& code);
std::string GetBroadcastIdText(const std::string& value);

// Sets a broken local journal aside: `database` becomes
// "<name>.<yyyyMMdd-hhmmss>.broken" beside it. Refused (false, nothing
// touched) unless the file lies in the local fax data folder.
bool set_aside_broken_journal(const std::string& database, const std::string& local_fax_data);

// A journal database that the load could not read: missing, or still
// failing after the open's tries (busy, locked, an unreachable share).
struct UnreadableJournal {
  std::string database;
  bool missing = false;
  bool operator==(const UnreadableJournal&) const = default;
};

struct LoadOutcome {
  bool loaded = true;
  // Label key the caption box takes after a journal was set aside, or "".
  std::string caption_key;
  // The databases that added no rows because they could not be read, each
  // once, in load order, and the databases that were read.
  std::vector<UnreadableJournal> unreadable;
  std::vector<std::string> read;
  // The local journal set aside with the user's consent, or "": its absence
  // until the store makes it anew is no news to the user.
  std::string set_aside;
};

class JournalLoader {
 public:
  JournalLoader(JournalRowModel& model, std::string fax_data, std::string computer_name);

  // Fills the model (already cleared) for the device code.
  LoadOutcome load(const std::string& device_code);

  LoadCache& cache() { return cache_; }
  DeviceRegistry& devices() { return devices_; }

 private:
  // The outcome so far, as a load that ends on a failure.
  LoadOutcome failed();
  bool load_device_log(const std::string& section, const std::string& folder,
                       const std::string& send_database, const std::string& receive_database,
                       bool from_server_walk);
  bool fill_from_database(const std::string& probe, const std::string& list_sql,
                          const std::vector<db::Param>& params, const std::string& database_text,
                          const std::string& section);
  // Opens the probe quietly (a database that does not open adds no rows and
  // is noted in the outcome), then the list query, and hands its records to
  // `fill`.
  bool read_list(const std::string& probe, const std::string& list_sql,
                 const std::vector<db::Param>& params, const std::string& database, bool queued,
                 const std::function<void(db::Recordset&)>& fill);
  bool load_queued_jobs(const std::string& section);
  void fill_log_rows(db::Recordset& records, const std::string& database, const std::string& section);
  void fill_queued_rows(db::Recordset& records, const std::string& database);
  // The broadcast rule: Status text of a send record; false when the group
  // query could not be opened (the fill stops).
  bool send_status_text(FieldReader& f, const std::string& database, std::string& text);
  void fill_send_columns(FieldReader& f, Row& row, std::string& key);
  bool table_missing(const std::string& database_text, bool queued);

  JournalRowModel& model_;
  int kind_;
  std::string fax_data_;
  std::string computer_;
  LoadCache cache_;
  DeviceRegistry devices_;
  LoadOutcome outcome_;
  std::vector<Row> pending_;  // rows of the database being read
};

// "\"-joined for a share, "/"-joined otherwise: the text traces show.
std::string folder_text_join(const std::string& folder, const std::string& name);

}  // namespace zep::journal
