// The network-direct search (kind 1) against the real fax core: Quorrel.so
// bound from the device manager's folder as Dovrik binds it, while a child
// process (device_export_peer) owns the device engine with the core's
// scripted driver, which plays devices at a few loopback addresses and
// journals every capability query with its time-out. Also the progress
// dialog itself, run modally offscreen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core_engine_owner.h"
#include "devmgr_fixture.h"
#include "search_test_host.h"
#include "zep/devmgr/device_registry.h"
#include "zep/dovrik/search_progress_dlg.h"
#include "zep/profile.h"

// Qt after the core's headers: its "slots" keyword would break them.
#include "offscreen_app.h"
#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

namespace fs = std::filesystem;
using zep::dovrik::DeviceSearch;
using zep::dovrik::SearchEnvironment;
using zep::dovrik::testing::RecordingHost;
using zep::dovrik::testing::RecordingWindow;
using zep::system::InterfaceAddress;

constexpr const char* kCoreSubkey = "SOFTWARE\\Test\\DovrikSearch";

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

InterfaceAddress interface(uint32_t address, uint32_t mask) {
  InterfaceAddress entry;
  entry.interface_name = "test0";
  entry.address = address;
  entry.netmask = mask;
  entry.up = true;
  return entry;
}

class NetworkDirectSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<zep::testing::DevmgrRoot>();
    journal_ = root_->path() / "journal.txt";
    // Devices answer at .5 and .7 of 127.0.0.0/24, at 127.0.3.2 and 127.0.0.50.
    core_owner_ = std::make_unique<zep::testing::CoreEngineOwner>(
        *root_, kCoreSubkey,
        "[*]\nGetDevCap=-7\nJournal=" + journal_.string() +
            "\n[127.0.0.5]\nGetDevCap=0\nproduct_name=Model Five\n"
            "[127.0.0.7]\nGetDevCap=0\nproduct_name=Model Seven\n"
            "[127.0.3.2]\nGetDevCap=0\nproduct_name=Model Sub\n"
            "[127.0.0.50]\nGetDevCap=0\nproduct_name=Model Full\n",
        1);
    ASSERT_TRUE(core_owner_->started()) << core_owner_->error();
    list_ = core_owner_->bound<decltype(&QuorrelDeviceGetList)>("QuorrelDeviceGetList");
    ASSERT_NE(list_, nullptr);
  }

  static void TearDownTestSuite() {
    core_owner_.reset();
    root_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(root_ && core_owner_ && core_owner_->started());
    fs::remove(root_->dev_ini());
    fs::remove(journal_);
    root_->root().write("bin/Dovrik.ini",
                        "[NORBEL]\nname140=Search\nname141=Scanning addresses\nname144=Stop\n"
                        "name801=\"Q1 \"\nname802=Q2\nname803=Q3\nname804=Q4\nname805=Q5\nname806=Q6\n"
                        "name807=Q7\nname808=Q8\n");
    host_ = std::make_unique<RecordingHost>(root_->files());
    ASSERT_EQ(host_->core().Bind(fs::path(ZEP_TEST_BIN_DIR)), zep::devmgr::kBindOk);
  }

  // Norbel.cfg: the Fax Data Path, kind 1 and `extra`.
  void norbel(const std::string& extra) {
    root_->root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                                   (root_->path() / "faxdata").string() +
                                                   "\n[RangeKind]\nSelectedKind=1\n" + extra);
  }
  static std::string ranges(std::initializer_list<const char*> values) {
    std::string text = "[NetworkDirectlyConnected]\n";
    int index = 0;
    for (const char* value : values) text += "range" + std::to_string(index++) + "=" + value + "\n";
    return text;
  }
  // The scan's capability queries the driver saw, each with its time-out
  // (the core's own query when it adds a device, with the type's default
  // time-out of 0, is left out).
  static std::vector<std::string> queries() {
    std::vector<std::string> found;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) {
      if (line.find("\tFaxCtrlGetDevCap\t") == std::string::npos) continue;
      const auto port = line.find("port=");
      const auto timeout = line.find("param2=");
      const std::string value = line.substr(timeout + 7, line.find('\t', timeout) - timeout - 7);
      if (value == "0") continue;
      found.push_back(line.substr(port + 5, line.find('\t', port) - port - 5) + "/" + value);
    }
    return found;
  }
  // The queries once at least `expected` of them are in the journal: the
  // driver writes it in the engine's process, which may be a moment behind
  // under load (bounded: 15 s, so that a loaded CI machine is not taken for
  // a missing query).
  static std::vector<std::string> queries_when(std::size_t expected) {
    std::vector<std::string> found = queries();
    for (int i = 0; i < 375 && found.size() < expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      found = queries();
    }
    return found;
  }
  // What a failed expectation about the queries prints: the driver's
  // journal and the end of the core's log, where a request that timed out or
  // found the request area busy is told.
  std::string trail() const {
    std::string text = "journal:\n";
    std::ifstream journal(journal_);
    for (std::string line; std::getline(journal, line);) text += line + "\n";
    return text + "core log (end):\n" + zep::testing::core_log_end(root_->path(), 80);
  }
  std::string dev_key(int slot, const char* key) {
    return zep::profile::get_string(root_->dev_ini(), *zep::devmgr::DeviceSectionName(slot), key, "");
  }
  int run(RecordingWindow& window, SearchEnvironment environment = {}) {
    DeviceSearch search(*host_, window, std::move(environment));
    const int result = search.DeviceFind();
    count_ = search.search_count();
    EXPECT_EQ(search.kind(), 0);
    return result;
  }

  static inline std::unique_ptr<zep::testing::DevmgrRoot> root_;
  static inline std::unique_ptr<zep::testing::CoreEngineOwner> core_owner_;
  static inline fs::path journal_;
  static inline decltype(&QuorrelDeviceGetList) list_ = nullptr;
  std::unique_ptr<RecordingHost> host_;
  uint64_t count_ = 0;
};

