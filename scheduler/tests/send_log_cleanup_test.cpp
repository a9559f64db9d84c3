// The send-log clean-up against the recording stand-in of the job store's
// clear: the exit question through the box interface, the clearing without
// a caption, the servers' tables, and the switch that turns it all off.
#include "zep/scheduler/send_log_cleanup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "scheduler_root.h"
#include "zep/form/dialogs.h"

namespace {

using zep::scheduler::SendingFaxLogDelete;
using zep::testing::RecordingHost;
using zep::testing::SchedulerRoot;
using Calls = std::vector<std::string>;

// Answers every box with the button a test chose, and remembers each.
class Answerer : public zep::form::Dialogs {
 public:
  // Stores the request before answering, so a test can check both how many boxes came up and what
  // they said.
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    boxes.push_back(request);
    return answer;
  }
  // The interface demands it; false stands for no folder chosen, and the output text is left
  // untouched.
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  zep::form::MessageAnswer answer = zep::form::MessageAnswer::Ok;
  std::vector<zep::form::MessageRequest> boxes;
};

class SendLogCleanupTest : public ::testing::Test {
 protected:
  SendLogCleanupTest() : host(root) {
    // The pointer is global and refers to a member of this fixture, so the destructor has to take
    // it back before the member dies.
    zep::form::set_dialogs(&answerer);
    ::setenv("ZEP_COMPUTER_NAME", "ws07", 1);
    root.add_clear_standin();
    root.norbel("Option", "DeleteSendLog", "1");
    // The old text is read while the argument is built and written back in front of the new
    // section, which keeps the subkeys that the root put there.
    root.root().write("bin/BravCtrl.cfg", file_text_of_bravctrl() + "[DisplayItem]\nSchedulerConfirm3=Jobs are waiting. Exit?\n");
    root.dev("Configuration", "RegisteredDevices", "1");
    root.dev("Device01", "Type", "0");
  }
  // STANDIN_RESULT_Look is removed as well, so the result one test chose does not steer the next.
  ~SendLogCleanupTest() override {
    zep::form::set_dialogs(nullptr);
    for (const char* name : {"ZEP_COMPUTER_NAME", "STANDIN_RESULT_Look"}) ::unsetenv(name);
  }
  std::string file_text_of_bravctrl() const { return zep::testing::read_file_bytes(root.bin() / "BravCtrl.cfg"); }
  // The caption selects the behaviour: with a text the user may be asked, with an empty one the
  // rows are cleared without a question.
  int32_t run(const std::string& caption) {
    return SendingFaxLogDelete(host, nullptr, caption, root.bin() / "BravCtrl.cfg");
  }

  Answerer answerer;
  SchedulerRoot root;
  RecordingHost host;
};

// FaxTransmission_Clear(0) looks and (1) clears. A look result of 1 brings up the box and returns
// 1 for OK or 2 for Cancel, with no clearing by either. A result of 0 clears at once and returns
// 0. The negative result ends the run with 0, neither asked nor cleared.
TEST_F(SendLogCleanupTest, TheExitQuestionIsAskedOnlyWhileJobsOfThisPcExistAndClearsNothing) {
  struct Case {
    const char* name;
    const char* look;
    zep::form::MessageAnswer answer;
    int32_t result;
    size_t boxes;
    Calls calls;
  };
  // The preset answers in the last two cases differ from the expected result on purpose: a box
  // shown by mistake would return 2 or 1 instead of 0.
  const Case cases[] = {
      {"jobs, OK", "1", zep::form::MessageAnswer::Ok, 1, 1, {"FaxTransmission_Clear(0)"}},
      {"jobs, Cancel", "1", zep::form::MessageAnswer::Cancel, 2, 1, {"FaxTransmission_Clear(0)"}},
      {"no jobs: cleared without a question", "0", zep::form::MessageAnswer::Cancel, 0, 0,
       {"FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}},
      {"store failure: nothing cleared", "-703", zep::form::MessageAnswer::Ok, 0, 0, {"FaxTransmission_Clear(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("STANDIN_RESULT_Look", c.look, 1);
    // Boxes and calls pile up over the cases, so both are emptied before each run.
    answerer.boxes.clear();
    answerer.answer = c.answer;
    root.forget_calls();
    EXPECT_EQ(run("Scheduler"), c.result);
    ASSERT_EQ(answerer.boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(answerer.boxes[0].text, "Jobs are waiting. Exit?");
      EXPECT_EQ(answerer.boxes[0].caption, "Scheduler");
      EXPECT_EQ(answerer.boxes[0].buttons, zep::form::MessageButtons::OkCancel);
      EXPECT_EQ(answerer.boxes[0].icon, zep::form::MessageIcon::Information);
    }
    // Compares the whole list, so an extra call or another order fails too.
    EXPECT_EQ(root.calls(), c.calls);
  }
}

// The look still comes first, but its result of 1 neither raises a question nor stops the
// clearing.
TEST_F(SendLogCleanupTest, WithoutACaptionTheRowsAreClearedWhateverWasFound) {
  ::setenv("STANDIN_RESULT_Look", "1", 1);
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(answerer.boxes.empty());
  EXPECT_EQ(root.calls(), (Calls{"FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)"}));
}

// The pair 0, 1 known from the plain case comes first, each of the two servers adds a pair 0, 2,
// and one more 1 ends the run: 2 + 2 * 2 + 1 = 7 calls.
TEST_F(SendLogCleanupTest, ServersTablesKeepTheRowsBeingSentAndTheLocalOnesAreClearedLast) {
  root.dev("Configuration", "RegisteredDevices", "3");
  root.dev("Device02", "Type", "2");
  root.dev("Device02", "RemoteSharedDirectory", "\\\\127.0.0.1\\FaxShare");
  root.dev("Device03", "Type", "3");
  root.dev("Device03", "RemoteSharedDirectory", "\\\\127.0.0.2\\FaxShare");
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(root.calls(), (Calls{"FaxTransmission_Clear(0)", "FaxTransmission_Clear(1)", "FaxTransmission_Clear(0)",
                                 "FaxTransmission_Clear(2)", "FaxTransmission_Clear(0)", "FaxTransmission_Clear(2)",
                                 "FaxTransmission_Clear(1)"}));
}

TEST_F(SendLogCleanupTest, SwitchedOffOrWithoutTheStoreNothingHappens) {
  root.norbel("Option", "DeleteSendLog", "0");
  EXPECT_EQ(run("Scheduler"), 0);
  // The switch is checked before the store is touched: there is not even a look.
  EXPECT_TRUE(root.calls().empty());
  root.norbel("Option", "DeleteSendLog", "1");
  // Removes the library that holds the clear function; the run then returns 0 without a box and
  // leaves two lines in the log.
  std::filesystem::remove(root.bin() / "Smarel.so");
  EXPECT_EQ(run("Scheduler"), 0);
  EXPECT_TRUE(answerer.boxes.empty());
  const auto lines = root.log();
  // std::find compares whole lines, so the "0|" in front of the text is part of what is expected.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0|$$$ FaxTransmission_Clear Function Address Get Error"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0|$$$ It does not process."), lines.end());
}

}  // namespace
