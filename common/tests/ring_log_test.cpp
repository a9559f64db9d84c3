// Tests of the ring log BravLog.log, byte for byte: new file and header, text
// lines and their cuts, the code column, hex dumps and their limits, the wrap,
// headers that name no record (restart at the first data record), logging off,
// the log folder (created, or the temporary folder), a held file, a path that
// is no regular file, a failing write, and a crowd of processes and threads writing at once.
//
// The log folder comes from the settings chain: a module loaded from a folder
// of the suite's own holds the BravCtrl.cfg, the test's registry file names the
// folder, and the table names the module in LogModuleName.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "text_shape.h"
#include "zep/ring_log.h"

namespace {

namespace fs = std::filesystem;
namespace rl = zep::ring_log;

constexpr uint32_t kDefaultFileSize = 0x200000;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_at(const fs::path& file, std::size_t offset, std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The header record holding `text`.
std::string header(std::string_view text) {
  std::string record(text);
  record.resize(128, ' ');
  return record + "\r\n";
}

// Bytes 21..129 of a stamped record: the code column, the body, CR LF.
std::string tail(std::string_view code_column, std::string_view body) {
  std::string bytes = " " + std::string(code_column) + " " + std::string(body);
  bytes.resize(128 - 21, ' ');
  return bytes + "\r\n";
}

// A whole continuation record of a dump.
std::string continuation(std::string_view body) {
  std::string record(28, ' ');
  record += body;
  record.resize(128, ' ');
  return record + "\r\n";
}

// Bytes 28..127 of a dump record: hex from 28, characters from 76.
std::string dump_body(std::string_view hex, std::string_view characters) {
  std::string body(hex);
  body.resize(48, ' ');
  return body + std::string(characters);
}

using zep::testing::has_shape;

// A crowd writer's record: the stamp, the writer's id as its code, and a text
// "w<id>t<thread>n<number>" padded with spaces. Empty when it has another shape.
struct CrowdRecord {
  char code = 0;
  std::string text;
};
std::optional<CrowdRecord> crowd_record(std::string_view record) {
  if (record.size() != 130 || record.substr(128) != "\r\n") return std::nullopt;
  if (!has_shape(record.substr(0, 28), "99/99/99 99:99:99.999     9 ")) return std::nullopt;
  std::string_view text = record.substr(28, 100);
  const std::size_t end = text.find(' ');
  const std::string_view token = text.substr(0, end);
  if (end != std::string_view::npos && text.find_first_not_of(' ', end) != std::string_view::npos)
    return std::nullopt;
  if (token.size() < 6 || !has_shape(token.substr(0, 6), "w9t9n9")) return std::nullopt;
  if (token.find_first_not_of("0123456789", 5) != std::string_view::npos) return std::nullopt;
  return CrowdRecord{record[26], std::string(token)};
}

using Moment = std::chrono::system_clock::time_point;
Moment now() { return std::chrono::system_clock::now(); }

// The moment a stamp "yy/mm/dd HH:MM:SS.mmm" names, read as local time.
Moment stamp_moment(std::string_view stamp) {
  std::tm local{};
  local.tm_year = 100 + std::stoi(std::string(stamp.substr(0, 2)));
  local.tm_mon = std::stoi(std::string(stamp.substr(3, 2))) - 1;
  local.tm_mday = std::stoi(std::string(stamp.substr(6, 2)));
  local.tm_hour = std::stoi(std::string(stamp.substr(9, 2)));
  local.tm_min = std::stoi(std::string(stamp.substr(12, 2)));
  local.tm_sec = std::stoi(std::string(stamp.substr(15, 2)));
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
         std::chrono::milliseconds(std::stoi(std::string(stamp.substr(18, 3))));
}

// Bytes 0..20: the local date and time, to the millisecond, of a moment
// between the two readings of the clock.
void expect_stamp(std::string_view record, Moment before, Moment after) {
  const std::string stamp(record.substr(0, 21));
  ASSERT_TRUE(has_shape(stamp, "99/99/99 99:99:99.999")) << stamp;
  const Moment stamped = stamp_moment(stamp);
  EXPECT_GE(stamped, std::chrono::floor<std::chrono::milliseconds>(before)) << stamp;
  EXPECT_LE(stamped, after) << stamp;
}

class RingLog : public ::testing::Test {
 protected:
  // One module folder for the whole program: a module stays loaded once
  // loaded, so every test finds the same BravCtrl.cfg through it and names its
  // own log folder in its own registry file.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "zepmodule.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    module_dir_ = pattern;
    fs::copy_file(fs::path(ZEP_TEST_LIB_DIR) / "Vantrel.so", module_dir_ / "Vantrel.so");
    std::ofstream(module_dir_ / "BravCtrl.cfg") << "[initialization]\nsubkey=Software\\Zep\\Device\n";
    module_ = ::dlopen((module_dir_ / "Vantrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) ::dlclose(module_);
    std::error_code ignored;
    fs::remove_all(module_dir_, ignored);
  }

  void SetUp() override {
    // The user's temporary folder is the test's own, so fallbacks land there.
    if (const char* tmp = std::getenv("TMPDIR")) saved_tmpdir_ = tmp;
    fs::create_directories(root_ / "tmp");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    set_log_path((root_ / "log").string());
    table_.LogFileSize = kDefaultFileSize;
    table_.LogDataSize = 256;
    std::strcpy(table_.LogModuleName, "Vantrel");
  }
  void TearDown() override {
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  void set_registry(const std::string& device_key_lines) {
    root_.write("registry/machine.reg", "[Software\\Zep\\Device]\n" + device_key_lines);
  }
  void set_log_path(const std::string& folder) {
    set_registry("\"Debug Log Path\"=\"" + folder + "\"\n");
  }
  fs::path log_file() const { return root_ / "log" / "BravLog.log"; }
  fs::path temp_log_file() const { return root_ / "tmp" / "BravLog.log"; }
  static fs::path module_file() { return module_dir_ / "Vantrel.so"; }

  int32_t line(const char* text, int32_t code = 0) { return WriteBravLog(&table_, code, text, 0); }

  zep::testing::TempRoot root_;
  ZEP_SYSTEM_TABLE table_{};
  std::optional<std::string> saved_tmpdir_;

  static inline fs::path module_dir_;
  static inline void* module_ = nullptr;
};

struct TextCase {
  const char* name;
  int32_t code;
  std::optional<std::string> text;  // nullopt: a null text
  const char* code_column;
  std::string body;
};

const TextCase kTextCases[] = {
    {"text line", 0, "hello", "    0", "hello"},
    {"cut to 100 bytes", 0, std::string(150, 'x'), "    0", std::string(100, 'x')},
    {"ends at a line feed", 0, "0123456789\nmore", "    0", "0123456789"},
    {"ends at any byte below 0x20", 0, "tab\there", "    0", "tab"},
    {"bytes above 0x7F are text", 0, "FAX\xE5\x8F\x97\xE4\xBF\xA1", "    0",
     "FAX\xE5\x8F\x97\xE4\xBF\xA1"},
    {"cut never splits a character", 0, std::string(99, 'a') + "\xE5\x8F\x97", "    0",
     std::string(99, 'a')},
    {"negative code", -61, "x", "  -61", "x"},
    {"six-digit code shows five", 123456, "x", "12345", "x"},
    {"six-digit negative code", -123456, "x", "-1234", "x"},
    {"null text: stamp and code alone", 7, std::nullopt, "    7", ""},
};

TEST_F(RingLog, NewFileGetsHeaderAndOneTextLine) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_file());
    const Moment before = now();
    EXPECT_EQ(line(c.text ? c.text->c_str() : nullptr, c.code), rl::kOk);
    const Moment after = now();
    const std::string file = read_all(log_file());
    ASSERT_EQ(file.size(), 260u);
    EXPECT_EQ(file.substr(0, 130), header("260"));
    expect_stamp(file.substr(130), before, after);
    EXPECT_EQ(file.substr(151), tail(c.code_column, c.body));
  }
}

struct DumpCase {
  const char* name;
  std::string data;
  int32_t length;
  uint32_t data_size;                // LogDataSize
  std::vector<std::string> bodies;   // first: the stamped record, then continuations
};

const std::string kForty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

const DumpCase kDumpCases[] = {
    {"40 bytes: 16, 16, 8",
     kForty,
     40,
     256,
     {dump_body("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ", "0123456789abcdef"),
      dump_body("67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74 75 76 ", "ghijklmnopqrstuv"),
      dump_body("77 78 79 7a 41 42 43 44 ", "wxyzABCD")}},
    {"LogDataSize 20: 16, 4",
     kForty,
     40,
     20,
     {dump_body("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ", "0123456789abcdef"),
      dump_body("67 68 69 6a ", "ghij")}},
    {"16 bytes fill one record",
     kForty,
     16,
     256,
     {dump_body("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ", "0123456789abcdef")}},
    {"character column",
     std::string("\x41\x0A\xC8\x7F\x20\x1F\x80", 7),
     7,
     256,
     {dump_body("41 0a c8 7f 20 1f 80 ", "A\xA5\xA5\x7F \xA5\xA5")}},
    {"negative length dumps nothing", "ABC", -5, 256, {""}},
};

TEST_F(RingLog, HexDumpRecords) {
  for (const auto& c : kDumpCases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_file());
    table_.LogDataSize = c.data_size;
    const Moment before = now();
    EXPECT_EQ(WriteBravLog(&table_, 5, c.data.data(), c.length), rl::kOk);
    const Moment after = now();
    const std::string file = read_all(log_file());
    const std::size_t records = c.bodies.size();
    ASSERT_EQ(file.size(), 130 * (records + 1));
    EXPECT_EQ(file.substr(0, 130), header(std::to_string(130 * (records + 1))));
    expect_stamp(file.substr(130), before, after);
    EXPECT_EQ(file.substr(151, 109), tail("    5", c.bodies[0]));
    for (std::size_t k = 1; k < records; ++k)
      EXPECT_EQ(file.substr(130 * (k + 1), 130), continuation(c.bodies[k])) << "record " << k;
  }
}