// Each address is asked once with the normal time-out and steps the bar once;
// the two devices that answer reach the core, dev.ini and the list. A second
// search of the same range registers nothing more but steps as before.
TEST_F(NetworkDirectSearch, FoundDevicesReachTheCoreDevIniAndTheList) {
  norbel(ranges({"127.0.0.4:127.0.0.8"}));
  const int32_t before = list_(nullptr);
  RecordingWindow window;
  ASSERT_EQ(run(window), 0);
  EXPECT_EQ(count_, 5u);
  EXPECT_EQ(window.range, 5u);
  EXPECT_EQ(window.steps.load(), 5);
  EXPECT_EQ(window.caption, "Search");
  EXPECT_EQ(window.message, "Scanning addresses");
  EXPECT_EQ(window.cancel, "Stop");
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(queries(), (std::vector<std::string>{"127.0.0.4/250", "127.0.0.5/250", "127.0.0.6/250",
                                                 "127.0.0.7/250", "127.0.0.8/250"})) << trail();
  EXPECT_EQ(list_(nullptr), before + 2);
  ASSERT_EQ(host_->rows.size(), 2u);
  EXPECT_EQ(host_->device_counts.load(), 2);
  EXPECT_EQ(dev_key(1, "Port"), "127.0.0.5");
  EXPECT_EQ(dev_key(1, "ModelName"), "Model Five");
  EXPECT_EQ(dev_key(1, "Type"), "1");
  EXPECT_EQ(dev_key(1, "Priority"), "1");
  EXPECT_EQ(dev_key(2, "Port"), "127.0.0.7");
  EXPECT_EQ(dev_key(2, "Priority"), "2");
  EXPECT_EQ(std::to_string(host_->rows[1].auto_id), dev_key(2, "AutoID"));
  // The steps are in the core's debug log under the routine's tag, in order.
  const std::string log = root_->read("log/Quorrel.log");
  std::size_t at = 0;
  for (const char* line : {"DeviceFind DeviceFind(): Called", "DeviceFind Search range: start=127.0.0.4 end=127.0.0.8",
                           "DeviceFind Several target addresses", "DeviceFind Search START: 127.0.0.4 - 127.0.0.8",
                           "DeviceFind Search END: 127.0.0.4 - 127.0.0.8"}) {
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }

  RecordingWindow again;
  ASSERT_EQ(run(again), 0);
  EXPECT_EQ(again.steps.load(), 5);
  EXPECT_EQ(list_(nullptr), before + 2);
  EXPECT_EQ(host_->rows.size(), 2u);
  EXPECT_EQ(dev_key(3, "Type"), "");
}

