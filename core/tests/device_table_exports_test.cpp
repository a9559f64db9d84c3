// QuorrelDeviceGetList through the built Quorrel.so, bound at run time as the
// device manager binds it, over a real Quorrel.mdb: the count mode, bounded
// and unbounded lists (the unbounded one never writes past DeviceMax
// records), the time stamp, the session held by another process (-6), a
// missing database file (-12), an engine error while reading (-8), the trace
// lines with the PC-send password kept out of the log, and -1 from a library
// that did not load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel_date_text.h"
#include "zep/quorrel_device.h"
#include "zep/quorrel_schema.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceExports";
constexpr int32_t kDeviceMax = 3;

std::string quorrel_ini() {
  return zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=DeviceExports\nDB Semaphore Timer=300\nDebug=0x404\n",
                                   "[DB Configuration]\nDeviceMax=" + std::to_string(kDeviceMax) + "\n");
}

// A list with room for `room` records, every byte 0xEE, num as given.
class DevList {
 public:
  DevList(int room, int32_t num)
      : bytes_(sizeof(QUORREL_DEVLIST) + static_cast<std::size_t>(room) * sizeof(QUORREL_DEVINFO), 0xEE) {
    list()->num = num;
  }
  QUORREL_DEVLIST* list() { return reinterpret_cast<QUORREL_DEVLIST*>(bytes_.data()); }
  const QUORREL_DEVINFO& info(int i) { return list()->info[i]; }
  // True when record i was never written.
  bool untouched(int i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&list()->info[i]);
    for (std::size_t b = 0; b < sizeof(QUORREL_DEVINFO); ++b)
      if (bytes[b] != 0xEE) return false;
    return true;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// The first test: it must run before the suite below loads the library into
// this process. A child of its own loads it with a namespace folder that is
// refused (world-writable), so the shared block cannot be made.
TEST(DeviceExportsNotLoaded, AnswersMinusOne) {
  const int exit_code = zep::testing::run_without_shared_block(kSubkey, quorrel_ini(), [](void* library) {
    auto get_list = reinterpret_cast<decltype(&QuorrelDeviceGetList)>(::dlsym(library, "QuorrelDeviceGetList"));
    if (get_list == nullptr) return 12;
    DevList list(2, 2);
    if (get_list(nullptr) != -1) return 1;
    if (get_list(list.list()) != -1) return 2;
    return list.list()->num == 2 ? 0 : 3;
  });
  EXPECT_EQ(exit_code, 0);
}

// The library loaded once for the suite; every test starts from a new
// Quorrel.mdb.
class DeviceExports : public zep::testing::QuorrelLibraryTest<DeviceExports> {
 protected:
  static void SetUpTestSuite() { open_suite(kSubkey, quorrel_ini()); }

  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    fs::remove(log_file());
  }

  // Adds `count` devices named "dev1", "dev2", ...
  static void add_devices(int count) {
    db::Database database = db::Database::open(db_file());
    for (int i = 1; i <= count; ++i)
      database.execute("INSERT INTO Device (name, port, type, status) VALUES (?, ?, ?, ?)",
                       {"dev" + std::to_string(i), "COM" + std::to_string(i), i, 2});
  }

  static std::vector<int32_t> ids(DevList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.list()->num; ++i) out.push_back(list.info(i).id);
    return out;
  }

  decltype(&QuorrelDeviceGetList) get_list_ = entry<decltype(get_list_)>("QuorrelDeviceGetList");
  decltype(&QuorrelUtyGetCurrentDateTime) now_ = entry<decltype(now_)>("QuorrelUtyGetCurrentDateTime");
};

TEST_F(DeviceExports, CountsAndListsByTheRoomGiven) {
  add_devices(5);
  struct Case {
    const char* name;
    int32_t num;  // the list's num on input
    int32_t result;
    int32_t num_after;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"-1 counts and leaves the list alone", -1, 5, -1, {}},
      {"room for two: the two lowest ids", 2, 0, 2, {1, 2}},
      {"room for more than there are", 10, 0, 5, {1, 2, 3, 4, 5}},
      {"no bound: DeviceMax records and no more", 0, 0, kDeviceMax, {1, 2, 3}},
      {"another negative value: no bound either", -7, 0, kDeviceMax, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevList list(10, c.num);
    EXPECT_EQ(get_list_(list.list()), c.result);
    EXPECT_EQ(list.list()->num, c.num_after);
    if (c.num_after >= 0) {
      EXPECT_EQ(ids(list), c.ids);
    }
    // Nothing past the records filled was written.
    const int filled = c.num_after > 0 ? c.num_after : 0;
    for (int i = filled; i < 10; ++i) EXPECT_TRUE(list.untouched(i)) << "record " << i;
  }
  EXPECT_EQ(get_list_(nullptr), 5);
}

