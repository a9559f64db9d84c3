// Delvor.so's reader against Python's csv module on the same 50 MB
// comma-delimited file, and its writer against plain write() calls.
//
// The file is written through Delvor's writer (14 items per line, as the
// address book exports them; about a quarter of the items quoted, with commas,
// doubled quotes or line breaks inside, plus Japanese text). Then, side by
// side in this run, each reader reads every line: Delvor in the address
// book's calling order (open with its byte check, count, every line into an
// array), Python with csv.reader over the file opened as UTF-8. The writer
// writes as many lines again, against the same lines handed to the kernel by
// a plain loop of write() calls, one a line as the writer does. Each pair of
// sides takes turns, each in half of the time bound; the median turn of each
// side counts. Both wall and CPU time are printed; the ratios use CPU time,
// which a busy shared machine disturbs far less (on an idle one the two
// agree).
//
// Prints the raw figures and
//   BENCH delimited_write ratio=<writer time / plain write() loop> target=1.3
//   BENCH delimited_read ratio=<python/delvor> target=4 at-least
// The read ratio is Delvor's speed-up, and its target is a minimum. The
// writer's own aim is 150 MB/s; its figure is printed with the others.
// Finds Delvor.so in $BUILD_DIR/bin, else in ../bin beside this program.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../delimited/include/delvor.h"
#include "bench_support.h"

namespace {

using zep::bench::fail;

constexpr size_t kTargetBytes = 50u * 1024 * 1024;
constexpr int kItems = 14;
constexpr int kMostTurns = 5;
constexpr double kReadTarget = 4.0;
constexpr double kWriteTarget = 1.3;

// Wall time and the CPU time this process spent, side by side: the machine
// may be shared, and CPU time is what the reading itself costs.
struct Times {
  double wall = 0;
  double cpu = 0;
};
double cpu_now() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpu_now();
  Times elapsed() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
            cpu_now() - cpu};
  }
};

struct Delvor {
  DelvorCreateInsFn CreateIns;
  DelvorDeleteInsFn DeleteIns;
  DelvorImFileOpenFn ImFileOpen;
  DelvorImSetDelimiterFn ImSetDelimiter;
  DelvorImGetCsvInfoFn ImGetCsvInfo;
  DelvorImGetLineDataFn ImGetLineData;
  DelvorImFileCloseFn ImFileClose;
  DelvorExCreateFileFn ExCreateFile;
  DelvorExSetItemCntFn ExSetItemCnt;
  DelvorExSetLineDataFn ExSetLineData;
  DelvorExFileCloseFn ExFileClose;
};

using zep::bench::bind;

Delvor load() {
  const std::string path = zep::bench::library_path("Delvor.so");
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) fail("cannot load " + path + ": " + ::dlerror());
  Delvor d{};
  bind(lib, "CreateIns", &d.CreateIns);
  bind(lib, "DeleteIns", &d.DeleteIns);
  bind(lib, "ImFileOpen", &d.ImFileOpen);
  bind(lib, "ImSetDelimiter", &d.ImSetDelimiter);
  bind(lib, "ImGetCsvInfo", &d.ImGetCsvInfo);
  bind(lib, "ImGetLineData", &d.ImGetLineData);
  bind(lib, "ImFileClose", &d.ImFileClose);
  bind(lib, "ExCreateFile", &d.ExCreateFile);
  bind(lib, "ExSetItemCnt", &d.ExSetItemCnt);
  bind(lib, "ExSetLineData", &d.ExSetLineData);
  bind(lib, "ExFileClose", &d.ExFileClose);
  return d;
}

// One line's items, quoted where the address book would quote them.
std::vector<std::string> make_line(std::mt19937& rng) {
  static const char* const kWords[] = {"Suzuki", "Tanaka", "鈴木", "一郎", "営業部", "Sales",
                                       "03-1234-5678", "Osaka", "株式会社", "Ltd.", "2F", "x"};
  std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> words(0, 6);
  std::uniform_int_distribution<int> kind(0, 7);
  std::vector<std::string> items;
  for (int i = 0; i < kItems; ++i) {
    std::string text;
    for (int w = words(rng); w > 0; --w) text += std::string(kWords[word(rng)]) + " ";
    switch (kind(rng)) {
      case 0: text += ", Inc."; break;
      case 1: text += "\"quoted\""; break;
      case 2: text += "\nsecond line"; break;
      default: break;
    }
    if (text.find_first_of(",\"\n") != std::string::npos) {
      std::string q = "\"";
      for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      text = q + "\"";
    }
    items.push_back(text);
  }
  return items;
}

