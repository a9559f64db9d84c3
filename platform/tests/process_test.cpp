// Starting real child processes: argument vectors without a shell, working
// folders, exit codes, timed waits with and without killing, reaping.
#include "zep/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::process::OnTimeout;
using zep::process::Process;
using zep::process::WaitResult;
using zep::testing::process_state;

// The helper's arguments act as a small script carried out in order: "sleep 1500 exit 4" pauses
// for 1500 milliseconds and then ends with code 4. With no arguments it exits with 0.
const std::string kChild = std::string(ZEP_TEST_BIN_DIR) + "/process_child_helper";

// A file that cannot be opened reads as an empty string, so polling callers can treat "not there
// yet" and "still empty" alike.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits (bounded) until the process is gone from /proc: ended and reaped.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zombie still has a state, 'Z', so an ended child that nobody has reaped keeps this loop
    // going until the limit.
    if (process_state(pid) == '\0') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ProcessTest : public ::testing::Test {
 protected:
  // Must stay declared before out, whose initialiser uses it; members are initialised in order of
  // declaration.
  zep::testing::TempRoot root;
  fs::path out = root.path() / "out.txt";
};

TEST_F(ProcessTest, ArgumentsReachTheChildUntouched) {
  // Texts a shell would expand, split or run; the child must see each one as
  // it stands.
  const std::vector<std::string> tricky = {"args",      "two words", "$HOME",     "*.tif",
                                           "a;echo x", "\"quoted\"", "back\\slash", "",
                                           "`id`",      "日本語"};
  // The expected text holds one bracketed line for each argument, the leading "args" included. The
  // empty argument must show up as "[]", so dropping it would be noticed.
  zep::process::StartOptions options;
  options.stdout_file = out;
  Process p = Process::start(kChild, tricky, options);
  ASSERT_TRUE(p.started()) << p.start_error_text();
  ASSERT_EQ(p.wait(30s, OnTimeout::Kill), WaitResult::Exited);
  std::string expected;
  for (const std::string& a : tricky) expected += "[" + a + "]\n";
  EXPECT_EQ(read_all(out), expected);
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> script;
    int code;
    std::optional<int> signal;
  };
  // A child ended by a signal reports 128 plus the signal number as its exit code, so SIGTERM (15)
  // gives 143, while term_signal() gives the plain 15. After a normal exit term_signal() is empty.
  const std::vector<Case> cases = {
      {{}, 0, std::nullopt},
      {{"exit", "3"}, 3, std::nullopt},
      {{"exit", "255"}, 255, std::nullopt},
      {{"signal", "15"}, 128 + SIGTERM, SIGTERM},
  };
  for (const Case& c : cases) {
    Process p = Process::start(kChild, c.script);
    ASSERT_TRUE(p.started()) << p.start_error_text();
    EXPECT_EQ(p.wait(30s, OnTimeout::Kill), WaitResult::Exited);
    EXPECT_EQ(p.exit_code(), c.code);
    EXPECT_EQ(p.term_signal(), c.signal);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.wait(), WaitResult::Exited);  // asking again keeps the answer
  }
  EXPECT_EQ(zep::process::run(kChild, {"exit", "7"}, 30s), 7);
}

TEST_F(ProcessTest, WorkingFolderAndOutputFiles) {
  // The test does not create this folder, so it has to come with the TempRoot. Without it the
  // start would fail with ENOENT, as StartFailures checks.
  const fs::path folder = root.path() / "settings";
  zep::process::StartOptions options;
  options.working_folder = folder;
  options.stdout_file = out;
  options.stderr_file = root.path() / "err.txt";
  Process p = Process::start(kChild, {"cwd", "err", "to stderr"}, options);
  ASSERT_TRUE(p.started()) << p.start_error_text();
  ASSERT_EQ(p.wait(30s, OnTimeout::Kill), WaitResult::Exited);
  EXPECT_EQ(read_all(out), folder.string() + "\n");
  EXPECT_EQ(read_all(root.path() / "err.txt"), "to stderr\n");
}

