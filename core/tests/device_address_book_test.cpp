// The device address books across processes: a child owns the engine
// (device_export_peer), this process asks for the refresh of book 1 and
// finds the devices' tables imported from the scripted driver (IFAX list,
// TSV in CP932) or from an external program (a shell script started with
// one argument from its own folder), the three-device pass, the stamp that
// keeps a device from being fetched again, a timer of 0, and a program that
// runs past its time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "address_book.h"
#include "core_fixture.h"
#include "engine_owner.h"
#include "device_book_refresh.h"
#include "engine_state.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::count_of;
using zep::testing::EngineOwner;
using zep::testing::scripted_driver;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceBooks";
constexpr const char* kProgramKey = "SOFTWARE\\Test\\DeviceBooks\\Program";

class DeviceAddressBooks : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    root_.write("cp932.tsv", std::string("\x8e\x96\x96\xb1\x8f\x8a\t03-111\t07\t\t\tFAX\r"));
    const fs::path profile = root_.write(
        "driver.ini", "[*]\nJournal=" + (root_ / "journal.txt").string() +
                          "\n"
                          "[pA]\nRoutingTable=@begin\\n01;Office;#123;\\n02;Shop;#45;\\n@end\\n\n"
                          "[pT]\nRoutingTableFile=" + (root_ / "cp932.tsv").string() + "\n"
                          "[pBusy]\nGetRoutingTable=-2,-2,0\nRoutingTable=@begin\\n09;Late;#9;\\n@end\\n\n"
                          "[pFail]\nGetRoutingTable=-1\n");
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(
                     kSubkey,
                     "Device Event Timer=4000\nDevice Control Timer=60000\nDevice Safe Wait=10\n"
                     "MultiProcess Sync Timer=300\nFax Stop Timer=3000\nDevice Busy Retry Wait=10\n"
                     "Device GetEXTAddr Timer=1000\nDebug=0xffffff\nDebug Log Size=200000000\n",
                     "[Device]\nDLL 00=" + scripted_driver() +
                         "\n[GetRoutingTableParam00]\ndata_len=64\nParam0=sel\nParam1=$TempPath$/table.txt\n"
                         "Param2=" + std::string(kProgramKey) + "\nParam3=Path\n")));
    zep::db::Database database = create_database();
    ASSERT_TRUE(zep::registry::set_text(zep::registry::Root::LocalMachine, kProgramKey, "Path",
                                        (root_ / "prog" / "table.sh").string()));
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  zep::db::Database database() { return zep::db::Database::open(db_file()); }

  // A started, idle device of type 0 whose table is read from its driver
  // (access 1), the external program (101) or not at all (0).
  void add_device(int32_t id, const std::string& port, int32_t access, const std::string& format,
                  int32_t status = 0) {
    database().execute(
        "INSERT INTO Device (id, name, port, type, status, start, address, routing_access, routing_strctdef) "
        "VALUES (?, 'd', ?, 0, ?, 1, 1, ?, ?)",
        {id, port, status, access, format});
  }
  // An entry of device `device` in book 1, as an earlier import left it.
  void add_entry(int32_t device, const std::string& name) {
    database().execute("INSERT INTO AddressEntry (type, book, device, to_name, to_fax) VALUES (0, 1, ?, ?, '1')",
                       {device, name});
  }
  // "<name>/<fax>/<abbr1>" of a device's entries in book 1, in id order.
  std::vector<std::string> entries(int32_t device) {
    std::vector<std::string> rows;
    zep::db::Recordset r = database().open_recordset(
        "SELECT coalesce(to_name,''), coalesce(to_fax,''), coalesce(abbr1,'') FROM AddressEntry "
        "WHERE book=1 AND device=? ORDER BY id",
        {device});
    for (; !r.eof(); r.move_next())
      rows.push_back(r.get_text(0) + "/" + r.get_text(1) + "/" + r.get_text(2));
    return rows;
  }
  std::size_t fetches(const std::string& port) {
    return count_of(zep::testing::read_whole_file(root_ / "journal.txt"), "FaxCtrlGetRoutingTable\tport=" + port + "\t");
  }
  // The external program: `body` runs with $FILE the table file it is to
  // write; its argument and folder go to prog/seen.txt.
  void write_program(const std::string& body) {
    root_.write("prog/table.sh", "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > seen.txt\n"
                                 "FILE=\"${1#-pX-sel-}\"\nmkdir -p \"$(dirname \"$FILE\")\"\n" + body + "\n");
    fs::permissions(root_ / "prog" / "table.sh", fs::perms::owner_all);
  }
};

TEST_F(DeviceAddressBooks, TablesFromTheDriverAreImportedByTheirFormat) {
  EXPECT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), -1);  // no engine
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  for (const char* port : {"pA", "pT", "pBusy", "pFail"})
    ASSERT_EQ(owner.ask(std::string("portstart 0 ") + port), "portstart 0");
  add_device(1, "pA", 1, "IFAX");
  add_device(2, "pT", 1, "TSV");
  add_device(3, "pBusy", 1, "IFAX");
  add_device(4, "pFail", 1, "IFAX");
  add_device(5, "pA", 1, "IFAX", 32);  // idle in the driver's other way: not updated
  add_device(6, "pA", 1, "CFP");
  for (int32_t device : {4, 5, 6}) add_entry(device, "kept?");

  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  struct Expect {
    int32_t device;
    std::vector<std::string> entries;
  };
  const Expect expect[] = {
      {1, {"Office/123/01", "Shop/45/02"}},
      {2, {"事務所/03,111/07"}},       // CP932 from the device, stored as UTF-8
      {3, {"Late/9/09"}},              // two busy answers, then the table
      {4, {"/F/"}},                    // a failed fetch leaves the placeholder
      {5, {"kept?/1/"}},               // status 32 does not qualify
      {6, {"kept?/1/"}},               // CFP imports nothing and keeps what was there
  };
  for (const Expect& e : expect) EXPECT_EQ(entries(e.device), e.entries) << "device " << e.device;
  EXPECT_EQ(fetches("pBusy"), 3u);
  EXPECT_EQ(fetches("pA"), 2u);  // devices 1 and 6

  // Within "Device Address Disable Timer" (60 s) nothing is fetched again.
  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  EXPECT_EQ(fetches("pA"), 2u);
  EXPECT_EQ(owner.stop_engine(), "control 0");
  EXPECT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), -1);
}

