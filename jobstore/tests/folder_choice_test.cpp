// ZepSelectFolder: outside a Qt application it shows nothing, answers -1 and
// says why in Smarel.log; inside one (a helper process running a
// QApplication on the offscreen platform) the dialog opens at the start
// folder, or at the current directory when that is no folder, and its answer
// comes back: the chosen folder's path, or -1 with the buffer untouched. The
// current directory is the same afterwards in every case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "store_fixture.h"
#include "zep/smarel_journal.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;

const std::string kLibrary = std::string(ZEP_TEST_BIN_DIR) + "/Smarel.so";

class FolderChoiceTest : public ::testing::Test {
 protected:
  FolderChoiceTest() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(start_);
    fs::create_directories(target_);
  }
  ~FolderChoiceTest() override { ::unsetenv("QT_QPA_PLATFORM"); }

  // The helper's lines: the dialog's, if any, and the result's.
  std::vector<std::string> run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {zep::testing::helper_path("folder_chooser"), kLibrary};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, {.pipe_stdout = true});
    EXPECT_TRUE(child.started());
    const zep::testing::ChildResult result = child.finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = result.output.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(result.output.substr(at, nl - at));
    return lines;
  }

  zep::testing::StoreRoot store_;
  fs::path start_ = store_.root() / "settings" / "SendLog";
  fs::path target_ = store_.root() / "saved journals";
};

TEST_F(FolderChoiceTest, OutsideAQtApplicationNothingIsShown) {
  // In this process: no Qt application at all.
  void* handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto select = reinterpret_cast<decltype(&ZepSelectFolder)>(::dlsym(handle, "ZepSelectFolder"));
  ASSERT_NE(select, nullptr);
  char out[260];
  std::strcpy(out, "unchanged");
  EXPECT_EQ(select(0, start_.c_str(), "Caption", "Prompt", out), -1);
  EXPECT_STREQ(out, "unchanged");
  ::dlclose(handle);
  EXPECT_TRUE(store_.logged("[ZepSelectFolder] No Qt application: the folder dialog is not shown"));

  // A Qt program without widgets cannot show one either.
  EXPECT_EQ(run({"core", start_.string()}),
            (std::vector<std::string>{"result=-1 path=unchanged cwd=same"}));
}

TEST_F(FolderChoiceTest, ChosenFolderComesBack) {
  const auto lines = run({"gui", "accept", start_.string(), target_.string()});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "dialog title=Choose the save folder prompt=Save journals in: dir=" + start_.string() +
                          " name=ZepSelectFolder");
  EXPECT_EQ(lines[1], "result=0 path=" + target_.string() + " cwd=same");
}

TEST_F(FolderChoiceTest, CancelLeavesTheBufferAndAMissingStartOpensTheCurrentDirectory) {
  const auto lines = run({"gui", "cancel", (store_.root() / "no such folder").string()});
  ASSERT_EQ(lines.size(), 2u);
  // The test's current directory, which the helper inherits.
  EXPECT_EQ(lines[0], "dialog title=Choose the save folder prompt=Save journals in: dir=" +
                          fs::current_path().string() + " name=ZepSelectFolder");
  EXPECT_EQ(lines[1], "result=-1 path=unchanged cwd=same");
}

}  // namespace
