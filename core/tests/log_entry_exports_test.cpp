// The fax-log entry exports through the built Quorrel.so, bound at run time
// as the sharing library binds them:
//   - an entry added with its files; a thread standing in for the send
//     scheduler (it owns the scheduler's named events, as the engine does)
//     sees "Do Send", finds the new row already readable, and sets "Send
//     Entry Ended", which the add waits for while the device is idle;
//   - stored entries (321) wake nobody; a busy device is not waited for; no
//     scheduler running changes no result;
//   - the mail server, redial and date rules as the listing shows them;
//   - every failure of the add leaves no row, no entry folder and no signal,
//     also a failure after the files were copied;
//   - a new entry's folder starts empty, also after an add killed before
//     its commit (in a helper process) left its folder to the same id; no
//     entry folder is reached through a symbolic link;
//   - QuorrelLogSetEntry: requeue, cancel with its device and status checks,
//     a listed entry handed back unchanged, files replaced and deleted, a
//     tampered file name that is never used as a path;
//   - refused arguments before the session, busy while another process
//     holds the fax-log session.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/quorrel.h"
#include "zep/quorrel_entry.h"
#include "zep/quorrel_faxlog.h"
#include "zep/quorrel_records.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;
namespace schema = zep::quorrel_schema;
using zep::Event;
using zep::EventReset;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\EntryExports";
constexpr const char* kPrefix = "EntryExports";
constexpr int32_t kNotLoaded = -1;
constexpr int32_t kNoLog = -3;
constexpr int32_t kBusy = -6;
constexpr int32_t kBadArgument = -8;
constexpr int32_t kRefused = -9;
constexpr int32_t kNotOpened = -12;
// Long enough never to run out while the stand-in answers; the add's wait
// ends when the stand-in sets "Send Entry Ended".
constexpr int kDeviceEventTimerMs = 4000;
constexpr auto kStandInLimit = std::chrono::seconds(20);
// Devices of every test: 1 idle, 2 busy.
constexpr int32_t kIdleDevice = 1;
constexpr int32_t kBusyDevice = 2;
// Makes every add fail at its last step, after the files were copied.
constexpr const char* kRefuseLogStamp =
    "CREATE TRIGGER refuse BEFORE UPDATE OF lastupdate ON FaxLog BEGIN SELECT RAISE(ABORT, 'refused'); END";

std::string built_library() { return std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so"; }

std::string event_name(const char* what) { return std::string(kPrefix) + " DevScdl Event " + what; }

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  zep::text::copy_to_field(field, text);
}
template <std::size_t N>
std::string get(const char (&field)[N]) {
  return std::string(zep::text::read_field(field));
}

// The send scheduler as the add meets it: it owns the eight events (auto
// reset, as the engine creates them), waits once for "Do Send", looks at the
// database at that moment, and sets "Send Entry Ended" a little later, so
// that an add that did not wait would be seen returning first.
class SchedulerStandIn {
 public:
  explicit SchedulerStandIn(fs::path db_file) : db_file_(std::move(db_file)) {
    for (const char* what : {"Thread Start", "Thread Stop", "Do Send", "Do Cancel", "Do Notify", "Process Run",
                             "Process IsRunning", "Send Entry Ended"})
      events_.push_back(Event::create(event_name(what), EventReset::kAuto));
    thread_ = std::thread([this] { run(); });
  }
  ~SchedulerStandIn() {
    stop_ = true;
    thread_.join();
  }
  SchedulerStandIn(const SchedulerStandIn&) = delete;
  SchedulerStandIn& operator=(const SchedulerStandIn&) = delete;

  bool saw_do_send() const { return saw_do_send_; }
  bool set_entry_ended() const { return set_entry_ended_; }
  int64_t waiting_rows_seen() const { return waiting_rows_seen_; }

 private:
  void run() {
    Event& do_send = events_[2];
    Event& entry_ended = events_[7];
    const auto until = std::chrono::steady_clock::now() + kStandInLimit;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      if (!do_send.wait(50).granted()) continue;
      saw_do_send_ = true;
      try {
        db::Database database = db::Database::open(db_file_);
        waiting_rows_seen_ = database.open_recordset("SELECT COUNT(*) FROM FaxLogEntry WHERE status = 105").get_int(0);
      } catch (const db::Error&) {
        waiting_rows_seen_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      set_entry_ended_ = true;
      entry_ended.set();
      return;
    }
  }

  fs::path db_file_;
  std::vector<Event> events_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> saw_do_send_{false};
  std::atomic<bool> set_entry_ended_{false};
  std::atomic<int64_t> waiting_rows_seen_{-2};
  std::thread thread_;
};

// A QUORREL_LOGINFO with room for `room` entries.
class LogInfo {
 public:
  explicit LogInfo(int room)
      : bytes_(sizeof(QUORREL_LOGINFO) + static_cast<std::size_t>(room) * sizeof(QUORREL_LOGENTRY)) {}
  QUORREL_LOGINFO* get() { return reinterpret_cast<QUORREL_LOGINFO*>(bytes_.data()); }
  QUORREL_LOGINFO* operator->() { return get(); }

