// The network scan side meeting the scheduler's window in-process: what the
// receive callback hands over from the LPD service's thread reaches the
// window thread intact and later. Two path reports posted before the window
// handles either open their own two paths; a program that the callback could
// not start shows its start-failure box (the viewer's or the application's)
// once, on the window thread, after the callback went on, and not again
// while that box is open.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "box_recorder.h"
#include "hestor_root.h"
#include "offscreen_app.h"
#include "zep/form/dialogs.h"
#include "zep/hestor/network_scan_side.h"
#include "zep/hestor/scheduler_program.h"
#include "zep/profile.h"
#include "zep/scheduler/program_launch.h"
#include "zep/scheduler/scan_groups.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/text.h"

namespace {

namespace hestor = zep::hestor;
namespace scheduler = zep::scheduler;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("hestor_scan_side_test"));

constexpr const char* kApplicationBox = "The program cannot be started.";
constexpr const char* kViewerBox = "The viewer cannot be started.";

// The real scan side, with the viewer it would open recorded instead and
// the scan application taken for the viewer when the test says so.
class RecordingScanSide : public hestor::NetworkScanSide {
 public:
  RecordingScanSide() : NetworkScanSide([](const std::string&) {}) {}
  void viewer(ZEP_SYSTEM_TABLE&, const std::string& file) override { opened.push_back(file); }
  bool application_is_viewer(const std::string&) override { return application_is_the_viewer; }
  std::vector<std::string> opened;
  bool application_is_the_viewer = false;
};

class HestorScanSide : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vantrel_.start());
    zep::form::set_dialogs(&boxes_);
    display("ScnRecvAplExecuteErrorMessage", kApplicationBox);
    display("ScnRecvLorvicExecuteErrorMessage", kViewerBox);

    ZEP_SYSTEM_TABLE& table = *scheduler::vantrel().table();
    zep::text::copy_to_field(table.LogModuleName, "LogAnchor");
    hestor::ProgramOptions options;
    options.program_folder = root_.bin();
    options.hestor_cfg = root_.hestor_cfg();
    options.bravctrl = bravctrl();
    options.caption = zep::testing::kHestorCaption;
    auto scans = std::make_unique<RecordingScanSide>();
    scans_ = scans.get();
    program_ = std::make_unique<hestor::SchedulerProgram>(table, options, std::make_unique<hestor::NoWindowScreens>(),
                                                          std::move(scans));
    scans_->attach(*program_);
    ASSERT_TRUE(program_->create_window());
    window_ = *program_->main_window();
    pump();
    boxes_.boxes.clear();
  }
  void TearDown() override {
    program_.reset();
    zep::form::set_dialogs(nullptr);
  }

  std::filesystem::path bravctrl() const { return root_.bin() / "BravCtrl.cfg"; }
  void display(const std::string& key, const std::string& value) const {
    zep::profile::write_string(bravctrl(), "DisplayItem", key, value);
  }
  // Runs `work` on a thread of its own, as the LPD service runs the receive
  // callback, and waits for it: nothing it posts has been handled yet.
  template <typename Work>
  static void on_service_thread(Work work) {
    std::thread service(work);
    service.join();
  }
  void pump(milliseconds span = milliseconds(200)) {
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
      zep::windows::dispatch_pending(queue_);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      queue_.wait(10);
    }
  }
  std::string box(const char* text) const { return std::string(zep::testing::kHestorCaption) + "|" + text; }

  zep::testing::HestorRoot root_;
  zep::testing::InProcessVantrel vantrel_{root_};
  zep::testing::BoxRecorder boxes_;
  zep::messages::ThreadQueue queue_;
  RecordingScanSide* scans_ = nullptr;
  std::unique_ptr<hestor::SchedulerProgram> program_;
  uint32_t window_ = 0;
};

