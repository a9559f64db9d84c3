// The device engine's status callback against the raw SQLite C API, side
// by side in one run: <entries> send entries wait at status 110 on a busy
// device, and the driver reports each job twice, sending (110) and ended
// (121), so up to 2 x <entries> reports go through the callback.
//
// Engine side: the built Quorrel.so, bound at run time, starts its engine
// (QuorrelDeviceControl start) with the scripted device-control library as
// the type's driver; once the engine has started the device's port, each
// report is handed to the port's status thread with ScriptedFaxCtrlNotify,
// which returns when the engine's callback has run. The callback finds the
// entry by device and job id, writes it, stamps the fax log and, for 121,
// removes the job's send image. The debug log is off.
//
// Raw side: a file with the same schema, one connection kept open, every
// statement prepared once: per report the look-up of the entry by device and
// job id, the UPDATE of its status (and for 121 its jobid and pages), the
// UPDATE of the log's lastupdate, and for 121 the removal of the send image.
//
// The sides take turns: in a turn each side delivers, for the next 50
// entries, their sending reports and then their ended ones. Prints the
// medians and, from the median turn of each side,
//   BENCH engine_callback ratio=<engine time / raw time> target=3
// Finds Quorrel.so in $BUILD_DIR/bin, else in ../bin beside this program, and
// the scripted library in ../testlibs/core. The engine side needs the device
// start of the control event and the status callback in Quorrel.so.
#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/faxctrl.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace schema = zep::quorrel_schema;
using zep::bench::bind;
using zep::bench::check;
using zep::bench::fail;
using zep::bench::Statement;

constexpr const char* kSubkey = "SOFTWARE\\ZepBench\\EngineCallback";
constexpr const char* kPort = "p1";
constexpr int kDefaultEntries = 500;
constexpr int kBlock = 50;
constexpr double kTargetRatio = 3;
constexpr int32_t kSending = 110;
constexpr int32_t kEnded = 121;
constexpr int32_t kDeviceBusy = 1;
constexpr int kPortStartChecks = 300;

using DeviceControlFn = int32_t (*)(int32_t, uint32_t);
using NotifyFn = int32_t (*)(const FaxCtrl_Status*);

std::string scripted_library() {
  return (fs::path(zep::bench::library_path("Quorrel.so")).parent_path().parent_path() / "testlibs" / "core" /
          "ScriptedFaxCtrl.so")
      .string();
}

std::string send_image_name(int entry) {
  char name[32];
  std::snprintf(name, sizeof name, "send%010d.tif", entry);
  return name;
}

FaxCtrl_Status report(int job, int32_t job_status) {
  FaxCtrl_Status status{};
  std::strncpy(status.port, kPort, sizeof status.port - 1);
  status.status = kDeviceBusy;
  status.job_id = job;
  status.job_status = job_status;
  status.pages = job_status == kEnded ? 1 : 0;
  return status;
}

// The waiting entries: entry i has job id i on device 1, its send image in
// `images`.
void seed(const fs::path& database_file, const fs::path& images, int entries) {
  zep::db::Database database = schema::create_database(database_file);
  database.execute(
      "INSERT INTO Device (id, name, port, type, status, start, send_priority) VALUES (1, 'bench', ?, 0, 1, 1, 1)",
      {std::string(kPort)});
  database.execute("BEGIN");
  for (int entry = 1; entry <= entries; ++entry)
    database.execute(
        "INSERT INTO FaxLogEntry (id, faxlog, faxlog_type, status, device, jobid, attribute, opposite_addr) "
        "VALUES (?, 1, 1, ?, 1, ?, 0, '0312345678')",
        {entry, kSending, entry});
  database.execute("COMMIT");
  database.close();
  fs::create_directories(images);
  for (int entry = 1; entry <= entries; ++entry) std::ofstream(images / send_image_name(entry)) << "II*";
}