 private:
  std::vector<unsigned char> bytes_;
};

// The library loaded once for the suite from a work folder whose Quorrel.ini
// sets a short session timer, call tracing with field lines, and the event
// timer; every test starts from a new Quorrel.mdb and an empty image folder.
class EntryExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<zep::testing::TempRoot>();
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Setting Path",
                                        (*root_ / "settings").string()));
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Debug Log Path",
                                        (*root_ / "log").string()));
    root_->write("work/Quorrel.ini", "[initialization]\nsubkey=" + std::string(kSubkey) +
                                         "\n[Setting]\nOEM Object Prefix=" + kPrefix +
                                         "\nDB Semaphore Timer=300\nDebug=0x40404\nDevice Event Timer=" +
                                         std::to_string(kDeviceEventTimerMs) + "\n");
    saved_folder_ = fs::current_path();
    fs::current_path(*root_ / "work");
    library_ = ::dlopen(built_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    QUORREL_CFGINFO cfg{};
    ASSERT_EQ(entry<decltype(&QuorrelUtyGetCfg)>("QuorrelUtyGetCfg")(&cfg), 0);
    image_ = std::string(zep::text::read_field(cfg.ImagePath));
  }
  static void TearDownTestSuite() {
    // The library stays loaded to the end of the process, as in its callers.
    library_ = nullptr;
    fs::current_path(saved_folder_);
    root_.reset();
  }
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    std::error_code ignored;
    fs::remove(db_file(), ignored);
    fs::remove_all(image_, ignored);
    fs::create_directories(image_);
    schema::create_database(db_file());
    execute("INSERT INTO Device (id, status, start, type) VALUES (1, 0, 1, 0)");
    execute("INSERT INTO Device (id, status, start, type) VALUES (2, 1, 1, 0)");
  }

  template <typename F>
  static F entry(const char* name) {
    void* address = library_ != nullptr ? ::dlsym(library_, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
  }

  static fs::path db_file() { return *root_ / "settings" / schema::kDatabaseFile; }
  static fs::path work() { return *root_ / "work"; }
  static fs::path log_file() { return *root_ / "log" / "Quorrel.log"; }

  static void execute(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    database.execute(sql, params);
  }
  static int64_t number(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset(sql, params).get_int(0);
  }
  static std::string text(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset(sql, params).get_text(0);
  }
  // Writes a file below the image folder.
  static void write_image(const std::string& relative, const std::string& content) {
    fs::create_directories((image_ / relative).parent_path());
    std::ofstream(image_ / relative, std::ios::binary) << content;
  }
  static int64_t entry_count() { return number("SELECT COUNT(*) FROM FaxLogEntry"); }
  // Folders in the image folder.
  static std::vector<std::string> image_folders() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(image_)) names.push_back(item.path().filename().string());
    return names;
  }

  // A record with texts in every kind of field.
  static QUORREL_LOGENTRYPARAM param_of(int32_t attribute) {
    QUORREL_LOGENTRYPARAM p{};
    p.attribute = attribute;
    put(p.subject, "Quarterly figures");
    put(p.opposite_addr, "0311112222");
    put(p.password, "s3cret-job");
    put(p.mail, "sender@example.com");
    put(p.to_name, "Addressee");
    put(p.to_kana, "アドレッシー");
    put(p.from_kana, "センダー");
    p.image_pages = 0;
    return p;
  }

  // One listed entry of log `log` by id.
  QUORREL_LOGENTRY listed(int32_t log, int32_t id) {
    LogInfo info(1);
    QUORREL_QUERY query{};
    query.key[0] = 1;
    query.entry_id = id;
    query.num = 1;
    EXPECT_EQ(get_list_(log, info.get(), &query), 0);
    EXPECT_EQ(info->entry_num, 1);
    return info->entry[0];
  }

  // An entry of `log` with the given status and device, added directly.
  int32_t entry_with(int32_t log, int32_t status, int32_t device, int32_t attribute = 0x04) {
    db::Database database = db::Database::open(db_file());
    database.execute(
        "INSERT INTO FaxLogEntry (faxlog, faxlog_type, status, device, attribute, dial_counter) "
        "VALUES (?, ?, ?, ?, ?, 2)",
        {log, log, status, device, attribute});
    return static_cast<int32_t>(database.last_autonumber());
  }
  // Writes the cancellable statuses of device type 0 into the shared block,
  // where the engine's start puts them.
  static void set_cancellable(std::string_view list) {
    zep::SharedMemory block =
        zep::SharedMemory::open(std::string(kPrefix) + " QUORREL Share Memory", sizeof(QUORREL_SHAREMEM));
    ASSERT_TRUE(block.valid());
    auto* shared = static_cast<QUORREL_SHAREMEM*>(block.data());
    zep::text::copy_to_field(shared->devctrl[0].cancellable_status, list);
  }

  decltype(&QuorrelLogAddEntry) add_ = entry<decltype(add_)>("QuorrelLogAddEntry");
  decltype(&QuorrelLogSetEntry) set_ = entry<decltype(set_)>("QuorrelLogSetEntry");
  decltype(&QuorrelLogGetList) get_list_ = entry<decltype(get_list_)>("QuorrelLogGetList");

  static inline std::unique_ptr<zep::testing::TempRoot> root_;
  static inline fs::path saved_folder_;
  static inline fs::path image_;
  static inline void* library_ = nullptr;
};

