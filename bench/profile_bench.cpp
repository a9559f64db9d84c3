// Cost of one profile read against the floor any uncached reader pays.
//
// The file has 500 keys in 10 sections of a realistic shape; the key read is
// near the end, so the reader walks almost the whole file. The peer is the raw
// read of the same file's bytes (open, read all, close). Both run side by side
// in turns of 2,000 calls; the median turn of each counts. Prints
//   BENCH profile_read ratio=<profile read / raw read> target=3
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/profile.h"

namespace {

constexpr int kCallsPerRound = 2000;
constexpr int kMostTurns = 15;
constexpr double kTargetRatio = 3.0;

std::string make_file() {
  std::string text = "; settings written by the bench\n";
  for (int s = 1; s <= 10; ++s) {
    text += "[Section" + std::to_string(s) + "]\n";
    for (int k = 1; k <= 50; ++k)
      text += "Setting Name " + std::to_string(k) + "=value of setting " + std::to_string(s) + "." +
              std::to_string(k) + " with some words\n";
    text += "\n";
  }
  return text;
}

size_t raw_read(const char* file) {
  char buffer[65536];
  int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  return total;
}

}  // namespace

int main() {
  zep::bench::program_name = "profile_bench";
  zep::testing::TempRoot root;
  const auto file = root.write("settings/Norbel.cfg", make_file());
  const std::string name = file.string();

  // Check once that the read finds what it must, so the figure is of real work.
  if (zep::profile::get_string(file, "section10", "setting name 48", "") != "value of setting 10.48 with some words") {
    std::fprintf(stderr, "profile read returned the wrong value\n");
    return 1;
  }

  zep::bench::Turns turns({"profile read", "raw read"}, kMostTurns);
  size_t sink = 0;
  while (turns.next()) {
    turns.time(1, [&] {
      for (int i = 0; i < kCallsPerRound; ++i) sink += raw_read(name.c_str());
    });
    turns.time(0, [&] {
      for (int i = 0; i < kCallsPerRound; ++i)
        sink += zep::profile::get_string(file, "Section10", "Setting Name 48", "", 260).size();
    });
  }
  std::printf("file: %zu bytes, 500 keys; key read: [Section10] \"Setting Name 48\" (sink %zu)\n",
              make_file().size(), sink);
  turns.print(1e6 / kCallsPerRound, "us a call");
  zep::bench::result("profile_read", turns.median(0) / turns.median(1), kTargetRatio);
  return 0;
}