// Turns of two sides whose figures are CPU times: the wall time bounds the
// turns, and both medians are kept.
class CpuTurns {
 public:
  CpuTurns(std::initializer_list<const char*> sides, double share) : turns_(sides, kMostTurns, share), cpu_(2) {}
  bool next() { return turns_.next(); }
  void record(std::size_t side, Times t) {
    turns_.record(side, t.wall);
    cpu_.at(side).push_back(t.cpu);
  }
  double wall(std::size_t side) const { return turns_.median(side); }
  double cpu(std::size_t side) const { return zep::bench::median(cpu_.at(side)); }
  void print() const {
    std::printf("wall time:\n");
    turns_.print();
    std::printf("cpu time: medians %.3f s and %.3f s\n", cpu(0), cpu(1));
  }

 private:
  zep::bench::Turns turns_;
  std::vector<std::vector<double>> cpu_;
};

// Lines to write: each as the writer's item array and as the bytes it puts
// in the file.
struct LinePool {
  std::vector<zep::StrArrayPtr> arrays;
  std::vector<std::string> bytes;
};

LinePool make_pool(int lines) {
  std::mt19937 rng(20240601);
  LinePool pool;
  for (int i = 0; i < lines; ++i) {
    const auto items = make_line(rng);
    zep::StrArrayPtr array(zep_strarray_create(kItems));
    std::string line;
    for (int j = 0; j < kItems; ++j) {
      zep_strarray_put(array.get(), j, items[j].data(), static_cast<int32_t>(items[j].size()));
      line += items[j];
      line += j + 1 < kItems ? "," : "\r\n";
    }
    pool.arrays.push_back(std::move(array));
    pool.bytes.push_back(std::move(line));
  }
  return pool;
}

// Writes lines from the pool until the file holds kTargetBytes; returns the
// time spent inside the writer's calls.
Times write_file(const Delvor& d, const LinePool& pool, const std::string& path, size_t* lines_out) {
  const char* p = path.c_str();
  const char* comma = ",";
  const Stopwatch watch;
  const int32_t h = d.CreateIns(kDelvorWriter);
  if (d.ExCreateFile(h, &p) != 0) fail("cannot create " + path);
  d.ExSetItemCnt(h, kItems);
  size_t written = 0;
  size_t lines = 0;
  for (size_t i = 0; written < kTargetBytes; ++i, ++lines) {
    ZepStrArray* line = pool.arrays[i % pool.arrays.size()].get();
    if (d.ExSetLineData(h, &line, &comma) != 0) fail("write failed");
    written += pool.bytes[i % pool.bytes.size()].size();
  }
  d.ExFileClose(h);
  int32_t unused = 1;
  d.DeleteIns(h, &unused);
  *lines_out = lines;
  return watch.elapsed();
}

// The floor under the writer: the same lines, each handed to the kernel in
// one write() from ready bytes, as the writer must (a line is in the file
// when its call returns, and a failed write is reported by that call).
Times write_lines_raw(const LinePool& pool, const std::string& path, size_t lines) {
  const Stopwatch watch;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot create " + path);
  for (size_t i = 0; i < lines; ++i) {
    const std::string& line = pool.bytes[i % pool.bytes.size()];
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("raw write failed");
  }
  ::close(fd);
  return watch.elapsed();
}

Times read_with_delvor(const Delvor& d, const std::string& path, size_t* lines_out) {
  const Stopwatch watch;
  const char* p = path.c_str();
  const int32_t h = d.CreateIns(kDelvorReader);
  if (d.ImFileOpen(h, &p) != 0) fail("cannot open " + path);
  d.ImSetDelimiter(h, ',');
  int32_t items = 0;
  int32_t lines = 0;
  if (d.ImGetCsvInfo(h, &items, &lines) != 0 || items != kItems) fail("unexpected count");
  zep::StrArrayPtr array(zep_strarray_create(items));
  ZepStrArray* raw = array.get();
  size_t read = 0;
  int32_t r;
  while ((r = d.ImGetLineData(h, &raw)) == 0) ++read;
  if (r != kDelvorNoData) fail("read failed: " + std::to_string(r));
  d.ImFileClose(h);
  int32_t unused = 0;
  d.DeleteIns(h, &unused);
  *lines_out = read;
  return watch.elapsed();
}

