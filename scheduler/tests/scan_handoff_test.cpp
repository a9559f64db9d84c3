// Opening scans (ZepViewer) and handing them off (ScanHandOff): the command
// lines a recording launcher is given, by scan mode, for single scans and for
// scan groups made through the real group table, and what becomes of a
// group's memory and files.
#include "zep/scheduler/scan_handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scan_side_root.h"
#include "zep/scheduler/viewer_checks.h"
#include "zep/text.h"

namespace {

using zep::testing::ScanSideRoot;
namespace sch = zep::scheduler;

// Expected commands are compared as whole strings, so the quotes are part of the match. An empty
// text still gives a pair of quotes, which the cases without a path rely on. Quotes inside the
// text are not escaped.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Refuses every call with -1, so the group table gets the collaborator its constructor takes while
// no copy job can begin in these tests.
class NoRemoteCopy : public sch::RemoteCopyJobs {
 public:
  int32_t start_job(int32_t& job_id, int32_t) override {
    // Set even though the start is refused, so the caller's variable holds a defined value.
    job_id = 0;
    return -1;
  }
  int32_t send_data(int32_t, const std::string&) override { return -1; }
  int32_t end_job(int32_t) override { return -1; }
  int32_t abort_job(int32_t) override { return -1; }
};

// Drives a real group table and hand-off object, replacing only the program launcher. The launcher
// appends each command line to commands_, so the tests compare what would have been started, and
// in which order, without running a program.
class ScanHandOffTest : public ::testing::Test {
 protected:
  ScanHandOffTest()
      : groups_(side_.table(), copy_),
        hand_off_(side_.table(), side_.root().bin(), groups_, [this](const std::string& command) {
          // Recorded before the outcome is decided, so a start that fails appears in commands_ as
          // well.
          commands_.push_back(command);
          // Failures are used up first: with failing_ at 1, the first start returns 2 and the next
          // returns 0. That lets a test fail a viewer and still let its fallback succeed.
          if (failing_ == 0) return 0;
          --failing_;
          return 2;  // the program's file is not there
        }) {}

  // Changes only the mode in the shared table. The stored "Scanner Application Mode" setting stays
  // as it was, so a test can tell the two apart.
  void mode(int32_t value) { side_.table().ScanApplicationMode = static_cast<uint16_t>(value); }
  void application(const std::string& path) { side_.hestor("ZEP Control", "Start Scanner Application", path); }

  // Files one page of the JPEG group "G1" through the group table; its slot.
  int32_t file_page(const std::string& name, int16_t control, int32_t job_mode) {
    const auto path = side_.file("scans/" + name);
    LprReceiveRecord job{};
    zep::text::copy_to_field(job.file, path.string());
    zep::text::copy_to_field(job.document, "Doc");
    // Must agree with the number of entries filled in tags below.
    job.tag_count = 3;
    LprTagRecord tags[3]{};
    tags[0].tag = 16;
    tags[0].length = 2;
    // Copies two bytes without a terminator; the length field carries the size.
    std::memcpy(tags[0].value, "G1", 2);
    tags[1].tag = 17;
    tags[1].length = 2;
    // The control value travels as its two raw bytes in the machine's own byte order, hence the
    // length of 2.
    std::memcpy(tags[1].value, &control, 2);
    tags[2].tag = 3;
    tags[2].length = 1;
    tags[2].value[0] = 4;
    sch::ScanGroupRecord record{};
    EXPECT_EQ(groups_.get(job, tags, record, job_mode), sch::kGroupMember);
    // Taken only after get has returned, then held through check until the slot is returned.
    std::lock_guard lock(groups_.lock());
    int32_t complete = 0;
    return groups_.check(record, 600, complete);
  }
  // A completed three-page group.
  int32_t three_pages(int32_t job_mode) {
    // The first page's slot is the reference: the other two must land in the same one, which shows
    // that the pages were joined into one group.
    const int32_t slot = file_page("p1.jpg", sch::kGroupFirstFile, job_mode);
    EXPECT_EQ(file_page("p2.jpg", sch::kGroupFurtherFile, job_mode), slot);
    EXPECT_EQ(file_page("p3.jpg", sch::kGroupLastFile, job_mode), slot);
    return slot;
  }
  // Page numbers start at 1 and the result keeps the order asked for, so {3, 2, 1} lists the last
  // page first. Call it before the hand-off, which releases the slot.
  std::vector<std::string> pages(int32_t slot, std::vector<int32_t> order) const {
    std::vector<std::string> paths;
    for (int32_t page : order) paths.push_back(groups_.page_path(slot, page));
    return paths;
  }

