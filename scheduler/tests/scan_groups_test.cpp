// Tests of the scan group table, FileNameChange and the multi-page TIFF made of
// a group's JPEG pages. Received files are real files in a throw-away receive
// folder; the remote copy is a recording stand-in; the test JPEGs are made with
// libjpeg and the written TIFF is read back with libtiff.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg_page.h"
#include "scheduler_root.h"
#include "zep/scheduler/scan_groups.h"

namespace {

namespace fs = std::filesystem;
using zep::scheduler::FileNameChange;
using zep::scheduler::JpegToTiffPage;
using zep::scheduler::ScanGroupRecord;
using zep::scheduler::ScanGroups;
using zep::testing::jpeg_bytes;
using zep::testing::SchedulerRoot;

// Seconds added to a record's arrival time to give the group's deadline.
constexpr int32_t kTimeout = 600;

// A remote copy that records its calls.
class RecordingCopy : public zep::scheduler::RemoteCopyJobs {
 public:
  // Hands out job id 7 when the start is to succeed and 0 when it is to fail, so a send or end
  // with a wrong id shows up in the recorded text.
  int32_t start_job(int32_t& job_id, int32_t copies) override {
    calls.push_back("start(" + std::to_string(copies) + ")");
    job_id = start_result == 0 ? 7 : 0;
    return start_result;
  }
  int32_t send_data(int32_t job_id, const std::string& path) override {
    // Records the file name without its folder, because the throw-away folder differs from run to
    // run and the expected calls are fixed text.
    calls.push_back("send(" + std::to_string(job_id) + "," + fs::path(path).filename().string() + ")");
    return 0;
  }
  int32_t end_job(int32_t job_id) override {
    calls.push_back("end(" + std::to_string(job_id) + ")");
    return 0;
  }
  int32_t abort_job(int32_t job_id) override {
    calls.push_back("abort(" + std::to_string(job_id) + ")");
    return 0;
  }
  std::vector<std::string> calls;
  int32_t start_result = 0;
};

// Builds one attribute as a zeroed record with the value's bytes and no terminator of its own. The
// length is one byte, so a value may have at most 255 bytes, which the long identifier test below
// uses in full.
LprTagRecord tag(uint8_t code, std::string_view value) {
  LprTagRecord record{};
  record.tag = code;
  record.length = static_cast<uint8_t>(value.size());
  std::memcpy(record.value, value.data(), value.size());
  return record;
}
// Stores the number as its two bytes in the machine's own byte order.
LprTagRecord short_tag(uint8_t code, int16_t value) {
  return tag(code, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

// The record and its attributes travel separately: ScanGroups::get takes the record and a bare
// pointer to the tags, so record.tag_count must match the vector.
struct Job {
  LprReceiveRecord record{};
  std::vector<LprTagRecord> tags;
};

// A received file's job: its path, document name and attributes (id "" for none).
Job job(const std::string& path, const std::string& id, int16_t control, int16_t format = 4,
        const std::string& document = "Scan") {
  Job made;
  zep::text::copy_to_field(made.record.file, path);
  zep::text::copy_to_field(made.record.document, document);
  // Tag 16 carries the group identifier, 17 the group control and 3 the format, where 4 is JPEG
  // and 1 is TIFF in the cases below. An empty id leaves tag 16 out altogether instead of sending
  // an empty value.
  if (!id.empty()) made.tags.push_back(tag(16, id));
  made.tags.push_back(short_tag(17, control));
  made.tags.push_back(short_tag(3, format));
  made.record.tag_count = static_cast<int32_t>(made.tags.size());
  return made;
}

// Creates the parent folders and replaces a file that is already there. The stream is closed at
// the end of its statement, so the bytes can be read as soon as the call returns.
void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Sorted because a directory iterator gives its entries in no fixed order, and the tests compare
// whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Plays the receive callback against a real table of groups. receive() goes through the two steps
// of a received file: get() turns the job into a record, then check() files it under the lock and
// answers the slot or an error code. A fresh table hands out slots from 0 up, so tests name groups
// by the order in which they arrived.
class ScanGroupsTest : public ::testing::Test {
 protected:
  ScanGroupsTest() : folder_(root_.root() / "scans") {
    root_.fill_table(table_);
    fs::create_directories(folder_);
  }

  // Sorvin stores a file "<name>" in the receive folder and the callback files
  // it; an empty name stands for a job without a file, a name starting with
  // "!" for a file that is gone before it can be renamed.
  int32_t receive(const std::string& name, const std::string& id, int16_t control, int32_t& complete,
                  int32_t mode = 0, int32_t arrival_offset = 0) {
    std::string path;
    if (!name.empty() && name[0] == '!') {
      // The path is passed on but no file is written, so the rename inside check() fails.
      path = (folder_ / name.substr(1)).string();
    } else if (!name.empty()) {
      path = (folder_ / name).string();
      write_file(path, "page " + name);
    }
    Job received = job(path, id, control);
    ScanGroupRecord record{};
    // Every job sent through this helper has to be a group member. Jobs that are to be turned away
    // by get() call it directly.
    EXPECT_EQ(groups_.get(received.record, received.tags.data(), record, mode), 0);
    // Shifts the arrival between get() and check(), which derives the deadline from it. With an
    // offset of -605 and a time-out of 600 the deadline lies 5 seconds in the past, so a test gets
    // an expired group without waiting.
    record.time += arrival_offset;
    // check() is called with the table's lock held by the caller. The methods ending in _locked
    // are called without it in these tests.
    std::lock_guard hold(groups_.lock());
    return groups_.check(record, kTimeout, complete);
  }
  int32_t receive(const std::string& name, const std::string& id, int16_t control) {
    int32_t complete = 0;
    return receive(name, id, control, complete);
  }

  SchedulerRoot root_;
  ZEP_SYSTEM_TABLE table_{};
  RecordingCopy copy_;
  // Declared after table_ and copy_, because members are built in the order of declaration and
  // this one is built from both.
  ScanGroups groups_{table_, copy_};
  fs::path folder_;
};

// --- reading the attributes ---------------------------------------------

struct GetCase {
  const char* name;
  std::string path;
  std::string id;
  int16_t control;
  int16_t format;
  int32_t result;
};

// No file is written here: get() decides from the path text and the attributes alone. The first
// part checks which answer each combination gets, the second which fields a group member's record
// carries.
TEST_F(ScanGroupsTest, AttributesDecideBetweenGroupAndSingleFile) {
  const std::string file = (folder_ / "dfA001.jpg").string();
  // Controls 1 to 5 are valid, so 0 and 6 test both borders. A missing path matters less for
  // control 3, which ends a group without a file. With both identifier and path missing, the
  // answer is kGroupNoPath and not the one for a single file.
  const GetCase cases[] = {
      {"jpeg group page", file, "G1", 1, 4, zep::scheduler::kGroupMember},
      {"end without a file needs no path", "", "G1", 3, 4, zep::scheduler::kGroupMember},
      {"no identifier", file, "", 1, 4, zep::scheduler::kSingleNoGroupId},
      {"no identifier and no path", "", "", 1, 4, zep::scheduler::kGroupNoPath},
      {"control 0", file, "G1", 0, 4, zep::scheduler::kSingleBadControl},
      {"control 6", file, "G1", 6, 4, zep::scheduler::kSingleBadControl},
      {"first page without a path", "", "G1", 1, 4, zep::scheduler::kGroupControlNoPath},
      {"further page without a path", "", "G1", 5, 4, zep::scheduler::kGroupControlNoPath},
      {"tiff with an identifier is single", file, "G1", 1, 1, zep::scheduler::kSingleNotJpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job received = job(c.path, c.id, c.control, c.format);
    ScanGroupRecord record{};
    EXPECT_EQ(groups_.get(received.record, received.tags.data(), record, 2), c.result);
  }

  Job received = job(file, "G1", 1, 4, "Quarterly report");
  received.tags.push_back(short_tag(35, 3));
  // job() counted the tags before tag 35, the number of copies, was added. Without a new count
  // get() would not be told of it.
  received.record.tag_count = static_cast<int32_t>(received.tags.size());
  ScanGroupRecord record{};
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  ASSERT_EQ(groups_.get(received.record, received.tags.data(), record, 3), 0);
  EXPECT_STREQ(record.group_id, "G1");
  EXPECT_EQ(record.control, 1);
  EXPECT_EQ(record.path, file);
  EXPECT_STREQ(record.extension, "jpg");
  EXPECT_STREQ(record.document, "Quarterly report");
  EXPECT_EQ(record.copies, 3);
  EXPECT_EQ(record.mode, 3);
  EXPECT_GE(record.time, before);
  Job plain = job(file, "G1", 1);
  ASSERT_EQ(groups_.get(plain.record, plain.tags.data(), record, 0), 0);
  // The record still holds 3 copies from the job before, so this shows that a job without tag 35
  // sets the count to 1 and does not leave it as it was.
  EXPECT_EQ(record.copies, 1);
}

// The identifier has 126 + 3 + 126 = 255 bytes. A cut at 127 would keep one byte of the 3-byte
// character, so the result is the 126 bytes before it. Later pages are cut the same way, which is
// why they still find their group.
TEST_F(ScanGroupsTest, LongIdentifierIsCutToItsFieldAndStillMatches) {
  // 255 bytes from the scanner; the field keeps 127. A 3-byte character that
  // would straddle the cut is left out whole.
  const std::string long_id = std::string(126, 'g') + "\xE3\x82\xB9" + std::string(126, 'h');
  Job received = job((folder_ / "a.jpg").string(), long_id, 1);
  ScanGroupRecord record{};
  // Filled with a non-zero pattern so that an identifier left without its terminator would show in
  // the comparison below.
  std::memset(&record, 0x55, sizeof record);
  ASSERT_EQ(groups_.get(received.record, received.tags.data(), record, 0), 0);
  EXPECT_EQ(std::string(record.group_id), std::string(126, 'g'));
  EXPECT_EQ(record.control, 1);

  // The pages of that group meet in one slot, and complete it.
  int32_t complete = 0;
  const int32_t slot = receive("dfA001.jpg", long_id, 1, complete);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(receive("dfA002.jpg", long_id, 5, complete), slot);
  EXPECT_EQ(receive("dfA003.jpg", long_id, 2, complete), slot);
  EXPECT_EQ(complete, 1);
  // The first page gives the group its base, "dfA001-". Later pages take that base and their
  // number, whatever their own names were.
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"dfA001-1.jpg", "dfA001-2.jpg", "dfA001-3.jpg"}));
}

// --- the life of a group ---------------------------------------------------

struct Step {
  std::string file;  // "" no file, "!name" a file that is gone
  int16_t control;
  int32_t result;    // 0 for "the group's slot"
  // What check() must store in its complete argument: 1 on the step that finishes the group,
  // otherwise 0.
  int32_t complete;
};

// One group "G1" from a cleared table: the steps are sent in order, then the folder, slot 0 and
// the remote copy's calls are compared with the last three fields.
struct LifeCase {
  const char* name;
  // In mode 3 the pages also go to the remote copy, and a finished or cancelled group gives up its
  // slot. In mode 0 the copy is not called and a completed group keeps its slot.
  int32_t mode;
  // What start_job answers. The row with -1 shows that the group still collects its pages after a
  // refused start, with no send or end, and completes on its last page.
  int32_t copy_start;
  std::vector<Step> steps;
  // The names expected in the receive folder afterwards. A page refused for its sequence is
  // deleted, not left under its received name, so that row ends with an empty folder.
  std::vector<std::string> files_left;
  bool slot_held;
  std::vector<std::string> copy_calls;
};

TEST_F(ScanGroupsTest, GroupLifeByControl) {
  // Controls: 1 opens a group, 5 adds a page, 2 adds the last one, 3 ends it without a file and 4
  // cancels it. In the restart row dfA003.jpg arrives with control 1 while the group is open: the
  // two earlier pages are deleted, the slot stays the same and the base becomes "dfA003-", so
  // dfA004.jpg ends up as dfA003-2.jpg.
  const LifeCase cases[] = {
      {"first, further, last", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 5, 0, 0}, {"dfA003.jpg", 2, 0, 1}},
       {"dfA001-1.jpg", "dfA001-2.jpg", "dfA001-3.jpg"}, true, {}},
      {"end without a file", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 5, 0, 0}, {"", 3, 0, 1}},
       {"dfA001-1.jpg", "dfA001-2.jpg"}, true, {}},
      {"cancel deletes the pages", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 5, 0, 0}, {"", 4, 0, 0}}, {}, false, {}},
      {"restart drops the pages so far", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 5, 0, 0}, {"dfA003.jpg", 1, 0, 0}, {"dfA004.jpg", 2, 0, 1}},
       {"dfA003-1.jpg", "dfA003-2.jpg"}, true, {}},
      {"a page without its first is a sequence error", 0, 0,
       {{"dfA001.jpg", 5, zep::scheduler::kGroupSequenceError, 0},
        {"dfA002.jpg", 2, zep::scheduler::kGroupSequenceError, 0},
        {"", 3, zep::scheduler::kGroupSequenceError, 0}},
       {}, false, {}},
      {"a completed group is not matched again", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 2, 0, 1},
        {"dfA003.jpg", 5, zep::scheduler::kGroupSequenceError, 0}},
       {"dfA001-1.jpg", "dfA001-2.jpg"}, true, {}},
      {"a page that cannot be renamed releases the group", 0, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"!dfA002.jpg", 5, zep::scheduler::kGroupRenameFailed, 0}}, {}, false, {}},
      {"a first page that cannot be renamed keeps its slot", 0, 0,
       {{"!dfA001.jpg", 1, zep::scheduler::kGroupRenameFailed, 0}}, {}, true, {}},
      {"remote copy prints the group", 3, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"dfA002.jpg", 5, 0, 0}, {"dfA003.jpg", 2, 0, 1}},
       {"dfA001-1.jpg", "dfA001-2.jpg", "dfA001-3.jpg"}, false,
       {"start(1)", "send(7,dfA001-1.jpg)", "send(7,dfA001-2.jpg)", "send(7,dfA001-3.jpg)", "end(7)"}},
      {"remote copy ended without a file", 3, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"", 3, 0, 1}}, {"dfA001-1.jpg"}, false,
       {"start(1)", "send(7,dfA001-1.jpg)", "end(7)"}},
      {"remote copy cancelled is aborted, files kept", 3, 0,
       {{"dfA001.jpg", 1, 0, 0}, {"", 4, 0, 0}}, {"dfA001-1.jpg"}, false,
       {"start(1)", "send(7,dfA001-1.jpg)", "abort(7)"}},
      {"remote copy that does not start", 3, -1,
       {{"dfA001.jpg", 1, zep::scheduler::kGroupCopyNotStarted, 0}, {"dfA002.jpg", 2, 0, 1}},
       {"dfA001-1.jpg", "dfA001-2.jpg"}, false, {"start(1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot number -1 releases all slots. Each case then starts at slot 0 again, which the check of
    // slot 0 after the steps relies on.
    groups_.initialize_locked(-1, false, true);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    copy_.calls.clear();
    copy_.start_result = c.copy_start;
    int32_t slot = -1;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.file + " control " + std::to_string(step.control));
      // Starts at -1, a value no step expects, so a check() that leaves it unset fails the
      // comparison.
      int32_t complete = -1;
      const int32_t result = receive(step.file, "G1", step.control, complete, c.mode);
      // A 0 in the table stands for success, whatever the slot number. The first successful step
      // fixes the slot, and the later ones must answer the same one.
      if (step.result == 0) {
        EXPECT_GE(result, 0);
        if (slot < 0) slot = result;
        EXPECT_EQ(result, slot);
      } else {
        EXPECT_EQ(result, step.result);
      }
      EXPECT_EQ(complete, step.complete);
    }
    EXPECT_EQ(names_in(folder_), c.files_left);
    ScanGroupRecord held{};
    // slot() answers false for a slot that holds no group, so this tells a released group from one
    // that is kept.
    EXPECT_EQ(groups_.slot(0, held), c.slot_held);
    EXPECT_EQ(copy_.calls, c.copy_calls);
  }
}

