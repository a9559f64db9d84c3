// Cost of one profile read against the floor any uncached reader pays.
//
// The file has 500 keys in 10 sections of a realistic shape; the key read is
// near the end, so the reader walks almost the whole file. The peer is the raw
// read of the same file's bytes (open, read all, close). Both run side by side
// in alternating rounds; the best round of each counts, which filters out the
// rounds that a scheduler hiccup spoiled.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/profile.h"

namespace {

constexpr int kCallsPerRound = 2000;
constexpr int kRounds = 15;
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

template <typename Call>
double micros_per_call(Call call) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallsPerRound; ++i) call();
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kCallsPerRound;
}

}  // namespace

int main() {
  zep::testing::TempRoot root;
  const auto file = root.write("settings/Norbel.cfg", make_file());
  const std::string name = file.string();

  // Check once that the read finds what it must, so the figure is of real work.
  if (zep::profile::get_string(file, "section10", "setting name 48", "") != "value of setting 10.48 with some words") {
    std::fprintf(stderr, "profile read returned the wrong value\n");
    return 1;
  }

  std::vector<double> profile_us, raw_us;
  size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    raw_us.push_back(micros_per_call([&] { sink += raw_read(name.c_str()); }));
    profile_us.push_back(micros_per_call(
        [&] { sink += zep::profile::get_string(file, "Section10", "Setting Name 48", "", 260).size(); }));
  }
  const double profile_best = *std::min_element(profile_us.begin(), profile_us.end());
  const double raw_best = *std::min_element(raw_us.begin(), raw_us.end());
  std::sort(profile_us.begin(), profile_us.end());
  std::sort(raw_us.begin(), raw_us.end());

  std::printf("file: %zu bytes, 500 keys; key read: [Section10] \"Setting Name 48\" (sink %zu)\n",
              make_file().size(), sink);
  std::printf("profile read: best %.2f us/call, median %.2f us/call\n", profile_best,
              profile_us[profile_us.size() / 2]);
  std::printf("raw file read: best %.2f us/call, median %.2f us/call\n", raw_best,
              raw_us[raw_us.size() / 2]);
  std::printf("BENCH profile_read ratio=%.2f target=%.1f\n", profile_best / raw_best, kTargetRatio);
  return 0;
}
