// The network scan receive: the receive callback's steps with the real PDF
// maker Lusker.so, the recording document store and a recording launcher;
// the pending-scan list; the receive folder; and the LPD receive with the
// real Sorvin.so and rlpr as the scanner.
#include "zep/scheduler/scan_receive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "g4_document.h"
#include "mail_peers.h"
#include "scan_side_root.h"
#include "zep/handle_table.h"
#include "zep/profile.h"
#include "zep/scheduler/viewer_checks.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace sch = zep::scheduler;
using namespace std::chrono_literals;
using zep::testing::ScanSideRoot;

// Keeps the path by value, so a test can compare the paths of two posts after both callbacks have
// returned.
struct PathPost {
  uint16_t command;
  std::string path;
};

// An attribute of one byte.
LprTagRecord tag(uint8_t code, uint8_t value) {
  LprTagRecord record{};
  record.tag = code;
  record.length = 1;
  record.value[0] = static_cast<char>(value);
  return record;
}

// Searches for the part anywhere in a line, so a test can name a call without spelling out its
// arguments.
bool has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Gives each test a scan side of its own and records what the scan receive does to the outside:
// posts, boxes and launched command lines. A test writes its keys with side_.hestor() first and
// then calls start(), because start() creates receive_ and loads the settings. receive()
// dereferences receive_ and needs that call before it.
class ScanReceiveTest : public ::testing::Test {
 protected:
  ScanReceiveTest() : host_(side_.root()) {
    host_.window = 77;
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "Lusker.so", side_.root().bin() / "Lusker.so");
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "Sorvin.so", side_.root().bin() / "Sorvin.so");
    // The tests put their scans here themselves, before the code under test has had a reason to
    // make the folder.
    fs::create_directories(folder());
    side_.hestor("ZEP Control", "Lpd Push Scanner", "1");
    side_.hestor("ZEP Control", "Scanner Data Path", folder().string());
  }
  // receive_ goes in the body rather than with the other members: members die in reverse order of
  // declaration, so mutex_ and the recordings would be gone while receive_ still held callbacks
  // that write to them. The null check covers a test that has already reset receive_ itself.
  ~ScanReceiveTest() override {
    if (receive_) receive_->lpd_receive_end();
    receive_.reset();
  }

  // The scan receive, loaded, with the settings of Hestor.cfg in its table.
  sch::ScanReceive& start() {
    sch::ScanPosts posts;
    // The callbacks lock because an LPD receive reaches them while the test thread waits in its
    // poll loop.
    posts.command = [this](uint16_t command, int64_t lparam) {
      std::lock_guard lock(mutex_);
      commands_.emplace_back(command, lparam);
      return true;
    };
    posts.path = [this](uint16_t command, std::string path) {
      std::lock_guard lock(mutex_);
      paths_.push_back({command, std::move(path)});
      return true;
    };
    posts.box = [this](const std::string& key) {
      std::lock_guard lock(mutex_);
      boxes_.push_back(key);
    };
    receive_ = std::make_unique<sch::ScanReceive>(
        host_,
        [this](const std::string& command_line) {
          // The recording launcher starts no process; it keeps the command line and reports 0.
          std::lock_guard lock(mutex_);
          launched_.push_back(command_line);
          return 0;
        },
        std::move(posts));
    sch::ScanReceive::Switches switches;
    // EXPECT rather than ASSERT: start() returns a reference, and ASSERT compiles only in
    // functions that return void.
    EXPECT_EQ(receive_->load_library(switches), 0);
    receive_->scanner_data_reload(false);
    return *receive_;
  }

  fs::path folder() const { return side_.root().root() / "scans"; }

  // A received file and its job record, as Sorvin hands them on.
  LprReceiveRecord job(const fs::path& file, const std::string& document = "Doc") const {
    LprReceiveRecord record{};
    record.kind = kLprReceiveKindFile;
    record.code = 1;
    zep::text::copy_to_field(record.document, document);
    zep::text::copy_to_field(record.file, file.string());
    return record;
  }
  // Runs the receive step directly on the test's thread, with no socket in between. Without tags
  // the count is 0 and the pointer null, so the mode comes from the setting and not from an
  // attribute.
  int32_t receive(const fs::path& file, std::vector<LprTagRecord> tags = {}) {
    LprReceiveRecord record = job(file);
    record.tag_count = static_cast<int32_t>(tags.size());
    return receive_->receive(record, tags.empty() ? nullptr : tags.data());
  }
  // Writes a real G4 TIFF that the real PDF maker can convert; the test of a failing conversion
  // writes plain text instead.
  fs::path tiff(const std::string& name) const {
    const fs::path file = folder() / name;
    zep::testing::write_g4_document(file, 1);
    return file;
  }
  // Returns a copy taken under the lock, so the caller can index and search it while a receive
  // appends.
  std::vector<std::string> launched() {
    std::lock_guard lock(mutex_);
    return launched_;
  }

  // Must precede host_, which keeps a reference to this root.
  ScanSideRoot side_;
  zep::testing::RecordingHost host_;
  std::unique_ptr<sch::ScanReceive> receive_;
  // Guards the four recordings below it.
  std::mutex mutex_;
  std::vector<std::string> launched_;
  std::vector<std::pair<uint16_t, int64_t>> commands_;
  std::vector<PathPost> paths_;
  std::vector<std::string> boxes_;
};

