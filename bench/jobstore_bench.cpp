// The job record store Smarel.so against the raw SQLite C API, side by side
// in one run: <jobs> send jobs are each entered, named, made waiting, taken
// by a sender and finished as done.
//
// Store side: the exports of the built Smarel.so, bound at run time as its
// callers bind them, in a throw-away suite root with the store's settings
// chain (BravCtrl.cfg, registry file, Quorrel.ini naming a lock of its own).
// Every export call runs the store's whole access frame: settings read
// afresh, the machine-wide lock, the 50 ms wait before the database opens,
// the open and close of SndRavelle.mdb, its statements and its Smarel.log
// lines. The 50 ms wait is part of the store's required behaviour, so it is
// taken out: the figure compared is (store time - calls x 50 ms).
//
// Raw side: the same row work on a file with the same schema, through one
// connection kept open, each statement prepared once and run by itself in
// autocommit (the same journal mode and synchronous setting as the store's
// connections): the entry's free-row look-up, greatest RecId and insert; the
// naming update; the make-waiting read and update; the take's ordered read of
// every column and its update; the finish's two updates.
//
// The sides take turns of 10 jobs each, on their own files, which grow turn
// by turn. Prints each turn, the medians and
//   BENCH jobstore ratio=<(store time - required waits) / raw time> target=5
// from the median turn of each side. Finds Smarel.so in $BUILD_DIR/bin, else
// in ../bin beside this program.
//
// Run time: the required waits alone are 10 jobs x 5 calls x 50 ms a turn, and
// every commit on both sides waits for the disk (about 12 ms a commit on the
// build machines); "jobstore_bench <jobs>" takes turns of another size.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"
#include "zep/journal_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::bind;
using zep::bench::check;
using zep::bench::fail;
using zep::bench::Statement;

constexpr int kDefaultJobsPerTurn = 10;
constexpr int kMostTurns = 9;
constexpr double kTargetRatio = 5.0;
// The wait before every open of the database, which the store must keep.
constexpr double kRequiredWaitSeconds = 0.050;
// Export calls per job: enter, name, make waiting, take, finish.
constexpr int kCallsPerJob = 5;
constexpr int16_t kStatusDone = 16;
// The key that BravCtrl.cfg names and that holds the store's folders.
constexpr const char* kSubkey = "Software\\Zep\\Fax";

// The exports used, with the signatures of Smarel.so.
struct Smarel {
  int32_t (*create)(const char*, const SendJobEntryRecord*, const int32_t*) = nullptr;
  int32_t (*rename)(const char*, const int32_t*) = nullptr;
  int32_t (*wait_ready)(const char*, int32_t*) = nullptr;
  int32_t (*take)(const char*, SendJobParamRecord*, int32_t) = nullptr;
  int32_t (*finish)(const char*, SendJobParamRecord*, int32_t*) = nullptr;
};

Smarel load_smarel() {
  const std::string path = zep::bench::library_path("Smarel.so");
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(::dlerror());
  Smarel smarel;
  bind(library, "ZepCreateRecord", &smarel.create);
  bind(library, "ZepTiffFileRename", &smarel.rename);
  bind(library, "ZepWaitReady", &smarel.wait_ready);
  bind(library, "ZepSendRecord", &smarel.take);
  bind(library, "ZepDoingNowDone", &smarel.finish);
  return smarel;  // the library stays loaded until the program ends
}

// The store's settings chain in the suite root; the current directory
// becomes the root's bin folder, where BravCtrl.cfg lies.
void write_settings(const zep::testing::TempRoot& root) {
  fs::current_path(root / "bin");
  root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=" + std::string(kSubkey) + "\n");
  if (!zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Directory Path",
                               (root / "settings").string()) ||
      !zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Debug Log Path", (root / "log").string()))
    fail("cannot write the registry file");
  root.write("settings/Quorrel.ini", "[Setting]\nDAO Mutex Name=Bench DAO Mutex " +
                                         root.path().filename().string() + "\nDB Semaphore Timer=3000\n");
}

// A plausible send job: every field blank-padded, the counters blank.
SendJobEntryRecord entry_record(int job) {
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  using zep::text::copy_to_padded_field;
  copy_to_padded_field(record.JobId, "1");
  copy_to_padded_field(record.DRVName, "FaxDrv");
  copy_to_padded_field(record.DRVType, "2");
  copy_to_padded_field(record.PortId, "0");
  copy_to_padded_field(record.JobFile, "SND00000.tif");
  copy_to_padded_field(record.Pages, "3");
  copy_to_padded_field(record.APName, "Writer");
  copy_to_padded_field(record.OFName, "letter" + std::to_string(job) + ".doc");
  copy_to_padded_field(record.ComName, "PC01");
  copy_to_padded_field(record.CSName, "Recipient " + std::to_string(job));
  copy_to_padded_field(record.CSNumber, "0312345678");
  copy_to_padded_field(record.DelFlag, "0");
  copy_to_padded_field(record.DeviceId, "Device01");
  copy_to_padded_field(record.DeviceType, "0");
  return record;
}