  // Declaration order matters: members are built from top to bottom and destroyed in reverse. The
  // groups need the table and copy_, and hand_off_ comes last because its launcher uses commands_
  // and failing_.
  ScanSideRoot side_;
  NoRemoteCopy copy_;
  sch::ScanGroups groups_;
  std::vector<std::string> commands_;
  int failing_ = 0;  // how many of the next starts fail
  sch::ScanHandOff hand_off_;
};

TEST_F(ScanHandOffTest, ZepViewerByMode) {
  const std::string scan = (side_.root().root() / "scans/a.tif").string();
  const std::string folder = (side_.root().root() / "scans").string();
  struct Case {
    const char* name;
    int32_t mode;
    std::string path;
    std::vector<std::string> commands;
  };
  // The folder cases cut the path at its last separator, so ".../scans/a.tif" opens ".../scans".
  // With no separator the whole text is passed on, and an empty path stays an empty argument. Mode
  // 3 opens the folder just as mode 2 does, while mode 4 reports done without starting anything.
  const std::vector<Case> cases = {
      {"document manager", 0, scan, {quoted(side_.brindon().string() + "\\Brindon.exe")}},
      {"application", 1, scan, {quoted("/opt/app/Show") + " " + quoted(scan)}},
      {"application, no path", 1, "", {quoted("/opt/app/Show") + " \"\""}},
      {"folder", 2, scan, {quoted("explorer") + " " + quoted(folder)}},
      {"remote copy", 3, scan, {quoted("explorer") + " " + quoted(folder)}},
      {"folder, no separator", 2, "a.tif", {quoted("explorer") + " " + quoted("a.tif")}},
      {"folder, empty", 2, "", {quoted("explorer") + " \"\""}},
      {"viewer request", 4, scan, {}},
  };
  application("/opt/app/Show");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so commands from the previous case must go first.
    commands_.clear();
    mode(c.mode);
    EXPECT_EQ(hand_off_.open(c.path), sch::kViewerDone);
    EXPECT_EQ(commands_, c.commands);
    // Opening a scan that starts normally must leave the table's mode alone.
    EXPECT_EQ(side_.table().ScanApplicationMode, c.mode);
  }
}

TEST_F(ScanHandOffTest, ZepViewerOpensNothingWithoutItsSettings) {
  mode(1);
  EXPECT_EQ(hand_off_.open("/s/a.tif"), sch::kViewerDone);  // no application configured
  mode(0);
  // Two ways to lack the directory are tried: here the value exists but is empty, and below the
  // subkey setting points to another key.
  zep::registry::set_text(zep::registry::Root::LocalMachine, zep::testing::kBrindonSubkey, "Directory Path", "");
  EXPECT_EQ(hand_off_.open(""), sch::kViewerDone);
  side_.bravctrl("brindon_subkey", "Software\\Zep\\NoSuchKey");
  EXPECT_EQ(hand_off_.open(""), sch::kViewerDone);
  // Covers all three calls above, since commands_ is never cleared in this test.
  EXPECT_TRUE(commands_.empty());
  const auto log = side_.root().log();
  // Searches for a part of a line, so other text around the message does not matter, but the
  // wording must match the logged text letter for letter.
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find("Application名が定義されていません") != std::string::npos; }),
            log.end());
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find("Directrory Pathが定義されていません") != std::string::npos; }),
            log.end());
}

// A failed start is treated differently for the installed viewer than for any other application:
// only the viewer's failure opens the folder and switches the mode, in both the table and the
// stored setting.
TEST_F(ScanHandOffTest, ViewerThatDoesNotStartFallsBackToTheFolder) {
  const auto viewer = side_.install_viewer("2.0", "2.0");
  application(viewer.string());
  // Seeded with "1" so that reading "2" afterwards proves the fallback wrote the setting.
  side_.hestor("ZEP Control", "Scanner Application Mode", "1");
  mode(1);
  failing_ = 1;
  const std::string scan = (side_.root().root() / "scans/v.tif").string();
  EXPECT_EQ(hand_off_.open(scan), sch::kViewerDone);
  EXPECT_EQ(commands_, (std::vector<std::string>{quoted(viewer.string()) + " " + quoted(scan),
                                                 quoted("explorer") + " " + quoted((side_.root().root() / "scans").string())}));
  EXPECT_EQ(side_.hestor_value("ZEP Control", "Scanner Application Mode"), "2");
  EXPECT_EQ(side_.table().ScanApplicationMode, sch::kScanModeFolder);

  // Another application that does not start is only logged.
  commands_.clear();
  // The fallback above left the table in folder mode, so application mode has to be set again.
  mode(1);
  application("/opt/app/Show");
  failing_ = 1;
  EXPECT_EQ(hand_off_.open(scan), sch::kViewerDone);
  // A single command means the failed start was recorded and no folder was opened after it.
  EXPECT_EQ(commands_.size(), 1u);
  EXPECT_EQ(side_.table().ScanApplicationMode, sch::kScanModeApplication);
}