// One address gets the longer time-out; ranges that count nothing (end below
// start, an octet above 255, no colon) scan nothing and end the search.
TEST_F(NetworkDirectSearch, RangeCountsPickTheTimeOutOrEndTheSearch) {
  struct Case {
    std::string ranges;
    uint64_t count;
    std::vector<std::string> queries;
  };
  const Case cases[] = {
      {ranges({"127.0.0.9:127.0.0.9"}), 1, {"127.0.0.9/1000"}},
      {ranges({"127.0.0.9:127.0.0.9"}) + "[Dovrik]\nIfaxFindTimeout2=700\n", 1, {"127.0.0.9/700"}},
      {ranges({"127.0.0.9:127.0.0.8", "127.0.0.1:127.0.0.256", "127.0.0.1-127.0.0.2"}), 0, {}},
      {ranges({"127.0.0.9:127.0.0.8", "127.0.0.11:127.0.0.12"}), 2, {"127.0.0.11/250", "127.0.0.12/250"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges);
    fs::remove(journal_);
    norbel(c.ranges);
    RecordingWindow window;
    ASSERT_EQ(run(window), 0);
    EXPECT_EQ(count_, c.count);
    EXPECT_EQ(queries_when(c.queries.size()), c.queries) << trail();
    EXPECT_EQ(window.steps.load(), static_cast<int>(c.queries.size()));
  }
}

// Above FaxOnNetworkFindCaution the user is asked, with the texts in their
// order; Yes asks the view for the search settings again and scans nothing,
// No scans.
TEST_F(NetworkDirectSearch, TheCautionQuestionComesAboveTheThreshold) {
  norbel(ranges({"127.0.0.21:127.0.0.22", "127.0.0.23:127.0.0.24"}) + "[Dovrik]\nFaxOnNetworkFindCaution=3\n");
  RecordingWindow yes;
  yes.answer = zep::form::MessageAnswer::Yes;
  ASSERT_EQ(run(yes), 0);
  ASSERT_EQ(yes.boxes.size(), 1u);
  EXPECT_EQ(yes.boxes[0], "Q1 3Q2\nQ3Q4\nQ5\nQ6\n\n\nQ7\nQ8");
  EXPECT_EQ(host_->frame_messages, std::vector<uint32_t>{zep::dovrik::kMsgReopenSearchSettings});
  EXPECT_TRUE(queries().empty());
  EXPECT_EQ(yes.steps.load(), 0);

  RecordingWindow no;
  ASSERT_EQ(run(no), 0);
  EXPECT_EQ(no.boxes.size(), 1u);
  EXPECT_EQ(queries().size(), 4u) << trail();
  EXPECT_EQ(host_->frame_messages.size(), 1u);

  // At the threshold nobody is asked.
  norbel(ranges({"127.0.0.21:127.0.0.23"}) + "[Dovrik]\nFaxOnNetworkFindCaution=3\n");
  RecordingWindow at;
  ASSERT_EQ(run(at), 0);
  EXPECT_TRUE(at.boxes.empty());
}

// A cancel stops the walk at its next address and no later range is
// scanned; what was found before stays. A cancel while the question is open
// (answered No) scans nothing.
TEST_F(NetworkDirectSearch, ACancelStopsTheScan) {
  norbel(ranges({"127.0.0.31:127.0.0.39", "127.0.0.7:127.0.0.7"}));
  RecordingWindow window;
  DeviceSearch search(*host_, window);
  window.on_step = [&](int steps) {
    if (steps == 2) search.Cancel();
  };
  ASSERT_EQ(search.DeviceFind(), 0);
  EXPECT_EQ(window.steps.load(), 2);
  EXPECT_EQ(queries(), (std::vector<std::string>{"127.0.0.31/250", "127.0.0.32/250", "127.0.0.33/250"})) << trail();
  EXPECT_TRUE(host_->rows.empty());

  fs::remove(journal_);
  norbel(ranges({"127.0.0.31:127.0.0.39"}) + "[Dovrik]\nFaxOnNetworkFindCaution=1\n");
  struct CancelOnAsk : RecordingWindow {
    DeviceSearch* search = nullptr;
    zep::form::MessageAnswer ShowBox(const std::string& text, zep::form::MessageButtons buttons) override {
      search->Cancel();
      return RecordingWindow::ShowBox(text, buttons);
    }
  } asking;
  DeviceSearch second(*host_, asking);
  asking.search = &second;
  ASSERT_EQ(second.DeviceFind(), 0);
  EXPECT_EQ(asking.boxes.size(), 1u);
  EXPECT_TRUE(queries().empty());
}

// Without a configured range the subnets of this PC's interfaces are
// searched, each once (two addresses of one subnet, and loopback left out).
TEST_F(NetworkDirectSearch, DefaultRangesComeFromTheInterfacesOnce) {
  norbel("");
  SearchEnvironment environment;
  environment.interfaces = [] {
    return std::vector<InterfaceAddress>{interface(0x7f000001, 0xff000000), interface(0x7f000301, 0xfffffffc),
                                         interface(0x7f000302, 0xfffffffc)};
  };
  RecordingWindow window;
  ASSERT_EQ(run(window, environment), 0);
  EXPECT_EQ(count_, 2u);
  EXPECT_EQ(queries(), (std::vector<std::string>{"127.0.3.1/250", "127.0.3.2/250"})) << trail();
  ASSERT_EQ(host_->rows.size(), 1u);
  EXPECT_EQ(host_->rows[0].port, "127.0.3.2");
}

// With all 99 slots taken a device found is not handed to the core at all.
TEST_F(NetworkDirectSearch, AFullRegistrySkipsTheDeviceBeforeTheCore) {
  std::string full;
  for (int slot = 1; slot <= 99; ++slot)
    full += "[" + *zep::devmgr::DeviceSectionName(slot) + "]\nType=2\nModelName=M" + std::to_string(slot) + "\n";
  root_->write_dev_ini(full);
  norbel(ranges({"127.0.0.50:127.0.0.50"}));
  const int32_t before = list_(nullptr);
  RecordingWindow window;
  ASSERT_EQ(run(window), 0);
  EXPECT_EQ(window.steps.load(), 1);
  EXPECT_EQ(queries().size(), 1u) << trail();
  EXPECT_EQ(list_(nullptr), before);
  EXPECT_TRUE(host_->rows.empty());
}

TEST_F(NetworkDirectSearch, AnotherKindEndsAtOnce) {
  for (const char* kind : {"", "SelectedKind=0\n", "SelectedKind=4\n"}) {
    root_->root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                                   (root_->path() / "faxdata").string() + "\n[RangeKind]\n" + kind +
                                                   ranges({"127.0.0.5:127.0.0.5"}));
    RecordingWindow window;
    DeviceSearch search(*host_, window);
    EXPECT_EQ(search.DeviceFind(), zep::dovrik::kSearchNotRun) << kind;
    EXPECT_EQ(window.caption, "");
    EXPECT_TRUE(queries().empty());
  }
}