// ---- Adding ----------------------------------------------------------------

TEST_F(EntryExports, ASendEntryIsAddedWithItsFilesAndTheSchedulerTakesIt) {
  execute("UPDATE Account SET smtp_server = 'smtp.shared.example' WHERE id = 1");
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  write_image("inbox/fax.pdf", "PDF");  // relative to the image folder
  root_->write("sources/pages/0001.jpg", "P1");
  root_->write("sources/pages/0002.jpg", "P2");
  const fs::path original = root_->write("sources/Report.doc", "DOC");

  QUORREL_LOGENTRYPARAM p = param_of(0x04);
  put(p.image_tiff, tiff.string());
  put(p.image_pdf, "inbox/fax.pdf");
  put(p.image_jpeg, (*root_ / "sources/pages").string());
  p.image_pages = 2;
  put(p.org_file, original.string());
  put(p.cover_pdf, "/no/such/cover.pdf");
  p.redial_count = 0;

  int32_t id = 0;
  {
    SchedulerStandIn scheduler(db_file());
    id = add_(1, kIdleDevice, &p);
    // The device is idle: the add came back only after the scheduler had
    // taken the entry, and the row was readable when it was woken.
    EXPECT_TRUE(scheduler.saw_do_send());
    EXPECT_TRUE(scheduler.set_entry_ended());
    EXPECT_EQ(scheduler.waiting_rows_seen(), 1);
  }
  ASSERT_EQ(id, 1);

  db::Database database = db::Database::open(db_file());
  db::Recordset row = database.open_recordset("SELECT * FROM FaxLogEntry WHERE id = ?", {id});
  EXPECT_EQ(row.get_int("status"), 105);
  EXPECT_EQ(row.get_int("dial_counter"), 0);
  EXPECT_EQ(row.get_int("faxlog"), 1);
  EXPECT_EQ(row.get_int("faxlog_type"), 1);
  EXPECT_EQ(row.get_int("faxlog_recycle"), 4);
  EXPECT_EQ(row.get_int("device"), kIdleDevice);
  EXPECT_EQ(row.get_int("redial_count"), 3);  // the setting's default
  EXPECT_EQ(row.get_int("send_res"), 0);
  EXPECT_EQ(row.get_text("password"), "s3cret-job");
  EXPECT_EQ(row.get_text("smtp_server"), "smtp.shared.example");
  EXPECT_EQ(row.get_text("image_tiff"), "0000000001/image.tif");
  EXPECT_EQ(row.get_text("image_pdf"), "0000000001/image.pdf");
  EXPECT_EQ(row.get_text("image_jpeg"), "0000000001/tmb");
  EXPECT_EQ(row.get_text("org_file"), "0000000001/Report.doc");
  EXPECT_EQ(row.get_text("cover_pdf"), "");  // could not be copied: no failure
  EXPECT_TRUE(row.is_null("jobid") || row.get_int("jobid") == 0);
  EXPECT_EQ(row.get_double("time_post"), row.get_double("time_update"));
  EXPECT_GT(number("SELECT COUNT(*) FROM FaxLog WHERE id = 1 AND lastupdate IS NOT NULL"), 0);

  const fs::path folder = image_ / "0000000001";
  EXPECT_EQ(read_file(folder / "image.tif"), "TIFF");
  EXPECT_EQ(read_file(folder / "image.pdf"), "PDF");
  EXPECT_EQ(read_file(folder / "tmb/0001.jpg"), "P1");
  EXPECT_EQ(read_file(folder / "tmb/0002.jpg"), "P2");
  EXPECT_EQ(read_file(folder / "Report.doc"), "DOC");

  // The listing gives every caller field back, the four once left empty
  // included, with the stored file names.
  const QUORREL_LOGENTRY listed_entry = listed(1, id);
  EXPECT_EQ(listed_entry.status, 105);
  EXPECT_EQ(get(listed_entry.p.mail), "sender@example.com");
  EXPECT_EQ(get(listed_entry.p.smtp_server), "smtp.shared.example");
  EXPECT_EQ(get(listed_entry.p.to_kana), "アドレッシー");
  EXPECT_EQ(get(listed_entry.p.from_kana), "センダー");
  EXPECT_EQ(get(listed_entry.p.image_tiff), "0000000001/image.tif");

  // The trace names the copy that failed and never shows the password.
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("QuorrelLogAddEntry パスエラー = "), std::string::npos);
  EXPECT_NE(log.find("QuorrelLogAddEntry pParam->subject"), std::string::npos);
  EXPECT_NE(log.find("QuorrelLogAddEntry SendEvent entry ..OK"), std::string::npos);
  EXPECT_EQ(log.find("s3cret-job"), std::string::npos);
}

