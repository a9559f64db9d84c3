// The device step and the phone book, in a host process over the stand-in
// core: dev.ini's registered sections mirror the core's devices, notices are
// raised only when the disconnected set or the POP-server state changes, the
// phone book is DevPhoneNet.csv byte for byte and is removed only for an
// empty book, and the timer and UpdateAdr passes fetch it as configured.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corrin_root.h"
#include "share_pass.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"

namespace {

using namespace std::chrono_literals;
using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;
using zep::testing::kUpdateAdrEvent;
using zep::testing::kUpdateLogEvent;
using zep::testing::read_file_bytes;
using zep::testing::ring_lines;
using zep::testing::set_and_await_end;

std::string device(int id, int status) {
  return "device " + std::to_string(id) + " " + std::to_string(status) + " 192.0.2." + std::to_string(id) + " Model" +
         std::to_string(id) + " 1 2 3\n";
}

// Each test gets its own root_, since gtest builds a new fixture object per test. The usual course
// is to write the script, start a host, then rewrite the script and raise an event for each
// further pass.
class DeviceSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Device 5 is Device02, device 7 is Device01, device 9 is not registered.
    const auto ini = dev_ini();
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "2");
    zep::profile::write_string(ini, "Device01", "AutoID", "7");
    zep::profile::write_string(ini, "Device02", "AutoID", "5");
    // The name expected in the pop= field when a device reports the POP-server state.
    zep::profile::write_string(ini, "Configuration", "IFaxReceivePOPServer", "pop.example");
    root_.use_shared_account("devicemax 4\n");
  }
  void TearDown() override { clear_standin_environment(); }
  std::filesystem::path dev_ini() const { return root_.faxdata() / "dev.ini"; }
  std::filesystem::path phone_book() const { return root_.faxdata() / "DevPhoneNet.csv"; }
  // The fallback "(none)" lets a missing key show up as such in a failed comparison instead of
  // passing for an empty value.
  std::string key(const char* section, const char* name) const {
    return zep::profile::get_string(dev_ini(), section, name, "(none)");
  }
  // Counts calls, not phone books: fetching a book that has entries takes two calls, one for the
  // count and one for the entries.
  std::size_t address_fetches() const {
    const std::string calls = root_.calls();
    std::size_t n = 0;
    for (auto at = calls.find("QuorrelAddressGetList enter"); at != std::string::npos;
         at = calls.find("QuorrelAddressGetList enter", at + 1))
      ++n;
    return n;
  }

  CorrinRoot root_{CorrinRoot::standin_core()};
};

// The core lists device 5 first, yet it must land in Device02: sections are matched by AutoID, not
// by position.
TEST_F(DeviceSyncTest, RegisteredDevicesAreMirroredIntoDevIniWithoutAStore) {
  root_.use_shared_account("devicemax 4\n" + device(5, 0) + device(7, 33) + device(9, 1));
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");  // no Smarel.so beside it: the start goes on
  EXPECT_EQ(key("Device02", "ModelName"), "Model5");
  EXPECT_EQ(key("Device02", "PaperSize"), "2");
  EXPECT_EQ(key("Device02", "Resolution"), "1");
  EXPECT_EQ(key("Device02", "SendOption"), "3");
  EXPECT_EQ(key("Device02", "Status"), "0");
  EXPECT_EQ(key("Device01", "ModelName"), "Model7");
  EXPECT_EQ(key("Device01", "Status"), "33");
  // The exact list also proves that unregistered device 9 was given no section.
  EXPECT_EQ(zep::profile::section_names(dev_ini()),
            (std::vector<std::string>{"Configuration", "Device01", "Device02"}));
  EXPECT_EQ(host.ask("end"), "result 0");
}