// The dialog itself: texts from the search thread, a step per address, and
// it closes by itself when the search ends; Esc only disables the button.
TEST_F(NetworkDirectSearch, TheProgressDialogFollowsTheSearchAndClosesItself) {
  norbel(ranges({"127.0.0.61:127.0.0.64"}));
  zep::dovrik::SearchProgressDlg dialog(nullptr, *host_);
  QProgressBar* bar = dialog.findChild<QProgressBar*>("1082");
  QPushButton* cancel = dialog.findChild<QPushButton*>("1081");
  ASSERT_TRUE(bar && cancel && dialog.findChild<QPlainTextEdit*>("1108"));
  EXPECT_EQ(dialog.Run(), 0);
  EXPECT_EQ(dialog.windowTitle(), "Search");
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1108")->toPlainText(), "Scanning addresses");
  EXPECT_EQ(cancel->text(), "Stop");
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 4);
  EXPECT_TRUE(cancel->isEnabled());

  zep::dovrik::SearchProgressDlg escaped(nullptr, *host_);
  escaped.reject();
  EXPECT_FALSE(escaped.findChild<QPushButton*>("1081")->isEnabled());
  EXPECT_EQ(escaped.search().state(), zep::dovrik::kSearchCancelled);
  EXPECT_EQ(escaped.Run(), 0);
  EXPECT_EQ(queries().size(), 4u) << trail();
}

}  // namespace
