// The sharing library Corrin.so completing finished send jobs, against the
// same work done by direct calls, side by side in one run.
//
// Set-up: a throw-away suite root with the built Corrin.so, Quorrel.so and
// Smarel.so in its bin folder (the current directory, where the fax core
// reads its Quorrel.ini), Quorrel.mdb made from the shared schema, and this
// program as the host: it starts the core's engine (so it owns it, as the
// scheduler does) and then Corrin (CorrinStart35, timer off).
//
// A turn: 50 send jobs are entered in the store and put at Status 2, 50
// entries linked to them are added to the shared account's send log and
// marked finished (121), and the two databases and the fax-data folder are
// copied aside. Then, in alternating order, restoring the copy between:
//   Corrin: UpdateLog is set and the pass awaited (UpdateEnd): the pass reads
//           the accounts, folders and devices, completes the 50 rows, deletes
//           the 50 entries and looks for requests and received faxes;
//   direct: the same list, then FaxTransmission_ToDoneStatus and
//           QuorrelLogDeleteEntry per entry, through the same libraries.
// The store's 50 ms wait before each database open is taken out of both
// (ZEP_SMAREL_OPEN_DELAY_MS=0).
//
// Prints each turn's figures and, from the median turn of each side,
//   BENCH corrin_results ratio=<Corrin time / direct time> target=1.3
// Finds the libraries in $BUILD_DIR/bin, else in ../bin beside this program.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/corrin.h"
#include "zep/db.h"
#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"
#include "zep/kernel_objects.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::bind;
using zep::bench::Clock;
using zep::bench::fail;
using zep::bench::seconds_since;

constexpr int kMostTurns = 7;
constexpr int kEntries = 50;
constexpr double kTargetRatio = 1.3;
constexpr int32_t kFinished = 121;
constexpr int16_t kStatusDone = 16;
constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";
constexpr const char* kSchedulerSubkey = "Software\\Zep\\Scheduler";
constexpr const char* kUpdateLogEvent = "_QUORREL Share Service UpdateLog Event";
constexpr const char* kUpdateEndEvent = "_QUORREL Share Service UpdateEnd Event";

struct Libraries {
  int32_t (*start35)(int32_t, int32_t, CorrinNotifyCallback, DocumentRegisterCallback) = nullptr;
  int32_t (*end)() = nullptr;
  int32_t (*device_control)(int32_t, uint32_t) = nullptr;
  int32_t (*account_list)(const char*, const char*, QUORREL_ACNTLIST*, const QUORREL_QUERY*) = nullptr;
  int32_t (*log_list)(int32_t, QUORREL_LOGINFO*, const QUORREL_QUERY*) = nullptr;
  int32_t (*log_add)(int32_t, int32_t, const QUORREL_LOGENTRYPARAM*) = nullptr;
  int32_t (*log_delete)(int32_t) = nullptr;
  int32_t (*entry)(const char*, const SendJobEntryRecord*, int32_t, int32_t*) = nullptr;
  int32_t (*to_done)(const char*, SendJobParamRecord*, int32_t, int32_t*) = nullptr;
};

struct Root {
  zep::testing::TempRoot temp;
  fs::path bin() const { return temp / "bin"; }
  fs::path faxdata() const { return temp / "faxdata"; }
  fs::path core_database() const { return temp / "settings" / zep::quorrel_schema::kDatabaseFile; }
  std::string folder() const { return faxdata().string() + "/"; }
};

void set_text(const char* subkey, const char* name, const fs::path& value) {
  if (!zep::registry::set_text(zep::registry::Root::LocalMachine, subkey, name, value.string()))
    fail("cannot write the registry file");
}

// The suite root laid out as an installed PC; the current directory becomes
// its bin folder.
void lay_out(const Root& root) {
  for (const char* library : {"Corrin.so", "Quorrel.so", "Smarel.so", "libzepplatform.so"}) {
    fs::create_directories(root.bin());
    fs::copy_file(zep::bench::library_path(library), root.bin() / library, fs::copy_options::overwrite_existing);
  }
  root.temp.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey +
                                          "\nzep_subkey=" + kSchedulerSubkey + "\n");
  root.temp.write("bin/Quorrel.ini", std::string("[initialization]\nsubkey=") + kFaxSubkey +
                                         "\n[Setting]\nDAO Mutex Name=Corrin bench lock " +
                                         root.temp.path().filename().string() +
                                         "\nDB Semaphore Timer=10000\n"
                                         "Corrin Sync Object=_QUORREL Share Service UpdateLog Event\n");
  set_text(kFaxSubkey, "Directory Path", root.bin());
  set_text(kFaxSubkey, "Setting Path", root.temp / "settings");
  set_text(kFaxSubkey, "Fax Data Path", root.faxdata());
  set_text(kFaxSubkey, "Debug Log Path", root.temp / "log");
  set_text(kSchedulerSubkey, "Debug Log Path", root.temp / "log");
  fs::create_directories(root.temp / "settings");
  fs::create_directories(root.temp / "log");
  fs::create_directories(root.faxdata());
  // One registered device (Device01), not started: a pass reads the device
  // list, and the engine has no driver to bind for it.
  zep::quorrel_schema::create_database(root.core_database())
      .execute(
          "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono, "
          "redial_count) VALUES (1, 'a', 'p1', 0, 0, 0, 1, '', 4, 2)");
  root.temp.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\n[Device01]\nAutoID=1\n");
  root.temp.write("faxdata/SND00001.tif", "II*\0 a page stands in here\n");
  fs::current_path(root.bin());
}