// The caller's record is changed by check(): after the call it describes the group and no longer
// the single page.
TEST_F(ScanGroupsTest, CheckCopiesTheSlotBackAndSetsTheDeadline) {
  int32_t complete = 0;
  Job received = job((folder_ / "dfA001.jpg").string(), "G1", 1);
  write_file(folder_ / "dfA001.jpg", "page");
  ScanGroupRecord record{};
  ASSERT_EQ(groups_.get(received.record, received.tags.data(), record, 2), 0);
  const int32_t arrival = record.time;
  // A unique_lock, so that it can be given up before page_path() and log() are used below.
  std::unique_lock hold(groups_.lock());
  ASSERT_EQ(groups_.check(record, 90, complete), 0);
  hold.unlock();
  // The received path has become the group's base, without page number and extension. page_path()
  // puts both back.
  EXPECT_EQ(record.path, (folder_ / "dfA001-").string());
  EXPECT_EQ(record.file_count, 1);
  // The time field changes its meaning here: get() stores the arrival in it, check() answers with
  // the deadline, 90 seconds later.
  EXPECT_EQ(record.time, arrival + 90);
  // Page 2 has not arrived. The path is put together from base, number and extension without a
  // look at the disk.
  EXPECT_EQ(groups_.page_path(0, 2), (folder_ / "dfA001-2.jpg").string());

  const auto log = root_.log();
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           // Searched for inside the line, as a log line may carry more than this
                           // text.
                           return line.find(">>> Group Information Check Start(GroupID:G1 GroupCtrl:1 TimeOut:90)") !=
                                  std::string::npos;
                         }),
            log.end());
}

