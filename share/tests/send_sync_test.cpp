// The send step in a host process over the stand-in core and the real job
// store (rows read back from SndRavelle.mdb): entry fields of a job alone and
// of a group, trap addresses and trap job ids, device refusal, results and
// their notices, cancels, one group per pass, journal trimming; and the
// step's mends: a busy completion keeps the entry, a pass ended at a failed
// delete is not redone, cancels wait for a readable entry list, PINs are
// starred in Corrin.Log, and an empty fax-data folder takes nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core_binding.h"
#include "corrin_log.h"
#include "corrin_root.h"
#include "send_sync.h"
#include "zep/db.h"
#include "zep/job_queue.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/system.h"
#include "zep/text.h"

namespace {

namespace zc = zep::corrin;
using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;
using zep::testing::kUpdateLogEvent;
using zep::testing::ring_lines;
using zep::testing::set_and_await_end;

constexpr const char* kLockName = "send sync test store lock";

// The built job store, bound in this process to enter jobs as the delivery
// thread does. It stays loaded to the end of the process, so the leak check
// at exit still knows its code.
class Store {
 public:
  Store() : handle_(::dlopen((std::filesystem::path(ZEP_TEST_BIN_DIR) / "Smarel.so").c_str(), RTLD_NOW | RTLD_NODELETE)) {
    if (handle_ == nullptr) return;
    enter_ = reinterpret_cast<decltype(enter_)>(::dlsym(handle_, "FaxTransmission_Entry"));
    wait_ready_ = reinterpret_cast<decltype(wait_ready_)>(::dlsym(handle_, "ZepWaitReady"));
  }
  bool ready() const { return enter_ != nullptr && wait_ready_ != nullptr; }

  // Enters a group of `size` waiting jobs (RestRecCnt size-1 down to 0) of
  // one PC for one device; their RecIds.
  std::vector<int32_t> enter_group(const std::string& folder, int size, const std::string& com_name,
                                   const std::string& device_id, const std::string& number = "0312345678") const {
    std::vector<int32_t> ids;
    for (int i = 0; i < size; ++i) {
      const SendJobEntryRecord record = zep::testing::waiting_send_job("SND" + std::to_string(100 + i) + ".tif", 2,
                                                                       com_name, number, device_id, size - 1 - i);
      int32_t rec_id = 0;
      if (enter_(folder.c_str(), &record, ids.empty() ? -1 : ids.front(), &rec_id) != 0) return {};
      ids.push_back(rec_id);
    }
    int32_t first = ids.front();
    wait_ready_(folder.c_str(), &first);
    return ids;
  }

 private:
  void* handle_;
  int32_t (*enter_)(const char*, const SendJobEntryRecord*, int32_t, int32_t*) = nullptr;
  int32_t (*wait_ready_)(const char*, int32_t*) = nullptr;
};

// One row of T_OutLog as the tests look at it.
struct Row {
  int64_t status = -1;
  int64_t err_code = 0;
  std::string of_name;
  std::string end_time;
  int64_t cs_pages = -1;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{status " << row.status << " err " << row.err_code << " OFName '" << row.of_name << "' EndTime '"
             << row.end_time << "' CSPages " << row.cs_pages << "}";
}

// A suite root with the stand-in core and the real store: devices 5
// (Device01, section code "DPT-7") and 9 (Device02) in dev.ini, the store's
// lock named for this root, and a host that runs UpdateLog passes.
class SendWorld {
 public:
  SendWorld() {
    root_.add_store();
    const auto ini = dev_ini();
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "2");
    zep::profile::write_string(ini, "Device01", "AutoID", "5");
    zep::profile::write_string(ini, "Device01", "SectionCodeAvailable", "1");
    zep::profile::write_string(ini, "Device01", "SectionCode", "DPT-7");
    zep::profile::write_string(ini, "Device02", "AutoID", "9");
    zep::profile::write_string(ini, "Device02", "SectionCode", "unused");
    // The store reads BravCtrl.cfg of the current folder; without one, the
    // Quorrel.ini of the suite root names its lock.
    root_.root().write("Quorrel.ini",
                       std::string("[Setting]\nDAO Mutex Name=") + kLockName + "\nDB Semaphore Timer=300\n");
    ::setenv("ZEP_COMPUTER_NAME", "PC1", 1);
  }
  ~SendWorld() {
    clear_standin_environment();
    ::unsetenv("ZEP_COMPUTER_NAME");
  }

