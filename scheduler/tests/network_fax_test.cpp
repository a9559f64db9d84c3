// The network fax side against recording stand-ins of the fax core, the
// sharing library and the job store's clear: start and stop orders, the
// switches that leave parts out, the notice callback over types, switches
// and connection flags, and the subnet choice.
#include "zep/scheduler/network_fax.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "scheduler_root.h"
#include "zep/quorrel_device.h"

namespace {

using zep::scheduler::NetworkSide;
using zep::testing::Post;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;
using Calls = std::vector<std::string>;

class NetworkFaxTest : public ::testing::Test {
 protected:
  NetworkFaxTest() : host(root) {
    ::setenv("ZEP_COMPUTER_NAME", "WS07", 1);
    root.add_core();
    root.add_sharing();
    root.add_clear_standin();
    root.norbel("Option", "DeleteSendLog", "1");
    // One network-direct device, so the clean-up has local tables to clear.
    root.dev("Configuration", "RegisteredDevices", "1");
    root.dev("Device01", "Type", "1");
    root.dev("Device01", "Status", "0");
    host.table().NetworkFaxOn = 1;
  }
  // The environment belongs to the whole process, so a scripted result left behind would reach
  // later tests: with STANDIN_RESULT_Control1 still at -5 their engine start would fail. Doing it
  // here also covers a test that an ASSERT ended early.
  ~NetworkFaxTest() override {
    for (const char* name : {"ZEP_COMPUTER_NAME", "STANDIN_RESULT_Control1", "STANDIN_RESULT_Look"}) ::unsetenv(name);
  }