// Fills the 256 slots with groups G0 to G255, each expected in the slot of its number, and then
// sends one more.
TEST_F(ScanGroupsTest, TheTwoHundredFiftySeventhGroupFindsTheTableFull) {
  for (int i = 0; i < zep::scheduler::kScanGroupSlots; ++i)
    ASSERT_EQ(receive("f" + std::to_string(i) + ".jpg", "G" + std::to_string(i), 1), i);
  EXPECT_EQ(receive("last.jpg", "G256", 1), zep::scheduler::kGroupTableFull);
  // With the table full the file stays under its received name, unlike a page that is out of
  // sequence.
  EXPECT_TRUE(fs::exists(folder_ / "last.jpg"));
  // A completed group still holds its slot until it is released.
  EXPECT_EQ(receive("f0b.jpg", "G0", 2), 0);
  EXPECT_EQ(receive("again.jpg", "G256", 1), zep::scheduler::kGroupTableFull);
  // Releases slot 0, held by the completed G0, and G256 then gets exactly that slot.
  groups_.initialize_locked(0, false, true);
  EXPECT_EQ(receive("again.jpg", "G256", 1), 0);
}

// The received path of 259 bytes loses ".jpg" and gains "-", which gives 256. A counter "(2)" to
// "(9)" adds 3 bytes and just fits into 259, but "(10)" adds 4 and makes 260.
TEST_F(ScanGroupsTest, BaseNameThatCannotBeMadeUniqueFailsAsARename) {
  // A received path of 259 bytes gives a base of 256; with the counters up to
  // (9) taken, "(10)-" would pass the 259 bytes the path may hold.
  const fs::path deep = folder_ / std::string(200, 'd');
  // The name's share of the 259 bytes: what is left after the folder and one slash. The stem below
  // is 4 bytes shorter, for ".jpg".
  const std::size_t name_length = 259 - deep.string().size() - 1;
  const std::string stem(name_length - 4, 's');
  write_file(deep / (stem + "-1.jpg"), "an earlier scan");
  for (int n = 2; n <= 9; ++n) write_file(deep / (stem + "(" + std::to_string(n) + ")-1.jpg"), "an earlier scan");
  const std::string received = (deep / (stem + ".jpg")).string();
  ASSERT_EQ(received.size(), 259u);
  write_file(received, "page");
  Job first = job(received, "G1", 1);
  ScanGroupRecord record{};
  ASSERT_EQ(groups_.get(first.record, first.tags.data(), record, 0), 0);
  int32_t complete = 0;
  std::unique_lock hold(groups_.lock());
  EXPECT_EQ(groups_.check(record, kTimeout, complete), zep::scheduler::kGroupRenameFailed);
  hold.unlock();
  // Nothing is opened and the file stays as it came.
  EXPECT_TRUE(fs::exists(received));
  ScanGroupRecord held{};
  // A base that cannot be made unique fails before a slot is taken. A first page whose file is
  // gone, in contrast, keeps its slot in the life cases above.
  EXPECT_FALSE(groups_.slot(0, held));
}