TEST_F(ProcessTest, StartFailures) {
  struct Case {
    const char* what;
    std::string program;
    fs::path folder;
  };
  // A missing program and a missing working folder both surface as ENOENT from the start itself,
  // not as an exit code of a child that ran.
  const std::vector<Case> cases = {
      {"missing program", (root.path() / "nothing").string(), {}},
      {"missing program on PATH", "zep-no-such-program-anywhere", {}},
      {"empty program", "", {}},
      {"missing working folder", kChild, root.path() / "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zep::process::StartOptions options;
    options.working_folder = c.folder;
    Process p = Process::start(c.program, {}, options);
    EXPECT_FALSE(p.started());
    EXPECT_EQ(p.start_error(), ENOENT);
    EXPECT_FALSE(p.start_error_text().empty());
    // With no child to wait for, the answer is Failed rather than TimedOut, and kill() likewise
    // reports that it ended nothing.
    EXPECT_EQ(p.wait(1s), WaitResult::Failed);
    EXPECT_FALSE(p.kill());
  }
  // A file that cannot be run.
  std::ofstream(root.path() / "plain.txt") << "not a program";
  ::chmod((root.path() / "plain.txt").c_str(), 0644);
  Process p = Process::start((root.path() / "plain.txt").string(), {});
  EXPECT_FALSE(p.started());
  // Mode 0644 has no execute bit at all, which refuses even root, so the result does not depend on
  // who runs the tests.
  EXPECT_EQ(p.start_error(), EACCES);
  // An empty optional keeps a failed start apart from every real exit code.
  EXPECT_EQ(zep::process::run((root.path() / "nothing").string(), {}), std::nullopt);
}

TEST_F(ProcessTest, BareNameIsFoundOnPath) {
  // The name has no slash, so it is searched for on PATH.
  Process p = Process::start("true", {});
  ASSERT_TRUE(p.started()) << p.start_error_text();
  EXPECT_EQ(p.wait(30s, OnTimeout::Kill), WaitResult::Exited);
  EXPECT_EQ(p.exit_code(), 0);
}

TEST_F(ProcessTest, TimeoutWithoutKillLeavesTheChildRunning) {
  // The 1500 ms sleep has to outlast the 20 ms wait and the checks after it; a much shorter one
  // could let the child end before running() is asked.
  Process p = Process::start(kChild, {"sleep", "1500", "exit", "4"});
  ASSERT_TRUE(p.started());
  const pid_t pid = p.id();
  EXPECT_EQ(p.wait(20ms, OnTimeout::Leave), WaitResult::TimedOut);
  EXPECT_TRUE(p.running());
  // Signal 0 delivers nothing and just tests that the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(p.exit_code(), std::nullopt);
  // The earlier timeout did not use up the object: a second wait still collects the child and its
  // exit code, 4.
  EXPECT_EQ(p.wait(), WaitResult::Exited);
  EXPECT_EQ(p.exit_code(), 4);
  EXPECT_TRUE(gone_within(pid, 10s));
}

TEST_F(ProcessTest, TimeoutWithKillEndsAndReapsTheChild) {
  Process p = Process::start(kChild, {"sleep", "60000"});
  ASSERT_TRUE(p.started());
  const pid_t pid = p.id();
  EXPECT_EQ(p.wait(50ms, OnTimeout::Kill), WaitResult::Killed);
  EXPECT_EQ(p.term_signal(), SIGKILL);
  EXPECT_FALSE(p.running());
  // Reaped already: no zombie, and the pid is not ours to wait for.
  EXPECT_EQ(process_state(pid), '\0');
  // waitpid fails with ECHILD when the pid is no longer a child of this process, which shows that
  // wait() had already collected it. errno is checked next, before another call can change it.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // run() answers a timeout with an empty optional, as it does a failed start, so its result alone
  // does not tell the two apart.
  EXPECT_EQ(zep::process::run(kChild, {"sleep", "60000"}, 50ms), std::nullopt);
}

// A starter that hands its work to a child of its own (as an office
// program's launcher does): with own_group the kill at the timeout ends the
// child too, not only the starter.
TEST_F(ProcessTest, AKillOfAnOwnGroupEndsWhatTheChildStarted) {
  const fs::path worker_pid = root.path() / "worker.pid";
  zep::process::StartOptions options;
  options.own_group = true;
  // The shell puts sleep in the background, writes that process's pid from $! to the file, and
  // then waits, so starter and worker are both alive when the timeout strikes.
  Process p = Process::start("/bin/sh", {"-c", "sleep 600 & echo $! > " + worker_pid.string() + "; wait"}, options);
  ASSERT_TRUE(p.started());
  // start() may return before the shell has written the pid, and the redirection creates the file
  // empty first, so the loop waits for content and not for existence.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read_all(worker_pid).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  const pid_t worker = std::atoi(read_all(worker_pid).c_str());
  // atoi gives 0 for an empty file. Going on with 0 would be harmful: getpgid(0) and kill(0, ...)
  // refer to the test's own process group.
  ASSERT_GT(worker, 0);
  // The starter leads the new group, so the group's id is its pid, and the worker inherited that
  // group. This is how one kill reaches both.
  EXPECT_EQ(::getpgid(worker), p.id());
  EXPECT_EQ(p.wait(100ms, OnTimeout::Kill), WaitResult::Killed);
  // Ended: gone, or an orphan's zombie waiting for the test's reaper.
  const auto ended = [worker] {
    const char state = process_state(worker);
    return state == '\0' || state == 'Z';
  };
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended()) << "state " << process_state(worker);
  // If the group kill missed the worker, this keeps it from sleeping on for up to 600 seconds
  // after the test.
  if (!ended()) ::kill(worker, SIGKILL);
}