  std::string folder() const { return root_.faxdata().string() + "/"; }
  std::filesystem::path dev_ini() const { return root_.faxdata() / "dev.ini"; }
  const CorrinRoot& root() const { return root_; }
  void norbel(const std::string& text) const { root_.root().write("settings/Norbel.cfg", text); }

  // The script of a pass: the devices (`status` of device 5), then `more`.
  std::string script(const std::string& more, int status = 0) const {
    return "devicemax 4\ndevice 5 " + std::to_string(status) + " 192.0.2.5 M5 1 2 3\ndevice 9 0 192.0.2.9 M9 1 2 3\n" +
           more;
  }

  // One UpdateLog pass per script in one loaded library, `between` called
  // after each; the library ends with a core that lists no account, so the
  // last pass of the end changes nothing.
  void passes(const std::vector<std::string>& scripts, const std::function<void(std::size_t)>& between = {}) {
    root_.use_shared_account(scripts.front());
    CorrinHost host(root_.corrin());
    ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      root_.use_shared_account(scripts[i]);
      ASSERT_TRUE(set_and_await_end(kUpdateLogEvent));
      if (between) between(i);
    }
    root_.use_shared_account("result QuorrelAccountGetList -6\n");
    EXPECT_EQ(host.ask("end"), "result 0");
  }

  Row row(int32_t rec_id) const {
    zep::db::Database database = zep::db::Database::open(root_.faxdata() / "SndRavelle.mdb");
    zep::db::Recordset found = database.open_recordset(
        "SELECT Status, ErrCode, OFName, EndTime, CSPages FROM T_OutLog WHERE RecId = ?", {rec_id});
    if (found.eof()) return {};
    return {found.get_int(0, -1), found.get_int(1, 0), found.get_text(2), found.get_text(3), found.get_int(4, -1)};
  }
  void sql(const std::string& statement, zep::db::Params params = {}) const {
    zep::db::Database::open(root_.faxdata() / "SndRavelle.mdb").execute(statement, params);
  }
  // A row the core has (Status 2), as a pass left it after its hand-over.
  void handed_over(int32_t rec_id, const std::string& of_name = "0001") const {
    sql("UPDATE T_OutLog SET Status = 2, OFName = ? WHERE RecId = ?", {of_name, rec_id});
  }
  // One job of PC1 for Device01 that the core has; its RecId (0 when it
  // could not be entered).
  int32_t handed_over_job(const Store& store, const std::string& of_name = "0001") const {
    const std::vector<int32_t> ids = store.enter_group(folder(), 1, "PC1", "Device01");
    if (ids.size() != 1) return 0;
    handed_over(ids[0], of_name);
    return ids[0];
  }
  // A cancel request as the journal program leaves it: Status 11 and the
  // job's request file.
  void cancel_requested(int32_t rec_id) const {
    sql("UPDATE T_OutLog SET Status = 11 WHERE RecId = ?", {rec_id});
    char name[16];
    std::snprintf(name, sizeof name, "%03d.req", rec_id);
    root_.root().write("faxdata/" + std::string(name), "");
  }

