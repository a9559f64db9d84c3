// Test helper of the job record store: enters <count> received jobs into
// <folder> behind the row limit <limit>, as the queue interface's receive
// entry does (the limit check and the entry under one hold of the lock), and
// prints one line per call with its result.
//   jobstore_receive <folder> <count> <limit>
// Exit codes: 0 every call entered the job or found the table full (-103),
// 1 another result, 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "receive_entry.h"
#include "zep/smarel.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int count = std::atoi(argv[2]);
  const auto limit = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));

  RecvJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  auto put = [](char* field, const char* text) { std::memcpy(field, text, std::strlen(text)); };
  put(record.JobId, "1");
  put(record.DRVType, "0");
  put(record.PortId, "0");
  put(record.JobFile, "tif");
  put(record.ScanPages, "  1");
  put(record.DeviceId, "Device01");
  record.DeviceType = 1;

  int exit_code = 0;
  for (int i = 0; i < count; ++i) {
    RecvJobEntryRecord job = record;
    int32_t rec_id = 0;
    const int32_t result = zep::smarel::create_receive_record(argv[1], &job, &rec_id, limit);
    std::printf("%d %d\n", result, rec_id);
    if (result != 1 && result != zep::smarel::kUpdateNotOpened) exit_code = 1;
  }
  std::fflush(stdout);
  return exit_code;
}
