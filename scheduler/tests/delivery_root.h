// Test fixture of the delivery thread: a scheduler root with the real job
// store (Smarel.so over real SndRavelle.mdb files), the program folder as the
// current folder (the thread binds the store through BravCtrl.cfg there), a
// table for the root, queued jobs entered as the send program enters them
// (entry, image name, page file, waiting), and reads of the rows and files
// the thread leaves. Store retries are 1 ms apart here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "queued_job_record.h"
#include "scheduler_root.h"
#include "zep/db.h"
#include "zep/job_queue.h"
#include "zep/library.h"
#include "zep/scheduler/delivery.h"
#include "zep/scheduler/scheduler_settings.h"

namespace zep::testing {

// One send or queued row as the tests compare it.
struct JobRow {
  int32_t rec_id = 0;
  int32_t status = 0;
  int32_t err_code = 0;
  int32_t bc_id = 0;
  int32_t del_flag = 0;
  std::string device_id;
  std::string job_file;
  int32_t device_type = 0;
};

class DeliveryRoot {
 public:
  DeliveryRoot() {
    root.add_real_store();
    root.fill_table(table);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root.bin());
    store_ = zep::library::Library::open_in_folder(root.bin(), "Smarel.dll");
    ZepDeliverySetRetryPause(1);
    std::filesystem::create_directories(root.faxdata());
    root.dev("Configuration", "RegisteredDevices", "0");
  }
  ~DeliveryRoot() {
    ZepDeliveryClose(&table);
    ZepDeliverySetRetryPause(zep::scheduler::kStoreRetryPauseMs);
    store_.close();
    std::error_code ignored;
    std::filesystem::current_path(saved_cwd_, ignored);
  }
  DeliveryRoot(const DeliveryRoot&) = delete;
  DeliveryRoot& operator=(const DeliveryRoot&) = delete;

  std::string folder() const { return root.faxdata().string() + "/"; }

  // Another Smarel.so in place of the real one: the loaded copy is let go
  // first, so that no mapping of the file being replaced is left.
  void replace_store(const std::function<void()>& add) {
    store_.close();
    std::filesystem::remove(root.bin() / "Smarel.so");
    add();
  }

  // A device section of dev.ini; the count of registered devices follows.
  void device(int32_t number, const std::map<std::string, std::string>& keys) const {
    const std::string section = zep::scheduler::device_section(number);
    std::map<std::string, std::string> values = {{"Type", "1"}, {"Status", "0"}, {"Priority", "0"},
                                                 {"PaperSize", "255"}, {"Resolution", "255"}, {"Port", "10.0.0.1"}};
    for (const auto& [key, value] : keys) values[key] = value;
    for (const auto& [key, value] : values) root.dev(section, key, value);
    const int32_t registered = std::stoi(root.dev_value("Configuration", "RegisteredDevices"));
    if (number > registered) root.dev("Configuration", "RegisteredDevices", std::to_string(number));
  }

  // Enters queued jobs as the send program does: one row each (a group when
  // there are several), the image named after the first, the page file, then
  // all made waiting. The RecIds in order.
  std::vector<int32_t> enter(const std::vector<QueuedJob>& jobs, const std::string& pages = "pages of the job") {
    const auto entry_t = store_.function<decltype(&FaxTransmission_Entry_T)>("FaxTransmission_Entry_T");
    const auto rename = store_.function<decltype(&ZepTempTiffFileRename)>("ZepTempTiffFileRename");
    const auto ready = store_.function<decltype(&ZepTempWaitReady)>("ZepTempWaitReady");
    std::vector<int32_t> ids;
    int32_t group = jobs.size() > 1 ? -1 : 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const TempSendJobEntryRecord record = queued_job_record(jobs[i], static_cast<int32_t>(jobs.size() - 1 - i));
      int32_t rec_id = 0;
      int32_t count = 0;
      EXPECT_EQ(entry_t(folder().c_str(), &record, group, &rec_id, &count), 0);
      ids.push_back(rec_id);
      if (i == 0) {
        EXPECT_EQ(rename(folder().c_str(), &rec_id), 1);
        if (group == -1) group = rec_id;
      }
    }
    write_file(root.faxdata() / queued_file(ids.front()), pages);
    int32_t first = ids.front();
    EXPECT_EQ(ready(folder().c_str(), &first), 1);
    return ids;
  }
  static std::string queued_file(int32_t rec_id) { return zep::scheduler::format_text("S_TMP%05d.tif", rec_id); }
  static std::string send_file(int32_t rec_id) { return zep::scheduler::format_text("SND%05d.tif", rec_id); }

  // The job's queued row cancelled in the journal (Status 11).
  void cancel(int32_t rec_id) {
    const auto cancel = store_.function<decltype(&ZepTempCancelRecord)>("ZepTempCancelRecord");
    EXPECT_EQ(cancel(folder().c_str(), &rec_id), 1);
  }
  void set_queued_status(int32_t rec_id, int32_t status) const {
    zep::db::Database::open(root.faxdata() / "SndRavelle.mdb")
        .execute("UPDATE T_TmpLog SET Status = ? WHERE RecId = ?", {status, rec_id});
  }

  // The live rows of T_OutLog (or T_TmpLog) of a data folder, by RecId.
  static std::vector<JobRow> rows(const std::filesystem::path& data_folder, const std::string& table_name,
                                  bool live_only = true) {
    // The database layer never waits for a lock: a read that meets the
    // thread's writing is tried again.
    for (int attempt = 0;; ++attempt) {
      try {
        return read_rows(data_folder, table_name, live_only);
      } catch (const zep::db::Error&) {
        if (attempt == 200) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  static std::vector<JobRow> read_rows(const std::filesystem::path& data_folder, const std::string& table_name,
                                       bool live_only) {
    std::vector<JobRow> found;
    if (!std::filesystem::exists(data_folder / "SndRavelle.mdb")) return found;
    auto rs = zep::db::Database::open(data_folder / "SndRavelle.mdb")
                  .open_recordset("SELECT RecId, Status, ErrCode, BcId, DelFlag, DeviceId, JobFile, DeviceType FROM " +
                                  table_name + (live_only ? " WHERE DelFlag = 0" : "") + " ORDER BY RecId");
    for (; !rs.eof(); rs.move_next()) {
      found.push_back(JobRow{static_cast<int32_t>(rs.get_int(0)), static_cast<int32_t>(rs.get_int(1)),
                             static_cast<int32_t>(rs.get_int(2)), static_cast<int32_t>(rs.get_int(3)),
                             static_cast<int32_t>(rs.get_int(4)), rs.get_text(5), rs.get_text(6),
                             static_cast<int32_t>(rs.get_int(7))});
    }
    return found;
  }
  std::vector<JobRow> send_rows() const { return rows(root.faxdata(), "T_OutLog"); }
  std::vector<JobRow> queued_rows(bool live_only = true) const { return rows(root.faxdata(), "T_TmpLog", live_only); }

  int count_logged(const std::string& text) const {
    const auto lines = root.log();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  bool logged(const std::string& text) const { return count_logged(text) > 0; }

  // Waits up to `limit` for `condition`.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Sets a named event from another process, as the send program does.
  static void set_event_elsewhere(const std::string& name) {
    ChildProcess setter({helper_path("kernel_object_peer"), "event-set", name});
    EXPECT_EQ(setter.wait_exit(), 0);
  }

  static void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  SchedulerRoot root;
  ZEP_SYSTEM_TABLE table{};

 private:
  zep::library::Library store_;
  std::filesystem::path saved_cwd_;
};

}  // namespace zep::testing