// Each step is judged against the state the step before it left, so the order of the table
// matters. A disconnected device has status 2, and sections holds its DeviceNN number. Step 6
// reports sections=0 with status 2 because device 9 has no section, whereas steps 4 and 7 report
// sections=0 with another status because the set has become empty.
TEST_F(DeviceSyncTest, NoticesAreRaisedOnlyWhenTheStateChanges) {
  CorrinHost host(root_.corrin());
  root_.use_shared_account("devicemax 4\n" + device(5, 0) + device(7, 0));
  // The start-up pass sees both devices at status 0, the baseline for step 0.
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  struct Step {
    std::string devices;
    std::string raised;  // the notice lines this pass adds
  } steps[] = {
      {device(5, 0) + device(7, 0), ""},
      {device(5, 2) + device(7, 0), "type=2 status=2 connect=1 sections=2 com= pop=\n"},
      {device(5, 2) + device(7, 0), ""},
      {device(5, 2) + device(7, 2), "type=2 status=2 connect=1,1 sections=2,1 com= pop=\n"},
      {device(5, 1) + device(7, 0), "type=2 status=1 connect=1 sections=0 com= pop=\n"},
      {device(5, 1) + device(7, 0), ""},
      {device(9, 2) + device(5, 0), "type=2 status=2 connect=1 sections=0 com= pop=\n"},
      {device(9, 0) + device(5, 32),
       "type=2 status=0 connect=1 sections=0 com= pop=\ntype=4 status=32 connect=1 sections=2 com= pop=pop.example\n"},
      {device(9, 0) + device(5, 32), ""},
      {device(5, 0), "type=4 status=0 connect=1 sections=0 com= pop=\n"},
  };
  // notices() returns everything recorded so far, so the expectation grows along with it, and a
  // stray notice in a quiet step fails too.
  std::string expected;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // The new script has to be in place before the event is raised, as the pass that follows reads
    // it.
    root_.use_shared_account("devicemax 4\n" + steps[i].devices);
    ASSERT_TRUE(set_and_await_end(kUpdateLogEvent)) << i;
    expected += steps[i].raised;
    EXPECT_EQ(root_.notices(), expected) << "after step " << i;
  }
  EXPECT_EQ(host.ask("end"), "result 0");
}

// 300 devices are disconnected, but the notice lists only 256 of them.
TEST_F(DeviceSyncTest, MoreThanTwoHundredFiftySixDisconnectedDevicesFillTheNoticeAndNoMore) {
  std::string script = "devicemax 300\n";
  for (int id = 100; id < 400; ++id) script += device(id, 2);
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  root_.use_shared_account(script);
  ASSERT_TRUE(set_and_await_end(kUpdateLogEvent));
  std::string connect;
  // Gives 256 ones with 255 commas. sections stays a single 0 because none of the ids 100 to 399
  // is registered.
  for (int i = 0; i < 256; ++i) connect += (i > 0 ? ",1" : "1");
  EXPECT_EQ(root_.notices(), "type=2 status=2 connect=" + connect + " sections=0 com= pop=\n");
  EXPECT_EQ(host.ask("end"), "result 0");
}

// A line is name, two tabs, number, two tabs, reading, CR LF. The leading F of a number is
// dropped, so F0312345678 becomes 0312345678. An entry without a name uses its number as the name.
// Bob has no number and Dave's is only an F, so both are left out.
TEST_F(DeviceSyncTest, PhoneBookIsWrittenByteForByteAndRemovedOnlyForAnEmptyBook) {
  root_.use_shared_account(
      "devicemax 4\ndevice 5 0 192.0.2.5 M 1 2 3\naddress Alice|F0312345678|ありす\naddress |F0398765432|かな\naddress "
      "Bob||ぼぶ\n"
      "address Carol|0455555555|\naddress Dave|F|でいぶ\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");  // the start-up pass fetches it
  const std::string written =
      "Alice\t\t0312345678\t\tありす\r\n0398765432\t\t0398765432\t\tかな\r\nCarol\t\t0455555555\t\t\r\n";
  EXPECT_EQ(read_file_bytes(phone_book()), written);
  EXPECT_FALSE(std::filesystem::exists(root_.faxdata() / "$$DevPhoneNet.csv"));

  // A busy or failing core leaves the last phone book in place.
  for (const char* failure : {"result QuorrelAddressGetList -6\n", "result QuorrelAddressGetList -12\n"}) {
    // This script has no addresses either, so only the failure result keeps the file: the same
    // script without that result removes it below.
    root_.use_shared_account(std::string("devicemax 4\n") + device(5, 0) + failure);
    ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent)) << failure;
    EXPECT_EQ(read_file_bytes(phone_book()), written) << failure;
  }
  // An empty book removes it.
  root_.use_shared_account("devicemax 4\n" + device(5, 0));
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  EXPECT_FALSE(std::filesystem::exists(phone_book()));
  EXPECT_EQ(host.ask("end"), "result 0");
}