TEST_F(RingLog, LinesFollowEachOther) {
  ASSERT_EQ(line("one", 1), rl::kOk);
  ASSERT_EQ(line("two", 2), rl::kOk);
  const std::string file = read_all(log_file());
  ASSERT_EQ(file.size(), 390u);
  EXPECT_EQ(file.substr(0, 130), header("390"));
  EXPECT_EQ(file.substr(151, 109), tail("    1", "one"));
  EXPECT_EQ(file.substr(281, 109), tail("    2", "two"));
}

// Lines written one after the other across the turn of a second carry
// times that never go back: seconds and milliseconds are one reading.
TEST_F(RingLog, StampsStayInOrderAcrossASecondBoundary) {
  // A little over one second of lines, 5 ms apart: every millisecond count
  // that another counter could run through wraps once inside it.
  const auto end = now() + std::chrono::milliseconds(1100);
  int lines = 0;
  while (now() < end) {
    ASSERT_EQ(line("tick", lines), rl::kOk);
    ++lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string file = read_all(log_file());
  ASSERT_EQ(file.size(), 130u * static_cast<std::size_t>(lines + 1));
  std::string previous;
  bool crossed = false;
  for (int k = 1; k <= lines; ++k) {
    const std::string stamp = file.substr(130u * static_cast<std::size_t>(k), 21);
    if (!previous.empty()) {
      EXPECT_LE(previous, stamp) << "line " << k;
      crossed = crossed || previous.compare(0, 17, stamp, 0, 17) != 0;
    }
    previous = stamp;
  }
  EXPECT_TRUE(crossed) << "the lines did not span a second";
}

TEST_F(RingLog, DefaultSizeWrapsAfterTheLastRecordBelowIt) {
  // 2,097,030 is the last record offset below 0x200000: start the log there.
  fs::create_directories(log_file().parent_path());
  std::ofstream(log_file(), std::ios::binary) << header("2097030");
  ASSERT_EQ(line("last below the size"), rl::kOk);
  EXPECT_EQ(read_at(log_file(), 0, 130), header("130"));
  EXPECT_EQ(read_at(log_file(), 2097030 + 21, 109), tail("    0", "last below the size"));
  ASSERT_EQ(line("first again"), rl::kOk);
  EXPECT_EQ(read_at(log_file(), 0, 130), header("260"));
  EXPECT_EQ(read_at(log_file(), 130 + 21, 109), tail("    0", "first again"));
  // The file never grows past the wrap size plus one record.
  EXPECT_EQ(fs::file_size(log_file()), 2097030u + 130u);
}

TEST_F(RingLog, SmallSizeOverwritesTheOldestRecord) {
  table_.LogFileSize = 520;  // room for records at 130, 260 and 390
  for (const char* text : {"one", "two", "three", "four"}) ASSERT_EQ(line(text), rl::kOk);
  const std::string file = read_all(log_file());
  ASSERT_EQ(file.size(), 520u);
  EXPECT_EQ(file.substr(0, 130), header("260"));
  EXPECT_EQ(file.substr(151, 109), tail("    0", "four"));
  EXPECT_EQ(file.substr(281, 109), tail("    0", "two"));
  EXPECT_EQ(file.substr(411, 109), tail("    0", "three"));
}

// A header that names no data record: the line goes to the first data record
// rather than over the header or across two records.
struct HeaderCase {
  const char* name;
  std::string file_before;
  uint32_t file_size;
  std::size_t lands_at;
  const char* header_after;
};

std::string old_log(std::string_view header_text) {
  std::string file = header(header_text);
  for (const char* old : {"old one", "old two", "old three"}) file += continuation(old);
  return file;
}

const HeaderCase kHeaderCases[] = {
    {"names the next record", old_log("390"), kDefaultFileSize, 390, "520"},
    {"digits then other text", old_log("390abc"), kDefaultFileSize, 390, "520"},
    {"short file with a number", "390", kDefaultFileSize, 390, "520"},
    {"no digits", old_log("garbage"), kDefaultFileSize, 130, "260"},
    {"blank", old_log(""), kDefaultFileSize, 130, "260"},
    {"leading blank", old_log(" 390"), kDefaultFileSize, 130, "260"},
    {"zero: the header itself", old_log("0"), kDefaultFileSize, 130, "260"},
    {"inside a record", old_log("200"), kDefaultFileSize, 130, "260"},
    {"at or past the wrap size", old_log("650"), 650, 130, "260"},
    {"too many digits", old_log("99999999999999999999"), kDefaultFileSize, 130, "260"},
};

TEST_F(RingLog, HeaderWithoutARecordPositionRestartsAtTheFirstRecord) {
  fs::create_directories(log_file().parent_path());
  for (const auto& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(log_file(), std::ios::binary | std::ios::trunc) << c.file_before;
    table_.LogFileSize = c.file_size;
    ASSERT_EQ(line("new"), rl::kOk);
    EXPECT_EQ(read_at(log_file(), 0, 130), header(c.header_after));
    EXPECT_EQ(read_at(log_file(), c.lands_at + 21, 109), tail("    0", "new"));
  }
}

TEST_F(RingLog, LoggingOffWritesNothing) {
  set_log_path((root_ / "off" / "log").string());
  ZEP_SYSTEM_TABLE no_file_size = table_;
  no_file_size.LogFileSize = 0;
  ZEP_SYSTEM_TABLE no_data_size = table_;
  no_data_size.LogDataSize = 0;
  const ZEP_SYSTEM_TABLE* const off_tables[] = {nullptr, &no_file_size, &no_data_size};
  for (const ZEP_SYSTEM_TABLE* table : off_tables) {
    EXPECT_EQ(WriteBravLog(table, 0, "text", 0), rl::kOk);
    EXPECT_EQ(WriteBravLog(table, 0, "dump", 4), rl::kOk);
  }
  EXPECT_FALSE(fs::exists(root_ / "off"));
  EXPECT_FALSE(fs::exists(temp_log_file()));
}

TEST_F(RingLog, MissingFoldersAreCreated) {
  const fs::path folder = root_ / "new" / "a" / "b";
  set_log_path(folder.string());
  ASSERT_EQ(line("created"), rl::kOk);
  EXPECT_EQ(read_at(folder / "BravLog.log", 151, 109), tail("    0", "created"));
}

struct FallbackCase {
  const char* name;
  std::string device_key_lines;  // the registry key's values
  bool key_exists;
};

TEST_F(RingLog, UnusableFolderFallsBackToTheTemporaryFolder) {
  root_.write("blocker", "a file where a folder should be");
  const FallbackCase cases[] = {
      {"folder cannot be created", "\"Debug Log Path\"=\"" + (root_ / "blocker" / "sub").string() + "\"\n", true},
      {"empty Debug Log Path", "\"Debug Log Path\"=\"\"\n", true},
      {"no Debug Log Path", "", true},
      {"no registry key", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(temp_log_file());
    if (c.key_exists)
      set_registry(c.device_key_lines);
    else
      root_.write("registry/machine.reg", "");
    ASSERT_EQ(line("fallback"), rl::kOk);
    EXPECT_EQ(read_at(temp_log_file(), 151, 109), tail("    0", "fallback"));
  }
}

TEST_F(RingLog, FileHeldByAnotherWriterDropsTheLine) {
  ASSERT_EQ(line("before"), rl::kOk);
  const std::string before = read_all(log_file());
  {
    const int holder = ::open(log_file().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(line("dropped"), rl::kOpenFailed);
    ::close(holder);
  }
  EXPECT_EQ(read_all(log_file()), before);
  EXPECT_EQ(line("after"), rl::kOk);
  EXPECT_EQ(read_at(log_file(), 0, 130), header("390"));
}

TEST_F(RingLog, OnlyARegularFileIsALog) {
  fs::create_directories(log_file().parent_path());
  const fs::path victim = root_ / "victim.txt";
  const std::string victim_text = "not a log";
  struct Case {
    const char* name;
    void (*make)(const fs::path& log, const fs::path& victim);
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
      {"link to another file", [](const fs::path& log, const fs::path& target) { fs::create_symlink(target, log); }},
      {"dangling link", [](const fs::path& log, const fs::path&) { fs::create_symlink("nowhere", log); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << victim_text;
    fs::remove_all(log_file());
    c.make(log_file(), victim);
    EXPECT_EQ(line("refused"), rl::kOpenFailed);
    EXPECT_EQ(read_all(victim), victim_text);
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  }
}

TEST_F(RingLog, RecordThatCannotBeWrittenLeavesTheHeader) {
  // The next record lies past the file size limit of a child process, so its
  // write fails there (EFBIG) while the header is still writable.
  const std::string before = old_log("1300");
  fs::create_directories(log_file().parent_path());
  std::ofstream(log_file(), std::ios::binary) << before;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    ::_exit(-line("past the limit"));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(-WEXITSTATUS(status), rl::kWriteFailed);
  EXPECT_EQ(read_all(log_file()), before);
}

// A crowd of processes, two threads each, writing at once. Lines may be
// dropped (-61) but every line reported written is in the file exactly once,
// every record is whole, and the header names the slot after the last write.
struct CrowdCase {
  const char* name;
  uint32_t file_size;
};

TEST_F(RingLog, CrowdOfWritersNeverTearsARecord) {
  constexpr int kProcesses = 4;
  for (const CrowdCase& c : {CrowdCase{"no wrap", kDefaultFileSize}, CrowdCase{"wrapping", 1300}}) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(log_file(), ignored);
    std::vector<zep::testing::ChildProcess> writers;
    for (int id = 1; id <= kProcesses; ++id)
      writers.emplace_back(
          std::vector<std::string>{zep::testing::helper_path("common_ring_log_writer"),
                                   module_file().string(), std::to_string(id), "2", "150",
                                   std::to_string(c.file_size)},
          zep::testing::ChildOptions{.pipe_stdout = true});
    std::set<std::string> reported;
    for (auto& writer : writers) {
      const auto run = writer.finish();
      ASSERT_EQ(run.exit_code, 0) << run.output;
      std::istringstream lines(run.output);
      for (std::string entry; std::getline(lines, entry);)
        if (entry.rfind("ok ", 0) == 0) reported.insert(entry.substr(3));
    }
    ASSERT_FALSE(reported.empty());

    const std::string file = read_all(log_file());
    ASSERT_EQ(file.size() % 130, 0u);
    const std::size_t next = std::stoul(file.substr(0, 128));
    EXPECT_EQ(file.substr(0, 130), header(std::to_string(next)));
    std::set<std::string> found;
    for (std::size_t at = 130; at < file.size(); at += 130) {
      const std::string record = file.substr(at, 130);
      const std::optional<CrowdRecord> parsed = crowd_record(record);
      ASSERT_TRUE(parsed) << "at " << at << ": " << record;
      EXPECT_EQ(parsed->code, parsed->text[1]) << record;  // the code is the writer's id
      EXPECT_TRUE(found.insert(parsed->text).second) << "written twice: " << parsed->text;
      EXPECT_EQ(reported.count(parsed->text), 1u) << "never reported: " << parsed->text;
    }
    if (c.file_size == kDefaultFileSize) {
      EXPECT_EQ(found, reported);
      EXPECT_EQ(next, 130 * (reported.size() + 1));
    } else {
      EXPECT_LE(file.size(), c.file_size);
      EXPECT_EQ(next % 130, 0u);
      EXPECT_GE(next, 130u);
      EXPECT_LT(next, c.file_size);
      if (reported.size() >= 9) {
        EXPECT_EQ(found.size(), 9u);  // every slot of the ring is taken
      }
    }
    // The header names the slot that the next line takes.
    ASSERT_EQ(line("after the crowd", 9), rl::kOk);
    EXPECT_EQ(read_at(log_file(), next + 21, 109), tail("    9", "after the crowd"));
  }
}

}  // namespace
