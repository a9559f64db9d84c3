// The fax-server PC search (kinds 2 and 3) over serving PCs that are host
// folders under the network root, as an administrator mounts other PCs'
// shares: each named by its loopback address and holding its hidden share
// "<account>$" with its dev.ini. This PC is LOCALHOST (127.0.0.1), with a
// folder of its own that the search must leave out. The ping is the real
// Pardell's, bound from the scheduler side's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "search_test_host.h"
#include "zep/devmgr/device_registry.h"
#include "zep/secret_codec.h"
#include "zep/devmgr/search_ranges.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using zep::dovrik::DeviceSearch;
using zep::dovrik::SearchEnvironment;
using zep::dovrik::testing::RecordingHost;
using zep::dovrik::testing::RecordingWindow;

constexpr const char* kVersion = "7";

std::string server_ini(const std::string& password, const std::string& version = kVersion) {
  return "[Configuration]\nVersion=" + version + "\nSharedAccountPass=" + password +
         "\n[Device01]\nType=1\nModelName=Net A\nPort=10.1.1.1\nPaperSize=1\nResolution=1\nStatus=0\nReceive=1\n"
         "RecvJobCounter=4\n[Device02]\nType=0\nModelName=Local B\nPort=USB001\nReceive=0\n"
         "[Device03]\nType=99\n[Device04]\nType=3\nModelName=Via Other\nPort=x\n";
}

class ServerSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZEP_NETWORK_ROOT", (root_.path() / "net").c_str(), 1);
    ::setenv("ZEP_COMPUTER_NAME", "LOCALHOST", 1);
    fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / "Pardell.so", root_.path() / "bin" / "Pardell.so");
    root_.root().write("bin/Dovrik.ini",
                       "[NORBEL]\nname140=Search\nname142=Server network\nname143=Server local\nname144=Stop\n"
                       "name151=Wait failed\nname156=\"S1 \"\nname157=S2\nname158=S3\nname159=S4\nname160=S5\n"
                       "name161=S6\nname162=S7\nname163=S8\n");
    root_.write_dev_ini(std::string("[Configuration]\nVersion=") + kVersion + "\n");
    // This PC's own folder, with a share the search must not take.
    serve("LOCALHOST", "fax", server_ini(""));
    environment_.workgroup.program = (root_.path() / "no-testparm").string();
  }

  void serve(const std::string& pc, const std::string& account, const std::string& dev_ini) {
    root_.root().write("net/" + pc + "/" + account + "$/dev.ini", dev_ini);
  }
  void norbel(int kind, const std::string& dovrik) {
    root_.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + (root_.path() / "faxdata").string() +
                                                  "\n[RangeKind]\nSelectedKind=" + std::to_string(kind) +
                                                  "\n[Dovrik]\nDefault_ShareDir=fax\n" + dovrik);
  }
  // A server range value stored as the search settings store it.
  void range(int kind, int index, const zep::devmgr::ServerRange& value) {
    const auto files = root_.files();
    const zep::SecretCodec codec(files.FaxSettingPath());
    zep::devmgr::WriteRange(files, kind == 2 ? zep::devmgr::kRangeKindServerNetwork : zep::devmgr::kRangeKindServerLocal,
                            index, *zep::devmgr::FormatServerRange(value, codec));
  }
  struct Outcome {
    int result = 0;
    uint64_t count = 0;
    int steps = 0;
    int workers = 0;
    std::vector<std::string> devices;  // "<Type> <ModelName> <RemoteSharedDirectory>"
    std::vector<std::string> boxes;
  };
  Outcome run(const std::function<void(DeviceSearch&, RecordingWindow&)>& prepare = {}) {
    RecordingWindow window;
    window.answer = answer_;
    DeviceSearch search(host_, window, environment_);
    if (prepare) prepare(search, window);
    Outcome outcome;
    outcome.result = search.DeviceFind();
    outcome.count = search.search_count();
    outcome.steps = window.steps.load();
    outcome.workers = search.workers_started();
    outcome.boxes = window.boxes;
    for (int slot = 1; slot <= 99; ++slot) {
      const std::string s = *zep::devmgr::DeviceSectionName(slot);
      const std::string type = zep::profile::get_string(root_.dev_ini(), s, "Type", "");
      if (type.empty()) break;
      outcome.devices.push_back(type + " " + zep::profile::get_string(root_.dev_ini(), s, "ModelName", "") + " " +
                                zep::profile::get_string(root_.dev_ini(), s, "RemoteSharedDirectory", ""));
    }
    return outcome;
  }
  bool copies_left() const {
    for (const auto& entry : fs::directory_iterator(root_.path() / "faxdata"))
      if (entry.path().filename().string().rfind("temp_dev", 0) == 0) return true;
    return false;
  }

  zep::testing::DevmgrRoot root_;
  RecordingHost host_{root_.files()};
  SearchEnvironment environment_;
  zep::form::MessageAnswer answer_ = zep::form::MessageAnswer::No;
};