TEST_F(HestorScanSide, ThePollTickReleasesAnOverdueScanGroupWithItsFiles) {
  scheduler::ScanGroups& groups = scans_->receive()->groups();
  const std::filesystem::path folder = root_.root().path() / "scans";
  std::filesystem::create_directories(folder);
  // A group whose first page came long ago and whose next never did.
  scheduler::ScanGroupRecord record{};
  zep::text::copy_to_field(record.group_id, "G1");
  record.control = scheduler::kGroupFirstFile;
  zep::text::copy_to_field(record.path, (folder / "LPD1-1-1.jpg").string());
  std::ofstream(record.path) << "page 1";
  zep::text::copy_to_field(record.extension, "jpg");
  zep::text::copy_to_field(record.document, "doc");
  record.time = static_cast<int32_t>(std::time(nullptr)) - 100;
  record.copies = 1;
  record.mode = 2;
  int32_t complete = 0;
  int32_t slot = -1;
  {
    std::lock_guard lock(groups.lock());
    slot = groups.check(record, 10, complete);
  }
  ASSERT_GE(slot, 0);
  const std::string page = groups.page_path(slot, 1);
  ASSERT_TRUE(std::filesystem::exists(page));

  program_->release_expired_scan_group();
  EXPECT_FALSE(std::filesystem::exists(page));
  scheduler::ScanGroupRecord left{};
  EXPECT_FALSE(groups.slot(slot, left));
}

TEST_F(HestorScanSide, TwoPathReportsQueuedTogetherOpenTheirOwnPaths) {
  on_service_thread([&] {
    EXPECT_TRUE(program_->post_path(window_, scheduler::kCommandScanError, "/scans/first.tif"));
    EXPECT_TRUE(program_->post_path(window_, scheduler::kCommandViewerError, "/scans/second.pdf"));
  });
  pump();
  EXPECT_EQ(scans_->opened, (std::vector<std::string>{"/scans/first.tif", "/scans/second.pdf"}));
  EXPECT_EQ(program_->outstanding_copies(), 0u);
}

struct StartFailureCase {
  const char* name;
  int32_t application_mode;
  bool application_is_the_viewer;
  const char* box;
};

class StartFailures : public HestorScanSide, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailures, AProgramTheCallbackCannotStartShowsItsBoxOnTheWindowThread) {
  const StartFailureCase& c = GetParam();
  scheduler::vantrel().table()->ScanApplicationMode = c.application_mode;
  scans_->application_is_the_viewer = c.application_is_the_viewer;
  const std::string missing = (root_.root().path() / "no such program").string();
  int32_t result = scheduler::kLaunchStarted;
  on_service_thread([&] { result = scans_->launch("\"" + missing + "\""); });
  EXPECT_EQ(result, scheduler::kErrorFileNotFound);
  // The callback did not wait for the box.
  EXPECT_TRUE(boxes_.boxes.empty());
  pump();
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{box(c.box)}));
}

const StartFailureCase kStartFailures[] = {
    {"Application", 1, false, kApplicationBox},
    {"Viewer", 1, true, kViewerBox},
    {"ViewerOutsideApplicationMode", 0, true, kApplicationBox},
};

INSTANTIATE_TEST_SUITE_P(Table, StartFailures, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A box that lets the window thread's queued calls in while it is open, as
// the nested event loop of a real box does.
class NestedLoopBoxes : public zep::testing::BoxRecorder {
 public:
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    QCoreApplication::sendPostedEvents();
    return BoxRecorder::message_box(request);
  }
};

TEST_F(HestorScanSide, TwoFailedStartsShowOneBoxWhileItIsOpen) {
  NestedLoopBoxes nested;
  zep::form::set_dialogs(&nested);
  const std::string missing = "\"" + (root_.root().path() / "no such program").string() + "\"";
  on_service_thread([&] {
    scans_->launch(missing);
    scans_->launch(missing);
  });
  pump();
  zep::form::set_dialogs(&boxes_);
  EXPECT_EQ(nested.boxes, (std::vector<std::string>{box(kApplicationBox)}));
}

TEST_F(HestorScanSide, AProgramTheCallbackStartsShowsNoBox) {
  int32_t result = -1;
  on_service_thread([&] { result = scans_->launch("/bin/true"); });
  EXPECT_EQ(result, scheduler::kLaunchStarted);
  pump();
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