// --- time-outs and release -------------------------------------------------

TEST_F(ScanGroupsTest, ConfirmCountsOpenGroupsAndFindsTheExpiredOne) {
  int32_t complete = 0;
  // With 1 the call counts the open groups that have not expired, with 0 it answers the slot of an
  // expired one, or -1 when there is none.
  EXPECT_EQ(groups_.confirm_locked(1), 0);
  EXPECT_EQ(groups_.confirm_locked(0), -1);
  ASSERT_EQ(receive("a.jpg", "Fresh", 1, complete), 0);
  ASSERT_EQ(receive("b.jpg", "Stale", 1, complete, 0, -(kTimeout + 5)), 1);
  // Completed groups count for neither, expired or not.
  ASSERT_EQ(receive("c.jpg", "Done", 1, complete, 0, -(kTimeout + 5)), 2);
  ASSERT_EQ(receive("", "Done", 3, complete, 0, -(kTimeout + 5)), 2);
  // A page that comes in time moves the deadline on.
  ASSERT_EQ(receive("d.jpg", "Late", 1, complete, 0, -(kTimeout + 5)), 3);
  // Sent without an offset, so the deadline of "Late" moves from 5 seconds ago to about 600
  // seconds ahead.
  ASSERT_EQ(receive("e.jpg", "Late", 5, complete), 3);

  // "Fresh" and "Late" are counted. "Stale" has expired and "Done" is complete.
  EXPECT_EQ(groups_.confirm_locked(1), 2);
  // Slot 1 is "Stale", the one open group whose deadline has passed.
  EXPECT_EQ(groups_.confirm_locked(0), 1);
  // The poll releases it with its files.
  groups_.initialize_locked(1, true, true);
  EXPECT_FALSE(fs::exists(folder_ / "b-1.jpg"));
  EXPECT_EQ(groups_.confirm_locked(0), -1);
  EXPECT_EQ(groups_.confirm_locked(1), 2);
}