int count_done(const fs::path& file) {
  zep::db::Database database = zep::db::Database::open(file);
  return static_cast<int>(database
                              .open_recordset("SELECT COUNT(*) FROM T_OutLog WHERE Status = ? AND DelFlag = 0",
                                              {kStatusDone})
                              .get_int(0));
}

// --- store side: jobs `first` to `first + jobs - 1`, through the exports.

void run_store(const Smarel& smarel, const std::string& folder, int first, int jobs) {
  for (int job = first; job < first + jobs; ++job) {
    const SendJobEntryRecord record = entry_record(job);
    const int32_t single = 0;
    const int32_t rec_id = smarel.create(folder.c_str(), &record, &single);
    if (rec_id <= 0) fail("entry answered " + std::to_string(rec_id));
    if (const int32_t r = smarel.rename(folder.c_str(), &rec_id); r != 1) fail("naming answered " + std::to_string(r));
    int32_t waiting = rec_id;
    if (const int32_t r = smarel.wait_ready(folder.c_str(), &waiting); r != 1)
      fail("make waiting answered " + std::to_string(r));
    SendJobParamRecord taken;
    std::memset(&taken, 0, sizeof taken);
    if (const int32_t r = smarel.take(folder.c_str(), &taken, 0); r != 1 || taken.RecId != rec_id)
      fail("take answered " + std::to_string(r));
    taken.ErrCode = 0;
    int32_t finished = rec_id;
    if (const int32_t r = smarel.finish(folder.c_str(), &taken, &finished); r != 1)
      fail("finish answered " + std::to_string(r));
  }
}

// --- raw side