  // The stand-in's notes that start with `what`, without it.
  std::vector<std::string> calls(const std::string& what) const {
    std::vector<std::string> lines;
    std::istringstream text(root_.calls());
    for (std::string line; std::getline(text, line);)
      if (line.rfind(what, 0) == 0) lines.push_back(line.substr(what.size()));
    return lines;
  }
  std::vector<std::string> added() const { return calls("QuorrelLogAddEntry fields "); }
  std::vector<std::string> changed() const { return calls("QuorrelLogSetEntry fields "); }
  std::vector<int> deleted() const {
    std::vector<int> ids;
    for (const std::string& rest : calls("QuorrelLogDeleteEntry("))
      if (rest.find(") enter") != std::string::npos) ids.push_back(std::stoi(rest));
    return ids;
  }
  std::vector<std::string> notices() const { return zep::testing::send_notice_lines(root_.notices()); }
  std::vector<std::string> logged_containing(const std::string& text) const {
    std::vector<std::string> lines;
    for (const std::string& line : ring_lines(root_.log()))
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  std::string trap_job_id() const { return zep::profile::get_string(dev_ini(), "Configuration", "TrapJobID", ""); }

 private:
  CorrinRoot root_{CorrinRoot::standin_core()};
};

// The value of `key=` in a note of the stand-in, up to the next " key=".
std::string note_value(const std::string& note, const std::string& key) {
  const std::size_t at = note.find(" " + key + "=");
  const std::size_t from = note.rfind(key + "=", 0) == 0 ? key.size() + 1
                           : at == std::string::npos  ? std::string::npos
                                                      : at + key.size() + 2;
  if (from == std::string::npos) return "(none)";
  static const std::regex next_key(" [a-z]+=");
  std::smatch match;
  const std::string rest = note.substr(from);
  return std::regex_search(rest, match, next_key) ? rest.substr(0, match.position(0)) : rest;
}

// The link a job's entry carries: "%10d" RecId, ComName, zeros (26 bytes,
// zeros shown as ".").
std::string link(int32_t rec_id, const std::string& com_name) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%10d", rec_id);
  std::string text = std::string(digits) + com_name;
  text.resize(26, '.');
  return text;
}

TEST(SendEntries, FieldsOfAJobAloneAndOfAGroup) {
  Store store;
  ASSERT_TRUE(store.ready());
  struct Case {
    const char* name;
    int size;
    const char* device_id;
    const char* com_name;
    const char* mode;      // Norbel.cfg [Option] TrapIPAddressMode, "" for none
    const char* trap_id;   // dev.ini TrapJobID before, "" for none
    std::vector<const char*> attributes;
    std::vector<int> parents;  // 1 stands for the first entry's id
    const char* address;   // trap_addr, or "quad" for any dotted address
    const char* used_id;   // trap_jobid of the entries
    const char* next_id;   // TrapJobID after
    const char* device;
    const char* dpt;
  } cases[] = {
      {"alone, ComName address of localhost", 1, "Device01", "localhost", "2", "9999", {"4"}, {0},
       "127.000.000.001", "9999", "0001", "5", "DPT-7"},
      {"group of three, this PC's address", 3, "Device01", "PC1", "", "0041", {"20004", "20004", "40004"},
       {0, 1, 1}, "quad", "0041", "0042", "5", "DPT-7"},
      {"alone, no address mode, no trap id yet", 1, "Device02", "PC1", "0", "", {"4"}, {0}, "", "0001", "0002",
       "9", ""},
      {"unregistered device: device 0", 1, "Device07", "PC1", "0", "12", {"4"}, {0}, "", "0012", "0013", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld world;
    world.norbel(std::string("[Option]\n") + (*c.mode != '\0' ? std::string("TrapIPAddressMode=") + c.mode : "") +
                 "\n");
    if (*c.trap_id != '\0') zep::profile::write_string(world.dev_ini(), "Configuration", "TrapJobID", c.trap_id);
    const std::vector<int32_t> ids = store.enter_group(world.folder(), c.size, c.com_name, c.device_id);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.size));
    world.passes({world.script("addid 700\n")});
    const std::vector<std::string> added = world.added();
    ASSERT_EQ(added.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string& entry = added[i];
      EXPECT_EQ(note_value(entry, "log"), "11");
      EXPECT_EQ(note_value(entry, "device"), c.device);
      EXPECT_EQ(note_value(entry, "attr"), c.attributes[i]);
      EXPECT_EQ(note_value(entry, "parent"), c.parents[i] == 0 ? "0" : "700");
      EXPECT_EQ(note_value(entry, "title"), link(ids[i], c.com_name));
      EXPECT_EQ(note_value(entry, "trap"), c.used_id);
      if (std::string(c.address) == "quad")
        EXPECT_TRUE(std::regex_match(note_value(entry, "addr"), std::regex(R"(\d{3}\.\d{3}\.\d{3}\.\d{3})")))
            << entry;
      else
        EXPECT_EQ(note_value(entry, "addr"), c.address);
      EXPECT_EQ(note_value(entry, "dpt"), c.dpt);
      EXPECT_EQ(note_value(entry, "fax"), "0312345678");
      EXPECT_EQ(note_value(entry, "pages"), "2");
      const bool matched = std::string(c.device) != "0";
      EXPECT_EQ(note_value(entry, "user"), matched ? zep::system::user_name() : "");
      EXPECT_EQ(note_value(entry, "group"), matched ? zep::system::domain_name() : "");
      const Row row = world.row(ids[i]);
      EXPECT_EQ(row.status, 2);
      EXPECT_EQ(row.of_name, c.used_id);
    }
    EXPECT_EQ(note_value(added.front(), "tiff"), world.root().faxdata().string() + "/SND100.tif");
    EXPECT_EQ(world.trap_job_id(), c.next_id);
    EXPECT_EQ(world.notices(), std::vector<std::string>{});
  }
}

