// Benchmark of the ring log: WriteBravLog of one text line, in microseconds per
// call, against the floor of any ring log that caches nothing: open the same
// BravLog.log, pwrite one 130-byte record, pwrite the 130-byte header, close.
// Both run side by side in the same process, on the same file, in turns of
// 2,000 calls, and the median turn of each is compared.
//
// WriteBravLog also pays, by design, for the settings lookup on every line (a
// profile read of BravCtrl.cfg and a registry file read), the folder check, the
// lock and the header read; the lookup alone is measured and printed too, so
// the share of each is visible.
//
// Setup: a throw-away suite root whose registry names the log folder. The
// lookup reads BravCtrl.cfg beside this program; the benchmark writes one there
// when none exists (and removes it afterwards), or uses the subkey the
// existing one names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/ring_log.h"
#include "zep/settings_chain.h"

namespace {

namespace fs = std::filesystem;
constexpr int kMostTurns = 15;
constexpr int kCallsPerRound = 2000;
// Each line costs three file opens where the floor has one (BravCtrl.cfg and
// the registry file, read and parsed, then the log), plus a folder stat, the
// lock, a file stat and the header read: on a local disk about five to six
// times the floor (each small-file read costs about what the floor's whole
// open-write-close does). The ceiling of 8.0 leaves room for machine noise and
// still flags a lookup or lock that has grown an order heavier (a
// case-insensitive directory scan of the settings file on every line measured
// about 19 times the floor).
constexpr double kTarget = 8.0;

// Removes the BravCtrl.cfg that the benchmark placed beside itself.
class OwnSettingsFile {
 public:
  explicit OwnSettingsFile(fs::path file) : file_(std::move(file)) {}
  ~OwnSettingsFile() {
    std::error_code ignored;
    if (!file_.empty()) fs::remove(file_, ignored);
  }
  OwnSettingsFile(const OwnSettingsFile&) = delete;
  OwnSettingsFile& operator=(const OwnSettingsFile&) = delete;

 private:
  fs::path file_;
};

// Times kCallsPerRound calls of `call` as one turn of `side`.
template <typename Call>
void one_turn(zep::bench::Turns& turns, std::size_t side, Call&& call) {
  turns.time(side, [&] {
    for (int i = 0; i < kCallsPerRound; ++i) call(i);
  });
}

}  // namespace

int main() {
  zep::bench::program_name = "ring_log_bench";
  zep::testing::TempRoot root;
  const fs::path log_folder = root / "log";

  // The settings file beside this program names the registry key; our
  // registry file gives that key the test root's log folder.
  const fs::path settings_file =
      zep::paths::resolve_case_insensitive(zep::paths::program_path().parent_path() / "BravCtrl.cfg");
  std::string subkey = zep::profile::get_string(settings_file, "initialization", "subkey", "");
  fs::path created;
  if (subkey.empty()) {
    if (fs::exists(settings_file)) {
      std::fprintf(stderr, "%s names no [initialization] subkey\n", settings_file.c_str());
      return 1;
    }
    subkey = "Software\\Zep\\RingLogBench";
    std::ofstream(settings_file) << "[initialization]\nsubkey=" << subkey << "\n";
    if (!fs::exists(settings_file)) {
      std::fprintf(stderr, "cannot write %s\n", settings_file.c_str());
      return 1;
    }
    created = settings_file;
  }
  const OwnSettingsFile cleanup(created);
  if (!zep::registry::set_text(zep::registry::Root::LocalMachine, subkey, "Debug Log Path",
                               log_folder.string())) {
    std::fprintf(stderr, "cannot write the registry\n");
    return 1;
  }

  ZEP_SYSTEM_TABLE table{};
  table.LogFileSize = 0x200000;
  table.LogDataSize = 256;
  const char* text = "*** bench line: one text record of the ring log ***";
  if (WriteBravLog(&table, 0, text, 0) != zep::ring_log::kOk) {
    std::fprintf(stderr, "WriteBravLog failed\n");
    return 1;
  }
  const std::string file = (log_folder / "BravLog.log").string();
  if (!fs::exists(file)) {
    std::fprintf(stderr, "the log did not land in %s\n", file.c_str());
    return 1;
  }

  char record[130];
  std::memset(record, ' ', sizeof record);
  std::memcpy(record, text, std::strlen(text));
  record[128] = '\r';
  record[129] = '\n';
  char header[130];
  std::memset(header, ' ', sizeof header);
  std::memcpy(header, "260", 3);
  header[128] = '\r';
  header[129] = '\n';
  bool raw_failed = false;
  auto raw_line = [&](int i) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      raw_failed = true;
      return;
    }
    const off_t at = 130 + static_cast<off_t>(i % 1000) * 130;
    raw_failed |= ::pwrite(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record);
    raw_failed |= ::pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header);
    ::close(fd);
  };
  int failures = 0;
  auto ours_line = [&](int) { failures += WriteBravLog(&table, 0, text, 0) != zep::ring_log::kOk; };
  auto lookup_only = [&](int) {
    char folder[zep::settings::kPathBufferSize] = {};
    GetCfgSubkeyValue("subkey", zep::settings::kDebugLogPath, folder);
  };

  zep::bench::Turns turns({"WriteBravLog", "raw", "lookup"}, kMostTurns);
  while (turns.next()) {
    one_turn(turns, 0, ours_line);
    one_turn(turns, 1, raw_line);
    one_turn(turns, 2, lookup_only);
  }
  if (raw_failed || failures != 0) {
    std::fprintf(stderr, "writes failed: raw %d, ours %d\n", raw_failed ? 1 : 0, failures);
    return 1;
  }

  const double scale = 1e6 / kCallsPerRound;
  std::printf("turns %d x %d calls, median of turns\n", turns.taken(), kCallsPerRound);
  std::printf("WriteBravLog text line      %8.2f us/call\n", turns.median(0) * scale);
  std::printf("raw open+2 pwrite+close     %8.2f us/call\n", turns.median(1) * scale);
  std::printf("of which settings lookup    %8.2f us/call (BravCtrl.cfg + registry)\n", turns.median(2) * scale);
  zep::bench::result("ring_log_line", turns.median(0) / turns.median(1), kTarget);
  return 0;
}