// The value of tag 34 is mapped, not used as the mode itself: 2 gives 0, 3 gives 1, 1 gives 2, 4
// gives 3 and 5 gives 4. An unlisted value such as 9, or no attribute, gives -1. With {3, 1}, {34,
// 1} the result is 2, as tag 3 is passed over; with {34, 5}, {34, 1} it is 4, as the first match
// decides.
TEST(ApplicationModeGetTest, FirstApplicationAttributeGivesTheMode) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> tags;
    int32_t mode;
  };
  const std::vector<Case> cases = {
      {{{34, 2}}, 0}, {{{34, 3}}, 1}, {{{34, 1}}, 2},          {{{34, 4}}, 3},           {{{34, 5}}, 4},
      {{{34, 9}}, -1}, {{}, -1},      {{{3, 1}, {34, 1}}, 2}, {{{34, 5}, {34, 1}}, 4},
  };
  for (const Case& c : cases) {
    std::vector<LprTagRecord> tags;
    for (const auto& [code, value] : c.tags) tags.push_back(tag(code, value));
    LprReceiveRecord job{};
    job.tag_count = static_cast<int32_t>(tags.size());
    // For the case without attributes data() may be null, so the count of 0 has to keep the
    // function from reading it.
    EXPECT_EQ(sch::ApplicationModeGet(job, tags.data()), c.mode) << c.tags.size();
  }
}

// File format 1 asks for a PDF, and mode 2 opens the folder rather than the file. The PDF takes
// the TIFF's place under the same stem.
TEST_F(ScanReceiveTest, TiffToPdfInFolderModeDeletesTheTiffAndOpensTheFolder) {
  side_.hestor("ZEP Control", "Scanner File Format", "1");
  side_.hestor("ZEP Control", "Scanner Application Mode", "2");
  start();
  const fs::path scan = tiff("LPD1-001-1.tif");
  EXPECT_EQ(receive(scan), 0);
  EXPECT_TRUE(fs::exists(folder() / "LPD1-001-1.pdf"));
  EXPECT_FALSE(fs::exists(scan));
  ASSERT_EQ(launched().size(), 1u);
  EXPECT_NE(launched()[0].find("explorer"), std::string::npos);
  EXPECT_NE(launched()[0].find(folder().string()), std::string::npos);
}

// A conversion that fails leaves no PDF: the application gets the file that
// was received, not the PDF's name.
TEST_F(ScanReceiveTest, FailedConversionHandsOnTheReceivedFile) {
  side_.hestor("ZEP Control", "Scanner File Format", "1");
  side_.hestor("ZEP Control", "Scanner Application Mode", "1");
  side_.hestor("ZEP Control", "Start Scanner Application", "/usr/bin/viewer");
  start();
  // Plain text under a .tif name makes the real maker fail.
  const fs::path scan = side_.file("scans/LPD2-001-1.tif", "not a tiff");
  receive(scan);
  EXPECT_FALSE(fs::exists(folder() / "LPD2-001-1.pdf"));
  // The received file has to survive, because the launched command line names it.
  EXPECT_TRUE(fs::exists(scan));
  ASSERT_EQ(launched().size(), 1u);
  EXPECT_NE(launched()[0].find(scan.string()), std::string::npos) << launched()[0];
  EXPECT_EQ(launched()[0].find(".pdf"), std::string::npos) << launched()[0];
}

