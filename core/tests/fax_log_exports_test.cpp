// The fax-log exports through the built Quorrel.so, bound at run time as the
// sharing library binds it: a log listed with its header, counted, paged and
// sorted; its settings changed; a log deleted; the refused arguments (checked
// before the session is taken, so they are refused even while another
// process holds it); busy while another process holds the fax-log session;
// and the twelve names that are not supported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/quorrel_faxlog.h"
#include "zep/quorrel_records.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;
namespace schema = zep::quorrel_schema;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\FaxLogExports";
constexpr int32_t kBadArgument = -8;
constexpr int32_t kBusy = -6;
constexpr int32_t kNotSupported = -9;
// Entries of the send log 1 in the listing tests, and of the receive log 2.
constexpr int kSendEntries = 35;
constexpr int kReceiveEntries = 3;

std::string built_library() { return std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so"; }

QUORREL_QUERY query_of(std::vector<uint8_t> keys, int32_t entry_id = 0, int32_t ofs = 0, int32_t num = 0) {
  QUORREL_QUERY query{};
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) query.key[i] = keys[i];
  query.entry_id = entry_id;
  query.ofs = ofs;
  query.num = num;
  return query;
}

// A QUORREL_LOGINFO with room for `room` entries, every byte first 0xAB so
// that what the library leaves alone shows.
class LogInfo {
 public:
  explicit LogInfo(int room) : bytes_(sizeof(QUORREL_LOGINFO) + static_cast<std::size_t>(room) * sizeof(QUORREL_LOGENTRY), 0xAB) {}
  QUORREL_LOGINFO* get() { return reinterpret_cast<QUORREL_LOGINFO*>(bytes_.data()); }
  QUORREL_LOGINFO* operator->() { return get(); }
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < get()->entry_num; ++i) out.push_back(get()->entry[i].id);
    return out;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// The library loaded once for the suite from a work folder whose Quorrel.ini
// sets a short session timer; every test starts from a new Quorrel.mdb.
class FaxLogExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<zep::testing::TempRoot>();
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Setting Path",
                                        (*root_ / "settings").string()));
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kSubkey, "Debug Log Path",
                                        (*root_ / "log").string()));
    root_->write("work/Quorrel.ini", "[initialization]\nsubkey=" + std::string(kSubkey) +
                                         "\n[Setting]\nOEM Object Prefix=FaxLogExports\nDB Semaphore Timer=300\n"
                                         "Debug=0\n");
    saved_folder_ = fs::current_path();
    fs::current_path(*root_ / "work");
    library_ = ::dlopen(built_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  static void TearDownTestSuite() {
    // The library stays loaded to the end of the process, as it does in its
    // callers: the session layer keeps per-process state that is meant to
    // live until the process ends, and an unload would strand it.
    library_ = nullptr;
    fs::current_path(saved_folder_);
    root_.reset();
  }
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    std::error_code ignored;
    fs::remove(db_file(), ignored);
    schema::create_database(db_file());
  }

  template <typename F>
  static F entry(const char* name) {
    void* address = library_ != nullptr ? ::dlsym(library_, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
  }

  static fs::path db_file() { return *root_ / "settings" / schema::kDatabaseFile; }
  static fs::path work() { return *root_ / "work"; }

  // Entries 1..35 in the send log with time_post ascending in groups of
  // five equal values (so ties go by id), then three in the receive log.
  static void add_listing_entries() {
    db::Database database = db::Database::open(db_file());
    db::Transaction rows(database);
    for (int i = 0; i < kSendEntries; ++i)
      database.execute("INSERT INTO FaxLogEntry (faxlog, status, time_post, mail, to_kana) VALUES (1, ?, ?, ?, ?)",
                       {105 + i % 3, 45000.0 + i / 5, "m" + std::to_string(i + 1), "k"});
    for (int i = 0; i < kReceiveEntries; ++i)
      database.execute("INSERT INTO FaxLogEntry (faxlog, status) VALUES (2, 221)");
    rows.commit();
  }

  decltype(&QuorrelLogGetList) get_list_ = entry<decltype(get_list_)>("QuorrelLogGetList");
  decltype(&QuorrelLogSetParam) set_param_ = entry<decltype(set_param_)>("QuorrelLogSetParam");
  decltype(&QuorrelLogDelete) delete_ = entry<decltype(delete_)>("QuorrelLogDelete");

  static inline std::unique_ptr<zep::testing::TempRoot> root_;
  static inline fs::path saved_folder_;
  static inline void* library_ = nullptr;
};