TEST(SendEntries, RefusedJobsAreCompletedWithErrorMinusOne) {
  Store store;
  ASSERT_TRUE(store.ready());
  struct Case {
    const char* name;
    int device_status;
    const char* core;  // more script lines
    std::vector<int64_t> statuses;
    int added;
    std::vector<std::string> notices;
    const char* next_id;
  } cases[] = {
      {"device disconnected: the group completed, one notice", 2, "", {16, 16}, 0,
       {"type=0 status=65535 connect=1 sections=1 com=PC1 pop="}, "0002"},
      {"core refuses: the pass ends, the rest waits", 0, "result QuorrelLogAddEntry -6\n", {16, 1}, 1, {}, "0001"},
      {"POP-server state takes jobs", 32, "", {2, 2}, 2, {}, "0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld world;
    zep::profile::write_string(world.dev_ini(), "Configuration", "TrapJobID", "0001");
    const std::vector<int32_t> ids = store.enter_group(world.folder(), 2, "PC1", "Device01");
    ASSERT_EQ(ids.size(), 2u);
    world.passes({world.script(c.core, c.device_status)});
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Row row = world.row(ids[i]);
      EXPECT_EQ(row.status, c.statuses[i]) << i;
      EXPECT_EQ(row.err_code, c.statuses[i] == 16 ? -1 : 0) << i;
    }
    EXPECT_EQ(static_cast<int>(world.added().size()), c.added);
    EXPECT_EQ(world.notices(), c.notices);
    EXPECT_EQ(world.trap_job_id(), c.next_id);
  }
}

