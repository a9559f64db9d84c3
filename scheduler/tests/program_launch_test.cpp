// The window-less launcher: the split of a Windows command line as a table
// (quotes, backslashes, empty arguments, ".bat" deciding nothing), the
// mapping of explorer and Brindon.exe as a table, and real starts through
// recording programs first on PATH: the argument vector that arrives,
// explorer as xdg-open of its folder, Brindon in its folder, no wait for a
// program that keeps running, and the system error codes of failed starts.
#include "zep/scheduler/program_launch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "recording_programs.h"
#include "temp_root.h"
#include "zep/paths.h"

namespace {

namespace scheduler = zep::scheduler;
using Args = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Args arguments;
};

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  const SplitCase cases[] = {
      {R"(notepad.exe a  b)", {"notepad.exe", "a", "b"}},
      {R"("C:\Program Files\x.exe" "a b" c)", {R"(C:\Program Files\x.exe)", "a b", "c"}},
      // The program name keeps its backslashes; its closing quote ends it.
      {R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}},
      {R"(C:\tools\prog.exe \\srv\share\)", {R"(C:\tools\prog.exe)", R"(\\srv\share\)"}},
      // Backslashes count only before a quote.
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\b\\c)", {"p", R"(a\b\\c)"}},
      // "" inside quotes is a quote; standing alone an empty argument.
      {R"(p "a""b" "")", {"p", R"(a"b)", ""}},
      {R"(p "" x)", {"p", "", "x"}},
      {"p\tx\t", {"p", "x"}},
      // ".bat" decides nothing about the split.
      {R"(run.bat "a b")", {"run.bat", "a b"}},
      {R"("C:\x\RUN.BAT")", {R"(C:\x\RUN.BAT)"}},
      {R"(tool.bat2 x)", {"tool.bat2", "x"}},
      {R"("explorer" "C:\Scans\Done")", {"explorer", R"(C:\Scans\Done)"}},
      {"", {""}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(scheduler::SplitCommandLine(c.text), c.arguments) << c.text;
}

TEST(MapToThisSystem, ExplorerIsXdgOpenAndBrindonExeIsBrindonInItsFolder) {
  zep::testing::TempRoot root;
  const std::string folder = root.path().string();
  std::filesystem::create_directories(root.path() / "brindon");
  std::ofstream(root.path() / "brindon" / "Brindon") << "";
  const std::string network = (zep::paths::network_root() / "pc1" / "scans" / "in").string();
  struct Case {
    Args from, to;
  };
  const Case cases[] = {
      {{"explorer", "/srv/scans"}, {"xdg-open", "/srv/scans"}},
      {{"EXPLORER.EXE", R"(\srv\scans\today)"}, {"xdg-open", "/srv/scans/today"}},
      {{R"(C:\Windows\Explorer.exe)", R"(\\pc1\scans\in)"}, {"xdg-open", network}},
      {{folder + R"(\brindon\Brindon.exe)"}, {folder + "/brindon/Brindon"}},
      // The folder's spelling is found in any letter case.
      {{folder + R"(\BRINDON\brindon.EXE)", "x"}, {folder + "/brindon/Brindon", "x"}},
      // Other programs: the path mapped, the arguments as they are.
      {{R"(\opt\tools\scan.exe)", R"(\a\b)"}, {"/opt/tools/scan.exe", R"(\a\b)"}},
      {{"explorer-helper", "/x"}, {"explorer-helper", "/x"}},
      {{""}, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(scheduler::MapToThisSystem(c.from), c.to) << c.from[0];
}

class StartCommandLine : public ::testing::Test {
 protected:
  zep::testing::TempRoot root_;
  zep::testing::RecordingPrograms programs_{root_.path() / "programs"};
};

TEST_F(StartCommandLine, TheProgramGetsTheSplitArgumentVector) {
  const auto recorder = programs_.add_on_path("recorder");
  EXPECT_EQ(scheduler::StartCommandLine(R"(recorder "a b" c\"d "" C:\x\)"), scheduler::kLaunchStarted);
  EXPECT_EQ(zep::testing::RecordingPrograms::arguments(recorder), (Args{"a b", R"(c"d)", "", R"(C:\x\)"}));
}

TEST_F(StartCommandLine, ExplorerOpensItsFolderWithXdgOpen) {
  const auto opener = programs_.add_on_path("xdg-open");
  EXPECT_EQ(scheduler::StartCommandLine(R"("explorer" "\srv\scan folder")"), scheduler::kLaunchStarted);
  EXPECT_EQ(zep::testing::RecordingPrograms::arguments(opener), (Args{"/srv/scan folder"}));
}

TEST_F(StartCommandLine, BrindonExeStartsBrindonInItsFolder) {
  const auto brindon = programs_.add(root_.path() / "dms" / "Brindon");
  const std::string line = "\"" + (root_.path() / "dms").string() + "\\Brindon.exe\"";
  EXPECT_EQ(scheduler::StartCommandLine(line), scheduler::kLaunchStarted);
  EXPECT_EQ(zep::testing::RecordingPrograms::arguments(brindon), Args{});
}

TEST_F(StartCommandLine, AProgramThatKeepsRunningDoesNotHoldTheCaller) {
  const auto lingering = programs_.add_lingering("console-tool");
  ASSERT_EQ(scheduler::StartCommandLine("console-tool"), scheduler::kLaunchStarted);
  // The call came back while the program still runs.
  const auto pid = zep::testing::RecordingPrograms::arguments(lingering);
  ASSERT_TRUE(pid && pid->size() == 1);
  const pid_t child = static_cast<pid_t>(std::stol(pid->front()));
  EXPECT_EQ(::kill(child, 0), 0);
  ::kill(child, SIGKILL);
}

TEST_F(StartCommandLine, AFailedStartAnswersTheSystemErrorCode) {
  std::ofstream(root_.path() / "plain.txt") << "no program";
  struct Case {
    std::string line;
    int32_t code;
  };
  const Case cases[] = {
      {"", scheduler::kErrorFileNotFound},
      {"no-such-program-here arg", scheduler::kErrorFileNotFound},
      {(root_.path() / "missing" / "tool").string(), scheduler::kErrorFileNotFound},
      {(root_.path() / "plain.txt").string(), scheduler::kErrorAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(scheduler::StartCommandLine(c.line), c.code) << c.line;
}

}  // namespace