TEST_F(FaxLogExports, CountsWithoutARecordOrWithNumZero) {
  add_listing_entries();
  EXPECT_EQ(get_list_(1, nullptr, nullptr), kSendEntries);
  EXPECT_EQ(get_list_(2, nullptr, nullptr), kReceiveEntries);
  EXPECT_EQ(get_list_(99, nullptr, nullptr), 0);  // no such log
  const QUORREL_QUERY ten = query_of({9}, 0, 0, 10);
  EXPECT_EQ(get_list_(1, nullptr, &ten), kSendEntries);  // no record: the count, not 10

  // num 0 with a record: the count, the header filled, no entry.
  LogInfo info(1);
  const QUORREL_QUERY count = query_of({9}, 0, 5, 0);
  EXPECT_EQ(get_list_(1, info.get(), &count), kSendEntries);
  EXPECT_EQ(info->entry_num, 0);
  EXPECT_EQ(info->type, 1);
  EXPECT_EQ(info->account, 1);
  EXPECT_EQ(info->param.id, 1);
  EXPECT_EQ(info->param.expire_entry_num, 0);
  EXPECT_EQ(info->update, 0.0);
  const uint8_t zero[16] = {};
  EXPECT_EQ(std::memcmp(info->reserved, zero, sizeof zero), 0);
  // The entry room was not touched.
  EXPECT_EQ(info->entry[0].id, static_cast<int32_t>(0xABABABAB));
}

TEST_F(FaxLogExports, PagesOfTheLog) {
  add_listing_entries();
  auto range = [](int32_t first, int32_t last) {
    std::vector<int32_t> ids;
    for (int32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  };
  struct Case {
    const char* name;
    QUORREL_QUERY query;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"first ten", query_of({}, 0, 0, 10), range(1, 10)},
      {"entries 26 to 35", query_of({}, 0, 25, 10), range(26, 35)},
      {"a short last page", query_of({}, 0, 30, 10), range(31, 35)},
      {"ofs past the end", query_of({}, 0, 35, 10), {}},
      {"negative num", query_of({}, 0, 0, -3), {}},
      {"newest first, ties by id", query_of({9}, 0, 0, 7), {31, 32, 33, 34, 35, 26, 27}},
      {"newest first, second page", query_of({9}, 0, 7, 7), {28, 29, 30, 21, 22, 23, 24}},
      {"status, then newest first", query_of({7, 9}, 0, 0, 3), {33, 27, 30}},
      {"one entry of the log by id, ofs ignored", query_of({1, 9}, 12, 5, 10), {12}},
      {"an entry of another log is not listed", query_of({1}, kSendEntries + 2, 0, 10), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogInfo info(10);
    EXPECT_EQ(get_list_(1, info.get(), &c.query), 0);
    EXPECT_EQ(info.ids(), c.ids);
    EXPECT_EQ(info->type, 1);
  }

  // Paging newest first through the whole log meets every entry once.
  std::vector<int32_t> seen;
  for (int32_t ofs = 0; ofs < kSendEntries; ofs += 8) {
    LogInfo info(8);
    const QUORREL_QUERY page = query_of({9}, 0, ofs, 8);
    ASSERT_EQ(get_list_(1, info.get(), &page), 0);
    const auto ids = info.ids();
    seen.insert(seen.end(), ids.begin(), ids.end());
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, range(1, kSendEntries));

  // Without a query every entry, in id order, with their texts.
  LogInfo all(kSendEntries);
  EXPECT_EQ(get_list_(1, all.get(), nullptr), 0);
  EXPECT_EQ(all.ids(), range(1, kSendEntries));
  EXPECT_EQ(std::string(zep::text::read_field(all->entry[34].p.mail)), "m35");
  EXPECT_EQ(std::string(zep::text::read_field(all->entry[34].p.to_kana)), "k");
  EXPECT_EQ(all->entry[34].faxlog, 0);
}

TEST_F(FaxLogExports, ALogWithoutARowListsNothingAndKeepsTheHeader) {
  LogInfo info(4);
  const QUORREL_QUERY page = query_of({}, 0, 0, 4);
  EXPECT_EQ(get_list_(99, info.get(), &page), 0);
  EXPECT_EQ(info->entry_num, 0);
  EXPECT_EQ(info->type, static_cast<int32_t>(0xABABABAB));
  EXPECT_EQ(info->param.id, static_cast<int32_t>(0xABABABAB));
}

TEST_F(FaxLogExports, SettingsChangeAndTheRestStays) {
  {
    db::Database database = db::Database::open(db_file());
    database.execute("UPDATE FaxLog SET lastupdate = ? WHERE id = 2", {45123.25});
  }
  const QUORREL_LOGPARAM param{2, 500, 90, 1, 50, {9, 46, 0, 255}};
  EXPECT_EQ(set_param_(&param), 0);

  LogInfo info(0);
  const QUORREL_QUERY count = query_of({}, 0, 0, 0);
  EXPECT_EQ(get_list_(2, info.get(), &count), 0);
  EXPECT_EQ(info->type, 2);
  EXPECT_EQ(info->account, 1);
  EXPECT_EQ(info->update, 45123.25);
  EXPECT_EQ(std::memcmp(&info->param, &param, sizeof param), 0);
  {
    db::Database database = db::Database::open(db_file());
    EXPECT_EQ(database.open_recordset("SELECT faxlog_recycle FROM FaxLog WHERE id = 2").get_int(0), 4);
    // The other logs did not change.
    EXPECT_EQ(database.open_recordset("SELECT COUNT(*) FROM FaxLog WHERE expire_entry_num <> 0").get_int(0), 1);
  }

  const QUORREL_LOGPARAM missing{99, 1, 1, 1, 1, {0, 0, 0, 0}};
  EXPECT_EQ(set_param_(&missing), kBadArgument);
  db::Database database = db::Database::open(db_file());
  EXPECT_EQ(database.open_recordset("SELECT COUNT(*) FROM FaxLog").get_int(0), 4);
}

TEST_F(FaxLogExports, ALogIsDeletedWithItsEntries) {
  add_listing_entries();
  EXPECT_EQ(delete_(2), 0);
  EXPECT_EQ(get_list_(2, nullptr, nullptr), 0);
  EXPECT_EQ(get_list_(1, nullptr, nullptr), kSendEntries);
  EXPECT_EQ(delete_(2), kBadArgument);  // no row any more
}

TEST_F(FaxLogExports, RefusedArgumentsComeBeforeTheSessionAndBusyAfterIt) {
  // Another process holds the fax-log session for the whole test.
  ChildProcess peer({zep::testing::helper_path("session_peer"), work().string()},
                    ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  const auto ready = peer.read_line();
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0);
  ASSERT_TRUE(peer.write_line("open 0x10"));
  ASSERT_EQ(peer.read_line().value_or(""), "open 1");

  LogInfo info(2);
  const QUORREL_QUERY page = query_of({}, 0, 0, 2);
  struct Refused {
    const char* name;
    QUORREL_QUERY query;
  };
  const Refused refused_codes[] = {
      {"44", query_of({44}, 0, 0, 2)},        {"45 in key[3]", query_of({0, 0, 0, 45}, 0, 0, 2)},
      {"47", query_of({47}, 0, 0, 2)},        {"58", query_of({58}, 0, 0, 2)},
      {"59", query_of({59}, 0, 0, 2)},        {"60 in key[7]", query_of({2, 0, 0, 0, 0, 0, 0, 60}, 0, 0, 2)},
      {"255 after a selector", query_of({1, 255}, 1, 0, 2)},
      {"44 in a count", query_of({44}, 0, 0, 0)},
  };
  for (const Refused& r : refused_codes) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(get_list_(1, info.get(), &r.query), kBadArgument);
    EXPECT_EQ(get_list_(1, nullptr, &r.query), kBadArgument);
  }
  EXPECT_EQ(get_list_(0, info.get(), &page), kBadArgument);
  EXPECT_EQ(get_list_(0, nullptr, nullptr), kBadArgument);
  EXPECT_EQ(set_param_(nullptr), kBadArgument);
  EXPECT_EQ(delete_(0), kBadArgument);

  // Sound arguments meet the held session.
  const QUORREL_LOGPARAM param{1, 1, 1, 1, 1, {0, 0, 0, 0}};
  EXPECT_EQ(get_list_(1, nullptr, nullptr), kBusy);
  EXPECT_EQ(get_list_(1, info.get(), &page), kBusy);
  EXPECT_EQ(set_param_(&param), kBusy);
  EXPECT_EQ(delete_(2), kBusy);

  // Given back, the same calls go through, and nothing was changed meanwhile.
  ASSERT_TRUE(peer.write_line("close 0x10"));
  ASSERT_EQ(peer.read_line().value_or(""), "close 1");
  EXPECT_EQ(get_list_(2, nullptr, nullptr), 0);
  LogInfo header(0);
  const QUORREL_QUERY count = query_of({}, 0, 0, 0);
  EXPECT_EQ(get_list_(2, header.get(), &count), 0);
  EXPECT_EQ(header->param.id, 2);
  EXPECT_EQ(get_list_(1, info.get(), &page), 0);
  EXPECT_EQ(info->param.expire_entry_num, 0);
}

