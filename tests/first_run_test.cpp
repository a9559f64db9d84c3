// The first run of a new suite root, with real processes: scripts/setup-root
// lays the root out from this build, the scheduler Hestor starts as the send
// program starts it ("-n") and reads its queue, the journal Ravelle opens and
// refreshes its list once, and Hestor ends through its exit road with the
// journal backup. Nothing of it may log an error: both journal databases are
// there from the start, made empty by the job store's own maker with the
// store's file mode, every log stays free of failure lines, and the
// scheduler writes no Qt warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "installed_suite_root.h"
#include "zep/db.h"
#include "zep/journal_schema.h"
#include "zep/kernel_objects.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::HestorProcess;
using zep::testing::InstalledRoot;
using zep::testing::wait_until;

constexpr auto kLogLimit = std::chrono::seconds(30);

// The lines of a log that tell of a failure, by the words the suite's logs
// use for one. The job store writes its failure line with the code 0 for an
// empty result (no queued job to take): that line tells of no failure.
std::vector<std::string> failure_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> failures;
  for (const std::string& line : lines) {
    if (line.ends_with("Error [ERROR CODE]=0")) continue;
    for (const char* word : {"Error", "ERROR", "Failure", "FAILURE", "失敗"})
      if (line.find(word) != std::string::npos) {
        failures.push_back(line);
        break;
      }
  }
  return failures;
}

// The text lines of a log: a form program's trace (CR LF records), a ring
// log (fixed records, each ending with CR LF) or a plain text log; zero
// bytes of a log not yet filled are left out.
std::vector<std::string> trace_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : zep::testing::read_file_bytes(file)) {
    if (c == '\0') continue;
    if (c == '\n') {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Every log the run left in the root: any file named "*.log", in any case,
// but the boxes' file (looked at by itself).
std::vector<fs::path> logs_below(const fs::path& root) {
  std::vector<fs::path> logs;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.size() > 4 && name.ends_with(".log") && name != "boxes.log") logs.push_back(entry.path());
  }
  std::sort(logs.begin(), logs.end());
  return logs;
}

// Qt's messages on a program's stderr, each line marked by its kind
// (kQtMessagePattern), so that they stand apart from anything else there.
constexpr const char* kQtMessagePattern = "qt-%{type}: %{if-category}%{category}: %{endif}%{message}";

// The warnings (and worse) among them.
std::vector<std::string> qt_warnings(const std::string& text) {
  std::vector<std::string> warnings;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    for (const char* kind : {"qt-warning:", "qt-critical:", "qt-fatal:"})
      if (line.starts_with(kind)) warnings.push_back(line);
  }
  return warnings;
}

int count_of(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    root_ = std::make_unique<InstalledRoot>();
    ASSERT_TRUE(root_->set_up()) << root_->failure();
    // A box would wait for a person: it is written here instead.
    ::setenv("ZEP_MESSAGE_LOG", (root_->path() / "boxes.log").c_str(), 1);
    // The programs run as in a desktop session, which has a private runtime
    // folder (Qt warns without one).
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtime_before_ = runtime;
    const fs::path runtime = root_->path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"QT_QPA_PLATFORM", "ZEP_MESSAGE_LOG", "QT_MESSAGE_PATTERN"}) ::unsetenv(name);
    if (runtime_before_) ::setenv("XDG_RUNTIME_DIR", runtime_before_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  fs::path log_folder() const { return root_->path() / "log"; }

  std::unique_ptr<InstalledRoot> root_;
  std::optional<std::string> runtime_before_;
};

TEST_F(FirstRun, JournalsAreThereAndNothingLogsAnError) {
  // The journals of the new root: the store's tables, in the store's mode.
  zep::IpcNamespace names;
  ASSERT_EQ(zep::ipc_namespace(names), zep::IpcError::kNone);
  const struct {
    const char* file;
    const char* table;
  } journals[] = {{zep::journal_schema::kSendDatabaseFile, zep::journal_schema::kOutLogTable},
                  {zep::journal_schema::kSendDatabaseFile, zep::journal_schema::kTmpLogTable},
                  {zep::journal_schema::kReceiveDatabaseFile, zep::journal_schema::kInLogTable}};
  for (const auto& j : journals) {
    const fs::path file = root_->faxdata() / j.file;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 07777, names.file_mode) << file;
    EXPECT_TRUE(zep::db::Database::open(file).table_exists(j.table)) << j.file << " " << j.table;
  }

  // The scheduler's start and its first pass over the queue; what it
  // writes to stderr is kept, with Qt's messages marked.
  const fs::path hestor_errors = root_->path() / "hestor-stderr.txt";
  ::setenv("QT_MESSAGE_PATTERN", kQtMessagePattern, 1);
  HestorProcess hestor(root_->bin(), hestor_errors);
  ASSERT_TRUE(hestor.wait_up());
  ASSERT_TRUE(root_->logged_within("<<< ZepDeliveryExecute End  (Req:0)", kLogLimit));

  // The journal's first load and one refresh of its timer (3 s).
  {
    ChildProcess ravelle({(root_->bin() / "Ravelle").string()});
    const fs::path trace = log_folder() / "Ravelle.log";
    EXPECT_TRUE(wait_until([&] { return count_of(trace_lines(trace), "LOG COMMAND") >= 2 &&
                                        count_of(trace_lines(trace), "The log was displayed") >= 4; },
                           kLogLimit))
        << ::testing::PrintToString(trace_lines(trace));
    ravelle.kill();
  }

  // The scheduler's exit road, backup included.
  ASSERT_TRUE(hestor.remove());
  ASSERT_TRUE(root_->logged_within("<<< Norbel DB Backup End", kLogLimit));
  for (const char* copied : {"SndRavelle.mdb", "RcvRavelle.mdb", "NorbelNet.mdb"})
    EXPECT_EQ(root_->log_count(std::string("$$$ ") + copied + " CopyFile Success $$$"), 1) << copied;

  EXPECT_EQ(failure_lines(root_->log()), std::vector<std::string>{});
  // Every other log of the run: the journal's trace, the store's, the
  // share service's, the fax core's and its device libraries'.
  const std::vector<fs::path> logs = logs_below(root_->path());
  for (const char* name : {"BravLog.log", "Ravelle.log", "Smarel.log", "Corrin.Log", "Quorrel.log"})
    EXPECT_NE(std::find(logs.begin(), logs.end(), log_folder() / name), logs.end())
        << name << " in " << ::testing::PrintToString(logs);
  for (const fs::path& log : logs)
    EXPECT_EQ(failure_lines(trace_lines(log)), std::vector<std::string>{}) << log;
  EXPECT_EQ(qt_warnings(zep::testing::read_file_bytes(hestor_errors)), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_->path() / "boxes.log")) << zep::testing::read_file_bytes(root_->path() / "boxes.log");
}

}  // namespace