// Mode 0 takes precedence over the PDF format: although format 1 is set, the TIFF itself is
// imported and no PDF is made.
TEST_F(ScanReceiveTest, DocumentManagerImportsTheTiffAsReceived) {
  // Puts the document manager in place as harvolt.so; the next test leaves it out and gets the
  // error path of the same mode.
  side_.add_recording_harvolt();
  side_.hestor("ZEP Control", "Scanner File Format", "1");
  side_.hestor("ZEP Control", "Scanner Application Mode", "0");
  start();
  const fs::path scan = tiff("LPD3-001-1.tif");
  EXPECT_EQ(receive(scan), 0);
  EXPECT_FALSE(fs::exists(folder() / "LPD3-001-1.pdf"));
  EXPECT_FALSE(fs::exists(scan));  // imported, then deleted
  EXPECT_TRUE(has(side_.root().calls(), "Orvapi_ImportDocument"));
  EXPECT_TRUE(paths_.empty());
}

// Without the document manager the mode becomes 2 in Hestor.cfg and each
// report posts its own copy of its scan's path.
TEST_F(ScanReceiveTest, NoDocumentManagerRewritesTheModeAndReportsEachScanWithItsOwnPath) {
  side_.hestor("ZEP Control", "Scanner Application Mode", "0");
  start();
  const fs::path first = tiff("LPD4-001-1.tif");
  const fs::path second = tiff("LPD5-001-1.tif");
  receive(first);
  // The first receive has rewritten the key to 2, so it goes back to 0; otherwise the second scan
  // would be handed off in folder mode instead of being reported.
  side_.hestor("ZEP Control", "Scanner Application Mode", "0");
  receive(second);
  EXPECT_EQ(side_.hestor_value("ZEP Control", "Scanner Application Mode"), "2");
  EXPECT_EQ(int32_t{host_.table().ScanApplicationMode}, sch::kScanModeFolder);
  ASSERT_EQ(paths_.size(), 2u);
  EXPECT_EQ(paths_[0].command, sch::kCommandScanError);
  // Two different paths show that the posts share no buffer; with a shared one both would read as
  // the second path.
  EXPECT_EQ(paths_[0].path, first.string());
  EXPECT_EQ(paths_[1].path, second.string());
  // The rewritten mode does not apply to the scan that caused the rewrite: it is reported, and no
  // folder is opened for it.
  EXPECT_TRUE(launched().empty());
  EXPECT_TRUE(fs::exists(first));
}

// Every non-zero notice switch parks (1 the notice window, 2 the icon only)
// until the list is full; 0 hands off at once.
TEST_F(ScanReceiveTest, NonZeroNoticeParksUntilTheListIsFull) {
  struct Case {
    const char* notice;
    int32_t parked;
    std::size_t launched;
  };
  side_.hestor("ZEP Control", "Scanner Application Mode", "2");
  // lpd_receive_start() needs a port that no other socket holds, or it refuses to start.
  side_.hestor("Network Scanner", "LpdPortNo", std::to_string(zep::testing::closed_port()));
  side_.hestor("Network Scanner", "RecvFileMax", "2");
  // Three scans meet room for two. Notice 0 parks none and launches 3; notices 1 and 2 park the
  // first two scans and hand the third straight on, which makes 1 launch.
  for (const Case& c : {Case{"0", 0, 3}, Case{"1", 2, 1}, Case{"2", 2, 1}}) {
    SCOPED_TRACE(c.notice);
    side_.hestor("ZEP Control", "Scanner Receive Notice", c.notice);
    start();
    ASSERT_EQ(receive_->lpd_receive_start(), 0);
    {
      // The recordings belong to the fixture and outlast one round, so the counts have to start
      // from zero here.
      std::lock_guard lock(mutex_);
      launched_.clear();
      commands_.clear();
    }
    for (int n = 1; n <= 3; ++n) receive(tiff("LPD-park-" + std::to_string(n) + ".tif"));
    ZEP_SYSTEM_TABLE& table = host_.table();
    EXPECT_EQ(int32_t{table.PendingScanMax}, 2);
    EXPECT_EQ(int32_t{table.PendingScanCount}, c.parked);
    EXPECT_EQ(launched().size(), c.launched);
    // One notice command with 1 as its parameter goes out per parked scan; the scan that found the
    // list full adds none.
    EXPECT_EQ(std::count(commands_.begin(), commands_.end(), std::make_pair(sch::kCommandScanNotice, int64_t{1})),
              c.parked);
    if (c.parked > 0) {
      // The list is reachable through its handle, entry by entry.
      auto* entries = zep::handles::look_up_as<std::unique_ptr<sch::PendingScanEntry>>(table.PendingScans);
      ASSERT_NE(entries, nullptr);
      // Entries keep the order of arrival, so index 1 is the second scan.
      EXPECT_EQ(std::string(zep::text::read_field(entries[1]->path)), (folder() / "LPD-park-2.tif").string());
      // Acting on the notice in mode 2 hands off the first entry only.
      receive_->hand_off_pending(false);
      // One launch serves both parked scans and the whole list is emptied: 1 launch becomes 2 and
      // the count drops from 2 to 0.
      EXPECT_EQ(launched().size(), c.launched + 1);
      EXPECT_EQ(int32_t{table.PendingScanCount}, 0);
    }
    receive_->lpd_receive_end();
    EXPECT_EQ(uint32_t{table.PendingScans}, zep::handles::kNoHandle);
    // Leaves null behind, which the next start() replaces and the destructor accepts.
    receive_.reset();
  }
}

