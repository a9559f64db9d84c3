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
#include <string>
#include <vector>

#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel_faxlog.h"
#include "zep/quorrel_records.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;
namespace schema = zep::quorrel_schema;
using zep::testing::query_of;

constexpr const char* kSubkey = "SOFTWARE\\Test\\FaxLogExports";
constexpr int32_t kBadArgument = -8;
constexpr int32_t kBusy = -6;
constexpr int32_t kNotSupported = -9;
// Entries of the send log 1 in the listing tests, and of the receive log 2.
constexpr int kSendEntries = 35;
constexpr int kReceiveEntries = 3;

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
class FaxLogExports : public zep::testing::QuorrelLibraryTest<FaxLogExports> {
 protected:
  static void SetUpTestSuite() {
    open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=FaxLogExports\nDB Semaphore Timer=300\n"
                                                           "Debug=0\n"));
  }
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
  }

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
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("open 0x10"), "open 1");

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
  ASSERT_EQ(peer.ask("close 0x10"), "close 1");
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