// No range at all: the other PCs of this PC's workgroup with the default
// account and Default_PS. A server's empty SharedAccountPass takes the
// default password; a server with a password takes only that password.
TEST_F(ServerSearch, OwnWorkgroupWithTheDefaults) {
  serve("127.0.0.2", "fax", server_ini(""));
  serve("127.0.0.3", "fax", server_ini("SECRET"));
  struct Case {
    int kind;
    std::string default_password;
    std::vector<std::string> devices;
  };
  const Case cases[] = {
      {2, "", {"3 Net A \\\\127.0.0.2\\fax"}},
      {2, "SECRET", {"3 Net A \\\\127.0.0.2\\fax", "3 Net A \\\\127.0.0.3\\fax"}},
      {3, "", {"2 Local B \\\\127.0.0.2\\fax"}},
      {2, "OTHER", {"3 Net A \\\\127.0.0.2\\fax"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + static_cast<int>(c.default_password.size()));
    root_.write_dev_ini(std::string("[Configuration]\nVersion=") + kVersion + "\n");
    norbel(c.kind, "Default_PS=" + c.default_password + "\n");
    host_.timer_calls.clear();
    host_.rows.clear();
    const Outcome first = run();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(first.steps, 2);
    EXPECT_EQ(first.devices, c.devices);
    EXPECT_EQ(host_.rows.size(), c.devices.size());
    EXPECT_EQ(host_.timer_calls, "stop start ");
    EXPECT_FALSE(copies_left());
    // A second search finds the same devices registered and adds nothing.
    const Outcome second = run();
    EXPECT_EQ(second.devices, c.devices);
    EXPECT_EQ(host_.rows.size(), c.devices.size());
  }
  const std::string first_section = "Device01";
  norbel(2, "");
  root_.write_dev_ini(std::string("[Configuration]\nVersion=") + kVersion + "\n");
  run();
  EXPECT_EQ(zep::profile::get_string(root_.dev_ini(), first_section, "RemoteRecvJobCounter", ""), "4");
  EXPECT_EQ(zep::profile::get_string(root_.dev_ini(), first_section, "Port", ""), "10.1.1.1");
}

// The copy of a server's dev.ini holds the server's password: while the
// search reads it, only the owner may.
TEST_F(ServerSearch, TheCopyOfAServersDevIniIsPrivate) {
  serve("127.0.0.2", "fax", server_ini(""));
  fs::permissions(root_.path() / "net/127.0.0.2/fax$/dev.ini", fs::perms(0644));
  norbel(2, "");
  std::vector<fs::perms> modes;
  host_.on_row = [&](const zep::devmgr::DeviceRecord&) {
    for (const auto& entry : fs::directory_iterator(root_.path() / "faxdata"))
      if (entry.path().filename().string().rfind("temp_dev", 0) == 0)
        modes.push_back(entry.status().permissions() & fs::perms::all);
  };
  ASSERT_EQ(run().devices.size(), 1u);
  EXPECT_EQ(modes, std::vector<fs::perms>{fs::perms::owner_read | fs::perms::owner_write});
  EXPECT_FALSE(copies_left());
}

// PC entries alone: the network is not walked; this PC (by name or by
// 127.0.0.1) is left out but counts a step; an entry's own password is not
// given the empty-password allowance.
TEST_F(ServerSearch, PcEntriesOnly) {
  serve("127.0.0.2", "fax", server_ini(""));
  serve("127.0.0.3", "acct", server_ini("SECRET"));
  serve("127.0.0.9", "fax", server_ini(""));  // in the workgroup, but not named
  norbel(2, "");
  range(2, 0, {"127.0.0.3", "acct", "SECRET", "1"});
  range(2, 1, {"localhost", "fax", "", "1"});
  range(2, 2, {"127.0.0.1", "fax", "", "1"});
  range(2, 3, {"127.0.0.2", "fax", "WRONG", "1"});
  const Outcome outcome = run();
  EXPECT_EQ(outcome.count, 4u);
  EXPECT_EQ(outcome.steps, 4);
  EXPECT_EQ(outcome.devices, std::vector<std::string>{"3 Net A \\\\127.0.0.3\\acct"});
  EXPECT_FALSE(copies_left());
}

// Workgroup entries: an empty name is this PC's workgroup; a named
// workgroup that is not on the network has no PCs; two entries of one
// workgroup are both tried on each PC.
TEST_F(ServerSearch, WorkgroupEntries) {
  serve("127.0.0.2", "fax", server_ini("SECRET"));
  serve("127.0.0.3", "other", server_ini(""));
  norbel(3, "");
  range(3, 0, {"", "fax", "SECRET", "0"});
  range(3, 1, {"ELSEWHERE", "fax", "", "0"});
  range(3, 2, {"workgroup", "other", "", "0"});
  const Outcome outcome = run();
  EXPECT_EQ(outcome.count, 2u);
  EXPECT_EQ(outcome.steps, 2);
  EXPECT_EQ(outcome.devices,
            (std::vector<std::string>{"2 Local B \\\\127.0.0.2\\fax", "2 Local B \\\\127.0.0.3\\other"}));
}

TEST_F(ServerSearch, AnotherRegistryVersionIsPassedOver) {
  serve("127.0.0.2", "fax", server_ini("", "6"));
  norbel(2, "");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.steps, 1);
  EXPECT_TRUE(outcome.devices.empty());
  EXPECT_FALSE(copies_left());
}