// Releasing one slot by its number and releasing all with -1 treat completed groups differently:
// -1 leaves their files on disk, the slot's own number deletes them.
TEST_F(ScanGroupsTest, ReleasingAllKeepsCompletedGroupsFiles) {
  ASSERT_EQ(receive("a.jpg", "Open", 1), 0);
  ASSERT_EQ(receive("b.jpg", "Done", 1), 1);
  ASSERT_EQ(receive("b2.jpg", "Done", 2), 1);
  ASSERT_EQ(receive("c.jpg", "Kept", 1), 2);

  // Without freeing memory a slot stays, zeroed, and no longer matches.
  groups_.initialize_locked(2, true, false);
  ScanGroupRecord held{};
  // The slot still counts as held although its page count is 0 and its file is gone. The release
  // of all slots below frees it.
  ASSERT_TRUE(groups_.slot(2, held));
  EXPECT_EQ(held.file_count, 0);
  EXPECT_FALSE(fs::exists(folder_ / "c-1.jpg"));

  groups_.initialize_locked(-1, true, true);
  // "Open" was never completed, so its page a-1.jpg is deleted with it, while both pages of "Done"
  // remain.
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"b-1.jpg", "b-2.jpg"}));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(groups_.slot(i, held));

  // A completed group named by its slot loses its files.
  ASSERT_EQ(receive("d.jpg", "Done2", 1), 0);
  ASSERT_EQ(receive("d2.jpg", "Done2", 2), 0);
  groups_.initialize_locked(0, true, true);
  EXPECT_FALSE(fs::exists(folder_ / "d-1.jpg"));
  EXPECT_FALSE(fs::exists(folder_ / "d-2.jpg"));
}

// --- unique names ---------------------------------------------------------

struct NameCase {
  const char* name;
  std::vector<std::string> existing;
  std::string path;
  std::string document;
  std::string expected;
};

