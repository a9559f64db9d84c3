// The send program's start-up as a process, in a suite root of the test: the
// settings it cannot run without, the command-line document taken into the
// fax document (copied, appended, refused), the error-message lock that
// lets one start at a time tell of a file that is no TIFF, the hand-over to
// a first copy (F9 with a document, F10 once the print-process lock is free),
// the address database and the free space, and the temporary files killed
// writers left, cleared at the start. Message boxes go to
// ZEP_MESSAGE_LOG and take their default button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "tollan_world.h"
#include "zep/single_instance.h"
#include "zep/tollan/fax_document.h"

namespace {

using namespace zep::tollan::testing;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

constexpr std::chrono::seconds kStartLimit{60};

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_MESSAGE_LOG", (root_.path() / "boxes.log").c_str(), 1);
    root_.make_database();
    root_.install_program();
  }
  void TearDown() override { ::unsetenv("ZEP_MESSAGE_LOG"); }

  // Runs Tollan to its end (it ends by itself once it hands over or stops);
  // its exit code.
  int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {root_.program()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess tollan(argv);
    return tollan.wait_exit(kStartLimit);
  }
  // "<caption>|<text>" of each box shown so far.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    std::istringstream log(read_all(root_.path() / "boxes.log"));
    for (std::string line; std::getline(log, line);) {
      // <caption>|<icon>|<buttons>|<answer>|<text>
      std::vector<std::string> parts;
      std::size_t from = 0;
      for (int i = 0; i < 4; ++i) {
        const std::size_t bar = line.find('|', from);
        parts.push_back(line.substr(from, bar - from));
        from = bar + 1;
      }
      out.push_back(parts[0] + "|" + line.substr(from));
    }
    return out;
  }
  fs::path document(const char* name, int pages, uint32_t width = 1728) {
    const fs::path file = root_.path() / name;
    write_document(file, pages, width);
    return file;
  }

  TollanRoot root_;
};

// A first copy listed as the send panel, recording the keys posted to it.
class FirstCopy {
 public:
  FirstCopy()
      : child_({helper_path("tollan_first_instance"), kCaption},
               ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {
    ready_ = child_.read_line(std::chrono::seconds(20)).value_or("") == "ready";
  }
  ~FirstCopy() {
    child_.close_stdin();
    child_.wait_exit(std::chrono::seconds(10));
  }
  bool ready() const { return ready_; }
  std::optional<std::string> next_key(std::chrono::milliseconds limit) { return child_.read_line(limit); }

 private:
  ChildProcess child_;
  bool ready_ = false;
};

TEST(CommandLine, OnePairOfEnclosingQuotesGoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"", "\""},                          // one quote: kept, and then no TIFF
      {"\"/tmp/a b.tif\"", "/tmp/a b.tif"},  // quoted path with blanks
      {"/tmp/a b.tif", "/tmp/a b.tif"},      // unquoted: taken whole
      {"\"\"x\"\"", "\"x\""},                // only the outer pair
      {"\"/tmp/a.tif", "\"/tmp/a.tif"},
      {"", ""},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(zep::tollan::command_tiff_text(line), text) << line;
}

TEST_F(Start, MissingStartSettingsStopAtOnce) {
  struct Case {
    const char* settings;
  };
  const Case cases[] = {
      {"[Configuration]\nCountryCode=0\n[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n"},
      {"[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n"},
      {"[Configuration]\nCountryCode=1\n[Pellmark]\nDeviceConnectionInterval=10\n"},
      {"[Configuration]\nCountryCode=1\n[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=0\n"},
  };
  const fs::path text = root_.temp().write("note.txt", "no image");
  for (const Case& c : cases) {
    root_.temp().write("settings/Norbel.cfg", c.settings);
    fs::remove(root_.path() / "boxes.log");
    // The command line is not even looked at: a file that is no TIFF tells
    // nothing of itself.
    EXPECT_EQ(run({text.string()}), 1) << c.settings;
    EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption13|Message50"}) << c.settings;
    EXPECT_FALSE(fs::exists(root_.fax_document()));
  }
}

TEST_F(Start, DocumentsAreCopiedThenAppendedInOrder) {
  const fs::path first = document("first.tif", 2);
  const fs::path second = document("second doc.tif", 1, 1600);
  // No first copy runs: each start takes its document in and then shows the
  // panel; here it stops at the free-space check, after the intake.
  root_.set("Configuration", "FreeSpace0", "2000000000");
  EXPECT_EQ(run({first.string()}), 1);
  ASSERT_EQ(read_pages(root_.fax_document()).size(), 2u);
  // A stale merge file of an earlier run lends no pages.
  write_document(root_.cover_folder() / "tmp.tif", 3, 2048);
  EXPECT_EQ(run({"\"" + second.string() + "\""}), 1);
  const std::vector<ReadPage> pages = read_pages(root_.fax_document(), true);
  const std::vector<ReadPage> one = read_pages(first, true);
  const std::vector<ReadPage> two = read_pages(second, true);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].ink, one[0].ink);
  EXPECT_EQ(pages[1].ink, one[1].ink);
  EXPECT_EQ(pages[2].ink, two[0].ink);
  EXPECT_EQ(pages[2].width, 1600u);
  EXPECT_FALSE(fs::exists(root_.cover_folder() / "tmp.tif"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"MessageCaption13|Message59", "MessageCaption13|Message59"}));
}