// The scheduler in a process of its own: the add waits until it has taken
// the entry, and when it never does, until "Device Event Timer" has run out.
TEST_F(EntryExports, TheAddWaitsForASchedulerInAnotherProcess) {
  for (const bool takes : {true, false}) {
    SCOPED_TRACE(takes ? "taken" : "never taken");
    ChildProcess scheduler({zep::testing::helper_path("entry_scheduler"), kPrefix},
                           ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    ASSERT_EQ(scheduler.read_line().value_or(""), "ready");
    QUORREL_LOGENTRYPARAM p = param_of(0x04);
    std::atomic<bool> returned{false};
    std::atomic<int32_t> result{0};
    std::thread caller([&] {
      result = add_(1, kIdleDevice, &p);
      returned = true;
    });
    EXPECT_EQ(scheduler.read_line().value_or(""), "do-send");
    // Woken, and the entry is readable; the add is still waiting for the
    // scheduler to take it.
    EXPECT_EQ(number("SELECT COUNT(*) FROM FaxLogEntry WHERE status = 105"), takes ? 1 : 2);
    EXPECT_FALSE(returned);
    ASSERT_TRUE(scheduler.write_line(takes ? "end" : "skip"));
    if (takes) {
      EXPECT_EQ(scheduler.read_line().value_or(""), "ended");
    }
    caller.join();
    EXPECT_EQ(result, takes ? 1 : 2);
    EXPECT_EQ(scheduler.finish().exit_code, 0);
  }
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("QuorrelLogAddEntry SendEvent entry ..OK"), std::string::npos);
  EXPECT_NE(log.find("QuorrelLogAddEntry SendEvent entry ..NG...Sleep(500)"), std::string::npos);
}

TEST_F(EntryExports, StoredEntriesWakeNobody) {
  struct Case {
    const char* name;
    int32_t log;
    int32_t attribute;
  };
  const Case cases[] = {
      {"send log without the send request", 1, 0},
      {"receive log with the send request", 2, 0x04},
      {"stock log with the send request", 3, 0x04},
  };
  Event do_send = Event::create(event_name("Do Send"), EventReset::kManual);
  Event entry_ended = Event::create(event_name("Send Entry Ended"), EventReset::kManual, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORREL_LOGENTRYPARAM p = param_of(c.attribute);
    const int32_t id = add_(c.log, kIdleDevice, &p);
    ASSERT_GT(id, 0);
    EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE id = ?", {id}), 321);
    EXPECT_EQ(number("SELECT faxlog_type FROM FaxLogEntry WHERE id = ?", {id}), c.log);
    EXPECT_FALSE(do_send.wait(0).granted());
    EXPECT_TRUE(entry_ended.wait(0).granted());
    // Only send logs take a mail server from the account.
    if (c.log != 1) {
      EXPECT_EQ(text("SELECT smtp_server FROM FaxLogEntry WHERE id = ?", {id}), "");
    }
  }
}

TEST_F(EntryExports, ABusyDeviceOrNoDeviceIsNotWaitedFor) {
  for (const int32_t device : {kBusyDevice, 0, 99}) {
    SCOPED_TRACE(device);
    Event do_send = Event::create(event_name("Do Send"), EventReset::kAuto);
    // Left set by an earlier pass: an add that does not wait leaves it so.
    Event entry_ended = Event::create(event_name("Send Entry Ended"), EventReset::kManual, true);
    QUORREL_LOGENTRYPARAM p = param_of(0x04);
    const int32_t id = add_(1, device, &p);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(do_send.wait(0).granted());
    EXPECT_TRUE(entry_ended.wait(0).granted());
  }
}

TEST_F(EntryExports, NoSchedulerRunningChangesNoResult) {
  QUORREL_LOGENTRYPARAM p = param_of(0x04);
  const int32_t id = add_(1, kIdleDevice, &p);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE id = 1"), 105);
  EXPECT_NE(read_file(log_file()).find("QuorrelLogAddEntry DevScdl Event Set..NG"), std::string::npos);
}

