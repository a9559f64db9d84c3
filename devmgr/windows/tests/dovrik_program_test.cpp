// The Dovrik program as real processes in a test root's bin folder (the
// program, the core and the platform library copied there, so that it makes
// that folder current and binds the core beside itself), over the real core
// whose engine a child owns: a second start hands over to the running copy
// and ends; "-remove" (also as a later argument) frees every device, empties
// the core, writes its debug-log lines and closes the running copy; "-REMOVE"
// starts normally; the placement is written when the frame closes. The
// address book and the journal are recording stand-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_owner.h"
#include "removal_programs.h"
#include "zep/messages.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;

constexpr auto kWindowLimit = std::chrono::seconds(60);
constexpr auto kExit = std::chrono::seconds(60);

class DovrikProgram : public ::testing::Test {
 protected:
  // One root and one core for the whole program (the core keeps its state
  // per process): made by the first suite, ended with the program.
  static void SetUpTestSuite() {
    if (root_) return;
    ::testing::AddGlobalTestEnvironment(new Ending);  // gtest owns it
    root_ = std::make_unique<zep::testing::DevmgrRoot>();
    core_ = std::make_unique<zep::testing::CoreOwner>(*root_);
    const fs::path bin = root_->path() / "bin";
    for (const char* file : {"Dovrik", "Quorrel.so", "libzepplatform.so"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / file, bin / file, fs::copy_options::overwrite_existing);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_MESSAGE_LOG", (root_->path() / "boxes.log").c_str(), 1);
  }
  class Ending : public ::testing::Environment {
    void TearDown() override {
      ::unsetenv("ZEP_MESSAGE_LOG");
      core_.reset();
      root_.reset();
    }
  };

  void SetUp() override {
    ASSERT_TRUE(core_ && core_->ready());
    programs_ = std::make_unique<zep::testing::RemovalPrograms>(root_->path() / "bin");
  }
  void TearDown() override {
    for (auto& child : children_) child->kill();
  }

  ChildProcess& start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), (root_->path() / "bin" / "Dovrik").string());
    children_.push_back(std::make_unique<ChildProcess>(arguments));
    return *children_.back();
  }

  static std::optional<zep::windows::WindowId> wait_for_frame() {
    const auto deadline = std::chrono::steady_clock::now() + kWindowLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto window = zep::windows::find_window_with_property("Dovrik")) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  static int frames() {
    int count = 0;
    for (const auto& info : zep::windows::list_windows()) count += info.properties.count("Dovrik") ? 1 : 0;
    return count;
  }

  static std::string key(const char* section, const char* name) {
    return zep::profile::get_string(root_->dev_ini(), section, name, "<none>");
  }

  static inline std::unique_ptr<zep::testing::DevmgrRoot> root_;
  static inline std::unique_ptr<zep::testing::CoreOwner> core_;
  std::unique_ptr<zep::testing::RemovalPrograms> programs_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

TEST_F(DovrikProgram, ASecondStartHandsOverToTheRunningCopyAndEnds) {
  root_->write_dev_ini("[Device01]\nType=0\nDisplayName=Office\nPriority=1\n");
  ChildProcess& first = start({});
  const auto frame = wait_for_frame();
  ASSERT_TRUE(frame);
  ChildProcess& second = start({});
  EXPECT_EQ(second.wait_exit(kExit), 0);
  EXPECT_EQ(frames(), 1);
  EXPECT_EQ(first.wait_exit(std::chrono::milliseconds(200)), ChildProcess::kNotExited);
  // Closing the frame ends the program and writes the placement.
  zep::windows::post(*frame, zep::messages::kWmClose, 0, 0);
  EXPECT_EQ(first.wait_exit(kExit), 0);
  const auto right = zep::registry::query(zep::registry::Root::CurrentUser,
                                          std::string(zep::testing::kFaxSubkey) + "\\Dovrik", "MainRight");
  ASSERT_TRUE(right.value);
  EXPECT_EQ(right.value->dword, 640u);
}

class Removal : public DovrikProgram, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Removal, FreesEveryDeviceEmptiesTheCoreAndClosesTheRunningCopy) {
  const int32_t id = core_->AddDevice("192.0.2.61", "to be removed");
  ASSERT_GE(id, 0);
  root_->write_dev_ini("[Default]\nDeviceId=Device02\n[Device01]\nType=0\nDisplayName=Office\nPriority=1\n"
                       "[Device02]\nType=1\nAutoID=" + std::to_string(id) +
                       "\nDisplayName=Net\nPriority=2\n[Device03]\nType=99\nPriority=5\n");
  ChildProcess& running = start({});
  ASSERT_TRUE(wait_for_frame());
  ChildProcess& remover = start(GetParam());
  EXPECT_EQ(remover.wait_exit(kExit), 0);
  EXPECT_EQ(running.wait_exit(kExit), 0);
  EXPECT_EQ(key("Default", "DeviceId"), "Priority");
  EXPECT_EQ(key("Device01", "Type"), "99");
  EXPECT_EQ(key("Device01", "Priority"), "0");
  EXPECT_EQ(key("Device02", "Type"), "99");
  EXPECT_EQ(key("Device03", "Priority"), "5");
  EXPECT_EQ(core_->list(nullptr), 0);
  const std::string runs = programs_->runs();
  EXPECT_NE(runs.find("Brennow start Device01\nBrennow end\nRavelle start Device01\nRavelle end\n"), std::string::npos)
      << runs;
  EXPECT_NE(runs.find("Brennow start Device02\nBrennow end\nRavelle start Device02\nRavelle end\n"), std::string::npos)
      << runs;
  EXPECT_EQ(runs.find("Device03"), std::string::npos) << runs;
  const std::string log = root_->read("log/Quorrel.log");
  for (const char* line : {"Dovrik:DeleteAllDeviceForUninstall() Quorrel.dllロード完了", "IFAX登録台数=1",
                           "Dovrik:DeleteAllDeviceForUninstall() アンインストール終了"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Server mode was off: its step wrote nothing.
  EXPECT_EQ(log.find("Dovrik:RemoveAllSharedDir"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Removal,
                         ::testing::Values(std::vector<std::string>{"-remove"},
                                           std::vector<std::string>{"Device01", "-remove"}));

TEST_F(DovrikProgram, UpperCaseRemoveStartsNormally) {
  root_->write_dev_ini("[Device01]\nType=0\nDisplayName=Office\nPriority=1\n");
  ChildProcess& program = start({"-REMOVE"});
  const auto frame = wait_for_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(key("Device01", "Type"), "0");
  zep::windows::post(*frame, zep::messages::kWmClose, 0, 0);
  EXPECT_EQ(program.wait_exit(kExit), 0);
}

}  // namespace