class EngineSide {
 public:
  EngineSide() {
    void* quorrel = ::dlopen(zep::bench::library_path("Quorrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (quorrel == nullptr) fail(::dlerror());
    bind(quorrel, "QuorrelDeviceControl", &control_);
    // The same file the engine bound: the same loaded library.
    void* scripted = ::dlopen(scripted_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (scripted == nullptr) fail(::dlerror());
    bind(scripted, "ScriptedFaxCtrlNotify", &notify_);
    if (control_(0, 1) != 0) fail("the engine did not start");
    // The control event starts the device's port; a report answers -3 until then.
    for (int check = 0; check < kPortStartChecks; ++check) {
      FaxCtrl_Status idle = report(0, 0);
      if (notify_(&idle) != -3) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fail("the engine did not start the device's port (needs the control event's device start)");
  }
  ~EngineSide() { control_(0, 0x80000000u); }
  void deliver(int job, int32_t job_status) {
    const FaxCtrl_Status status = report(job, job_status);
    notify_(&status);
  }

 private:
  DeviceControlFn control_ = nullptr;
  NotifyFn notify_ = nullptr;
};

class RawSide {
 public:
  RawSide(const fs::path& file, fs::path images) : images_(std::move(images)) {
    check(sqlite3_open_v2(file.c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr), handle_, "open");
    find_.emplace(handle_, "SELECT id, status FROM FaxLogEntry WHERE device=? AND jobid=?");
    sending_.emplace(handle_, "UPDATE FaxLogEntry SET status=?, err_code=0 WHERE id=?");
    ended_.emplace(handle_, "UPDATE FaxLogEntry SET status=?, err_code=0, jobid=-101, pages=? WHERE id=?");
    stamp_.emplace(handle_, "UPDATE FaxLog SET lastupdate=julianday('now') WHERE id=1");
  }
  ~RawSide() {
    find_.reset();
    sending_.reset();
    ended_.reset();
    stamp_.reset();
    sqlite3_close(handle_);
  }
  void deliver(int job, int32_t job_status) {
    find_->bind(1, 1).bind(2, job);
    int64_t id = 0;
    if (find_->step()) id = sqlite3_column_int64(find_->get(), 0);
    find_->done();
    if (id == 0) fail("raw side: no entry for job " + std::to_string(job));
    if (job_status == kEnded) {
      ended_->bind(1, job_status).bind(2, 1).bind(3, id).run();
      std::error_code ignored;
      fs::remove(images_ / send_image_name(job), ignored);
    } else {
      sending_->bind(1, job_status).bind(2, id).run();
    }
    stamp_->run();
  }

 private:
  sqlite3* handle_ = nullptr;
  fs::path images_;
  std::optional<Statement> find_, sending_, ended_, stamp_;
};

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "engine_callback_bench";
  const int entries = argc > 1 ? std::atoi(argv[1]) : kDefaultEntries;
  if (entries < 1) fail("usage: engine_callback_bench [entries]");
  zep::testing::TempRoot root;
  zep::bench::set_core_paths(root.path(), kSubkey);
  root.write("driver.ini", "[*]\nproduct_name=Bench\n");
  ::setenv("ZEP_SCRIPTED_FAXCTRL", (root / "driver.ini").c_str(), 1);
  root.write("work/Quorrel.ini", "[initialization]\nsubkey=" + std::string(kSubkey) +
                                     "\n[Setting]\nOEM Object Prefix=EngineCallbackBench\nDebug=0\n"
                                     "Device Safe Wait=10\nDevice Control Timer=1000\nFax Schedule Timer=600000\n"
                                     "[Device]\nDLL 00=" + scripted_library() + "\n");
  fs::current_path(root / "work");
  // The engine's device folder holds the send images ("tmpdev" + id).
  seed(root / "settings" / schema::kDatabaseFile, root / "settings" / "System" / "tmpdev01", entries);
  fs::create_directories(root / "raw");
  seed(root / "raw" / schema::kDatabaseFile, root / "raw" / "img", entries);

  EngineSide engine;
  RawSide raw(root / "raw" / schema::kDatabaseFile, root / "raw" / "img");
  const int blocks = (entries + kBlock - 1) / kBlock;
  zep::bench::Turns turns({"engine", "raw"}, blocks);
  while (turns.next()) {
    const int first = (turns.taken() - 1) * kBlock + 1;
    const int last = std::min(entries, first + kBlock - 1);
    turns.time(0, [&] {
      for (int32_t job_status : {kSending, kEnded})
        for (int job = first; job <= last; ++job) engine.deliver(job, job_status);
    });
    turns.time(1, [&] {
      for (int32_t job_status : {kSending, kEnded})
        for (int job = first; job <= last; ++job) raw.deliver(job, job_status);
    });
  }
  std::printf("entries %d, %d turns of %d entries (110 then 121 each)\n", entries, turns.taken(), kBlock);
  turns.print(1000.0, "ms");
  zep::bench::result("engine_callback", turns.median(0) / turns.median(1), kTargetRatio);
  return 0;
}
