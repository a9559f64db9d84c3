// A process that writes debug-log records, so tests can run several writers
// at once against one file.
//
//   debug_log_writer <log file> <old-generation file> <size limit> <records> <tag>
//
// Each record is kind 0 with the text "<tag>-<n>" and a data text of 300
// copies of the tag's first character, so a reader can tell whether two
// records were mixed. Exit 0 when every record was written, 1 otherwise.
#include <cstdlib>
#include <string>

#include "debug_log.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  zep::quorrel::LogSettings settings;
  settings.mask = 0xffffff;
  settings.file = argv[1];
  settings.old_file = argv[2];
  settings.max_size = std::atoll(argv[3]);
  settings.lock_wait_ms = 30000;
  const int records = std::atoi(argv[4]);
  const std::string tag = argv[5];
  const std::string data(300, tag[0]);
  int failures = 0;
  for (int n = 0; n < records; ++n) {
    const std::string text = tag + "-" + std::to_string(n);
    if (zep::quorrel::write_record(settings, zep::quorrel::kLogTrace, text.c_str(), n, data.c_str(), 0) != 0)
      ++failures;
  }
  return failures == 0 ? 0 : 1;
}