TEST_F(DeviceExports, AnEmptyTable) {
  EXPECT_EQ(get_list_(nullptr), 0);
  DevList list(2, 0);
  EXPECT_EQ(get_list_(list.list()), 0);
  EXPECT_EQ(list.list()->num, 0);
  EXPECT_TRUE(list.untouched(0));
}

TEST_F(DeviceExports, RecordsCarryTheRowAndTheMomentOfReading) {
  {
    db::Database database = db::Database::open(db_file());
    database.execute("INSERT INTO Device (name, port, port_new, product_name, ch_num, ch2_number, param5) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {"2F fax", "192.0.2.1", "192.0.2.9", "FX-100", 2, "0311112222", "p5"});
  }
  DevList list(1, 1);
  const double before = now_(nullptr);
  ASSERT_EQ(get_list_(list.list()), 0);
  const double after = now_(nullptr);
  const QUORREL_DEVINFO& info = list.info(0);
  EXPECT_EQ(info.id, 1);
  EXPECT_STREQ(info.param.name, "2F fax");
  EXPECT_STREQ(info.param.port, "192.0.2.9");  // the port it moves to
  EXPECT_STREQ(info.cap.product_name, "FX-100");
  EXPECT_EQ(info.ch.ch_num, 2);
  EXPECT_STREQ(info.ch.channel[2].number, "0311112222");
  EXPECT_STREQ(info.param.param[5], "p5");
  EXPECT_EQ(info.cap.reserved, 0);
  EXPECT_EQ(info.ch.reserved, 0);
  EXPECT_GE(info.ch.read_time, before);
  EXPECT_LE(info.ch.read_time, after);
}

TEST_F(DeviceExports, ASessionHeldByAnotherProcessIsBusy) {
  add_devices(2);
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  ASSERT_EQ(peer.ask("open 0x08"), "open 1");

  DevList list(4, 4);
  EXPECT_EQ(get_list_(list.list()), -6);
  EXPECT_EQ(list.list()->num, 4);
  EXPECT_TRUE(list.untouched(0));
  EXPECT_EQ(get_list_(nullptr), -6);
  EXPECT_NE(log().find("QuorrelDeviceGetList ビジー"), std::string::npos);

  ASSERT_EQ(peer.ask("close 0x08"), "close 1");
  EXPECT_EQ(get_list_(list.list()), 0);
  EXPECT_EQ(list.list()->num, 2);
}

TEST_F(DeviceExports, ATableThatCannotBeOpened) {
  fs::remove(db_file());
  DevList list(4, 4);
  EXPECT_EQ(get_list_(list.list()), -12);
  EXPECT_EQ(list.list()->num, 0);
  EXPECT_EQ(get_list_(nullptr), -12);
}

TEST_F(DeviceExports, AnEngineErrorWhileReading) {
  // A Device table without most of its columns: the first record read fails.
  {
    db::Database database = db::Database::open(db_file());
    database.execute("DROP TABLE Device");
    database.execute("CREATE TABLE Device (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, port TEXT)");
    database.execute("INSERT INTO Device (name, port) VALUES ('a', 'COM1')");
  }
  DevList list(4, 4);
  EXPECT_EQ(get_list_(list.list()), -8);
  EXPECT_EQ(list.list()->num, 4);
  // Counting reads no field, so it still answers.
  EXPECT_EQ(get_list_(nullptr), 1);
  // The error line carries the engine's number and its description.
  EXPECT_NE(log().find(" 3265 ["), std::string::npos) << log();
  EXPECT_NE(log().find("] QuorrelDeviceGetList item not found"), std::string::npos) << log();
}

TEST_F(DeviceExports, TraceLinesKeepThePasswordOut) {
  {
    db::Database database = db::Database::open(db_file());
    database.execute("INSERT INTO Device (name, port, port_new, pcsend_password) VALUES (?, ?, ?, ?)",
                     {"dev", "COM1", "COM2", "topsecret"});
  }
  DevList list(2, 2);
  ASSERT_EQ(get_list_(list.list()), 0);
  ASSERT_STREQ(list.info(0).cap.pcsend_password, "topsecret");
  const std::string text = log();
  for (const char* line : {"QuorrelDeviceGetList *** CALL ***  pDevList      = ",
                           "QuorrelDeviceGetList               pDevList->num = 2",
                           "QuorrelDeviceGetList 現在のデバイス数 = 1", "QuorrelDeviceGetList port     = COM1",
                           "QuorrelDeviceGetList port_new = COM2", "QuorrelDeviceGetList *** RET  *** pDevList = ",
                           "cap.pcsend_password=********"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
}

}  // namespace