TEST(SendResults, FinishedEntriesCompleteTheirRows) {
  Store store;
  ASSERT_TRUE(store.ready());
  struct Case {
    const char* name;
    const char* entry;  // after "entry 401 "; RecId and ComName are filled in for "%d PC1"
    Row row;
    std::vector<int> deleted;
    std::vector<std::string> notices;
  } cases[] = {
      {"121 with -12: notice with status 0", "121 %d PC1 -12 5 3", {16, -12, "0001", "", 3}, {401},
       {"type=0 status=0 connect=1 sections=1 com=PC1 pop="}},
      {"124 with 0: -13, no notice", "124 %d PC1 0 5 1", {16, -13, "0001", "", 1}, {401}, {}},
      {"123 with 7 on Device02", "123 %d PC1 7 9 2", {16, 7, "0001", "", 2}, {401},
       {"type=0 status=7 connect=1 sections=2 com=PC1 pop="}},
      {"not finished: left alone", "110 %d PC1 0 5 1", {2, 0, "0001", "", -1}, {}, {}},
      {"no RecId: found by trap id and number, no notice", "122 - - 0 5 4 0042 0312345678 26/12/17",
       {16, 0, "0042", "26/12/17 13:05:09", 4}, {401}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld world;
    const std::vector<int32_t> ids{world.handed_over_job(store, c.row.of_name)};
    ASSERT_GT(ids[0], 0);
    char entry[160];
    std::snprintf(entry, sizeof entry, c.entry, ids[0]);
    world.passes({world.script("entry 401 " + std::string(entry) + "\n")});
    Row row = world.row(ids[0]);
    if (c.row.end_time.empty()) row.end_time.clear();  // the store's own time
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(world.deleted(), c.deleted);
    EXPECT_EQ(world.notices(), c.notices);
  }
}

TEST(SendResults, ThePinOfALoggedNumberIsStarred) {
  SendWorld world;
  world.passes({world.script("entry 401 122 - - 0 5 1 0042 0312P4711N99 26/12/17\n")});
  EXPECT_EQ(world.logged_containing("FaxNo:"),
            (std::vector<std::string>{
                "0|*** Tollan Done[TrapID:0042 FaxNo:0312****99 EndTime:26/12/17 13:05:09 ErrorCode:0] ***"}));
  EXPECT_EQ(world.root().log().find("4711"), std::string::npos);
}

// The store's lock held elsewhere (-700) while a result is completed, as
// another PC holds it: the entry stays and no notice is raised; the next
// pass completes it.
TEST(SendResults, ABusyCompletionKeepsTheEntryForTheNextPass) {
  Store store;
  ASSERT_TRUE(store.ready());
  SendWorld world;
  const std::vector<int32_t> ids{world.handed_over_job(store)};
  ASSERT_GT(ids[0], 0);
  const std::string entry = "entry 401 121 " + std::to_string(ids[0]) + " PC1 0 5 1\n";
  zep::Mutex lock = zep::Mutex::create(kLockName);
  auto hold = std::make_unique<zep::MutexHold>(lock);
  world.passes({world.script(entry), world.script(entry)}, [&](std::size_t pass) {
    if (pass != 0) return;
    EXPECT_EQ(world.row(ids[0]).status, 2);
    EXPECT_EQ(world.deleted(), std::vector<int>{});
    EXPECT_EQ(world.notices(), std::vector<std::string>{});
    hold.reset();
  });
  EXPECT_EQ(world.logged_containing("<-- ZEPDoingNowDone End"),
            (std::vector<std::string>{"-700|<-- ZEPDoingNowDone End", "0|<-- ZEPDoingNowDone End"}));
  EXPECT_EQ(world.row(ids[0]).status, 16);
  EXPECT_EQ(world.deleted(), std::vector<int>{401});
  EXPECT_EQ(world.notices(), std::vector<std::string>{"type=0 status=0 connect=1 sections=1 com=PC1 pop="});
}

// A pass that ended at a failed delete: the next pass only deletes the entry
// and raises its notice; the row is completed once.
TEST(SendResults, APassEndedAtTheDeleteIsNotRedone) {
  Store store;
  ASSERT_TRUE(store.ready());
  SendWorld world;
  const std::vector<int32_t> ids{world.handed_over_job(store)};
  ASSERT_GT(ids[0], 0);
  const std::string entry = "entry 401 123 " + std::to_string(ids[0]) + " PC1 9 5 1\n";
  world.passes({world.script(entry + "result QuorrelLogDeleteEntry(401) -6\n"), world.script(entry)});
  EXPECT_EQ(world.logged_containing("<-- ZEPDoingNowDone End").size(), 1u);
  EXPECT_EQ(world.deleted(), (std::vector<int>{401, 401}));
  EXPECT_EQ(world.notices(), std::vector<std::string>{"type=0 status=9 connect=1 sections=1 com=PC1 pop="});
  EXPECT_EQ(world.row(ids[0]).status, 16);
}

TEST(SendCancels, CancelRequestsReachTheirEntriesOnceTheListWasRead) {
  Store store;
  ASSERT_TRUE(store.ready());
  struct Case {
    const char* name;
    std::vector<std::string> passes;  // "%d" stands for the job's RecId
    std::vector<int64_t> statuses;    // the row after each pass
    std::vector<std::string> changed;
  } cases[] = {
      {"entry in the core: cancelled", {"entry 401 105 %d PC1\nentry 402 105 999 PC1\n"}, {12},
       {"id=401 attr=8 title=" + link(0, "PC1")}},
      {"entry not in the core: nothing changed", {"entry 402 105 999 PC1\n"}, {12}, {}},
      {"list unreadable: the request waits",
       {"entry 401 105 %d PC1\nresult QuorrelLogGetList -6\n", "entry 401 105 %d PC1\n"}, {11, 12},
       {"id=401 attr=8 title=" + link(0, "PC1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld world;
    const std::vector<int32_t> ids{world.handed_over_job(store)};
    ASSERT_GT(ids[0], 0);
    world.cancel_requested(ids[0]);
    std::vector<std::string> scripts;
    for (const std::string& pass : c.passes) {
      char text[200];
      std::snprintf(text, sizeof text, pass.c_str(), ids[0], ids[0]);
      scripts.push_back(world.script(text));
    }
    world.passes(scripts, [&](std::size_t pass) { EXPECT_EQ(world.row(ids[0]).status, c.statuses[pass]) << pass; });
    std::vector<std::string> expected;
    for (std::string line : c.changed) {
      const std::size_t at = line.find(link(0, "PC1"));
      if (at != std::string::npos) line.replace(at, 26, link(ids[0], "PC1"));
      expected.push_back(line);
    }
    EXPECT_EQ(world.changed(), expected);
    EXPECT_EQ(world.added(), std::vector<std::string>{});
  }
}

TEST(SendRequests, OnePassHandsOverOneGroup) {
  Store store;
  ASSERT_TRUE(store.ready());
  SendWorld world;
  const std::vector<int32_t> first = store.enter_group(world.folder(), 2, "PC1", "Device01");
  const std::vector<int32_t> second = store.enter_group(world.folder(), 1, "PC2", "Device01");
  ASSERT_EQ(first.size() + second.size(), 3u);
  world.passes({world.script(""), world.script("")}, [&](std::size_t pass) {
    EXPECT_EQ(world.row(first[0]).status, 2) << pass;
    EXPECT_EQ(world.row(first[1]).status, 2) << pass;
    EXPECT_EQ(world.row(second[0]).status, pass == 0 ? 1 : 2) << pass;
  });
  EXPECT_EQ(world.added().size(), 3u);
  EXPECT_EQ(world.trap_job_id(), "0003");
}

// "SendLogValue" 999: a completion that leaves 1,000 live rows saves and
// frees the oldest finished one, then closes the saved set; 999 left are kept.
TEST(SendResults, TheJournalIsTrimmedToSendLogValue) {
  Store store;
  ASSERT_TRUE(store.ready());
  struct Case {
    const char* name;
    int done_rows;  // finished rows besides the completed one
    std::vector<std::string> saves;
  } cases[] = {
      {"1,000 left: one saved, then the closing save", 999,
       {"0|--> FaxLog_Save Start(Type:12 RecId:0)", "0|--> FaxLog_Save Start(Type:22 RecId:0)"}},
      {"999 left: nothing saved", 998, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld world;
    const std::vector<int32_t> ids{world.handed_over_job(store)};
    ASSERT_GT(ids[0], 0);
    {
      zep::db::Database database = zep::db::Database::open(world.root().faxdata() / "SndRavelle.mdb");
      zep::db::Transaction transaction(database);
      for (int i = 0; i < c.done_rows; ++i)
        database.execute(
            "INSERT INTO T_OutLog (RecId, JobId, Status, ErrCode, JobFile, EntryTime, EndTime, BcId, ComName, "
            "DelFlag, DeviceType) VALUES (?, 1, 16, 0, ?, '26/01/01 00:00:00', '26/01/01 00:00:01', 0, 'PC1', 0, 1)",
            {ids[0] + 1 + i, "SND" + std::to_string(ids[0] + 1 + i) + ".tif"});
      transaction.commit();
    }
    world.passes({world.script("entry 401 121 " + std::to_string(ids[0]) + " PC1 0 5 1\n")});
    EXPECT_EQ(world.logged_containing("--> FaxLog_Save"), c.saves);
    EXPECT_EQ(world.row(ids[0]).status, 16);
    EXPECT_EQ(world.deleted(), std::vector<int>{401});
  }
}

// An account whose share record was never filled has no fax-data folder:
// the step fails without touching a store in the file system's root.
TEST(SendStep, AnEmptyFaxDataFolderFailsThePass) {
  CorrinRoot root(CorrinRoot::standin_core());
  root.add_store();
  zc::init_log(root.log_file().string(), 256, 1048576);
  ASSERT_EQ(zc::bind_store(root.bin()), zc::kBindOk);
  ::dlopen((root.bin() / "Smarel.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  zc::AccountList accounts(1);
  accounts.header()->num = 1;
  zep::text::copy_to_field(accounts.at(0).name, "_all_user");
  const zc::FolderList folders(1);
  const zc::DeviceList devices;
  EXPECT_EQ(zc::get_send_log_info(accounts, folders, devices, nullptr, nullptr), -1);
  zc::free_store();
  const std::string log = root.log();
  zc::init_log("", 0, 0);
  EXPECT_EQ(log.find("QuorrelSendRecord"), std::string::npos);
  EXPECT_NE(log.find("<<< GetSendLogInfo End"), std::string::npos);
}

}  // namespace
