// Tests of the program Brennow's start-up, each start a real process of the
// installed program in a suite root of the test: no database, a device
// name (one with an apostrophe, one while a window is open), a second start
// that raises the minimised first window, and a second start that cannot
// find the first (its label file changed meanwhile) and opens a window of
// its own. Message boxes go to the message log.
#include "child_process.h"
#include "panel_fixture.h"
#include "zep/brennow/brennow_start.h"
#include "zep/windows.h"

namespace zep::brennow::testing {
namespace {

using zep::testing::ChildProcess;

class BrennowStart : public PanelWorld {
 protected:
  void SetUp() override {
    PanelWorld::SetUp();
    ::setenv("ZEP_MESSAGE_LOG", (root_ / "messages.txt").c_str(), 1);
    ::setenv("LD_LIBRARY_PATH", ZEP_TEST_BIN_DIR, 1);
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Brennow",
                               root_ / "bin" / "Brennow");
    add({{1, 102, "Adams", "", "", "Device01"}, {2, 102, "Baker", "", "", "Device02"},
         {3, 102, "Cole", "", "", "O'Neil's fax"}, {4, 102, "Dale", "", "", "O'Neil's fax 2"},
         {5, 102, "Evans", "", "", "Device01"}});
  }
  void TearDown() override {
    ::unsetenv("ZEP_MESSAGE_LOG");
    PanelWorld::TearDown();
  }
  ChildProcess start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), (root_ / "bin" / "Brennow").string());
    return ChildProcess(arguments);
  }
  // Runs the program to its end while this process's loop takes posts.
  int run(std::vector<std::string> arguments = {}) {
    ChildProcess program = start(std::move(arguments));
    return program.wait_exit(ChildProcess::kFinishLimit,
                             [] { QApplication::processEvents(QEventLoop::AllEvents, 10); });
  }
  std::vector<std::string> devices() {
    std::vector<std::string> out;
    for (db::Recordset set =
             database().open_recordset("SELECT DeviceId FROM datBrennow ORDER BY tourokuid");
         !set.eof(); set.move_next())
      out.push_back(set.get_text(0));
    return out;
  }
  std::string messages() { return read_all(root_ / "messages.txt"); }
  std::size_t starts() {
    const std::string log = trace_log();
    std::size_t n = 0;
    for (std::size_t at = log.find("AddressBook Start"); at != std::string::npos;
         at = log.find("AddressBook Start", at + 1))
      ++n;
    return n;
  }
  // This process plays the first copy: it holds the program's lock and
  // shows the window, minimised.
  void run_first_copy() {
    lock_ = std::make_unique<form::InstanceLock>("Brennow");
    ASSERT_TRUE(lock_->instance.first());
    open_panel().showMinimized();
    ASSERT_TRUE(pump_until([&] { return panel().isMinimized(); }));
  }

  std::unique_ptr<form::InstanceLock> lock_;
};

TEST_F(BrennowStart, WithoutTheDatabaseOnlyTheMessageIsShown) {
  std::filesystem::remove(database_file());
  EXPECT_EQ(run(), kExitFailed);
  EXPECT_EQ(run({"Device01"}), kExitFailed);
  const std::string box = "Phone Panel|Warning|OK|OK|No database.\n";
  EXPECT_EQ(messages(), box + box);
  EXPECT_FALSE(std::filesystem::exists(database_file()));
  EXPECT_EQ(starts(), 0u);
}

TEST_F(BrennowStart, ADeviceNameHandsExactlyItsPersonsBack) {
  EXPECT_EQ(run({"Device01"}), kExitDone);
  EXPECT_EQ(devices(), (std::vector<std::string>{"Default", "Device02", "O'Neil's fax",
                                                 "O'Neil's fax 2", "Default"}));
  // The arguments are joined by blanks; the quote is text.
  EXPECT_EQ(run({"O'Neil's", "fax"}), kExitDone);
  EXPECT_EQ(devices(), (std::vector<std::string>{"Default", "Device02", "Default",
                                                 "O'Neil's fax 2", "Default"}));
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(starts(), 0u);
  EXPECT_EQ(trace_log().find("AddressBook End"), std::string::npos);
}

// Another program holds the file beyond the tries: the update fails, is
// told, and the exit code says so.
TEST_F(BrennowStart, AFailedUpdateIsToldAndEndsWithExitCodeOne) {
  ChildProcess holder({zep::testing::helper_path("formcommon_db_locker"),
                       database_file().string(), "60000"},
                      zep::testing::ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(holder.read_line(), "locked");
  EXPECT_EQ(run({"Device01"}), kExitFailed);
  EXPECT_EQ(messages(), "Phone Panel|Warning|OK|OK|Database unusable.\n");
  holder.kill();
  EXPECT_EQ(devices()[0], "Device01");
}

TEST_F(BrennowStart, ASecondStartRaisesTheMinimisedFirstAndEnds) {
  run_first_copy();
  const std::size_t before = starts();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(pump_until([&] { return !panel().isMinimized(); }, 5000));
  EXPECT_EQ(starts(), before);
}

TEST_F(BrennowStart, ASecondStartWithADeviceNameUpdatesAndRaisesNothing) {
  run_first_copy();
  EXPECT_EQ(run({"Device02"}), kExitDone);
  EXPECT_EQ(devices()[1], "Default");
  pump(300);
  EXPECT_TRUE(panel().isMinimized());
}

// The first copy's caption is no longer label 0: the second start opens a
// window of its own.
TEST_F(BrennowStart, ASecondStartThatCannotFindTheFirstOpensItsOwnWindow) {
  run_first_copy();
  root_.write("bin/VessikLabel.ini", "[PhoneLabelName]\nname1000=Addresses\n");
  ChildProcess second = start();
  EXPECT_TRUE(pump_until(
      [] { return windows::find_window(form::kFormWindowClass, "Addresses").has_value(); }));
  EXPECT_TRUE(panel().isMinimized());
  second.kill();
}

}  // namespace
}  // namespace zep::brennow::testing

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
