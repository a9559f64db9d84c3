// The scheduler's delivery thread moving queued one-page jobs to one
// network-direct device, against the same row changes made with the raw
// SQLite API and the same file copies, side by side in one run.
//
// Set-up: a throw-away suite root with the built Smarel.so in its bin folder
// (the current directory, with BravCtrl.cfg), Hestor.Cfg naming the data
// folder, dev.ini with one network-direct device, and this program as the
// scheduler: it starts the thread with ZepDeliveryCreate. A stand-in of the
// sharing library takes each StartSend signal and marks the device free
// again once the thread has marked it busy, as the sharing library does when
// it takes the row.
//
// A turn: 30 jobs are entered through the store as the send program enters
// them and the data folder is copied aside. Then, in alternating order,
// restoring the copy between:
//   delivery: TempEntry is set and the time runs until the 30th StartSend
//             (every job waiting in T_OutLog);
//   raw:      per job, the queued row taken (select + update), the send row
//             inserted, its image named, the page copied read-only and the
//             queued file deleted, the queued row finished and freed, the
//             send row made waiting: each statement its own transaction.
// The store's waits are taken out: its wait before each database open is off
// (ZEP_SMAREL_OPEN_DELAY_MS=0) and the delivery's retry pauses slept are
// subtracted.
//
// Prints each turn's figures and, from the median turn of each side,
//   BENCH scheduler_delivery ratio=<(delivery - waits) / raw> target=6
// Finds the libraries in $BUILD_DIR/bin, else in ../bin beside this program.
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "queued_job_record.h"
#include "temp_root.h"
#include "zep/files.h"
#include "zep/job_queue.h"
#include "zep/kernel_objects.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/scheduler/delivery.h"
#include "zep/system_table.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::Clock;
using zep::bench::fail;
using zep::bench::seconds_since;
using zep::bench::Statement;

constexpr int kMostTurns = 5;
constexpr int kJobs = 30;
constexpr double kTargetRatio = 6;
constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";
constexpr const char* kTempEntryEvent = "_QUORREL Share Service TempEntry Event";
constexpr const char* kStartSendEvent = "_QUORREL Share Service StartSend Event";

struct Root {
  zep::testing::TempRoot temp;
  fs::path bin() const { return temp / "bin"; }
  fs::path faxdata() const { return temp / "faxdata"; }
  fs::path dev_ini() const { return faxdata() / "dev.ini"; }
  std::string folder() const { return faxdata().string() + "/"; }
};

void set_text(const char* name, const fs::path& value) {
  if (!zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, name, value.string()))
    fail("cannot write the registry file");
}

void lay_out(const Root& root, ZEP_SYSTEM_TABLE& table) {
  fs::create_directories(root.bin());
  for (const char* library : {"Smarel.so", "libzepplatform.so"})
    fs::copy_file(zep::bench::library_path(library), root.bin() / library, fs::copy_options::overwrite_existing);
  root.temp.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
  set_text("Directory Path", root.bin());
  set_text("Setting Path", root.temp / "settings");
  set_text("Debug Log Path", root.temp / "log");
  fs::create_directories(root.temp / "log");
  fs::create_directories(root.faxdata());
  root.temp.write("settings/Hestor.Cfg", "[ZEP Control]\nFax Data Path=" + root.faxdata().string() + "\n");
  root.temp.write("faxdata/dev.ini",
                  "[Configuration]\nRegisteredDevices=1\n[Default]\nTargetId=Device01\n"
                  "[Device01]\nType=1\nStatus=0\nPriority=1\nPaperSize=255\nResolution=255\nPort=10.0.0.1\n");
  table = ZEP_SYSTEM_TABLE{};
  table.LogFileSize = 0x200000;
  table.LogDataSize = 256;
  zep::text::copy_to_field(table.SettingPath, (root.temp / "settings").string());
  fs::current_path(root.bin());
}

// A turn's jobs, entered as the send program enters them.
void enter_jobs(const Root& root, const zep::library::Library& store) {
  const auto entry_t = store.function<decltype(&FaxTransmission_Entry_T)>("FaxTransmission_Entry_T");
  const auto rename = store.function<decltype(&ZepTempTiffFileRename)>("ZepTempTiffFileRename");
  const auto ready = store.function<decltype(&ZepTempWaitReady)>("ZepTempWaitReady");
  for (int i = 0; i < kJobs; ++i) {
    const TempSendJobEntryRecord record = zep::testing::queued_job_record(
        zep::testing::QueuedJob{.number = "03" + std::to_string(10000000 + i), .computer = "PC01"}, 0);
    int32_t rec_id = 0;
    int32_t count = 0;
    if (const int32_t r = entry_t(root.folder().c_str(), &record, -1, &rec_id, &count); r != 0)
      fail("FaxTransmission_Entry_T answered " + std::to_string(r));
    if (rename(root.folder().c_str(), &rec_id) != 1) fail("ZepTempTiffFileRename failed");
    char name[32];
    std::snprintf(name, sizeof name, "S_TMP%05d.tif", rec_id);
    root.temp.write("faxdata/" + std::string(name), "II*\0 one page stands in here, a few hundred bytes long\n");
    if (ready(root.folder().c_str(), &rec_id) != 1) fail("ZepTempWaitReady failed");
  }
}