std::string now_text(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// One connection kept open, every statement prepared once.
class RawStore {
 public:
  explicit RawStore(const fs::path& file) : handle_(open(file)) {
    // Left at the engine's default, as the store's connections leave it.
    Statement synchronous(handle_, "PRAGMA synchronous");
    synchronous.step();
    std::printf("raw connection: synchronous=%d, journal_mode=delete\n", sqlite3_column_int(synchronous.get(), 0));
    synchronous.done();
  }
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;
  ~RawStore() {
    statements_.reset();
    sqlite3_close_v2(handle_);
  }

  // The row work of jobs `first` to `first + jobs - 1`.
  void run(int first, int jobs) {
    Statements& s = *statements_;
    for (int job = first; job < first + jobs; ++job) {
      // Enter: no free row to take over, so the next RecId.
      s.free_rows.run();
      s.greatest.step();
      const int64_t rec_id = sqlite3_column_int64(s.greatest.get(), 0) + 1;
      s.greatest.done();
      s.insert.bind(1, rec_id)
          .bind(2, now_text("%y/%m/%d %H:%M:%S"))
          .bind(3, "letter" + std::to_string(job) + ".doc")
          .bind(4, "Recipient " + std::to_string(job))
          .run();
      // Name the image.
      char image[32];
      std::snprintf(image, sizeof image, "SND%05d.tif", static_cast<int>(rec_id));
      s.name.bind(1, std::string(image)).bind(2, rec_id).run();
      // Make waiting.
      s.live_row.bind(1, rec_id).run();
      s.make_waiting.bind(1, rec_id).run();
      // Take the next: the first row, every column read.
      s.next.bind(1, 0);
      if (!s.next.step()) fail("raw take found nothing");
      int64_t taken = 0;
      for (int column = 0; column < sqlite3_column_count(s.next.get()); ++column) {
        if (column == 0) taken = sqlite3_column_int64(s.next.get(), 0);
        sqlite3_column_text(s.next.get(), column);
      }
      s.next.done();
      s.take.bind(1, taken).run();
      // Finish as done.
      s.finish.bind(1, kStatusDone).bind(2, 0).bind(3, now_text("%m/%d/%y %H:%M:%S")).bind(4, taken).run();
      s.clear.bind(1, taken).run();
    }
  }

 private:
  struct Statements {
    explicit Statements(sqlite3* handle)
        : free_rows(handle, "SELECT RecId, BcId FROM T_OutLog WHERE (DelFlag = 1 AND Status <> 2) ORDER BY RecId"),
          greatest(handle, "SELECT MAX(RecId) FROM T_OutLog"),
          insert(handle,
                 "INSERT INTO T_OutLog (RecId, JobId, Status, ErrCode, DRVName, DRVType, PortId, JobFile, "
                 "Pages, EntryTime, EndTime, BcId, APName, OFName, ComName, CSName, CSNumber, CSSubAdr, "
                 "CSPass, CSRemote, DelFlag, DeviceId, DeviceType) VALUES (?, 1, 3, 0, 'FaxDrv', 2, 0, "
                 "'SND00000.tif', 3, ?, '', 0, 'Writer', ?, 'PC01', ?, '0312345678', '', '', '', 0, "
                 "'Device01', 0)"),
          name(handle, "UPDATE T_OutLog SET JobFile = ? WHERE RecId = ?"),
          live_row(handle, "SELECT BcId, Status FROM T_OutLog WHERE RecId = ? AND DelFlag = 0"),
          make_waiting(handle, "UPDATE T_OutLog SET Status = 1 WHERE RecId = ? AND Status = 3"),
          next(handle,
               "SELECT * FROM T_OutLog WHERE Status = 1 AND DelFlag = 0 AND DeviceType = ? "
               "ORDER BY EntryTime, ComName, BcId, RestRecCnt DESC"),
          take(handle, "UPDATE T_OutLog SET Status = 2 WHERE RecId = ?"),
          finish(handle,
                 "UPDATE T_OutLog SET Status = ?, ErrCode = ?, EndTime = ? "
                 "WHERE RecId = ? AND COALESCE(ComName, '') <> ''"),
          clear(handle, "UPDATE T_OutLog SET DelFlag = 1, Status = 0 WHERE RecId = ? AND COALESCE(ComName, '') = ''") {}
    Statement free_rows, greatest, insert, name, live_row, make_waiting, next, take, finish, clear;
  };

  static sqlite3* open(const fs::path& file) {
    sqlite3* handle = nullptr;
    check(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), handle, "open");
    check(sqlite3_exec(handle, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr),
          handle, "pragma");
    return handle;
  }

  sqlite3* handle_;
  std::optional<Statements> statements_{std::in_place, handle_};
};

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "jobstore_bench";
  const int per_turn = argc > 1 ? std::atoi(argv[1]) : kDefaultJobsPerTurn;
  if (per_turn < 1) fail("usage: jobstore_bench [jobs a turn]");
  const Smarel smarel = load_smarel();
  zep::testing::TempRoot root;
  write_settings(root);

  // The store side starts from a folder without SndRavelle.mdb, as the first
  // entry finds it; the raw side from a file made with the same schema.
  const std::string folder = (root / "faxdata").string() + "/";
  fs::create_directories(root / "raw");
  const fs::path raw_file = root / "raw" / "SndRavelle.mdb";
  zep::db::Database::create(raw_file, zep::journal_schema::send_database_tables()).close();
  RawStore raw(raw_file);

  // The store's time counts its required waits, since they are spent; the
  // figure compared leaves them out.
  const double waits = per_turn * kCallsPerJob * kRequiredWaitSeconds;
  zep::bench::Turns turns({"store", "raw"}, kMostTurns);
  while (turns.next()) {
    const int first = (turns.taken() - 1) * per_turn;
    turns.time(0, [&] { run_store(smarel, folder, first, per_turn); });
    turns.time(1, [&] { raw.run(first, per_turn); });
    std::printf("turn %d: store %.2f s (less waits %.2f s), raw %.3f s\n", turns.taken(), turns.times(0).back(),
                turns.times(0).back() - waits, turns.times(1).back());
  }
  const int jobs = turns.taken() * per_turn;
  if (count_done(root / "faxdata" / "SndRavelle.mdb") != jobs) fail("store side: not every job is done");
  if (count_done(raw_file) != jobs) fail("raw side: not every job is done");

  const double store_net = turns.median(0) - waits;
  const double raw_median = turns.median(1);
  turns.print();
  std::printf("jobs %d a turn, export calls %d a turn, required waits %.2f s a turn\n", per_turn,
              per_turn * kCallsPerJob, waits);
  std::printf("store less waits %.3f s (%.2f ms a call), raw %.3f s (%.2f ms a job), medians\n", store_net,
              store_net * 1e3 / (per_turn * kCallsPerJob), raw_median, raw_median * 1e3 / per_turn);
  zep::bench::result("jobstore", store_net / raw_median, kTargetRatio);
  return 0;
}
