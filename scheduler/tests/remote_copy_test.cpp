// The binding of the remote-copy library against a recording crallis.so:
// the load's cases (not wanted, no library, each entry missing, CP_init
// refused, all bound) with their log lines, and the four job calls with
// theirs, bound and unbound.
#include "zep/scheduler/remote_copy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scan_library_root.h"

namespace {

using zep::scheduler::CopyApi;
using zep::scheduler::kCopyDone;
using zep::scheduler::kCopyFailed;
using zep::scheduler::kCopyInitRefused;
using Lines = std::vector<std::string>;

// Fixture for the tests that drive job calls. Its one ScanLibraryRoot lives as long as the test.
// Each test installs the library first, then builds its own CopyApi on fx.host and loads it, so
// results scripted before the load are in place when the entries are called.
class RemoteCopyTest : public ::testing::Test {
 protected:
  Lines log() const { return fx.root.log(); }
  Lines calls() const { return fx.root.calls(); }
  void install(const std::string& relative = "RecordingCrallis") const { fx.install(relative, "Crallis.so"); }

  zep::testing::ScanLibraryRoot fx;
};

struct LoadCase {
  const char* what;
  const char* remote_copy;  // Hestor.cfg [ZEP Control] "Remote Copy", nullptr: none
  const char* library;      // the library copied in, nullptr: none
  int init_result;          // what CP_init answers
  int32_t result;
  // What available() answers after the load. It is true just in the rows where load() answers
  // kCopyDone and the library was wanted: "not wanted" also answers kCopyDone but leaves the
  // binding unavailable.
  bool available;
  bool init_called;
  // The log line between the start and end lines ("" none); without a
  // library the Directory Path goes before its "/crallis.so".
  const char* note;
};

// Each case in a root of its own (not the fixture's: one root at a time).
TEST(RemoteCopyLoadTest, Cases) {
  // The number before "|" in a note is the code of that log line, not the result of the load. A
  // missing library logs 126 and a missing entry 127, while load() answers kCopyFailed for both
  // and the end line carries that result.
  const LoadCase cases[] = {
      {"not wanted", "0", "RecordingCrallis", 1, kCopyDone, false, false, "0|$$$ COPY-API Not Used"},
      {"no library", nullptr, nullptr, 1, kCopyFailed, false, false, "126|$$$ /crallis.so Not Found"},
      {"without CP_init", "1", "crallis_without_CP_init/RecordingCrallis", 1, kCopyFailed, false, false,
       "127|$$$ CP_init Not Found"},
      {"without CP_StartJob", "1", "crallis_without_CP_StartJob/RecordingCrallis", 1, kCopyFailed, false, false,
       "127|$$$ CP_StartJob Not Found"},
      {"without CP_SendData", "1", "crallis_without_CP_SendData/RecordingCrallis", 1, kCopyFailed, false, false,
       "127|$$$ CP_SendData Not Found"},
      {"without CP_EndJob", "1", "crallis_without_CP_EndJob/RecordingCrallis", 1, kCopyFailed, false, false,
       "127|$$$ CP_EndJob Not Found"},
      {"without CP_AbortJob", "1", "crallis_without_CP_AbortJob/RecordingCrallis", 1, kCopyFailed, false, false,
       "127|$$$ CP_AbortJob Not Found"},
      {"CP_init refused", nullptr, "RecordingCrallis", 0, kCopyInitRefused, false, true, "-2|$$$ CP_Init Failure"},
      {"all bound", "1", "RecordingCrallis", 1, kCopyDone, true, true, ""},
      {"any value but 0 wants it", "2", "RecordingCrallis", 1, kCopyDone, true, true, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    zep::testing::ScanLibraryRoot root;
    if (c.remote_copy != nullptr) root.root.hestor("Remote Copy", c.remote_copy);
    if (c.library != nullptr) root.install(c.library, "Crallis.so");
    root.script("CP_init", c.init_result);
    CopyApi copy(root.host);
    EXPECT_EQ(copy.load(), c.result);
    EXPECT_EQ(copy.available(), c.available);
    // The library gets the log folder as the argument of CP_init. A missing entry is found before
    // CP_init is called, so those rows expect no call at all.
    const Lines init_call = {"CP_init(" + root.log_folder().string() + ")"};
    EXPECT_EQ(root.root.calls(), c.init_called ? init_call : Lines{});
    Lines expected = {"0|>>> COPY-API LoadLibrary Start"};
    if (*c.note != '\0') {
      std::string note = c.note;
      // The folder exists only at run time, so it is put in here. In "126|$$$ /crallis.so Not
      // Found" the first slash is at index 8, and the folder goes in front of it.
      if (c.library == nullptr) note.insert(note.find('/'), root.scan().string());
      expected.push_back(note);
    }
    expected.push_back(std::to_string(c.result) + "|<<< COPY-API LoadLibrary End");
    // The whole log is compared, so an extra line fails a case just as a missing one does.
    EXPECT_EQ(root.root.log(), expected);
    // Whatever failed, no job call reaches the library.
    if (!c.available) {
      // Starts at 5 so that the 0 expected below shows start_job cleared it, not that it was 0
      // before.
      int32_t job = 5;
      EXPECT_EQ(copy.start_job(job, 1), kCopyFailed);
      EXPECT_EQ(job, 0);
      EXPECT_EQ(root.root.calls(), c.init_called ? init_call : Lines{});
    }
  }
}

TEST_F(RemoteCopyTest, JobCallsReachTheLibraryAndLogTheirLines) {
  install();
  CopyApi copy(fx.host);
  ASSERT_EQ(copy.load(), kCopyDone);
  // Drops the CP_init call made by the load, so that calls() below holds the job calls alone.
  fx.root.forget_calls();
  const std::string file = (fx.scan() / "scan-1.jpg").string();
  int32_t job = 0;
  EXPECT_EQ(copy.start_job(job, 3), kCopyDone);
  // 7 is the job id the recording library hands out. The later calls pass it on, which is why it
  // appears in their arguments and log lines.
  EXPECT_EQ(job, 7);
  EXPECT_EQ(copy.send_data(job, file), kCopyDone);
  EXPECT_EQ(copy.end_job(job), kCopyDone);
  EXPECT_EQ(copy.abort_job(job), kCopyDone);
  EXPECT_EQ(calls(), (Lines{"CP_StartJob(3)", "CP_SendData(7," + file + ")", "CP_EndJob(7)", "CP_AbortJob(7)"}));
  const Lines lines = log();
  const Lines jobs(lines.begin() + 2, lines.end());  // after the load's two lines
  EXPECT_EQ(jobs, (Lines{"0|>>> COPY-API CP_StartJob Start(numCopies:3)",
                         "0|<<< COPY-API CP_StartJob End  (JobID:7 Result:0)",
                         "0|>>> COPY-API CP_SendData Start(JobID:7 " + file + ")",
                         "0|<<< COPY-API CP_SendData End  (JobID:7 Result:0)",
                         "0|>>> COPY-API CP_EndJob Start(JobID:7)",
                         "0|<<< COPY-API CP_EndJob End  (JobID:7 Result:0)",
                         "0|>>> COPY-API CP_AbortJob Start(JobID:7)",
                         "0|<<< COPY-API CP_AbortJob End  (JobID:7 Result:0)"}));
}

TEST_F(RemoteCopyTest, RefusedCallsAnswerFailedAndAFailedStartHasNoJob) {
  install();
  // An entry that answers 0 has refused the call, and CopyApi turns that into kCopyFailed. CP_init
  // is not scripted here, so the load itself still succeeds.
  for (const char* entry : {"CP_StartJob", "CP_SendData", "CP_EndJob", "CP_AbortJob"}) fx.script(entry, 0);
  CopyApi copy(fx.host);
  ASSERT_EQ(copy.load(), kCopyDone);
  int32_t job = 0;
  EXPECT_EQ(copy.start_job(job, 1), kCopyFailed);
  EXPECT_EQ(job, 0);  // the library wrote 7 before it failed
  // Job id 4 was never handed out by the library. It shows that the log lines repeat the id the
  // caller passed, while the failed start logs JobID:0.
  EXPECT_EQ(copy.send_data(4, "/x"), kCopyFailed);
  EXPECT_EQ(copy.end_job(4), kCopyFailed);
  EXPECT_EQ(copy.abort_job(4), kCopyFailed);
  const Lines lines = log();
  for (const char* line : {"-1|<<< COPY-API CP_StartJob End  (JobID:0 Result:-1)",
                           "-1|<<< COPY-API CP_SendData End  (JobID:4 Result:-1)",
                           "-1|<<< COPY-API CP_EndJob End  (JobID:4 Result:-1)",
                           "-1|<<< COPY-API CP_AbortJob End  (JobID:4 Result:-1)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST_F(RemoteCopyTest, FreedLibraryTakesNoMoreCalls) {
  install();
  CopyApi copy(fx.host);
  ASSERT_EQ(copy.load(), kCopyDone);
  copy.free();
  EXPECT_FALSE(copy.available());
  // Forgotten after free(), so the empty list expected below speaks for the four job calls and not
  // for what the load or the release did.
  fx.root.forget_calls();
  int32_t job = 9;
  EXPECT_EQ(copy.start_job(job, 1), kCopyFailed);
  EXPECT_EQ(job, 0);
  EXPECT_EQ(copy.send_data(1, "/x"), kCopyFailed);
  EXPECT_EQ(copy.end_job(1), kCopyFailed);
  EXPECT_EQ(copy.abort_job(1), kCopyFailed);
  EXPECT_TRUE(calls().empty());
  // A second load binds it again.
  EXPECT_EQ(copy.load(), kCopyDone);
  EXPECT_TRUE(copy.available());
}

}  // namespace