// A path ending in "-" is a group's base: it is taken when its page 1 exists, and the counter goes
// before the dash. Any other path is a stem, taken when a file of that name exists with an
// extension or without one. In "a(7)b-" the 7 belongs to the document name, so the result is
// "a(7)b(2)-" and not a count on from 7.
TEST_F(ScanGroupsTest, FileNameChangeCountsPastTakenNames) {
  const NameCase cases[] = {
      {"free base", {"other-1.jpg"}, "scan-", "", "scan-"},
      {"base taken", {"scan-1.jpg"}, "scan-", "", "scan(2)-"},
      {"base taken twice", {"scan-1.jpg", "scan(2)-1.jpg"}, "scan-", "", "scan(3)-"},
      {"stem taken", {"scan.pdf"}, "scan", "", "scan(2)"},
      {"stem taken twice", {"scan.pdf", "scan(2).pdf"}, "scan", "", "scan(3)"},
      {"stem without extension", {"scan"}, "scan", "", "scan(2)"},
      {"the document's brackets are no counter", {"a(7)b-1.jpg"}, "a(7)b-", "a(7)b", "a(7)b(2)-"},
      {"a name shorter than its document", {"ab-1.jpg", "ab(2)-1.jpg"}, "ab-", "a long document", "ab(3)-"},
      {"multibyte name", {"\xE3\x82\xB9\xE3\x82\xAD-1.jpg"}, "\xE3\x82\xB9\xE3\x82\xAD-", "\xE3\x82\xB9",
       "\xE3\x82\xB9\xE3\x82\xAD(2)-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index in the table names its folder, so files of one case cannot make a name look
    // taken in another. The loop variable has to be a reference for this subtraction.
    const fs::path folder = folder_ / std::to_string(&c - cases);
    for (const auto& name : c.existing) write_file(folder / name, "x");
    // FileNameChange works in place. The buffer holds 259 bytes and the terminator.
    char path[260] = {};
    zep::text::copy_to_field(path, (folder / c.path).string());
    EXPECT_EQ(FileNameChange(path, c.document.c_str()), 0);
    EXPECT_EQ(std::string(path), (folder / c.expected).string());
  }
}

// Tries the two lengths on either side of the limit: 256 + 3 = 259 still fits, 257 + 3 = 260 does
// not.
TEST_F(ScanGroupsTest, FileNameChangeNeverWritesPast259Bytes) {
  const fs::path deep = folder_ / std::string(200, 'd');
  for (const std::size_t length : {256u, 257u}) {
    SCOPED_TRACE(length);
    // "<deep>/<name>-" of `length` bytes, with its first page already there;
    // the counter "(2)" adds three bytes.
    const std::string stem(length - deep.string().size() - 2, 'n');
    write_file(deep / (stem + "-1.jpg"), "x");
    char path[260] = {};
    const std::string base = (deep / (stem + "-")).string();
    ASSERT_EQ(base.size(), length);
    zep::text::copy_to_field(path, base);
    if (length + 3 <= 259) {
      EXPECT_EQ(FileNameChange(path, ""), 0);
      EXPECT_EQ(std::string(path), (deep / (stem + "(2)-")).string());
    } else {
      EXPECT_EQ(FileNameChange(path, ""), zep::scheduler::kFileNameTooLong);
      // On failure the path is left as it was given, not half changed.
      EXPECT_EQ(std::string(path), base);
    }
  }
}

// --- JPEG to TIFF ---------------------------------------------------------

struct JpegCase {
  const char* name;
  std::string bytes;
  int32_t result;
};

// Each broken input is made from one good JPEG, changed or cut at a known byte, so that a single
// check is hit at a time.
TEST_F(ScanGroupsTest, JpegPagesAreCheckedBeforeAnythingIsWritten) {
  const std::string good = jpeg_bytes(32, 16);
  // 2 bytes for the start of image, 2 for the APP0 marker and 16 for the segment, whose length
  // counts its own two bytes.
  const std::string app0 = good.substr(0, 20);  // SOI and the JFIF APP0 alone
  std::string app1 = good;
  // Byte 3 is the code of the second marker, which turns APP0 into APP1.
  app1[3] = '\xE1';
  std::string jfxx = good;
  // Bytes 6 to 9 hold "JFIF", so this makes it "JFIX".
  jfxx[9] = 'X';
  // A segment's length includes its own two bytes, so anything below 2 is invalid, and a walk from
  // segment to segment could not rely on it to move forward. The two zeros need an explicit size,
  // since a plain literal would end at the first.
  std::string zero_length = app0 + "\xFF\xDB" + std::string("\x00\x00", 2) + std::string(16, '\0');
  // The length reads as 0x4000, 16384 bytes, with just a few bytes left in the file.
  std::string past_end = app0 + "\xFF\xDB\x40\x00" + std::string(16, '\0');
  // The cuts follow the JFIF layout: 3 bytes end inside the second marker, 8 inside the identifier
  // at bytes 6 to 10, and 15 inside the horizontal density at bytes 14 and 15. The progressive
  // file is a valid JPEG but has no baseline frame header, which is the one looked for.
  const JpegCase cases[] = {
      {"baseline", good, 0},
      {"empty", "", zep::scheduler::kJpegNoSoi},
      {"no start of image", "\xFF\xD9" + good.substr(2), zep::scheduler::kJpegNoSoi},
      {"second marker APP1", app1, zep::scheduler::kJpegNoApp0},
      {"cut inside the markers", good.substr(0, 3), zep::scheduler::kJpegNoApp0},
      {"identifier not JFIF", jfxx, zep::scheduler::kJpegNotJfif},
      {"cut inside the identifier", good.substr(0, 8), zep::scheduler::kJpegNotJfif},
      {"cut inside the densities", good.substr(0, 15), zep::scheduler::kJpegMalformed},
      {"no segment after APP0", app0, zep::scheduler::kJpegMalformed},
      {"segment past its end", past_end, zep::scheduler::kJpegMalformed},
      {"segment of length 0", zero_length, zep::scheduler::kJpegMalformed},
      {"frame header cut", good.substr(0, good.find("\xFF\xC0") + 6), zep::scheduler::kJpegMalformed},
      {"progressive, no baseline frame", jpeg_bytes(32, 16, 300, true), zep::scheduler::kJpegMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path jpeg = folder_ / "page.jpg";
    const fs::path tiff = folder_ / "out.tif";
    // Removed before each case, so that the check for its existence speaks of this call and not of
    // an earlier one.
    fs::remove(tiff);
    write_file(jpeg, c.bytes);
    int64_t next_field = 0;
    EXPECT_EQ(JpegToTiffPage(jpeg.string(), tiff.string(), 1, 1, next_field), c.result);
    // A JPEG that is turned down must not leave an empty or partial TIFF behind.
    EXPECT_EQ(fs::exists(tiff), c.result == 0);
  }

  int64_t next_field = 0;
  EXPECT_EQ(JpegToTiffPage((folder_ / "missing.jpg").string(), (folder_ / "x.tif").string(), 1, 1, next_field),
            zep::scheduler::kJpegOpenFailed);
  write_file(folder_ / "page.jpg", good);
  EXPECT_EQ(JpegToTiffPage((folder_ / "page.jpg").string(), (folder_ / "no/such/x.tif").string(), 1, 1, next_field),
            zep::scheduler::kTiffOpenFailed);
  // A file whose size promises more than a read gives (a sysfs attribute).
  const fs::path short_file = "/sys/kernel/mm/transparent_hugepage/enabled";
  // Skipped on a system that does not have this attribute.
  if (fs::exists(short_file)) {
    EXPECT_EQ(JpegToTiffPage(short_file.string(), (folder_ / "x.tif").string(), 1, 1, next_field),
              zep::scheduler::kJpegShortRead);
  }
}

// A TIFF read back by libtiff: per directory, what the test checks.
struct TiffPage {
  uint32_t width = 0, height = 0, tile_width = 0, tile_length = 0;
  uint16_t compression = 0, page = 0, pages = 0;
  float x_resolution = 0;
  // The raw, still compressed bytes of the first tile, which the tests compare with the JPEG file.
  std::string tile;
};

std::vector<TiffPage> read_tiff(const fs::path& file, bool* clean = nullptr) {
  // Static because libtiff takes a plain function pointer as its handler, so the lambda can
  // capture nothing. It is cleared on each call, as it outlives the one before.
  static bool errors = false;
  errors = false;
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler([](const char*, const char*, va_list) { errors = true; });
  std::vector<TiffPage> pages;
  TIFF* tiff = TIFFOpen(file.c_str(), "r");
  // A file that cannot be opened gives no pages and leaves clean untouched, so callers set it to
  // false beforehand.
  if (tiff == nullptr) return pages;
  // TIFFOpen has already read the first directory, so the loop handles it before it asks for the
  // next.
  do {
    TiffPage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &page.tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &page.tile_length);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page.page, &page.pages);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.x_resolution);
    // Points into memory that belongs to libtiff and must not be freed here.
    uint64_t* counts = nullptr;
    if (TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &counts) && counts != nullptr) {
      page.tile.resize(static_cast<std::size_t>(counts[0]));
      // Reads the tile without decoding it, so the bytes can be compared one by one.
      TIFFReadRawTile(tiff, 0, page.tile.data(), static_cast<tmsize_t>(counts[0]));
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  if (clean != nullptr) *clean = !errors;
  return pages;
}