// The data folder copied aside and back.
struct Snapshot {
  fs::path folder;
  void take(const Root& root) const {
    fs::remove_all(folder);
    fs::copy(root.faxdata(), folder, fs::copy_options::recursive);
  }
  void restore(const Root& root) const {
    for (const auto& entry : fs::directory_iterator(root.faxdata())) zep::files::set_read_only(entry.path(), false);
    fs::remove_all(root.faxdata());
    fs::copy(folder, root.faxdata(), fs::copy_options::recursive);
  }
};

// The sharing library's part: each StartSend takes the row and frees the device.
class SharingStandIn {
 public:
  explicit SharingStandIn(const Root& root) : root_(root) {
    event_ = zep::Event::create(kStartSendEvent, zep::EventReset::kManual, false);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (!event_.wait(20).granted()) continue;
        event_.reset();
        // The thread marks the device busy right after the signal.
        while (zep::profile::get_int(root_.dev_ini(), "Device01", "Status", 0) != 1 && !stop_.load())
          std::this_thread::yield();
        zep::profile::write_string(root_.dev_ini(), "Device01", "Status", "0");
        seen_.fetch_add(1);
      }
    });
  }
  ~SharingStandIn() {
    stop_.store(true);
    thread_.join();
  }
  int seen() const { return seen_.load(); }
  void forget() { seen_.store(0); }

 private:
  const Root& root_;
  zep::Event event_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
};

double run_delivery(const Root& root, SharingStandIn& sharing, uint64_t& waits_ms) {
  zep::Event temp_entry = zep::Event::open(kTempEntryEvent);
  if (!temp_entry) fail("no TempEntry event: the thread is not running");
  sharing.forget();
  const uint64_t slept = ZepDeliveryRetrySleptMs();
  const Clock::time_point start = Clock::now();
  temp_entry.set();
  while (sharing.seen() < kJobs) {
    if (seconds_since(start) > 300) fail("the delivery did not end");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double elapsed = seconds_since(start);
  waits_ms = ZepDeliveryRetrySleptMs() - slept;
  (void)root;
  return elapsed;
}

double run_raw(const Root& root) {
  sqlite3* handle = nullptr;
  if (sqlite3_open((root.faxdata() / "SndRavelle.mdb").c_str(), &handle) != SQLITE_OK) fail("raw open");
  const Clock::time_point start = Clock::now();
  {
    Statement take(handle,
                   "SELECT RecId, JobFile FROM T_TmpLog WHERE Status = 1 AND DelFlag = 0 "
                   "ORDER BY EntryTime, ComName, BcId, RestRecCnt DESC LIMIT 1");
    Statement mark(handle, "UPDATE T_TmpLog SET Status = ? WHERE RecId = ?");
    Statement insert(handle,
                     "INSERT INTO T_OutLog (RecId, JobId, Status, ErrCode, DRVName, DRVType, PortId, JobFile, Pages, "
                     "EntryTime, EndTime, BcId, APName, OFName, ComName, CSName, CSNumber, CSSubAdr, CSPass, "
                     "CSRemote, DelFlag, RestRecCnt, DeviceId, DeviceType) SELECT "
                     "(SELECT COALESCE(MAX(RecId), 0) + 1 FROM T_OutLog), JobId, 3, 0, DRVName, DRVType, PortId, "
                     "JobFile, Pages, EntryTime, EndTime, 0, APName, OFName, ComName, CSName, CSNumber, CSSubAdr, "
                     "CSPass, CSRemote, 0, RestRecCnt, 'Device01', 1 FROM T_TmpLog WHERE RecId = ?");
    Statement name(handle, "UPDATE T_OutLog SET JobFile = ?, BcId = RecId WHERE RecId = ?");
    Statement finish(handle, "UPDATE T_TmpLog SET Status = 16, ErrCode = 0, EndTime = ? WHERE RecId = ?");
    Statement free(handle, "UPDATE T_TmpLog SET DelFlag = 1 WHERE RecId = ?");
    Statement waiting(handle, "UPDATE T_OutLog SET Status = 1 WHERE RecId = ?");
    for (int i = 0; i < kJobs; ++i) {
      if (!take.step()) fail("raw: no queued row");
      const int64_t queued = sqlite3_column_int64(take.get(), 0);
      const std::string job_file(reinterpret_cast<const char*>(sqlite3_column_text(take.get(), 1)));
      take.done();
      mark.bind(1, 2).bind(2, queued).run();
      insert.bind(1, queued).run();
      const int64_t rec_id = sqlite3_last_insert_rowid(handle);
      char file[32];
      std::snprintf(file, sizeof file, "SND%05lld.tif", static_cast<long long>(rec_id));
      name.bind(1, std::string_view(file)).bind(2, rec_id).run();
      const fs::path source = root.faxdata() / job_file;
      const fs::path target = root.faxdata() / file;
      if (!zep::files::copy_file(source, target, zep::files::IfTargetExists::Overwrite) ||
          !zep::files::set_read_only(target, true) || !zep::files::delete_file(source))
        fail("raw: page copy");
      finish.bind(1, std::string_view("12/17/26 20:00:00")).bind(2, queued).run();
      free.bind(1, queued).run();
      waiting.bind(1, rec_id).run();
    }
  }
  const double elapsed = seconds_since(start);
  sqlite3_close(handle);
  return elapsed;
}

// Every job waits in T_OutLog and no queued row is left.
void check_done(const Root& root, const char* side) {
  sqlite3* handle = nullptr;
  if (sqlite3_open((root.faxdata() / "SndRavelle.mdb").c_str(), &handle) != SQLITE_OK) fail("check open");
  {
    Statement waiting(handle, "SELECT COUNT(*) FROM T_OutLog WHERE Status = 1 AND DelFlag = 0");
    Statement queued(handle, "SELECT COUNT(*) FROM T_TmpLog WHERE DelFlag = 0");
    waiting.step();
    queued.step();
    if (sqlite3_column_int(waiting.get(), 0) != kJobs || sqlite3_column_int(queued.get(), 0) != 0)
      fail(std::string(side) + " left jobs undelivered");
  }
  sqlite3_close(handle);
}

}  // namespace

