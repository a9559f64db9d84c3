// Ambrel as real processes in a test root's bin folder (the program and the
// platform library copied there, so that it makes that folder current and
// reads BravCtrl.cfg beside itself): one copy at a time per caption, a second
// start raising the first copy's dialog (found by its window property) and
// ending at once, also while the first shows no window yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ambrel_root.h"
#include "child_process.h"
#include "zep/form/form_windows.h"
#include "zep/messages.h"
#include "zep/single_instance.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;

constexpr auto kWindowLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(60);

class DoubleClickProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"Ambrel", "libzepplatform.so"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / file, root_.bin() / file, fs::copy_options::overwrite_existing);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_MESSAGE_LOG", (root_.path() / "boxes.log").c_str(), 1);
    root_.write_hestor("Cfp Push Scanner=1\nDoubleClick Mode=0\n");
  }
  void TearDown() override { ::unsetenv("ZEP_MESSAGE_LOG"); }

  ChildProcess& start() {
    children_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{(root_.bin() / "Ambrel").string()}));
    return *children_.back();
  }

  static std::optional<zep::windows::WindowId> wait_for_dialog() {
    const auto deadline = std::chrono::steady_clock::now() + kWindowLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto window = zep::windows::find_window_with_property(zep::testing::kAmbrelCaption)) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  static int dialogs() {
    int count = 0;
    for (const auto& info : zep::windows::list_windows())
      count += info.properties.count(zep::testing::kAmbrelCaption) ? 1 : 0;
    return count;
  }

  zep::testing::AmbrelRoot root_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

TEST_F(DoubleClickProgram, ASecondStartEndsAndLeavesTheFirstRunning) {
  ChildProcess& first = start();
  const auto dialog = wait_for_dialog();
  ASSERT_TRUE(dialog);
  const auto info = zep::windows::window_info(*dialog);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, first.pid());
  EXPECT_EQ(info->caption, zep::testing::kAmbrelCaption);

  ChildProcess& second = start();
  EXPECT_EQ(second.wait_exit(kExitLimit), 0);
  EXPECT_EQ(dialogs(), 1);
  EXPECT_EQ(first.wait_exit(std::chrono::milliseconds(200)), ChildProcess::kNotExited);
  // The first copy's lock goes with it: a start after its end runs again.
  first.kill();
  ChildProcess& third = start();
  const auto again = wait_for_dialog();
  ASSERT_TRUE(again);
  EXPECT_EQ(zep::windows::window_info(*again)->pid, third.pid());
}

// The test stands in for the first copy: it holds the caption's lock and
// lists a window with the caption's property; a start posts it the
// restore-and-raise and ends.
TEST_F(DoubleClickProgram, ASecondStartRaisesTheWindowWithTheProperty) {
  const zep::instance::SingleInstance lock(zep::testing::kAmbrelCaption);
  ASSERT_TRUE(lock.first());
  zep::messages::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  std::vector<zep::windows::Message> received;
  auto window = zep::windows::Window::create("Recorder", "running copy", [&](const zep::windows::Message& msg) {
    received.push_back(msg);
    return int64_t{0};
  });
  ASSERT_TRUE(window);

  // No window with the property yet (the first copy still starting): the
  // start ends all the same, with nothing posted.
  ChildProcess& early = start();
  EXPECT_EQ(early.wait_exit(kExitLimit), 0);
  zep::windows::dispatch_pending(queue);
  EXPECT_TRUE(received.empty());

  ASSERT_TRUE(window->set_property(zep::testing::kAmbrelCaption, 1));
  ChildProcess& second = start();
  const int code = second.wait_exit(kExitLimit, [&] {
    zep::windows::dispatch_pending(queue);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_EQ(code, 0);
  for (int i = 0; i < 200 && received.empty(); ++i) {
    queue.wait(10);
    zep::windows::dispatch_pending(queue);
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].id, zep::form::kWmSysCommand);
  EXPECT_EQ(received[0].wparam, zep::form::kScRestore);
  EXPECT_EQ(dialogs(), 1);
}

}  // namespace