TEST_F(EntryExports, MailServerRedialAndDatesAsStored) {
  // Account 2 with a server of its own and account 3 without, each with a
  // send log; account 1 has a server too.
  execute("UPDATE Account SET smtp_server = 'shared.example' WHERE id = 1");
  execute("INSERT INTO Account (id, name, smtp_server) VALUES (2, 'own', 'own.example')");
  execute("INSERT INTO Account (id, name) VALUES (3, 'none')");
  execute("INSERT INTO FaxLog (id, type, account, faxlog_recycle) VALUES (5, 1, 2, 0)");
  execute("INSERT INTO FaxLog (id, type, account, faxlog_recycle) VALUES (6, 1, 3, 0)");
  struct Case {
    const char* name;
    int32_t log;
    const char* given;
    const char* stored;
  };
  const Case servers[] = {
      {"the account's own", 5, "", "own.example"},
      {"account 1's when the account has none", 6, "", "shared.example"},
      {"the record's own first", 5, "given.example", "given.example"},
  };
  for (const Case& c : servers) {
    SCOPED_TRACE(c.name);
    QUORREL_LOGENTRYPARAM p = param_of(0);
    put(p.smtp_server, c.given);
    const int32_t id = add_(c.log, 0, &p);
    ASSERT_GT(id, 0);
    EXPECT_EQ(text("SELECT smtp_server FROM FaxLogEntry WHERE id = ?", {id}), c.stored);
    EXPECT_EQ(number("SELECT faxlog_recycle FROM FaxLogEntry WHERE id = ?", {id}), 0);
  }

  struct Redial {
    int32_t given, stored;
  };
  for (const Redial r : {Redial{0, 3}, Redial{-5, 3}, Redial{2, 2}}) {
    QUORREL_LOGENTRYPARAM p = param_of(0);
    p.redial_count = r.given;
    const int32_t id = add_(1, 0, &p);
    EXPECT_EQ(number("SELECT redial_count FROM FaxLogEntry WHERE id = ?", {id}), r.stored) << r.given;
  }

  QUORREL_LOGENTRYPARAM p = param_of(0);
  p.sendtime_end.wYear = 2012;
  p.sendtime_end.wMonth = 0;
  p.sendtime_end.wDay = 9;
  p.sendtime_end.wHour = 25;
  const int32_t id = add_(1, 0, &p);
  const QUORREL_LOGENTRY e = listed(1, id);
  const QUORREL_SYSTEMTIME& start = e.p.sendtime_start;
  EXPECT_EQ(start.wYear, 2003);
  EXPECT_EQ(start.wMonth, 1);
  EXPECT_EQ(start.wDay, 1);
  EXPECT_EQ(start.wHour + start.wMinute + start.wSecond, 0);
  EXPECT_EQ(e.p.sendtime_end.wYear, 2012);
  EXPECT_EQ(e.p.sendtime_end.wMonth, 1);
  EXPECT_EQ(e.p.sendtime_end.wDay, 9);
  EXPECT_EQ(e.p.sendtime_end.wHour, 23);
  EXPECT_GE(e.time_post.wYear, 2003);
}

// Every failure of the add: no row, no folder, no signal; for the failures
// that come after the files were copied too.
TEST_F(EntryExports, EveryFailedAddLeavesNothing) {
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  root_->write("sources/pages/0001.jpg", "P1");
  struct Case {
    const char* name;
    int32_t log;
    const char* prepare;  // SQL run first, or null
    int32_t expected;
  };
  const Case cases[] = {
      {"fax log 0", 0, nullptr, kNotLoaded},
      {"a log without a row", 99, nullptr, kNoLog},
      {"a send log whose account has no row", 7, "INSERT INTO FaxLog (id, type, account) VALUES (7, 1, 99)", kNoLog},
      {"the entry table cannot be opened", 1, "ALTER TABLE FaxLogEntry RENAME TO Kept", kNotOpened},
      {"the row is refused", 1,
       "CREATE TRIGGER refuse AFTER INSERT ON FaxLogEntry BEGIN SELECT RAISE(ABORT, 'refused'); END", kBadArgument},
      {"the file names are refused after the copies", 1,
       "CREATE TRIGGER refuse AFTER UPDATE OF image_tiff ON FaxLogEntry BEGIN SELECT RAISE(ABORT, 'refused'); END",
       kBadArgument},
      {"the log cannot be stamped after the copies", 1, kRefuseLogStamp, kBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare != nullptr) execute(c.prepare);
    Event do_send = Event::create(event_name("Do Send"), EventReset::kManual);
    QUORREL_LOGENTRYPARAM p = param_of(0x04);
    put(p.image_tiff, tiff.string());
    put(p.image_jpeg, (*root_ / "sources/pages").string());
    p.image_pages = 1;
    EXPECT_EQ(add_(c.log, kIdleDevice, &p), c.expected);
    const bool renamed = c.expected == kNotOpened;
    EXPECT_EQ(number(renamed ? "SELECT COUNT(*) FROM Kept" : "SELECT COUNT(*) FROM FaxLogEntry"), 0);
    EXPECT_TRUE(image_folders().empty());
    EXPECT_FALSE(do_send.wait(0).granted());
    EXPECT_EQ(number("SELECT COUNT(*) FROM FaxLog WHERE lastupdate IS NOT NULL"), 0);
  }

  // A NULL record.
  SetUp();
  Event do_send = Event::create(event_name("Do Send"), EventReset::kManual);
  EXPECT_EQ(add_(1, 0, nullptr), kBadArgument);
  EXPECT_EQ(entry_count(), 0);
  EXPECT_FALSE(do_send.wait(0).granted());
}

// A folder already at the new entry's name (left by an add that never
// committed, or by an earlier database) belongs to no row: the new entry
// starts without it, whether the add commits or fails.
TEST_F(EntryExports, ANewEntryFolderStartsEmpty) {
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  struct Case {
    const char* name;
    const char* prepare;  // SQL run first, or null
    int32_t expected;
  };
  const Case cases[] = {
      {"the add commits", nullptr, 1},
      {"the add fails after the copies", kRefuseLogStamp, kBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare != nullptr) execute(c.prepare);
    write_image("0000000001/image.pdf", "someone else's");
    write_image("0000000001/tmb/0001.jpg", "someone else's");
    fs::permissions(image_ / "0000000001/image.pdf", fs::perms::owner_read, fs::perm_options::replace);
    QUORREL_LOGENTRYPARAM p = param_of(0);
    put(p.image_tiff, tiff.string());
    EXPECT_EQ(add_(1, 0, &p), c.expected);
    if (c.expected > 0) {
      std::vector<std::string> names;
      for (const auto& item : fs::directory_iterator(image_ / "0000000001"))
        names.push_back(item.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"image.tif"});
    } else {
      EXPECT_TRUE(image_folders().empty());
    }
  }
}