// FaxOnServerFindThreadCount, bounded by the PCs and by 64; none is a wait
// that fails (text 151) and searches nothing.
TEST_F(ServerSearch, WorkerCounts) {
  struct Case {
    int pcs;
    int wanted;
    int workers;
    bool failed;
  };
  const Case cases[] = {{2, 4, 2, false}, {70, 100, 64, false}, {2, 0, 0, true}, {3, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    fs::remove_all(root_.path() / "net");
    serve("LOCALHOST", "fax", server_ini(""));
    for (int i = 1; i <= c.pcs; ++i) fs::create_directories(root_.path() / "net" / ("127.0.1." + std::to_string(i)));
    norbel(2, "FaxOnServerFindCaution=1000\nFaxOnServerFindThreadCount=" + std::to_string(c.wanted) + "\n");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.count, static_cast<uint64_t>(c.pcs));
    EXPECT_EQ(outcome.workers, c.workers);
    EXPECT_EQ(outcome.steps, c.failed ? 0 : c.pcs);
    EXPECT_EQ(outcome.boxes, c.failed ? std::vector<std::string>{"Wait failed"} : std::vector<std::string>{});
  }
}

// A cancel lets the worker finish its PC, then it posts no step and ends.
TEST_F(ServerSearch, ACancelEndsAfterThePcInHand) {
  for (const char* pc : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) serve(pc, "fax", server_ini(""));
  norbel(2, "");
  const Outcome outcome = run([](DeviceSearch& search, RecordingWindow& window) {
    window.on_step = [&search](int) { search.Cancel(); };
  });
  EXPECT_EQ(outcome.count, 3u);
  EXPECT_EQ(outcome.steps, 1);
  EXPECT_EQ(outcome.devices, std::vector<std::string>{"3 Net A \\\\127.0.0.2\\fax"});
  EXPECT_FALSE(copies_left());
}

// Above FaxOnServerFindCaution the user is asked; Yes asks the view for the
// search settings and searches nothing.
TEST_F(ServerSearch, TheCautionQuestionComesAboveTheThreshold) {
  serve("127.0.0.2", "fax", server_ini(""));
  serve("127.0.0.3", "fax", server_ini(""));
  norbel(2, "FaxOnServerFindCaution=1\n");
  answer_ = zep::form::MessageAnswer::Yes;
  const Outcome outcome = run();
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"S1 1S2\nS3S4\nS5\nS6\n\n\nS7\nS8"});
  EXPECT_EQ(host_.frame_messages, std::vector<uint32_t>{zep::dovrik::kMsgReopenSearchSettings});
  EXPECT_TRUE(outcome.devices.empty());
  EXPECT_EQ(host_.timer_calls, "");
}

// Without Pardell every worker ends at once: nothing searched, no step.
TEST_F(ServerSearch, WithoutThePingNothingIsSearched) {
  fs::remove(root_.path() / "bin" / "Pardell.so");
  serve("127.0.0.2", "fax", server_ini(""));
  norbel(2, "");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.workers, 1);
  EXPECT_EQ(outcome.steps, 0);
  EXPECT_TRUE(outcome.devices.empty());
}

}  // namespace