// A job's own mode can differ from the table's. Job mode 4 starts the application while the table
// is in mode 1, and job mode 3 opens nothing and returns kNothingOpened, even though the table's
// folder mode would open one.
TEST_F(ScanHandOffTest, SingleScanByJobMode) {
  const std::string scan = (side_.root().root() / "scans/s.tif").string();
  struct Case {
    const char* name;
    int32_t table_mode;
    int32_t job_mode;
    int32_t result;
    std::vector<std::string> commands;
  };
  const std::vector<Case> cases = {
      {"document manager", 0, 0, 0, {quoted(side_.brindon().string() + "\\Brindon.exe")}},
      {"application", 1, 1, 0, {quoted("/opt/app/Show") + " " + quoted(scan)}},
      {"viewer request", 1, 4, 0, {quoted("/opt/app/Show") + " " + quoted(scan)}},
      {"folder", 2, 2, 0, {quoted("explorer") + " " + quoted((side_.root().root() / "scans").string())}},
      {"remote copy", 2, 3, sch::kNothingOpened, {}},
  };
  application("/opt/app/Show");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands_.clear();
    mode(c.table_mode);
    EXPECT_EQ(hand_off_.hand_off_locked(sch::kNoGroup, c.job_mode, scan), c.result);
    EXPECT_EQ(commands_, c.commands);
  }
}

// Pages open one command each, whereas the folder and document manager modes start a single
// command for the whole group. The installed viewer gets the pages as p3, p2, p1; another
// application gets them as p1, p2, p3.
TEST_F(ScanHandOffTest, ThreePageGroupByJobMode) {
  enum class Opens { Pages, Folder, Brindon };
  struct Case {
    const char* name;
    bool viewer_configured;  // "Start Scanner Application" is the viewer
    int32_t mode;            // the table's and the job's
    Opens opens;
    std::vector<int32_t> order;
    bool files_kept;
  };
  const std::vector<Case> cases = {
      {"viewer, last page first", true, 1, Opens::Pages, {3, 2, 1}, true},
      {"application", false, 1, Opens::Pages, {1, 2, 3}, true},
      {"viewer request", false, 4, Opens::Pages, {1, 2, 3}, true},
      {"folder", false, 2, Opens::Folder, {}, true},
      {"document manager", false, 0, Opens::Brindon, {}, false},
  };
  const auto viewer = side_.install_viewer("2.0", "2.0").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands_.clear();
    const std::string program = c.viewer_configured ? viewer : "/opt/app/Show";
    application(program);
    // Mode 4 belongs to the job only here: the table is put in application mode, because open
    // starts nothing while the table itself is in mode 4.
    mode(c.mode == sch::kScanModeViewerRequest ? sch::kScanModeApplication : c.mode);
    const int32_t slot = three_pages(c.mode);
    // Stops the test at once, since a negative slot cannot be used to look up the page paths
    // below.
    ASSERT_GE(slot, 0);
    // The paths are collected now because the slot is gone after the hand-off, yet the files must
    // still be checked then.
    const auto files = pages(slot, {1, 2, 3});
    std::vector<std::string> expected;
    if (c.opens == Opens::Pages)
      for (const auto& page : pages(slot, c.order)) expected.push_back(quoted(program) + " " + quoted(page));
    if (c.opens == Opens::Folder)
      expected.push_back(quoted("explorer") + " " + quoted((side_.root().root() / "scans").string()));
    if (c.opens == Opens::Brindon) expected.push_back(quoted(side_.brindon().string() + "\\Brindon.exe"));

    // The path given is not used for a group.
    EXPECT_EQ(hand_off_.hand_off_locked(slot, c.mode, "/elsewhere/x.jpg"), sch::kViewerDone);
    EXPECT_EQ(commands_, expected);
    sch::ScanGroupRecord record{};
    // The slot no longer yields a record, so the group's memory is released in every mode, whether
    // or not its files are kept.
    EXPECT_FALSE(groups_.slot(slot, record));
    // Only the document manager case expects the page files to be deleted; in the others they must
    // outlive the group.
    for (const auto& file : files) EXPECT_EQ(std::filesystem::exists(file), c.files_kept) << file;
  }
}

}  // namespace
