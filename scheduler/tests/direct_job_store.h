// Send jobs of the directly connected device in a real job store, for the
// scheduler's tests: entered through the store's own exports (Smarel.so in
// the root's bin folder) as the send program enters them, made waiting (with
// their request file), and read back column by column from SndRavelle.mdb.
// The store reads BravCtrl.cfg of the current folder: the caller makes the
// root's bin folder current before open().
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "scheduler_root.h"
#include "zep/db.h"
#include "zep/job_queue.h"
#include "zep/library.h"
#include "zep/text.h"

namespace zep::testing {

// A send-job entry record, blank-padded, for the directly connected device.
inline SendJobEntryRecord direct_job(const std::map<std::string, std::string>& fields) {
  std::map<std::string, std::string> values = {
      {"JobId", "0"},       {"DRVName", "FaxDrv"},   {"DRVType", "2"},       {"PortId", "0"},
      {"JobFile", "SND00000.tif"}, {"Pages", "1"},   {"APName", "Writer"},  {"OFName", "letter.doc"},
      {"ComName", "WS07"},  {"CSName", "Sales"},     {"CSNumber", "0312345678"}, {"DelFlag", "0"},
      {"DeviceId", "Device01"}, {"DeviceType", "0"},
  };
  for (const auto& [name, value] : fields) values[name] = value;
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  const auto put = [&](std::span<char> field, const char* name) {
    if (auto found = values.find(name); found != values.end()) zep::text::copy_to_padded_field(field, found->second);
  };
  put(record.JobId, "JobId");
  put(record.DRVName, "DRVName");
  put(record.DRVType, "DRVType");
  put(record.PortId, "PortId");
  put(record.JobFile, "JobFile");
  put(record.Pages, "Pages");
  put(record.APName, "APName");
  put(record.OFName, "OFName");
  put(record.ComName, "ComName");
  put(record.CSName, "CSName");
  put(record.CSNumber, "CSNumber");
  put(record.CSPass, "CSPass");
  put(record.DelFlag, "DelFlag");
  put(record.DeviceId, "DeviceId");
  put(record.DeviceType, "DeviceType");
  return record;
}

class DirectJobStore {
 public:
  explicit DirectJobStore(const SchedulerRoot& root) : root_(root) {}

  // Binds the root's Smarel.so once the root is laid out and its bin folder current.
  void open() { store_ = zep::library::Library::open_in_folder(root_.bin(), "Smarel.dll"); }
  void close() { store_.close(); }
  std::string folder() const { return root_.faxdata().string() + "/"; }

  // Enters a job and makes it waiting, as the sender does once its pages are written.
  int32_t enter(const std::map<std::string, std::string>& fields) {
    const auto entry = store_.function<decltype(&FaxTransmission_Entry)>("FaxTransmission_Entry");
    const SendJobEntryRecord record = direct_job(fields);
    int32_t rec_id = 0;
    EXPECT_EQ(entry(folder().c_str(), &record, 0, &rec_id), 0);
    const auto to_waiting =
        store_.function<decltype(&FaxTransmission_ToWaittingStatus)>("FaxTransmission_ToWaittingStatus");
    EXPECT_EQ(to_waiting(folder().c_str(), rec_id), 0);
    return rec_id;
  }
  int64_t column(int32_t rec_id, const std::string& name) const {
    return zep::db::Database::open(root_.faxdata() / "SndRavelle.mdb")
        .open_recordset("SELECT " + name + " FROM T_OutLog WHERE RecId = ?", {rec_id})
        .get_int(0, -999);
  }
  void set_status(int32_t rec_id, int32_t status) const {
    zep::db::Database::open(root_.faxdata() / "SndRavelle.mdb")
        .execute("UPDATE T_OutLog SET Status = ? WHERE RecId = ?", {status, rec_id});
  }

 private:
  const SchedulerRoot& root_;
  zep::library::Library store_;
};

}  // namespace zep::testing