// An add killed before its commit leaves its folder behind and its id is
// handed out again: the next entry must not take over the dead add's files.
TEST_F(EntryExports, AnAddKilledBeforeItsCommitLeavesNothingToTheNext) {
  const fs::path dead = root_->write("sources/dead.tif", "DEAD");
  const fs::path pdf = root_->write("sources/next.pdf", "NEXT");
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("arm entry-files-copied"), "arm");
  EXPECT_EQ(peer.ask("add 1 " + dead.string()), "");  // killed before it answers
  EXPECT_EQ(peer.child().wait_exit(), ChildProcess::kNotExited);
  ASSERT_TRUE(fs::exists(image_ / "0000000001/image.tif"));  // what the dead add left

  QUORREL_LOGENTRYPARAM p = param_of(0);
  put(p.image_pdf, pdf.string());
  EXPECT_EQ(add_(1, 0, &p), 1);
  EXPECT_EQ(entry_count(), 1);
  EXPECT_FALSE(fs::exists(image_ / "0000000001/image.tif"));
  EXPECT_EQ(read_file(image_ / "0000000001/image.pdf"), "NEXT");
}

// The image folder and the entry folders are never reached through a link:
// a link where a new entry's folder goes is removed as a link, and a link in
// place of the image folder or of an entry's folder takes no file.
TEST_F(EntryExports, EntryFoldersAreNeverReachedThroughALink) {
  const fs::path outside = *root_ / "outside";
  root_->write("outside/keep.txt", "keep");
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  const fs::path pdf = root_->write("sources/fax.pdf", "PDF");
  const auto outside_names = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(outside)) names.push_back(item.path().filename().string());
    return names;
  };
  const std::vector<std::string> untouched{"keep.txt"};

  // A link left at the new entry's name.
  fs::create_directory_symlink(outside, image_ / "0000000001");
  QUORREL_LOGENTRYPARAM p = param_of(0);
  put(p.image_tiff, tiff.string());
  ASSERT_EQ(add_(1, 0, &p), 1);
  EXPECT_FALSE(fs::is_symlink(image_ / "0000000001"));
  EXPECT_EQ(read_file(image_ / "0000000001/image.tif"), "TIFF");
  EXPECT_EQ(outside_names(), untouched);

  // The entry's folder turned into a link: a set writes and deletes nothing
  // through it.
  fs::remove_all(image_ / "0000000001");
  fs::create_directory_symlink(outside, image_ / "0000000001");
  root_->write("outside/image.tif", "not the entry's");
  QUORREL_LOGENTRYPARAM changed = param_of(0);
  put(changed.image_pdf, pdf.string());
  EXPECT_EQ(set_(1, &changed), 0);
  EXPECT_EQ(read_file(outside / "image.tif"), "not the entry's");
  EXPECT_FALSE(fs::exists(outside / "image.pdf"));
  EXPECT_EQ(text("SELECT image_pdf FROM FaxLogEntry WHERE id = 1"), "");
  EXPECT_EQ(text("SELECT image_tiff FROM FaxLogEntry WHERE id = 1"), "");
  fs::remove(outside / "image.tif");

  // The image folder itself a link: the entry is added without its files.
  fs::remove(image_ / "0000000001");
  const fs::path real = *root_ / "real-images";
  fs::rename(image_, real);
  fs::create_directory_symlink(real, image_);
  EXPECT_EQ(add_(1, 0, &p), 2);
  EXPECT_EQ(text("SELECT image_tiff FROM FaxLogEntry WHERE id = 2"), "");
  EXPECT_FALSE(fs::exists(real / "0000000002"));
  EXPECT_NE(read_file(log_file()).find("パスエラー"), std::string::npos);
  fs::remove(image_);
  fs::rename(real, image_);
  EXPECT_EQ(outside_names(), untouched);
}

// ---- Setting ---------------------------------------------------------------


TEST_F(EntryExports, SetASendRequestRequeues) {
  const int32_t id = entry_with(1, 321, 0, 0);
  Event do_send = Event::create(event_name("Do Send"), EventReset::kAuto);
  QUORREL_LOGENTRYPARAM p = param_of(0x04);
  p.pages = 4;
  EXPECT_EQ(set_(id, &p), 0);
  EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE id = ?", {id}), 105);
  EXPECT_EQ(number("SELECT dial_counter FROM FaxLogEntry WHERE id = ?", {id}), 0);
  EXPECT_EQ(number("SELECT pages FROM FaxLogEntry WHERE id = ?", {id}), 4);
  EXPECT_EQ(text("SELECT subject FROM FaxLogEntry WHERE id = ?", {id}), "Quarterly figures");
  EXPECT_TRUE(do_send.wait(0).granted());
  EXPECT_GT(number("SELECT COUNT(*) FROM FaxLog WHERE id = 1 AND lastupdate IS NOT NULL"), 0);
}

