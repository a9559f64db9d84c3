// The export QuorrelUtyDebugLog of the built Quorrel.so, loaded by real
// processes as its callers load it: its results, the categories that the
// Debug mask of Quorrel.ini lets through, record dumps with their passwords
// masked, the snapshot, the writer lock held elsewhere, a library that did
// not load, and four processes writing one log through a rollover without
// mixing their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "debug_log.h"
#include "zep/kernel_objects.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DebugLogFax";
// What the account dump of the client shows after its pointer, fields on.
constexpr const char* kAccountFields =
    ", pAcntParam->pass=********, pAcntParam->admin=1, pAcntParam->group=0, pAcntParam->routing=0"
    ", pAcntParam->mail=user@example.com, pAcntParam->smtp_server=, pAcntParam->mail_attach_type=0"
    ", pAcntParam->notify_by=0, pAcntParam->notify_method=0, pAcntParam->notify_addr=, pAcntParam->res=0"
    ", pAcntParam->paperwidth=0 }";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A record's header: "Wed Dec 16 23:31:00.007    -8 [00123.00045] ".
const std::regex& header_shape() {
  static const std::regex shape(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} +-?[0-9]+ \[[0-9]{5,}\.[0-9]{5,}\] )");
  return shape;
}

// The lines of a log file (without CR LF) and the text after each header.
struct Record {
  std::string line;
  bool has_header = false;
  std::string text;  // what follows the header
};

std::vector<Record> records_of(const fs::path& file) {
  std::vector<Record> records;
  const std::string all = read_file(file);
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos) end = all.size();
    Record r{all.substr(at, end - at), false, {}};
    std::smatch header;
    if (std::regex_search(r.line, header, header_shape())) {
      r.has_header = true;
      r.text = header.suffix();
    }
    records.push_back(std::move(r));
    at = end + 2;
  }
  return records;
}

bool has_text(const std::vector<Record>& records, const std::string& text) {
  return std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.text == text; });
}

// The records of the client's account dump (text "dump").
std::vector<std::string> dump_texts(const std::vector<Record>& records) {
  std::vector<std::string> texts;
  for (const Record& r : records)
    if (r.text.rfind("dump pAcntParam = ", 0) == 0) texts.push_back(r.text);
  return texts;
}

// Stamped snapshot copies of the log in the Setting Path.
int snapshot_count(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 18 + std::string("Quorrel.log").size() && name[17] == '_' &&
        name.find_first_not_of("0123456789") == 17 && name.ends_with("Quorrel.log"))
      ++count;
  }
  return count;
}

class DebugLogExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(zep::testing::point_registry_at(root_, kSubkey));
  }

  fs::path settings_folder() const { return root_ / "settings"; }
  fs::path log_folder() const { return root_ / "log"; }

  // A work folder whose Quorrel.ini has these [Setting] lines.
  fs::path work_folder(const std::string& name, const std::string& settings) {
    root_.write(name + "/Quorrel.ini", "[initialization]\nsubkey=" + std::string(kSubkey) +
                                           "\n[Setting]\nOEM Object Prefix=Log Export\n" + settings);
    return root_ / name;
  }

  // The client's command vector for a run in `folder`.
  static std::vector<std::string> client(const fs::path& folder, std::vector<std::string> commands) {
    std::vector<std::string> argv{zep::testing::helper_path("debuglog_client"), zep::testing::built_quorrel_library(), folder.string()};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return argv;
  }

  // Runs the client to its end; the results it printed.
  static std::vector<int32_t> run(const fs::path& folder, std::vector<std::string> commands) {
    ChildProcess child(client(folder, std::move(commands)), ChildOptions{.pipe_stdout = true});
    const auto end = child.finish();
    EXPECT_EQ(end.exit_code, 0) << end.output;
    std::vector<int32_t> results;
    std::istringstream out(end.output);
    for (std::string key, value; out >> key >> value;)
      if (key == "result") results.push_back(std::stoi(value));
    return results;
  }

  zep::testing::TempRoot root_;
};

