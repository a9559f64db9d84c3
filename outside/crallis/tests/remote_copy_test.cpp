// crallis.so, bound from a suite root's Directory Path as the scan side binds
// it, with a recording "lp" first on PATH: a job prints each of its files
// with its copies, the command of Crallis.ini beside the library as an
// argument vector, an aborted job prints nothing, and the failures of every
// call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/crallis.h"
#include "zep/library.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RemoteCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "crallis.so", root_ / "bin/crallis.so");
    // The recording print command: one line per argument, then "--". It
    // fails for a file whose name holds "refuse", as a print service might.
    root_.write("tools/lp",
                "#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$CRALLIS_TEST_RECORD\"; done\n"
                "echo -- >> \"$CRALLIS_TEST_RECORD\"\n"
                "echo \"request id is copier-1\"\n"
                "echo \"copier warning\" >&2\n"
                "case \"$*\" in *refuse*) exit 1;; esac\n");
    fs::permissions(root_ / "tools/lp", fs::perms::owner_all);
    fs::copy_file(root_ / "tools/lp", root_ / "tools/lpr-like");
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", ((root_ / "tools").string() + ":" + saved_path_).c_str(), 1);
    ::setenv("CRALLIS_TEST_RECORD", record().c_str(), 1);
  }
  void TearDown() override {
    library_ = {};
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("CRALLIS_TEST_RECORD");
  }

  void bind() {
    library_ = zep::library::Library::open_file(root_ / "bin/crallis.so");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    init_ = library_.function<CP_initFn>("CP_init");
    start_ = library_.function<CP_StartJobFn>("CP_StartJob");
    send_ = library_.function<CP_SendDataFn>("CP_SendData");
    end_ = library_.function<CP_EndJobFn>("CP_EndJob");
    abort_ = library_.function<CP_AbortJobFn>("CP_AbortJob");
    ASSERT_TRUE(init_ && start_ && send_ && end_ && abort_);
  }

  fs::path scan(const std::string& name) { return root_.write("scans/" + name, "scan data"); }
  fs::path record() const { return root_ / "lp.record"; }
  std::string recorded() const { return read_text(record()); }

  zep::testing::TempRoot root_;
  std::string saved_path_;
  zep::library::Library library_;
  CP_initFn init_ = nullptr;
  CP_StartJobFn start_ = nullptr;
  CP_SendDataFn send_ = nullptr;
  CP_EndJobFn end_ = nullptr;
  CP_AbortJobFn abort_ = nullptr;
};

TEST_F(RemoteCopyTest, EndPrintsEveryFileOfTheJobWithItsCopies) {
  bind();
  ASSERT_EQ(init_((root_ / "log").c_str()), CRALLIS_OK);
  int32_t job = 0;
  ASSERT_EQ(start_(&job, 3), CRALLIS_OK);
  EXPECT_NE(job, 0);
  const fs::path first = scan("page1.tif");
  const fs::path second = scan("page 2;$(touch x).tif");
  EXPECT_EQ(send_(job, first.c_str()), CRALLIS_OK);
  EXPECT_EQ(send_(job, second.c_str()), CRALLIS_OK);
  EXPECT_EQ(recorded(), "");  // nothing prints before the job ends
  EXPECT_EQ(end_(job), CRALLIS_OK);
  // The default command, each file one argument of its own.
  EXPECT_EQ(recorded(), "-n\n3\n" + first.string() + "\n--\n-n\n3\n" + second.string() + "\n--\n");
  // The print command's output went to the log folder given to CP_init.
  EXPECT_EQ(read_text(root_ / "log/Crallis.log"), "request id is copier-1\n");
  EXPECT_EQ(read_text(root_ / "log/Crallis.err"), "copier warning\n");
  // The job is gone once ended.
  EXPECT_EQ(end_(job), CRALLIS_FAILED);
  EXPECT_EQ(send_(job, first.c_str()), CRALLIS_FAILED);
}