TEST_F(EntryExports, SetCancelsAsTheDeviceAndStatusAllow) {
  set_cancellable("/105/110/205/");
  execute("INSERT INTO Device (id, status, start, type) VALUES (3, 0, 0, 0)");   // not started
  execute("INSERT INTO Device (id, status, start, type) VALUES (4, 2, 1, 0)");   // failing
  execute("INSERT INTO Device (id, status, start, type) VALUES (5, 512, 1, 0)"); // starting
  execute("INSERT INTO Device (id, status, start, type) VALUES (6, 0, 3, 0)");   // restart wanted
  struct Case {
    const char* name;
    int32_t log, status, device;
    int32_t result, stored_status, stored_attribute;
    const char* event;  // the event that must be set, or null
  };
  const Case cases[] = {
      {"waiting send entry ends at once", 1, 105, kIdleDevice, 0, 124, 0x08, nullptr},
      {"running send job: the scheduler cancels it", 1, 110, kIdleDevice, 0, 110, 0x08, "Do Cancel"},
      {"restart wanted still allows it", 1, 110, 6, 0, 110, 0x08, "Do Cancel"},
      {"waiting reception ends at once", 2, 205, kIdleDevice, 0, 224, 0x0C, nullptr},
      {"status not listed", 1, 106, kIdleDevice, kRefused, 106, 0x04, nullptr},
      {"no device", 1, 105, 0, kRefused, 105, 0x04, nullptr},
      {"device not started", 1, 105, 3, kRefused, 105, 0x04, nullptr},
      {"device failing", 1, 105, 4, kRefused, 105, 0x04, nullptr},
      {"device starting", 1, 105, 5, kRefused, 105, 0x04, nullptr},
      {"device without a row", 1, 105, 77, kBadArgument, 105, 0x04, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = entry_with(c.log, c.status, c.device);
    Event do_send = Event::create(event_name("Do Send"), EventReset::kManual);
    Event do_cancel = Event::create(event_name("Do Cancel"), EventReset::kManual);
    QUORREL_LOGENTRYPARAM p = param_of(0x0C);
    EXPECT_EQ(set_(id, &p), c.result);
    EXPECT_EQ(number("SELECT status FROM FaxLogEntry WHERE id = ?", {id}), c.stored_status);
    EXPECT_EQ(number("SELECT attribute FROM FaxLogEntry WHERE id = ?", {id}), c.stored_attribute);
    if (c.result != 0) {
      EXPECT_EQ(text("SELECT subject FROM FaxLogEntry WHERE id = ?", {id}), "");
    }
    EXPECT_EQ(do_cancel.wait(0).granted(), c.event != nullptr);
    EXPECT_FALSE(do_send.wait(0).granted());
  }
  // An entry without a row refuses the cancel as "no device".
  QUORREL_LOGENTRYPARAM p = param_of(0x08);
  EXPECT_EQ(set_(999, &p), kRefused);
}

TEST_F(EntryExports, SetAListedEntryHandedBackChangesNothing) {
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  QUORREL_LOGENTRYPARAM p = param_of(0);
  put(p.smtp_server, "smtp.example");
  put(p.image_tiff, tiff.string());
  const int32_t id = add_(1, 0, &p);
  ASSERT_GT(id, 0);
  // The source changes; the entry's copy must not follow it.
  root_->write("sources/fax.tif", "CHANGED");

  QUORREL_LOGENTRY e = listed(1, id);
  EXPECT_EQ(set_(id, &e.p), 0);
  const QUORREL_LOGENTRY again = listed(1, id);
  EXPECT_EQ(get(again.p.mail), "sender@example.com");
  EXPECT_EQ(get(again.p.smtp_server), "smtp.example");
  EXPECT_EQ(get(again.p.to_kana), "アドレッシー");
  EXPECT_EQ(get(again.p.from_kana), "センダー");
  EXPECT_EQ(get(again.p.image_tiff), "0000000001/image.tif");
  EXPECT_EQ(read_file(image_ / "0000000001/image.tif"), "TIFF");
  EXPECT_EQ(again.status, 321);

  // The same name in another case and with the other separator is the same.
  put(e.p.image_tiff, "0000000001\\IMAGE.TIF");
  EXPECT_EQ(set_(id, &e.p), 0);
  EXPECT_EQ(read_file(image_ / "0000000001/image.tif"), "TIFF");
}

TEST_F(EntryExports, SetFilesAreReplacedAndDeleted) {
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  const fs::path cover = root_->write("sources/cover.pdf", "COVER 1");
  root_->write("sources/pages/0001.jpg", "P1");
  QUORREL_LOGENTRYPARAM p = param_of(0);
  put(p.image_tiff, tiff.string());
  put(p.cover_pdf, cover.string());
  put(p.image_jpeg, (*root_ / "sources/pages").string());
  p.image_pages = 1;
  const int32_t id = add_(1, 0, &p);
  ASSERT_EQ(id, 1);

  // Hand the listed entry back with the image emptied, the pictures emptied
  // and a new cover.
  QUORREL_LOGENTRY e = listed(1, id);
  put(e.p.image_tiff, "");
  put(e.p.image_jpeg, "");
  const fs::path new_cover = root_->write("sources/cover2.pdf", "COVER 2");
  put(e.p.cover_pdf, new_cover.string());
  EXPECT_EQ(set_(id, &e.p), 0);
  EXPECT_EQ(text("SELECT image_tiff FROM FaxLogEntry WHERE id = 1"), "");
  EXPECT_EQ(text("SELECT image_jpeg FROM FaxLogEntry WHERE id = 1"), "");
  EXPECT_EQ(text("SELECT cover_pdf FROM FaxLogEntry WHERE id = 1"), "0000000001/cover.pdf");
  EXPECT_FALSE(fs::exists(image_ / "0000000001/image.tif"));
  EXPECT_FALSE(fs::exists(image_ / "0000000001/tmb"));
  EXPECT_EQ(read_file(image_ / "0000000001/cover.pdf"), "COVER 2");
}

TEST_F(EntryExports, SetAStoredNameOutsideTheEntryIsNeverUsedAsAPath) {
  const fs::path victim = root_->write("victim.txt", "precious");
  const int32_t id = entry_with(1, 321, 0, 0);
  const std::string escaping = "../../victim.txt";
  execute("UPDATE FaxLogEntry SET image_pdf = ?, cover_jpeg = ? WHERE id = ?", {escaping, victim.string(), id});
  QUORREL_LOGENTRYPARAM p = param_of(0);
  EXPECT_EQ(set_(id, &p), 0);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(text("SELECT image_pdf FROM FaxLogEntry WHERE id = ?", {id}), "");
  EXPECT_EQ(text("SELECT cover_jpeg FROM FaxLogEntry WHERE id = ?", {id}), "");
}

TEST_F(EntryExports, SetMissingEntryAndMissingLog) {
  QUORREL_LOGENTRYPARAM p = param_of(0);
  EXPECT_EQ(set_(999, &p), kBadArgument);
  // The entry's log is gone: the change stays, the stamp fails.
  const int32_t id = entry_with(1, 321, 0, 0);
  execute("UPDATE FaxLogEntry SET faxlog = 99 WHERE id = ?", {id});
  EXPECT_EQ(set_(id, &p), kNoLog);
  EXPECT_EQ(text("SELECT subject FROM FaxLogEntry WHERE id = ?", {id}), "Quarterly figures");
}

// ---- Arguments and busy ----------------------------------------------------

TEST_F(EntryExports, RefusedArgumentsComeBeforeTheSessionAndBusyAfterIt) {
  ChildProcess peer({zep::testing::helper_path("session_peer"), work().string()},
                    ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  const auto ready = peer.read_line();
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0);
  ASSERT_TRUE(peer.write_line("open 0x10"));
  ASSERT_EQ(peer.read_line().value_or(""), "open 1");

  Event do_send = Event::create(event_name("Do Send"), EventReset::kManual);
  QUORREL_LOGENTRYPARAM p = param_of(0x04);
  EXPECT_EQ(add_(1, 0, nullptr), kBadArgument);
  EXPECT_EQ(set_(0, &p), kBadArgument);
  EXPECT_EQ(set_(1, nullptr), kBadArgument);
  EXPECT_EQ(add_(1, 0, &p), kBusy);
  EXPECT_EQ(set_(1, &p), kBusy);
  EXPECT_FALSE(do_send.wait(0).granted());
  EXPECT_TRUE(image_folders().empty());

  ASSERT_TRUE(peer.write_line("close 0x10"));
  ASSERT_EQ(peer.read_line().value_or(""), "close 1");
  EXPECT_EQ(entry_count(), 0);
  EXPECT_EQ(add_(1, 0, &p), 1);
}

// ---- Deleting --------------------------------------------------------------

TEST_F(EntryExports, DeleteTakesAnAddedEntryWithItsFolder) {
  auto delete_ = entry<decltype(&QuorrelLogDeleteEntry)>("QuorrelLogDeleteEntry");
  EXPECT_EQ(delete_(0), kBadArgument);
  const fs::path tiff = root_->write("sources/fax.tif", "TIFF");
  QUORREL_LOGENTRYPARAM p = param_of(0);
  put(p.image_tiff, tiff.string());
  const int32_t id = add_(1, 0, &p);
  ASSERT_EQ(id, 1);
  ASSERT_TRUE(fs::exists(fs::path(image_) / "0000000001" / "image.tif"));
  // "Recycle" is 0 here: the row and its files go for good.
  EXPECT_EQ(delete_(id), 0);
  EXPECT_EQ(entry_count(), 0);
  EXPECT_FALSE(fs::exists(fs::path(image_) / "0000000001"));
  EXPECT_EQ(delete_(id), kBadArgument);
}

}  // namespace