TEST_F(DebugLogExport, TheMaskChoosesTheRecords) {
  struct Case {
    const char* debug;  // the "Debug" value of Quorrel.ini
    std::map<std::string, bool> written;
    bool dump_fields;  // the account dump shows its fields
    bool trace;        // QuorrelUtyGetCfg traces its calls
    bool snapshot;
  };
  const Case cases[] = {
      {"0xffffff",
       {{"traced v", true}, {"session v", true}, {"detail v", true}, {"kind only v", true}, {"snap v", true}},
       true, true, true},
      {"0x4",
       {{"traced v", true}, {"session v", false}, {"detail v", false}, {"kind only v", true}, {"snap v", true}},
       false, true, false},
      // Category 0x10000 alone: the records of other categories stay out,
      // the kind-only and bit-31 records are written whenever the mask is not 0.
      {"0x100",
       {{"traced v", false}, {"session v", true}, {"detail v", false}, {"kind only v", true}, {"snap v", true}},
       false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    const std::string name = "case" + std::to_string(n++);
    const fs::path log = log_folder() / (name + ".log");
    const fs::path folder = work_folder(name, "Debug=" + std::string(c.debug) + "\nDebug Log Name=" + name + ".log\n");
    const int snapshots_before = snapshot_count(settings_folder());
    const std::vector<int32_t> results =
        run(folder, {"write", "0x400", "traced", "v", "write", "0x10000", "session", "v", "write", "0x40000",
                     "detail", "v", "write", "0", "kind only", "v", "write", "0x40A", "kind ten", "v", "write",
                     "0x400", "null data", "-", "account", "0x466", "dump", "write", "0x80200000", "snap", "v",
                     "getcfg"});
    // Every record answers 0, written or not; QuorrelUtyGetCfg 0 and -8.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, -8}));

    const std::vector<Record> records = records_of(log);
    for (const auto& [text, written] : c.written) EXPECT_EQ(has_text(records, text), written) << text;
    EXPECT_FALSE(has_text(records, "kind ten v"));
    EXPECT_EQ(has_text(records, "null data NULL"), c.written.at("traced v"));

    const std::vector<std::string> dumps = dump_texts(records);
    if (c.written.at("traced v")) {
      ASSERT_EQ(dumps.size(), 1u);
      const std::string after_pointer = dumps[0].substr(std::string("dump pAcntParam = ").size() + 8);
      EXPECT_EQ(after_pointer, c.dump_fields ? kAccountFields : "");
    } else {
      EXPECT_TRUE(dumps.empty());
    }
    EXPECT_EQ(read_file(log).find("TopSecret"), std::string::npos);

    const bool traced = std::any_of(records.begin(), records.end(), [](const Record& r) {
      return r.text.rfind("QuorrelUtyGetCfg *** CALL ***  pCfgInfo = ", 0) == 0;
    });
    EXPECT_EQ(traced, c.trace);
    EXPECT_EQ(has_text(records, "QuorrelUtyGetCfg *** RET  *** NULL"), c.trace);
    EXPECT_EQ(has_text(records, "QuorrelUtyGetCfg *** CALL ***  pCfgInfo = 00000000"), c.trace);
    if (c.trace) {
      const auto error = std::find_if(records.begin(), records.end(), [](const Record& r) {
        return r.text == "QuorrelUtyGetCfg パラメータエラー NULL";
      });
      ASSERT_NE(error, records.end());
      EXPECT_NE(error->line.find("   -8 ["), std::string::npos) << error->line;
    }
    EXPECT_EQ(snapshot_count(settings_folder()) - snapshots_before, c.snapshot ? 1 : 0);
  }
}

TEST_F(DebugLogExport, MaskZeroWritesNothing) {
  const fs::path folder = work_folder("quiet", "Debug=0\n");
  EXPECT_EQ(run(folder, {"write", "0", "anything", "v", "write", "0x80200000", "snap", "v"}),
            (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(fs::exists(log_folder() / "Quorrel.log"));
  EXPECT_EQ(snapshot_count(settings_folder()), 0);
}

TEST_F(DebugLogExport, WriterLockHeldElsewhereLosesTheRecord) {
  // Category 0x200 only: the start-up writes nothing, so the client's single
  // record is the only one that waits for the lock.
  const fs::path folder = work_folder("busy", "Debug=0x2\nDebug Log Semaphore Timer=200\n");
  zep::NamedLock held = zep::NamedLock::acquire(q::kLogLockName, 5000);
  ASSERT_TRUE(held.held());
  EXPECT_EQ(run(folder, {"write", "0x200", "lost", "v"}), (std::vector<int32_t>{-6}));
  held.release();
  EXPECT_EQ(run(folder, {"write", "0x200", "kept", "v"}), (std::vector<int32_t>{0}));
  const std::vector<Record> records = records_of(log_folder() / "Quorrel.log");
  EXPECT_TRUE(has_text(records, "kept v"));
  EXPECT_FALSE(has_text(records, "lost v"));
}

TEST_F(DebugLogExport, WithoutTheSharedBlockNothingIsWritten) {
  // A world-writable namespace folder is refused, so the block cannot be made.
  const fs::path open_folder = root_ / "open-ipc";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
  const std::string saved = std::getenv("ZEP_IPC_NAMESPACE");
  ::setenv("ZEP_IPC_NAMESPACE", open_folder.c_str(), 1);
  const fs::path folder = work_folder("noblock", "Debug=0xffffff\n");
  const std::vector<int32_t> results = run(folder, {"write", "0x400", "lost", "v", "getcfg"});
  ::setenv("ZEP_IPC_NAMESPACE", saved.c_str(), 1);
  // The log answers 0 (a record not wanted); the other exports "not loaded".
  EXPECT_EQ(results, (std::vector<int32_t>{0, -1, -1}));
  EXPECT_FALSE(fs::exists(log_folder() / "Quorrel.log"));
}

TEST_F(DebugLogExport, FourProcessesWriteWholeRecordsThroughRollovers) {
  constexpr int kRecords = 200;
  const fs::path folder = work_folder("four", "Debug=0x404\nDebug Log Size=40000\n");
  std::vector<std::vector<std::string>> commands;
  for (const char* tag : {"A", "B", "C", "D"})
    commands.push_back(client(folder, {"writer", tag, std::to_string(kRecords)}));
  for (int code : zep::testing::run_concurrently(commands)) EXPECT_EQ(code, 0);

  const fs::path current = log_folder() / "Quorrel.log";
  const fs::path old = log_folder() / "Quorrel_old.log";
  ASSERT_TRUE(fs::exists(old)) << "no rollover happened";
  std::size_t writer_records = 0;
  for (const fs::path& file : {old, current}) {
    if (!fs::exists(file)) continue;
    const std::string all = read_file(file);
    EXPECT_EQ(all.find("TopSecret"), std::string::npos);
    ASSERT_TRUE(all.empty() || all.ends_with("\r\n")) << file;
    std::map<char, int> last_number;
    for (const Record& r : records_of(file)) {
      // Every line is a whole record, its header first.
      ASSERT_TRUE(r.has_header) << r.line;
      const std::string& text = r.text;
      if (text.size() < 2 || text[1] != '-' || text[0] < 'A' || text[0] > 'D') continue;
      const char tag = text[0];
      ++writer_records;
      if (text.rfind(std::string(1, tag) + "-dump pAcntParam = ", 0) == 0) {
        const std::string after_pointer = text.substr(std::string("A-dump pAcntParam = ").size() + 8);
        EXPECT_EQ(after_pointer, kAccountFields) << r.line;
        continue;
      }
      // "<tag>-<n> <300 tag characters>", each writer's records in order.
      const auto blank = text.find(' ');
      ASSERT_NE(blank, std::string::npos) << r.line;
      EXPECT_EQ(text.substr(blank + 1), std::string(300, tag)) << r.line;
      const int number = std::stoi(text.substr(2, blank - 2));
      if (last_number.contains(tag)) {
        EXPECT_GT(number, last_number[tag]) << r.line;
      }
      last_number[tag] = number;
    }
  }
  // Both generations together hold at least the last 40,000 bytes written.
  EXPECT_GT(writer_records, 100u);
}

}  // namespace