TEST_F(RemoteCopyTest, AnAbortedJobPrintsNothing) {
  bind();
  // A log folder that is not there does not stop a print.
  ASSERT_EQ(init_((root_ / "no-log").c_str()), CRALLIS_OK);
  int32_t job = 0;
  ASSERT_EQ(start_(&job, 1), CRALLIS_OK);
  EXPECT_EQ(send_(job, scan("a.tif").c_str()), CRALLIS_OK);
  EXPECT_EQ(abort_(job), CRALLIS_OK);
  EXPECT_EQ(end_(job), CRALLIS_FAILED);
  EXPECT_EQ(abort_(job), CRALLIS_FAILED);
  EXPECT_EQ(recorded(), "");
  // A new job gets an id of its own, never the aborted one's.
  int32_t next = 0;
  ASSERT_EQ(start_(&next, 1), CRALLIS_OK);
  EXPECT_NE(next, job);
  EXPECT_EQ(end_(next), CRALLIS_FAILED);  // no files: nothing was printed
  int32_t printed = 0;
  ASSERT_EQ(start_(&printed, 1), CRALLIS_OK);
  ASSERT_EQ(send_(printed, scan("b.tif").c_str()), CRALLIS_OK);
  EXPECT_EQ(end_(printed), CRALLIS_OK);
  EXPECT_EQ(recorded(), "-n\n1\n" + (root_ / "scans/b.tif").string() + "\n--\n");
}

TEST_F(RemoteCopyTest, TheCommandOfCrallisIniIsUsedAsAnArgumentVector) {
  root_.write("bin/Crallis.ini",
              "[Remote Copy]\nCommand=lpr-like -d \"remote copier\" -# <copies> -- <file>\n");
  bind();
  ASSERT_EQ(init_(""), CRALLIS_OK);
  int32_t job = 0;
  ASSERT_EQ(start_(&job, 2), CRALLIS_OK);
  const fs::path file = scan("x.pdf");
  ASSERT_EQ(send_(job, file.c_str()), CRALLIS_OK);
  EXPECT_EQ(end_(job), CRALLIS_OK);
  EXPECT_EQ(recorded(), "-d\nremote copier\n-#\n2\n--\n" + file.string() + "\n--\n");
}

TEST_F(RemoteCopyTest, RefusesWhatItCannotPrint) {
  root_.write("bin/Crallis.ini", "[Remote Copy]\nCommand=\n");
  bind();
  EXPECT_EQ(init_(""), CRALLIS_FAILED);  // no command to print with
  root_.write("bin/Crallis.ini", "[Remote Copy]\nCommand=lp -n <copies>\n");
  EXPECT_EQ(init_(""), CRALLIS_OK);

  int32_t job = -5;
  EXPECT_EQ(start_(&job, 0), CRALLIS_FAILED);
  EXPECT_EQ(job, 0);
  EXPECT_EQ(start_(nullptr, 1), CRALLIS_FAILED);
  ASSERT_EQ(start_(&job, 1), CRALLIS_OK);
  const char* refused[] = {"scans/a.tif", "", "/no/such/file.tif", root_.path().c_str()};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(send_(job, path), CRALLIS_FAILED);
  }
  EXPECT_EQ(send_(job, nullptr), CRALLIS_FAILED);
  EXPECT_EQ(send_(job + 100, scan("a.tif").c_str()), CRALLIS_FAILED);

  // A command without "<file>" still gets the file; a failing print command
  // fails the end, and the other files are printed all the same.
  const fs::path bad = scan("refuse.tif");
  const fs::path good = scan("b.tif");
  ASSERT_EQ(send_(job, bad.c_str()), CRALLIS_OK);
  ASSERT_EQ(send_(job, good.c_str()), CRALLIS_OK);
  EXPECT_EQ(end_(job), CRALLIS_FAILED);
  EXPECT_EQ(recorded(), "-n\n1\n" + bad.string() + "\n--\n-n\n1\n" + good.string() + "\n--\n");
}

}  // namespace