int main() {
  zep::bench::program_name = "scheduler_delivery_bench";
  ::setenv("ZEP_SMAREL_OPEN_DELAY_MS", "0", 1);
  const fs::path started_in = fs::current_path();
  Root root;
  ZEP_SYSTEM_TABLE table{};
  lay_out(root, table);
  zep::library::Library store = zep::library::Library::open_in_folder(root.bin(), "Smarel.dll");
  if (!store) fail("Smarel.so: " + store.error());
  SharingStandIn sharing(root);
  Snapshot snapshot{root.temp / "snapshot"};

  // The delivery's time counts its retry pauses, since they are spent; the
  // figure compared leaves them out.
  zep::bench::Turns turns({"delivery", "raw"}, kMostTurns);
  std::vector<double> delivery_less_waits;
  std::printf("turn  jobs  delivery_s  waits_s  raw_s\n");
  while (turns.next()) {
    const int turn = turns.taken();
    enter_jobs(root, store);
    snapshot.take(root);
    uint64_t waits_ms = 0;
    for (int side = 0; side < 2; ++side) {
      if (side == 1) snapshot.restore(root);
      if ((side == 0) == (turn % 2 == 1)) {
        // The thread starts idle (nothing queued is left from before), then
        // the event starts the clock.
        fs::rename(root.faxdata() / "SndRavelle.mdb", root.faxdata() / "SndRavelle.hold");
        if (ZepDeliveryCreate(&table, 0, 1) != 0) fail("ZepDeliveryCreate failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::rename(root.faxdata() / "SndRavelle.hold", root.faxdata() / "SndRavelle.mdb");
        turns.record(0, run_delivery(root, sharing, waits_ms));
        if (ZepDeliveryClose(&table) != 0) fail("ZepDeliveryClose failed");
        check_done(root, "the delivery thread");
      } else {
        turns.record(1, run_raw(root));
        check_done(root, "the raw side");
      }
    }
    delivery_less_waits.push_back(turns.times(0).back() - waits_ms / 1000.0);
    std::printf("%4d  %4d  %10.3f  %7.3f  %5.3f\n", turn, kJobs, turns.times(0).back(), waits_ms / 1000.0,
                turns.times(1).back());
    // The next turn starts from an empty data folder.
    snapshot.restore(root);
    for (const auto& entry : fs::directory_iterator(root.faxdata()))
      if (entry.path().filename() != "dev.ini") fs::remove(entry.path());
  }
  store.close();
  fs::current_path(started_in);
  turns.print();
  const double delivery = zep::bench::median(delivery_less_waits);
  const double raw = turns.median(1);
  std::printf("%d jobs a turn: delivery less waits %.2f ms a job, raw %.2f ms a job (medians)\n", kJobs,
              1000 * delivery / kJobs, 1000 * raw / kJobs);
  zep::bench::result("scheduler_delivery", delivery / raw, kTargetRatio);
  return 0;
}