TEST_F(ProcessTest, ExplicitKill) {
  Process p = Process::start(kChild, {"sleep", "60000"});
  ASSERT_TRUE(p.started());
  const pid_t pid = p.id();
  EXPECT_TRUE(p.kill());
  // There is no polling here: kill() must have reaped the child by the time it returns. The second
  // kill() then finds nothing to end and returns false.
  EXPECT_EQ(process_state(pid), '\0');
  EXPECT_FALSE(p.kill());
}

TEST_F(ProcessTest, DroppedProcessRunsOnAndLeavesNoZombie) {
  // Kept outside the scope because the Process object, and with it id(), is gone when the pid is
  // checked.
  pid_t pid = -1;
  {
    Process p = Process::start(kChild, {"sleep", "1500"});
    ASSERT_TRUE(p.started());
    pid = p.id();
  }
  // Leaving the scope does not end the child...
  const char state = process_state(pid);
  EXPECT_TRUE(state != '\0' && state != 'Z') << "state " << state;
  // ...and once it ends it is reaped, not left as a zombie.
  EXPECT_TRUE(gone_within(pid, 30s)) << "state " << process_state(pid);

  Process q = Process::start(kChild, {"exit", "0"});
  ASSERT_TRUE(q.started());
  // The pid is read before detach(), which empties the object; the child must still be reaped
  // afterwards.
  const pid_t qpid = q.id();
  q.detach();
  EXPECT_FALSE(q.started());
  EXPECT_TRUE(gone_within(qpid, 30s));
}

TEST(ProcessStateFixture, AStatFileThatCannotBeReadCountsAsNoProcess) {
  // A process reaped between the open and the read of its stat file makes the
  // read fail; a directory fails the same way, every time.
  EXPECT_EQ(zep::testing::proc_stat_text("/proc/self/task"), "");
  EXPECT_EQ(zep::testing::proc_stat_text("/proc/0/stat"), "");
  EXPECT_NE(zep::testing::proc_stat_text("/proc/self/stat").find(')'), std::string::npos);
}

TEST_F(ProcessTest, OwnershipMovesWithTheObject) {
  Process a = Process::start(kChild, {"exit", "9"});
  ASSERT_TRUE(a.started());
  // The move hands over the child itself: a becomes like an object that never started, and b alone
  // can wait for it and read its code.
  Process b = std::move(a);
  EXPECT_FALSE(a.started());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  EXPECT_EQ(a.wait(1s), WaitResult::Failed);
  EXPECT_EQ(b.wait(30s, OnTimeout::Kill), WaitResult::Exited);
  EXPECT_EQ(b.exit_code(), 9);
}

TEST_F(ProcessTest, OpenDocumentHandsTheAbsolutePathToTheOpener) {
  // A stand-in opener that writes down what it was given.
  const fs::path opener = root.path() / "opener";
  // Records the argument count and the first argument. The text goes to a temporary name and is
  // then renamed, so once opener.out exists it is complete and the polling below cannot read half
  // of it.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$0.out\"\n";
  fs::permissions(opener, fs::perms::owner_all);
  ASSERT_EQ(::setenv("ZEP_DOCUMENT_OPENER", opener.c_str(), 1), 0);

  const fs::path saved = fs::current_path();
  fs::current_path(root.path());
  // The name is relative and begins with a dash, which an opener could take for an option. Made
  // absolute, it begins with "/" instead.
  const bool started = zep::process::open_document("-odd name.pdf");
  fs::current_path(saved);
  EXPECT_TRUE(started);

  const fs::path result = root.path() / "opener.out";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(result) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_all(result), "1|" + (root.path() / "-odd name.pdf").string());

  ::setenv("ZEP_DOCUMENT_OPENER", (root.path() / "missing-opener").c_str(), 1);
  EXPECT_FALSE(zep::process::open_document(root.path() / "x.pdf"));
  EXPECT_FALSE(zep::process::open_document(""));
  ::unsetenv("ZEP_DOCUMENT_OPENER");
}

TEST(SplitCommandLine, SplitsAsAWindowsProgramDoes) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  };
  // Backslashes count as escapes just before a quote: each pair gives one backslash, and an odd
  // one left over makes the quote literal. In a\\"b c" the pair gives one backslash and the quote
  // opens, so the result is a\b c. In "C:\Program Files\x\" y the single backslash makes the quote
  // literal, the quoting stays open, and " y" joins the same argument. Blank text gives no
  // arguments, but "" gives one empty argument.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"-a -b", {"-a", "-b"}},
      {"  -a\t\t-b  ", {"-a", "-b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d e)", {"ab cd", "e"}},
      {R"("" x)", {"", "x"}},
      {R"(x "")", {"x", ""}},
      {R"("a ""quoted"" word")", {R"(a "quoted" word)"}},
      {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("C:\Program Files\x\" y)", {R"(C:\Program Files\x" y)"}},
      {R"("C:\Program Files\x\\" y)", {R"(C:\Program Files\x\)", "y"}},
      {R"("unclosed quote)", {"unclosed quote"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zep::process::split_command_line(c.text), c.arguments) << c.text;
  }
}

}  // namespace