TEST_F(DeviceAddressBooks, APassFetchesOneDeviceAndTheLastWalkClearsOnlyTheLastDeviceWithoutATable) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  ASSERT_EQ(owner.ask("portstart 0 pA"), "portstart 0");
  add_device(1, "pA", 1, "IFAX");
  add_device(2, "pB", 0, "IFAX");
  add_device(3, "pC", 0, "IFAX");
  add_entry(2, "B's");
  add_entry(3, "C's");
  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  EXPECT_EQ(entries(1), (std::vector<std::string>{"Office/123/01", "Shop/45/02"}));
  EXPECT_EQ(entries(2), std::vector<std::string>{"B's/1/"});
  EXPECT_EQ(entries(3), std::vector<std::string>{"/F/"});
  // All three carry the update's stamp.
  zep::db::Recordset stamps = database().open_recordset(
      "SELECT count(DISTINCT address_lastupdate), count(address_lastupdate) FROM Device");
  EXPECT_EQ(stamps.get_int(0), 1);
  EXPECT_EQ(stamps.get_int(1), 3);
}

TEST_F(DeviceAddressBooks, ListingBookOneWithoutAQueryPullsTheDevicesTables) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  ASSERT_EQ(owner.ask("portstart 0 pA"), "portstart 0");
  add_device(1, "pA", 1, "IFAX");
  EXPECT_GE(q::AddressGetList(2, nullptr, nullptr), 0);  // another book: no refresh
  EXPECT_EQ(fetches("pA"), 0u);
  EXPECT_GE(q::AddressGetList(1, nullptr, nullptr), 0);
  EXPECT_EQ(entries(1), (std::vector<std::string>{"Office/123/01", "Shop/45/02"}));
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceAddressBooks, ATimerOfZeroFetchesEachDeviceOnceInsteadOfForEver) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  ASSERT_EQ(owner.ask("portstart 0 pA"), "portstart 0");
  add_device(1, "pA", 1, "IFAX");
  block().settings.device_address_disable_timer = 0;
  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  EXPECT_EQ(fetches("pA"), 1u);
  EXPECT_EQ(entries(1).size(), 2u);
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceAddressBooks, TheExternalProgramGetsOneArgumentAndItsTableFileIsReadAndRemoved) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  add_device(1, "pX", 101, "TSV");
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"a table", "printf 'Program\\t06-1\\t03\\r' > \"$FILE\"", {"Program/06,1/03"}},
      {"a file larger than data_len", "head -c 100 /dev/zero | tr '\\0' 'x' > \"$FILE\"", {"/F/"}},
      {"no file", "exit 0", {"/F/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database().execute("UPDATE Device SET address_lastupdate=NULL");
    write_program(c.body);
    ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
    EXPECT_EQ(entries(1), c.entries);
    const std::string seen = zep::testing::read_whole_file(root_ / "prog" / "seen.txt");
    // One argument "-port-param0-param1", started in the program's folder.
    EXPECT_EQ(seen.rfind("-pX-sel-", 0), 0u) << seen;
    EXPECT_NE(seen.find("/table.txt\n" + (root_ / "prog").string() + "\n"), std::string::npos) << seen;
    // The table file never outlives the fetch.
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "settings"))
      EXPECT_NE(entry.path().filename(), "table.txt");
  }
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceAddressBooks, AProgramPastItsTimeIsEndedAndTheDevicesEntriesCleared) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  add_device(1, "pX", 101, "TSV");
  add_entry(1, "old");
  write_program("echo $$ > pid.txt\nexec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(entries(1), std::vector<std::string>{"/F/"});
  const std::string pid_text = zep::testing::read_whole_file(root_ / "prog" / "pid.txt");
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  EXPECT_NE(::kill(pid, 0), 0) << "the program still runs";
  EXPECT_NE(log().find("QuorrelDeviceGetEXTAddress アプリ起動タイムアウト"), std::string::npos);
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

TEST_F(DeviceAddressBooks, AProgramMissingFromTheRegistryFailsTheFetch) {
  EngineOwner owner(work());
  ASSERT_NO_FATAL_FAILURE(owner.start_engine(block()));
  ASSERT_TRUE(zep::registry::delete_value(zep::registry::Root::LocalMachine, kProgramKey, "Path"));
  add_device(1, "pX", 101, "TSV");
  add_entry(1, "old");
  ASSERT_EQ(q::QuorrelDeviceCallUpdateDevAddrBook(), 0);
  EXPECT_EQ(entries(1), std::vector<std::string>{"/F/"});
  EXPECT_NE(log().find("QuorrelDeviceGetEXTAddress 該当レジストリ無し"), std::string::npos);
  EXPECT_EQ(owner.stop_engine(), "control 0");
}

}  // namespace