// The option holds back the start-up fetch, while an UpdateAdr event fetches regardless of it.
TEST_F(DeviceSyncTest, GetDevPhoneOffSkipsTheStartUpFetchOnly) {
  root_.write_norbel_option("GetDevPhone", "0");
  root_.use_shared_account("devicemax 4\n" + device(5, 0) + "address Alice|0312345678|a\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  EXPECT_FALSE(std::filesystem::exists(phone_book()));
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  EXPECT_EQ(read_file_bytes(phone_book()), "Alice\t\t0312345678\t\ta\r\n");
  EXPECT_EQ(host.ask("end"), "result 0");
}

TEST_F(DeviceSyncTest, TimerPassesFetchOnlyWhenTheSharedFolderAllowsAndUpdateAdrAlways) {
  // The timer runs (ServerService 0 in the Fax Data Path's dev.ini) while the
  // shared account's own folder says ServerService 1.
  zep::profile::write_string(dev_ini(), "Configuration", "ServerService", "0");
  const auto shared = root_.faxdata() / "shared";
  std::filesystem::create_directories(shared);
  zep::profile::write_string(shared / "dev.ini", "Configuration", "ServerService", "1");
  // The share line names the shared folder itself, so its dev.ini is a different file from the one
  // that lets the timer run.
  root_.use_script("account 1 0 _all_user 11 12\nshare 1 0 " + shared.string() + "\ndevicemax 4\n" + device(5, 0) +
                   "address Alice|0312345678|a\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 20 1"), "result 0");
  const std::size_t after_start = address_fetches();
  EXPECT_EQ(after_start, 2u);  // the start-up pass: the count, then the book
  std::this_thread::sleep_for(300ms);
  const auto lines = ring_lines(root_.log());
  // Proves that timer passes really ran during the sleep; without it, the unchanged call count
  // below would also hold for an idle timer.
  EXPECT_GT(std::count(lines.begin(), lines.end(), "0|>>> ExecuteDataShare Start(Mode=1)"), 2);
  EXPECT_EQ(address_fetches(), after_start);
  ASSERT_TRUE(set_and_await_end(kUpdateAdrEvent));
  EXPECT_EQ(address_fetches(), after_start + 2);
  // Once the shared folder allows it, timer passes fetch again.
  zep::profile::write_string(shared / "dev.ini", "Configuration", "ServerService", "0");
  // The number of passes in this time is not fixed, so the check below asks only for more calls,
  // not for an exact count.
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(address_fetches(), after_start + 2);
  EXPECT_EQ(host.ask("end"), "result 0");
}

// The share line carries no path. Joined to an empty folder, the file name would become
// /DevPhoneNet.csv at the root of the file system.
TEST_F(DeviceSyncTest, AnEmptyFaxDataFolderFailsThePassInsteadOfUsingTheRoot) {
  std::error_code ignored;
  root_.use_script("account 1 0 _all_user 11 12\nshare 1 0\ndevicemax 4\n" + device(5, 2) +
                   "address Alice|0312345678|a\n");
  CorrinHost host(root_.corrin());
  // The start still answers 0; the failed pass shows only in the log.
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  // The result is noted before the file is removed, so a stray file is cleaned up even when the
  // test fails. The error_code overload keeps the removal from throwing.
  const bool in_root = std::filesystem::exists("/DevPhoneNet.csv");
  std::filesystem::remove("/DevPhoneNet.csv", ignored);
  EXPECT_FALSE(in_root);
  const auto lines = ring_lines(root_.log());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "-1|<<< ExecuteDeviceShare End"), 1);
  EXPECT_EQ(host.ask("end"), "result 0");
}

// "./data" must resolve against the settings folder, not against the host's working directory.
TEST_F(DeviceSyncTest, FaxDataFolderBeginningWithADotLiesBelowTheSettingPath) {
  std::filesystem::create_directories(root_.root() / "settings" / "data");
  root_.use_script("account 1 0 _all_user 11 12\nshare 1 0 ./data\ndevicemax 4\n" + device(5, 0) +
                   "address Alice|0312345678|a\n");
  CorrinHost host(root_.corrin());
  ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
  EXPECT_TRUE(std::filesystem::exists(root_.root() / "settings" / "data" / "DevPhoneNet.csv"));
  EXPECT_EQ(host.ask("end"), "result 0");
}

// Elapsed time is the unsigned difference now - last, which stays right across the wrap: 0x200 -
// 0xFFFFFE00 is 0x400, or 1,024, which reaches 1,000. Comparing now with last + period would fail
// in the fourth case, where the sum wraps to 0x1E8 and looks long past after only 496 ms. A last
// of 0 means never fetched and is due at once, even though 1,000 is below the period of 60,000.
TEST(PhoneBookTiming, DueTestHoldsAcrossTheTickWrap) {
  struct Case {
    uint32_t now, last, period;
    bool due;
  } cases[] = {
      {1000, 0, 60000, true},                   // never fetched
      {70000, 5000, 60000, true},               // period passed
      {30000, 5000, 60000, false},              // not yet
      {0xFFFFFFF0u, 0xFFFFFE00u, 1000, false},  // 496 ms before the wrap: last + period wraps
      {0x00000200u, 0xFFFFFE00u, 1000, true},   // 1,024 ms across the wrap
      {0x00000100u, 0xFFFFFF00u, 1000, false},  // 512 ms across the wrap
  };
  for (const Case& c : cases)
    EXPECT_EQ(zep::corrin::phone_book_due(c.now, c.last, c.period), c.due) << c.now << " " << c.last;
}

}  // namespace
