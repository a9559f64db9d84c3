// The transport of thread messages between processes as the posting program
// sees it: a post to a queue whose process was killed fails without leaving
// a SIGPIPE behind, whether the program lets that signal through (it would
// end the program) or holds it back (it would strike once let through).
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/messages.h"

namespace msg = zep::messages;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

ChildProcess echo_peer() {
  return ChildProcess({zep::testing::helper_path("message_peer"), "echo"}, {.pipe_stdout = true});
}

uint32_t peer_tid(ChildProcess& peer) {
  auto line = peer.read_line();
  if (!line || line->rfind("tid ", 0) != 0) return 0;
  return static_cast<uint32_t>(std::stoul(line->substr(4)));
}

bool sigpipe_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// Restores the calling thread's signal mask when the test ends.
class MaskGuard {
 public:
  MaskGuard() { ::pthread_sigmask(SIG_SETMASK, nullptr, &saved_); }
  ~MaskGuard() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  MaskGuard(const MaskGuard&) = delete;
  MaskGuard& operator=(const MaskGuard&) = delete;

 private:
  sigset_t saved_;
};

struct SignalCase {
  const char* name;
  bool hold_sigpipe_back;
};

class PostToKilledPeer : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempRoot root_;
};

TEST_P(PostToKilledPeer, FailsAndLeavesNoSigpipe) {
  MaskGuard guard;
  if (GetParam().hold_sigpipe_back) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr), 0);
  }
  ASSERT_FALSE(sigpipe_pending());

  ChildProcess echo = echo_peer();
  const uint32_t tid = peer_tid(echo);
  ASSERT_NE(tid, 0u);
  // The first post makes the connection that the later ones reuse.
  ASSERT_TRUE(msg::post(tid, msg::kWmUser + 1, 0, 0).ok());
  echo.kill();

  // Each try meets the dead connection or the missing queue; a SIGPIPE let
  // through would have ended this program here.
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(msg::post(tid, msg::kWmUser + 2, 0, attempt).status, msg::PostStatus::kNoSuchQueue)
        << "attempt " << attempt;
  EXPECT_FALSE(sigpipe_pending()) << "a SIGPIPE waits for the moment the program lets it through";
}

INSTANTIATE_TEST_SUITE_P(Signals, PostToKilledPeer,
                         ::testing::Values(SignalCase{"LetThrough", false},
                                           SignalCase{"HeldBack", true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