Libraries load(const Root& root) {
  Libraries l;
  void* corrin = ::dlopen((root.bin() / "Corrin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (corrin == nullptr) fail(::dlerror());
  bind(corrin, "CorrinStart35", &l.start35);
  bind(corrin, "CorrinEnd", &l.end);
  // The same modules that Corrin binds, by the same paths.
  void* core = ::dlopen((root.bin() / "Quorrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* store = ::dlopen((root.bin() / "Smarel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (core == nullptr || store == nullptr) fail(::dlerror());
  bind(core, "QuorrelDeviceControl", &l.device_control);
  bind(core, "QuorrelAccountGetList", &l.account_list);
  bind(core, "QuorrelLogGetList", &l.log_list);
  bind(core, "QuorrelLogAddEntry", &l.log_add);
  bind(core, "QuorrelLogDeleteEntry", &l.log_delete);
  bind(store, "FaxTransmission_Entry", &l.entry);
  bind(store, "FaxTransmission_ToDoneStatus", &l.to_done);
  return l;  // every library stays loaded until the program ends
}

int32_t shared_send_log(const Libraries& l) {
  const int32_t count = l.account_list(nullptr, nullptr, nullptr, nullptr);
  if (count <= 0) fail("no accounts: " + std::to_string(count));
  std::vector<unsigned char> bytes(sizeof(QUORREL_ACNTLIST) + count * sizeof(QUORREL_ACNTINFO));
  auto* list = reinterpret_cast<QUORREL_ACNTLIST*>(bytes.data());
  QUORREL_QUERY query{};
  query.num = count;
  if (l.account_list(nullptr, nullptr, list, &query) != 0) fail("account list");
  for (int32_t i = 0; i < list->num; ++i)
    if (zep::text::read_field(list->info[i].name) == "_all_user") return list->info[i].faxlog_send;
  fail("no shared account");
}

// A waiting job of the kind the delivery thread enters for a network device.
SendJobEntryRecord job_record(int job) {
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  using zep::text::copy_to_padded_field;
  copy_to_padded_field(record.JobId, "1");
  copy_to_padded_field(record.DRVType, "0");
  copy_to_padded_field(record.PortId, "0");
  copy_to_padded_field(record.JobFile, "SND00001.tif");
  copy_to_padded_field(record.Pages, "1");
  copy_to_padded_field(record.ComName, "PC01");
  copy_to_padded_field(record.CSName, "Recipient " + std::to_string(job));
  copy_to_padded_field(record.CSNumber, "0312345678");
  copy_to_padded_field(record.DelFlag, "0");
  copy_to_padded_field(record.DeviceId, "Device01");
  copy_to_padded_field(record.DeviceType, "1");
  return record;
}

// 50 rows at Status 2 and 50 finished entries linked to them.
void prepare(const Root& root, const Libraries& l, int32_t send_log) {
  std::vector<int32_t> rows;
  for (int job = 0; job < kEntries; ++job) {
    const SendJobEntryRecord record = job_record(job);
    int32_t rec_id = 0;
    if (const int32_t r = l.entry(root.folder().c_str(), &record, 0, &rec_id); r != 0)
      fail("entry answered " + std::to_string(r));
    rows.push_back(rec_id);
  }
  {
    zep::db::Database store = zep::db::Database::open(root.faxdata() / "SndRavelle.mdb");
    for (int32_t rec_id : rows) store.execute("UPDATE T_OutLog SET Status = 2 WHERE RecId = ?", {rec_id});
  }
  for (int32_t rec_id : rows) {
    QUORREL_LOGENTRYPARAM param{};
    param.attribute = 4;
    zep::text::copy_to_field(param.opposite_addr, "0312345678");
    zep::text::copy_to_field(param.image_tiff, (root.faxdata() / "SND00001.tif").string());
    param.image_pages = 1;
    std::snprintf(param.cover_title, 11, "%10d", rec_id);
    std::memcpy(param.cover_title + 10, "PC01", 4);
    if (const int32_t id = l.log_add(send_log, 0, &param); id < 0) fail("entry add answered " + std::to_string(id));
  }
  zep::db::Database core = zep::db::Database::open(root.core_database());
  core.execute("UPDATE FaxLogEntry SET status = ?, err_code = 0 WHERE faxlog = ?", {kFinished, send_log});
}

// The state a side starts from, copied aside and put back.
struct Snapshot {
  fs::path folder;
  void take(const Root& root) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(root.core_database(), folder / "core.mdb");
    fs::copy(root.faxdata(), folder / "faxdata", fs::copy_options::recursive);
  }
  void restore(const Root& root) const {
    fs::copy_file(folder / "core.mdb", root.core_database(), fs::copy_options::overwrite_existing);
    fs::remove_all(root.faxdata());
    fs::copy(folder / "faxdata", root.faxdata(), fs::copy_options::recursive);
  }
};

double run_corrin() {
  zep::Event end = zep::Event::open(kUpdateEndEvent);
  zep::Event update = zep::Event::open(kUpdateLogEvent);
  if (!end.valid() || !update.valid()) fail("the sharing events are missing");
  end.reset();
  const auto start = Clock::now();
  update.set();
  if (!end.wait(60000).granted()) fail("the UpdateLog pass did not end");
  return seconds_since(start);
}

double run_direct(const Root& root, const Libraries& l, int32_t send_log) {
  const auto start = Clock::now();
  const int32_t count = l.log_list(send_log, nullptr, nullptr);
  if (count <= 0) fail("no entries listed: " + std::to_string(count));
  std::vector<unsigned char> bytes(sizeof(QUORREL_LOGINFO) + count * sizeof(QUORREL_LOGENTRY));
  auto* list = reinterpret_cast<QUORREL_LOGINFO*>(bytes.data());
  QUORREL_QUERY query{};
  query.num = count;
  if (const int32_t r = l.log_list(send_log, list, &query); r < 0) fail("list answered " + std::to_string(r));
  const auto* entries = reinterpret_cast<const QUORREL_LOGENTRY*>(bytes.data() + sizeof(QUORREL_LOGINFO));
  for (int32_t i = 0; i < list->entry_num; ++i) {
    const QUORREL_LOGENTRY& entry = entries[i];
    if (entry.status < 121 || entry.status > 125) continue;
    SendJobParamRecord record{};
    char digits[11] = {};
    std::memcpy(digits, entry.p.cover_title, 10);
    record.RecId = std::atoi(digits);
    std::memcpy(record.ComName, entry.p.cover_title + 10, sizeof record.ComName);
    record.ErrCode = static_cast<int16_t>(entry.err_code);
    std::memcpy(record.CSPages, "  1", 3);
    int32_t live = 0;
    if (const int32_t r = l.to_done(root.folder().c_str(), &record, record.RecId, &live); r != 0)
      fail("completion answered " + std::to_string(r));
    if (const int32_t r = l.log_delete(entry.id); r < 0) fail("delete answered " + std::to_string(r));
  }
  return seconds_since(start);
}

// Both sides leave every row done and no finished entry behind.
void check_done(const Root& root, const Libraries& l, int32_t send_log, const char* side) {
  const int64_t open_rows = zep::db::Database::open(root.faxdata() / "SndRavelle.mdb")
                                .open_recordset("SELECT COUNT(*) FROM T_OutLog WHERE Status <> ?", {kStatusDone})
                                .get_int(0, -1);
  const int32_t entries = l.log_list(send_log, nullptr, nullptr);
  if (open_rows != 0 || entries != 0)
    fail(std::string(side) + " left " + std::to_string(open_rows) + " rows and " + std::to_string(entries) +
         " entries");
}

int32_t notices = 0;
int32_t count_notice(const ShareNoticeRecord*) {
  ++notices;
  return 0;
}

}  // namespace

int main() {
  zep::bench::program_name = "corrin_bench";
  ::setenv("ZEP_SMAREL_OPEN_DELAY_MS", "0", 1);
  ::setenv("ZEP_COMPUTER_NAME", "PC01", 1);
  const fs::path started_in = fs::current_path();
  Root root;
  lay_out(root);
  const Libraries l = load(root);
  if (const int32_t r = l.device_control(0, 1); r != 0) fail("engine start answered " + std::to_string(r));
  if (const int32_t r = l.start35(-1, 0, count_notice, nullptr); r != 0) fail("CorrinStart35 answered " + std::to_string(r));
  const int32_t send_log = shared_send_log(l);
  Snapshot snapshot{root.temp / "snapshot"};

  zep::bench::Turns turns({"corrin", "direct"}, kMostTurns);
  std::printf("turn  entries  corrin_s  direct_s\n");
  while (turns.next()) {
    const int turn = turns.taken();
    prepare(root, l, send_log);
    snapshot.take(root);
    for (int side = 0; side < 2; ++side) {
      if (side == 1) snapshot.restore(root);
      if ((side == 0) == (turn % 2 == 1)) {
        turns.record(0, run_corrin());
        check_done(root, l, send_log, "the pass");
      } else {
        turns.record(1, run_direct(root, l, send_log));
        check_done(root, l, send_log, "the direct calls");
      }
    }
    std::printf("%4d  %7d  %8.3f  %8.3f\n", turn, kEntries, turns.times(0).back(), turns.times(1).back());
  }
  l.end();
  l.device_control(0, 0x80000000u);
  fs::current_path(started_in);
  turns.print();
  std::printf("%d entries a turn: corrin %.2f ms, direct %.2f ms an entry (medians), notices %d\n", kEntries,
              1000 * turns.median(0) / kEntries, 1000 * turns.median(1) / kEntries, notices);
  zep::bench::result("corrin_results", turns.median(0) / turns.median(1), kTargetRatio);
  return 0;
}