// Adds a completed group in slot 0 whose pages hold real JPEG data, and keeps that data in pages_
// for comparison.
class JpegGroupTest : public ScanGroupsTest {
 protected:
  // A three-page group of different sizes, filed and completed.
  void receive_group() {
    // Gives 48x32 at 200, 64x40 at 300 and 80x48 at 400 dots per inch, so a value taken from the
    // wrong page is noticed.
    for (int i = 0; i < 3; ++i) pages_.push_back(jpeg_bytes(48 + 16 * i, 32 + 8 * i, 200 + 100 * i));
    const int16_t controls[] = {1, 5, 2};
    for (int i = 0; i < 3; ++i) {
      const std::string name = "dfA00" + std::to_string(i + 1) + ".jpg";
      ASSERT_EQ(receive(name, "G1", controls[i]), 0);
      // receive() stored a line of text as the page. The JPEG replaces it after the rename, under
      // the name the group gave it.
      write_file(groups_.page_path(0, i + 1), pages_[static_cast<std::size_t>(i)]);
    }
  }
  std::vector<std::string> pages_;
};

TEST_F(JpegGroupTest, ThreePagesBecomeOneTiffOfChainedJpegTiles) {
  receive_group();
  const fs::path tiff = folder_ / "dfA001.tif";
  ASSERT_EQ(groups_.multi_page_jpeg_to_tiff(0, tiff.string()), 0);
  bool clean = false;
  const auto read = read_tiff(tiff, &clean);
  EXPECT_TRUE(clean);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Page numbers in the TIFF count from 1, hence i + 1.
    EXPECT_EQ(read[i].page, i + 1);
    EXPECT_EQ(read[i].pages, 3);
    EXPECT_EQ(read[i].compression, COMPRESSION_JPEG);
    EXPECT_EQ(read[i].width, 48 + 16 * i);
    EXPECT_EQ(read[i].height, 32 + 8 * i);
    // The tile is as large as the page, so one tile holds the whole JPEG.
    EXPECT_EQ(read[i].tile_width, read[i].width);
    EXPECT_EQ(read[i].tile_length, read[i].height);
    EXPECT_FLOAT_EQ(read[i].x_resolution, 200.0f + 100.0f * static_cast<float>(i));
    // Compared inside EXPECT_TRUE, so that a failure prints the message and not the binary data of
    // both strings.
    EXPECT_TRUE(read[i].tile == pages_[i]) << "the JPEG data is not kept unchanged";
  }
}