  bool logged(const std::string& line) const {
    const auto lines = root.log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  SchedulerRoot root;
  RecordingHost host;
};

// Walks one full life: load, start, end, free. Stopping reverses the start as delivery, sharing,
// engine, except that the clean-up runs last, after the engine has stopped, and not between
// sharing and engine.
TEST_F(NetworkFaxTest, StartsEngineCleanupSharingDeliveryAndStopsTheOtherWayRound) {
  NetworkSide side(host);
  ASSERT_EQ(side.load_libraries(), 0);
  ASSERT_TRUE(side.core_bound());
  ASSERT_TRUE(side.sharing_bound());
  root.hestor("Corrin SyncTimer", "5000");
  root.hestor("Delivery Timer", "3000");
  EXPECT_EQ(side.start(), 0);
  EXPECT_EQ(root.calls(), (Calls{"QuorrelDeviceControl(1)", "FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)",
                                 "CorrinStart35(5000,86400000)", "delivery_create(3000)"}));
  EXPECT_EQ(+host.table().NetworkRestartPeriod, 5000);
  EXPECT_EQ(+host.table().ServerPollPeriod, 10000);

  root.forget_calls();
  // Four devices show which states the end resets: network devices (Type 1) with Status 33 or 32
  // go to 2, while the network device at -2 and the local one (Type 0) at 0 keep theirs.
  root.dev("Configuration", "RegisteredDevices", "4");
  root.dev("Device01", "Status", "33");
  root.dev("Device02", "Type", "1");
  root.dev("Device02", "Status", "-2");
  root.dev("Device03", "Type", "0");
  root.dev("Device03", "Status", "0");
  root.dev("Device04", "Type", "1");
  root.dev("Device04", "Status", "32");
  EXPECT_EQ(side.end(), 0);
  // The device notice that CorrinEnd's last pass hands over is dropped: no
  // post and no receive restart.
  EXPECT_EQ(root.calls(), (Calls{"delivery_close", "CorrinEnd", "QuorrelDeviceControl(0)",
                                 "FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}));
  EXPECT_TRUE(host.posts().empty());
  EXPECT_EQ(root.dev_value("Device01", "Status"), "2");
  EXPECT_EQ(root.dev_value("Device02", "Status"), "-2");
  EXPECT_EQ(root.dev_value("Device03", "Status"), "0");
  EXPECT_EQ(root.dev_value("Device04", "Status"), "2");
  EXPECT_TRUE(logged("0|>>> ZepNetworkNorbelEnd Start"));
  EXPECT_TRUE(logged("0|<<< ZepNetworkNorbelEnd End"));
  side.free_libraries();
  EXPECT_FALSE(side.core_bound());
  EXPECT_TRUE(logged("0|<<< NetWork Norbel FreeLibrary End"));
}

// The option drops the clean-up from start alone; end still clears. Without timer keys in
// Hestor.cfg both timers are 10000.
TEST_F(NetworkFaxTest, StartOrderedByTheSendProgramSkipsOnlyTheStartCleanup) {
  NetworkSide side(host);
  side.load_libraries();
  side.start({.skip_start_cleanup = true});
  EXPECT_EQ(root.calls(), (Calls{"QuorrelDeviceControl(1)", "CorrinStart35(10000,86400000)", "delivery_create(10000)"}));
  root.forget_calls();
  side.end();
  EXPECT_EQ(root.calls(), (Calls{"delivery_close", "CorrinEnd", "QuorrelDeviceControl(0)",
                                 "FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}));
}

// With NetworkFaxOn off, load_libraries still returns 0, so success does not mean the libraries
// are bound; callers have to ask core_bound and sharing_bound. The clean-up reaches the job store
// all the same, and the client switch is enough to start delivery.
TEST_F(NetworkFaxTest, ClientSwitchAloneLoadsNothingButCleansUpAndStartsDelivery) {
  host.table().NetworkFaxOn = 0;
  root.hestor("Client Norbel", "1");
  NetworkSide side(host);
  EXPECT_EQ(side.load_libraries(), 0);
  EXPECT_FALSE(side.core_bound());
  EXPECT_FALSE(side.sharing_bound());
  EXPECT_TRUE(logged("0|$$$ Network Norbel = OFF"));
  EXPECT_EQ(side.start(), 0);
  EXPECT_EQ(root.calls(), (Calls{"FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)", "delivery_create(10000)"}));
  root.forget_calls();
  EXPECT_EQ(side.end(), 0);
  EXPECT_EQ(root.calls(), (Calls{"delivery_close", "FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}));
}

TEST_F(NetworkFaxTest, NothingToRunStartsNoDeliveryThread) {
  host.table().NetworkFaxOn = 0;
  NetworkSide side(host);
  EXPECT_EQ(side.start(), 0);
  EXPECT_EQ(root.calls(), (Calls{"FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}));
}

// start gives back the result of the delivery start, not the engine's: it returns 7 here though
// the engine answered -5, which shows only in the log.
TEST_F(NetworkFaxTest, FailedEngineStartSkipsCleanupAndSharingButStartsDelivery) {
  ::setenv("STANDIN_RESULT_Control1", "-5", 1);
  host.delivery_result = 7;
  NetworkSide side(host);
  side.load_libraries();
  EXPECT_EQ(side.start(), 7);
  EXPECT_EQ(root.calls(), (Calls{"QuorrelDeviceControl(1)", "delivery_create(10000)"}));
  EXPECT_TRUE(logged("-5|<-- QuorrelDeviceControl(QUORREL_CONTROL_START) End"));
}

// A missing core does not fail load_libraries; it shows in core_bound and in the -1 that start
// logs in place of an engine answer. From there start goes on as after a failed engine start, so
// sharing is not started although it is bound.
TEST_F(NetworkFaxTest, MissingLibrariesCountAsFailedCallsAndAreNotCalled) {
  std::filesystem::remove(root.bin() / "Quorrel.so");
  NetworkSide side(host);
  EXPECT_EQ(side.load_libraries(), 0);
  EXPECT_FALSE(side.core_bound());
  EXPECT_TRUE(side.sharing_bound());
  host.delivery_result = 0;
  side.start();
  EXPECT_EQ(root.calls(), (Calls{"delivery_create(10000)"}));
  EXPECT_TRUE(logged("-1|<-- QuorrelDeviceControl(QUORREL_CONTROL_START) End"));
  EXPECT_EQ(side.restart(), zep::scheduler::kNetworkNotBound);
}

TEST_F(NetworkFaxTest, UnreadableDirectoryPathLoadsNothing) {
  root.root().write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Nowhere\n");
  NetworkSide side(host);
  EXPECT_EQ(side.load_libraries(), zep::scheduler::kDirectoryPathUnreadable);
  EXPECT_FALSE(side.core_bound());
}

// A look result of 1 means rows were found, and only then is the sharing library asked to delete,
// between the clean-up and its own start. The second round uses the build that lacks the optional
// export, and the rest of the order stays the same.
TEST_F(NetworkFaxTest, CleanupRemovesTheSharedAccountEntriesOnlyWhenRowsWereFoundAndTheExportIsThere) {
  ::setenv("STANDIN_RESULT_Look", "1", 1);
  for (const bool with_export : {true, false}) {
    SCOPED_TRACE(with_export);
    root.add_sharing(with_export);
    root.forget_calls();
    NetworkSide side(host);
    side.load_libraries();
    side.start();
    Calls expected{"QuorrelDeviceControl(1)", "FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"};
    if (with_export) expected.push_back("CorrinSendLogDelete(WS07)");
    expected.insert(expected.end(), {"CorrinStart35(10000,86400000)", "delivery_create(10000)"});
    EXPECT_EQ(root.calls(), expected);
    side.end();
    side.free_libraries();
  }
}

// Both calls return 0, so only the single recorded control 2 shows that the switched-off one did
// not reach the engine.
TEST_F(NetworkFaxTest, RestartAsksTheEngineOnlyWithTheNetworkSwitchOn) {
  NetworkSide side(host);
  side.load_libraries();
  EXPECT_EQ(side.restart(), 0);
  host.table().NetworkFaxOn = 0;
  EXPECT_EQ(side.restart(), 0);
  EXPECT_EQ(root.calls(), (Calls{"QuorrelDeviceControl(2)"}));
}

// One notice through CorrinNotify: what is posted, what dev.ini records and
// whether reception was restarted.
struct NoticeCase {
  const char* name;
  int32_t type;
  const char* switch_key;  // set to switch_value in Hestor.cfg (null: none)
  const char* switch_value;
  // Goes into Connect[0]. With 0 the notice counts as built here: it can still be shown, but
  // neither the client entry nor the counter is written for it.
  int32_t connect;
  int32_t status;
  // Compared with ZEP_COMPUTER_NAME (WS07) without regard to case: ws07 is this computer, while
  // PC2 and pc2 lead to the same Client_pc2 section.
  const char* com_name;
  bool window;
  int32_t posted;          // the command posted, 0 for none
  const char* client_entry;  // dev.ini [Client_pc2] Device03, "<none>" when unwritten
  const char* counter;     // dev.ini [Device03] RecvJobCounter afterwards
  bool restarted;
};

// Counting and restarting do not hang on the switches: a received fax raises 41 to 42 with its
// switch at 0 too, and a device that is back restarts reception either way. Types 2 and 4 share
// the device switch, type 3 has its own, and type 5 needs none, only a window.
const NoticeCase kNoticeCases[] = {
    {"own result shown", 0, "Send Result Notice", "1", 1, 0, "ws07", true, 1328, "<none>", "41", false},
    {"own result, switch off", 0, "Send Result Notice", "0", 1, 0, "WS07", true, 0, "<none>", "41", false},
    {"other PC's good result recorded", 0, "Send Result Notice", "1", 1, 0, "PC2", true, 0, "1", "41", false},
    {"other PC's failed result recorded", 0, "Send Result Notice", "1", 1, 5, "pc2", true, 0, "2", "41", false},
    {"built here: not recorded, shown", 0, "Send Result Notice", "1", 0, 0, "PC2", true, 1328, "<none>", "41", false},
    {"no window: recorded only", 0, "Send Result Notice", "1", 1, 0, "PC2", false, 0, "1", "41", false},
    {"received fax counted and shown", 1, "Receive Notice", "1", 1, 0, "", true, 1286, "<none>", "42", false},
    {"received fax counted, switch off", 1, "Receive Notice", "0", 1, 0, "", true, 0, "<none>", "42", false},
    {"received fax built here", 1, "Receive Notice", "2", 0, 0, "", true, 1286, "<none>", "41", false},
    {"device back: restart and notice", 2, "Device Disconnection Notice", "1", 1, 0, "", true, 1329, "<none>", "41", true},
    {"device back, switch off: restart only", 2, "Device Disconnection Notice", "0", 1, 0, "", true, 0, "<none>", "41", true},
    {"device lost without connect flag", 2, "Device Disconnection Notice", "1", 0, 2, "", true, 1329, "<none>", "41", false},
    {"server state", 3, "Server Disconnection Notice", "1", 0, 2, "", true, 1330, "<none>", "41", false},
    {"server state, device switch does not count", 3, "Device Disconnection Notice", "1", 0, 2, "", true, 0, "<none>", "41", false},
    {"mail server under the device switch", 4, "Device Disconnection Notice", "1", 1, 32, "", true, 1334, "<none>", "41", false},
    {"error whatever the switches", 5, nullptr, nullptr, 1, 12, "", true, 1346, "<none>", "41", false},
    {"error without a window", 5, nullptr, nullptr, 1, 12, "", false, 0, "<none>", "41", false},
    {"unknown type", 9, nullptr, nullptr, 1, 0, "", true, 0, "<none>", "41", false},
};

// CorrinNotify takes only the notice, so it has to find the NetworkSide by itself; one object
// therefore lives through all the rows. start is not called, since loading the engine library is
// enough for the restart call to be recorded.
TEST_F(NetworkFaxTest, NoticesArePostedRecordedAndRestartedByTypeSwitchAndConnectFlag) {
  NetworkSide side(host);
  side.load_libraries();
  for (const NoticeCase& c : kNoticeCases) {
    SCOPED_TRACE(c.name);
    // Rewrites the whole file to drop the switch of the row before; the data path has to be
    // written again with it.
    root.root().write("settings/Hestor.Cfg", "[ZEP Control]\nFax Data Path=" + root.faxdata().string() + "\n");
    if (c.switch_key != nullptr) root.hestor(c.switch_key, c.switch_value);
    std::filesystem::remove(root.dev_ini());
    root.dev("Device03", "RecvJobCounter", "41");
    root.forget_calls();
    host.forget_posts();
    host.window = c.window ? std::optional<uint32_t>(77) : std::nullopt;

    ShareNoticeRecord notice{};
    notice.Type = c.type;
    notice.Connect[0] = c.connect;
    notice.SectionId[0] = 3;
    notice.Status = c.status;
    zep::text::copy_to_field(notice.ComName, c.com_name);
    EXPECT_EQ(CorrinNotify(&notice), 0);

    const std::vector<Post> posts = host.posts();
    if (c.posted == 0) {
      EXPECT_TRUE(posts.empty());
    } else {
      ASSERT_EQ(posts.size(), 1u);
      EXPECT_EQ(posts[0].window, 77u);
      EXPECT_EQ(posts[0].command, c.posted);
      // Only the error command carries a bare number, the status (12 in the table); the others
      // carry the notice itself, compared byte for byte.
      if (c.posted == 1346) {
        EXPECT_FALSE(posts[0].notice);
        EXPECT_EQ(posts[0].lparam, c.status);
      } else {
        ASSERT_TRUE(posts[0].notice);
        EXPECT_EQ(std::memcmp(&posts[0].record, &notice, sizeof notice), 0);
      }
    }
    EXPECT_EQ(root.dev_value("Client_pc2", "Device03"), c.client_entry);
    EXPECT_EQ(root.dev_value("Device03", "RecvJobCounter"), c.counter);
    EXPECT_EQ(root.calls(), c.restarted ? Calls{"QuorrelDeviceControl(2)"} : Calls{});
  }
}

// Each type makes the callback read its own switch, and the value is kept as read: Receive Notice
// 2 stays 2 and is not reduced to on or off. Connect stays 0 in these notices, so nothing is
// counted or restarted, and no library has to be loaded.
TEST_F(NetworkFaxTest, SwitchesReadByTheCallbackAreKeptInTheTable) {
  NetworkSide side(host);
  root.hestor("Send Result Notice", "1");
  root.hestor("Receive Notice", "2");
  root.hestor("Device Disconnection Notice", "1");
  root.hestor("Server Disconnection Notice", "1");
  for (int32_t type = 0; type <= 3; ++type) {
    ShareNoticeRecord notice{};
    notice.Type = type;
    side.notify(notice);
  }
  EXPECT_EQ(+host.table().SendResultNotice, 1);
  EXPECT_EQ(+host.table().ReceiveNoticeMode, 2);
  EXPECT_EQ(+host.table().DeviceDisconnectionNotice, 1);
  EXPECT_EQ(+host.table().ServerDisconnectionNotice, 1);
}

// 2147483647 is the largest int32_t, so one more would overflow; the counter goes on at 1 and not
// at 0. From 2147483646 the first notice reaches the limit and the second wraps.
TEST_F(NetworkFaxTest, ReceiveCounterWrapsBackToOne) {
  NetworkSide side(host);
  ShareNoticeRecord notice{};
  notice.Type = 1;
  notice.Connect[0] = 1;
  notice.SectionId[0] = 2;
  root.dev("Device02", "RecvJobCounter", "2147483646");
  side.set_notify_info(notice);
  EXPECT_EQ(root.dev_value("Device02", "RecvJobCounter"), "2147483647");
  side.set_notify_info(notice);
  EXPECT_EQ(root.dev_value("Device02", "RecvJobCounter"), "1");
}

zep::system::InterfaceAddress interface(const char* name, const char* address, const char* mask,
                                        bool point_to_point = false) {
  zep::system::InterfaceAddress entry;
  entry.interface_name = name;
  entry.address = *zep::system::parse_ipv4(address);
  entry.netmask = *zep::system::parse_ipv4(mask);
  entry.up = true;
  entry.point_to_point = point_to_point;
  return entry;
}

// parse_ipv4 gives host byte order, while local_address_on_subnet takes and returns network order.
uint32_t network_order(const char* text) { return htonl(*zep::system::parse_ipv4(text)); }

TEST_F(NetworkFaxTest, LocalAddressOnSubnetNeverGivesTheDialUpAddress) {
  NetworkSide side(host);
  host.interfaces = {interface("ppp0", "10.0.0.5", "255.255.255.255", true),
                     interface("eth0", "192.168.1.10", "255.255.255.0"), interface("lo", "127.0.0.1", "255.0.0.0")};
  struct Case {
    const char* device;
    const char* expected;
  };
  for (const Case& c : {Case{"192.168.1.37", "192.168.1.10"}, Case{"10.0.0.9", "192.168.1.10"}}) {
    SCOPED_TRACE(c.device);
    uint32_t address = 1;
    EXPECT_EQ(side.local_address_on_subnet(network_order(c.device), address), 0);
    EXPECT_EQ(address, network_order(c.expected));
  }
  host.interfaces = {interface("ppp0", "10.0.0.5", "255.0.0.0")};
  // Starts at 1 so that the 0 expected below has to be written by the call; finding no usable
  // interface still returns 0 and is not an error.
  uint32_t address = 1;
  EXPECT_EQ(side.local_address_on_subnet(network_order("10.0.0.9"), address), 0);
  EXPECT_EQ(address, 0u);
}

}  // namespace