TEST_F(Start, AFailedIntakeLeavesTheFaxDocumentAsItWas) {
  const fs::path added = document("added.tif", 1);
  write_document(root_.fax_document(), 2);
  const std::string before = read_all(root_.fax_document());
  // The merge file cannot be made anew (a folder holds its name).
  fs::create_directories(root_.cover_folder() / "tmp.tif" / "inside");
  EXPECT_EQ(run({added.string()}), 1);
  EXPECT_EQ(read_all(root_.fax_document()), before);
  EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption6|Message17"});
  // A fax document that cannot be written by its name is not counted as taken.
  fs::remove_all(root_.cover_folder() / "tmp.tif");
  fs::remove(root_.fax_document());
  fs::create_directories(root_.fax_document() / "inside");
  fs::remove(root_.path() / "boxes.log");
  EXPECT_EQ(run({added.string()}), 1);
  EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption6|Message17"});
}

// Under a file-size limit below the document the write fails, and the
// program says so instead of ending by the limit's signal.
TEST_F(Start, AnIntakeOverTheFileSizeLimitIsToldAndLeavesTheFaxDocument) {
  const fs::path added = document("added.tif", 3);
  const uintmax_t limit = fs::file_size(added) / 2;
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appended" : "copied");
    fs::remove(root_.fax_document());
    fs::remove(root_.path() / "boxes.log");
    if (existing) write_document(root_.fax_document(), 3);
    const std::string before = existing ? read_all(root_.fax_document()) : "";
    ChildProcess tollan({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), root_.program(), added.string()});
    EXPECT_EQ(tollan.wait_exit(kStartLimit), 1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption6|Message17"});
    if (existing)
      EXPECT_EQ(read_all(root_.fax_document()), before);
    else
      EXPECT_FALSE(fs::exists(root_.fax_document()));
  }
}

TEST_F(Start, AFileThatIsNoTiffIsToldByOneStartAtATime) {
  const fs::path text = root_.temp().write("note.txt", "no image");
  EXPECT_EQ(run({text.string()}), 1);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Fax Send|Message71"});
  // While another start shows its box (holds the error-message lock), this
  // one ends without a box.
  LockHolder other(root_.bin() / "Pixmont.so");
  ASSERT_NE(other.take("Error Message Object").find_first_not_of("-0"), std::string::npos);
  fs::remove(root_.path() / "boxes.log");
  EXPECT_EQ(run({text.string()}), 1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(fs::exists(root_.fax_document()));
}

TEST_F(Start, AnErrorOfTheDocumentLockIsToldAndEndsTheIntake) {
  // No lock can be made at all: the namespace of named objects is no folder.
  const fs::path doc = document("doc.tif", 1);
  const std::string ipc = std::getenv("ZEP_IPC_NAMESPACE");
  ::setenv("ZEP_IPC_NAMESPACE", root_.temp().write("not-a-folder", "x").c_str(), 1);
  const int code = run({doc.string()});
  ::setenv("ZEP_IPC_NAMESPACE", ipc.c_str(), 1);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption13|Message36"});
  EXPECT_FALSE(fs::exists(root_.fax_document()));
}

TEST_F(Start, ASecondStartHandsOverWithF9OrF10) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  LockHolder printing(root_.bin() / "Pixmont.so");
  const std::string handle = printing.take("Pellmark Print Process Object Name");
  // With a document: it is taken in and F9 posted at once, whatever the
  // print-process lock.
  EXPECT_EQ(run({document("doc.tif", 1).string()}), 0);
  EXPECT_EQ(first.next_key(std::chrono::seconds(20)), "key 120");
  EXPECT_EQ(read_pages(root_.fax_document()).size(), 1u);
  // Without one: F10 only once the print-process lock is free.
  ChildProcess waiting({root_.program()});
  EXPECT_EQ(first.next_key(std::chrono::milliseconds(1500)), std::nullopt);
  EXPECT_EQ(printing.release(handle), "1");
  EXPECT_EQ(first.next_key(std::chrono::seconds(20)), "key 121");
  EXPECT_EQ(waiting.wait_exit(kStartLimit), 0);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Start, ASecondStartWithoutAFirstWindowEndsQuietly) {
  // The first copy holds the lock but lists no window yet.
  zep::instance::SingleInstance here("Tollan");
  ASSERT_TRUE(here.first());
  EXPECT_EQ(run({document("doc.tif", 1).string()}), 0);
  EXPECT_EQ(read_pages(root_.fax_document()).size(), 1u);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Start, WithoutTheAddressDatabaseOrFreeSpaceTheProgramEnds) {
  fs::remove(root_.database());
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(boxes(), std::vector<std::string>{"Fax Send|Message11"});
  root_.make_database();
  root_.set("Configuration", "FreeSpace0", "2000000000");
  fs::remove(root_.path() / "boxes.log");
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(boxes(), std::vector<std::string>{"MessageCaption13|Message59"});
}

// What a killed send, merge or print job left goes at the next start: the
// temporary files of the job images, the fax document and the work files
// that nobody holds. One that a writer still holds stays, and so do the
// scheduler's own in the data folder.
TEST_F(Start, TemporariesOfKilledWritersGoAtTheStart) {
  const std::vector<fs::path> dead = {root_.faxdata() / ".S_TMP00001.tif.tmp.12",
                                      root_.fax_document().parent_path() / ".FaxTemp.tif.tmp.34",
                                      root_.cover_folder() / ".tmp.tif.tmp.56"};
  const fs::path held = root_.faxdata() / ".S_TMP00002.tif.tmp.78";
  const fs::path scheduler_own = root_.faxdata() / ".DELIVERY.own.tmp.9";
  for (const fs::path& file : dead) std::ofstream(file) << "half";
  for (const fs::path& file : {held, scheduler_own}) std::ofstream(file) << "half";
  const int writer = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  // The start clears them once it is the one copy, before it looks for the
  // address database (here missing, so that it ends there).
  fs::remove(root_.database());
  EXPECT_EQ(run({}), 1);
  for (const fs::path& file : dead) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(scheduler_own));
  ::close(writer);
}

}  // namespace