TEST_F(JpegGroupTest, FailedPagesAreLeftOutOfTheChain) {
  receive_group();
  struct Case {
    const char* name;
    std::vector<int> broken;  // pages made unreadable
    // In these rows the answer is that of the last page: with pages 1 and 2 broken it is still 0,
    // with page 3 alone broken it is kJpegNoSoi although two pages were written.
    int32_t result;
    std::vector<uint16_t> pages_left;
  };
  const Case cases[] = {
      {"first page", {1}, 0, {2, 3}},
      {"middle page", {2}, 0, {1, 3}},
      {"last page", {3}, zep::scheduler::kJpegNoSoi, {1, 2}},
      {"first two pages", {1, 2}, 0, {3}},
      {"every page", {1, 2, 3}, zep::scheduler::kJpegNoSoi, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int page = 1; page <= 3; ++page) {
      const bool broken = std::find(c.broken.begin(), c.broken.end(), page) != c.broken.end();
      // All three pages are written again in each case, which also repairs those the case before
      // had broken.
      write_file(groups_.page_path(0, page), broken ? std::string("not a jpeg") : pages_[page - 1u]);
    }
    const fs::path tiff = folder_ / (std::to_string(&c - cases) + ".tif");
    EXPECT_EQ(groups_.multi_page_jpeg_to_tiff(0, tiff.string()), c.result);
    if (c.pages_left.empty()) {
      // With no page written there must be no file either, so there is nothing to read back.
      EXPECT_FALSE(fs::exists(tiff));
      continue;
    }
    bool clean = false;
    const auto read = read_tiff(tiff, &clean);
    EXPECT_TRUE(clean);
    std::vector<uint16_t> numbers;
    for (const auto& page : read) {
      // The pages that remain keep their own numbers: without page 1 the chain reads 2, 3 and not
      // 1, 2.
      numbers.push_back(page.page);
      EXPECT_TRUE(page.tile == pages_[page.page - 1u]);
    }
    EXPECT_EQ(numbers, c.pages_left);
  }
}

// Runs `body` in a child process whose files may not grow past `limit`
// bytes (writes beyond it come back short); its result is the child's exit.
template <typename Body>
bool in_child_with_file_limit(rlim_t limit, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // The limit is set in the child alone, since a lowered hard limit could not simply be raised
  // again in the test process. _exit leaves without running destructors, so the child does not
  // tear down the fixture the parent still uses. Expectations that fail in the child would not
  // reach the parent, which is why the body answers a bool.
  if (child == 0) {
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // comes back short or fails, and the code under test can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  // A child that was ended by a signal counts as a failure too, not just one whose body answered
  // false.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(JpegGroupTest, NoFileIsLeftWhenNoPageCanBeWritten) {
  receive_group();
  const fs::path tiff = folder_ / "dfA001.tif";
  // The header fits, no page's directory does.
  EXPECT_TRUE(in_child_with_file_limit(100, [&] {
    // Evaluated in the child. The parent sees the outcome through the exit status and the shared
    // file system.
    return groups_.multi_page_jpeg_to_tiff(0, tiff.string()) == zep::scheduler::kTiffShortWrite;
  }));
  // The file had been created when the first write came back short, so its absence shows that it
  // was removed again.
  EXPECT_FALSE(fs::exists(tiff));
}

TEST_F(ScanGroupsTest, APageCutShortByTheDiskStaysOutOfTheChain) {
  const fs::path jpeg = folder_ / "page.jpg";
  const fs::path tiff = folder_ / "out.tif";
  const std::string page = jpeg_bytes(64, 64);
  write_file(jpeg, page);
  int64_t next_field = 0;
  // Page 1 of 2 is written without a limit. next_field carries on to the call for page 2, which
  // appends to the same file.
  ASSERT_EQ(JpegToTiffPage(jpeg.string(), tiff.string(), 1, 2, next_field), 0);
  const auto size = fs::file_size(tiff);
  // Page 2 runs into a file-size limit half-way through its data.
  ASSERT_TRUE(in_child_with_file_limit(size + 400, [&] {
    int64_t field = next_field;
    return JpegToTiffPage(jpeg.string(), tiff.string(), 2, 2, field) == zep::scheduler::kTiffShortWrite;
  }));
  bool clean = false;
  const auto read = read_tiff(tiff, &clean);
  EXPECT_TRUE(clean);
  // Page 1 must still end the chain: a link to the incomplete page 2 would show up as a second
  // directory or as a read error.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].tile == page);
}

}  // namespace