TEST_F(ScanReceiveTest, ReceiveFolderIsMadeOrTheTemporaryFolder) {
  start();
  const std::string temporary = fs::temp_directory_path().string();
  // No folder can be made below a plain file, which forces the fallback in the third case.
  side_.file("plain", "a file where a folder would go");
  struct Case {
    std::string data_path;
    std::string folder;
  };
  const std::string root = side_.root().root().path().string();
  // The temporary folder is expected without trailing slashes: find_last_not_of('/') + 1 is the
  // length up to the last other character, so "/tmp/" is cut to "/tmp".
  const std::vector<Case> cases = {
      {"", temporary.substr(0, temporary.find_last_not_of('/') + 1)},
      {root + "/new/level/two", root + "/new/level/two"},
      {root + "/plain/below", temporary.substr(0, temporary.find_last_not_of('/') + 1)},
  };
  for (const Case& c : cases) {
    // Sets the table directly, without the file and a reload. The two added slashes must not show
    // in the result; for the empty path they are the whole text, which has to count as no path.
    zep::text::copy_to_field(host_.table().ScanDataPath, c.data_path + "//");
    EXPECT_EQ(receive_->receive_folder(), c.folder) << c.data_path;
  }
  EXPECT_TRUE(fs::is_directory(root + "/new/level/two"));
}

// A port another socket holds: the service does not start.
TEST_F(ScanReceiveTest, TakenPortRefusesTheStart) {
  int port = 0;
  // The port comes back through the reference. The socket stays open until after the start
  // attempt, which is what keeps the port taken.
  const int holder = zep::testing::listen_on_loopback(port);
  side_.hestor("Network Scanner", "LpdPortNo", std::to_string(port));
  start();
  EXPECT_EQ(receive_->lpd_receive_start(), sch::kLpdStartRefused);
  ::close(holder);
}

// rlpr as the scanner: a single TIFF over LPD becomes a PDF that pdfinfo
// reads, the TIFF goes and the folder is opened.
TEST_F(ScanReceiveTest, RlprTiffBecomesAPdfThatPdfinfoReads) {
  const int port = zep::testing::closed_port();
  side_.hestor("Network Scanner", "LpdPortNo", std::to_string(port));
  side_.hestor("ZEP Control", "Scanner File Format", "1");
  side_.hestor("ZEP Control", "Scanner Application Mode", "2");
  start();
  ASSERT_EQ(receive_->lpd_receive_start(), 0);
  // The source lies outside the receive folder, so the loop below that accepts no .tif there does
  // not trip over it.
  const fs::path source = side_.root().root() / "page.tif";
  zep::testing::write_g4_document(source, 2);
  zep::testing::ChildProcess rlpr({"/usr/bin/rlpr", "-q", "-H", "127.0.0.1", "--port=" + std::to_string(port),
                                    "-P", "scan", source.string()});
  // The exit of rlpr ends only the sending side; conversion and launch happen on the receiving
  // side, hence the wait below.
  ASSERT_EQ(rlpr.wait_exit(30s), 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (launched().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(launched().size(), 1u);
  std::vector<fs::path> pdfs;
  // The receiving side chooses the file name, so the PDF is found by its extension.
  for (const auto& entry : fs::directory_iterator(folder())) {
    EXPECT_NE(entry.path().extension(), ".tif") << entry.path();
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
  }
  ASSERT_EQ(pdfs.size(), 1u);
  zep::testing::ChildProcess pdfinfo({"/usr/bin/pdfinfo", pdfs[0].string()});
  EXPECT_EQ(pdfinfo.wait_exit(30s), 0);
  EXPECT_NE(launched()[0].find(folder().string()), std::string::npos);
}

}  // namespace