// Runs Python's csv.reader over the file; its own timing of the read.
Times read_with_python(const std::string& path, size_t* lines_out) {
  static const char* const kScript =
      "import csv, sys, time\n"
      "wall, cpu = time.perf_counter(), time.process_time()\n"
      "rows = 0\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    for row in csv.reader(f):\n"
      "        rows += 1\n"
      "print(rows, time.perf_counter() - wall, time.process_time() - cpu)\n";
  const std::string text = zep::bench::run_python(kScript, {path});
  unsigned long rows = 0;
  Times t;
  if (std::sscanf(text.c_str(), "%lu %lf %lf", &rows, &t.wall, &t.cpu) != 3) {
    fail("python3 csv run failed: " + text);
  }
  *lines_out = rows;
  return t;
}

}  // namespace

int main() {
  zep::bench::program_name = "delimited_bench";
  const Delvor d = load();
  std::string dir = (std::filesystem::temp_directory_path() / "delvorbench.XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) fail("mkdtemp");
  const std::string path = dir + "/book.csv";

  // The file to read: lines from a pool of 4096 different ones.
  size_t written_lines = 0;
  write_file(d, make_pool(4096), path, &written_lines);
  const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  std::printf("file: %.1f MB, %zu lines of %d items, comma-delimited, quoted items\n", mb,
              written_lines, kItems);

  // The writer's own speed, on the same amount of such lines from a pool
  // small enough to stay in the processor's cache, as the address book's one
  // array is when it hands over the items it has just put there (a pool
  // larger than the cache times the fetching of the bench's own items). One
  // write per line is the writer's contract (each line is in the file when
  // its call returns), so the kernel's share of this figure is fixed: the
  // same lines written by plain write() calls show that floor.
  const LinePool hot = make_pool(256);
  const std::string write_path = dir + "/write.csv";
  const std::string raw_path = dir + "/raw.csv";
  CpuTurns writes({"delvor write", "plain write()"}, 0.5);
  while (writes.next()) {
    size_t hot_lines = 0;
    writes.record(0, write_file(d, hot, write_path, &hot_lines));
    writes.record(1, write_lines_raw(hot, raw_path, hot_lines));
    if (std::filesystem::file_size(raw_path) != std::filesystem::file_size(write_path))
      fail("the plain write() file differs in size");
  }
  const double write_mb = static_cast<double>(std::filesystem::file_size(write_path)) / (1024.0 * 1024.0);
  std::filesystem::remove(raw_path);
  std::filesystem::remove(write_path);
  writes.print();
  std::printf("delvor write: %.0f MB/s by wall, %.0f MB/s by cpu (aim 150); plain write(): %.0f MB/s by cpu\n",
              write_mb / writes.wall(0), write_mb / writes.cpu(0), write_mb / writes.cpu(1));

  CpuTurns reads({"delvor read", "python csv"}, 0.5);
  while (reads.next()) {
    size_t delvor_lines = 0;
    size_t python_lines = 0;
    reads.record(0, read_with_delvor(d, path, &delvor_lines));
    reads.record(1, read_with_python(path, &python_lines));
    if (delvor_lines != written_lines || python_lines != written_lines)
      fail("line counts differ: written " + std::to_string(written_lines) + ", delvor " +
           std::to_string(delvor_lines) + ", python " + std::to_string(python_lines));
  }
  std::filesystem::remove_all(dir);
  reads.print();
  std::printf("read speed-up by wall time %.2f, by cpu time %.2f\n", reads.wall(1) / reads.wall(0),
              reads.cpu(1) / reads.cpu(0));

  std::printf("ratios by cpu time (medians): writer / plain write() (at most), python / delvor read (at least)\n");
  zep::bench::result("delimited_write", writes.cpu(0) / writes.cpu(1), kWriteTarget);
  zep::bench::result("delimited_read", reads.cpu(1) / reads.cpu(0), kReadTarget, zep::bench::Goal::AtLeast);
  return 0;
}