TEST_F(FaxLogExports, TwelveNamesAreNotSupported) {
  using One = int32_t (*)(int32_t);
  using Two = int32_t (*)(int32_t, int32_t);
  using Three = int32_t (*)(int32_t, int32_t, int32_t);
  using Four = int32_t (*)(int32_t, int32_t, int32_t, int32_t);
  EXPECT_EQ(entry<Three>("QuorrelLogGetDirList")(1, 2, 3), kNotSupported);
  for (const char* name : {"QuorrelLogAddDir", "QuorrelLogCreate", "QuorrelUtyConvertCover"})
    EXPECT_EQ(entry<Four>(name)(1, 2, 3, 4), kNotSupported) << name;
  for (const char* name : {"QuorrelLogDeleteDir", "QuorrelUtyCheckConvert", "QuorrelUtyConvertFile"})
    EXPECT_EQ(entry<One>(name)(1), kNotSupported) << name;
  EXPECT_EQ(entry<decltype(&QuorrelUtySendNotify)>("QuorrelUtySendNotify")(nullptr), kNotSupported);
  for (const char* name : {"QuorrelDeviceGetDialParam", "QuorrelDeviceSetDialParam", "QuorrelLogMoveEntry",
                           "QuorrelLogSetDirParam"})
    EXPECT_EQ(entry<Two>(name)(1, 2), kNotSupported) << name;
}

}  // namespace
