// Test helper of the job record store: binds Smarel.so from its own folder
// and, as the scheduler does, either enters <count> send jobs into <folder>
// or takes waiting jobs (DeviceType 0) until none is left, printing the RecId
// of each job taken on a line of its own.
//   jobstore_enter <folder> <count>
//   jobstore_enter take <folder>
// Exit codes: 0 every call succeeded, 1 a call failed, 2 bad arguments or
// the library did not bind.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zep/paths.h"
#include "zep/smarel.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string library = (zep::paths::program_path().parent_path() / "Smarel.so").string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return 2;
  auto create = reinterpret_cast<decltype(&ZepCreateRecord)>(::dlsym(handle, "ZepCreateRecord"));
  auto take = reinterpret_cast<decltype(&ZepSendRecord)>(::dlsym(handle, "ZepSendRecord"));
  if (create == nullptr || take == nullptr) return 2;

  if (std::string(argv[1]) == "take") {
    for (;;) {
      SendJobParamRecord job;
      std::memset(&job, 0, sizeof job);
      const int32_t result = take(argv[2], &job, 0);
      if (result == 0) return 0;
      if (result != 1) {
        std::fprintf(stderr, "take failed: %d\n", result);
        return 1;
      }
      std::printf("%d\n", job.RecId);
      std::fflush(stdout);
    }
  }

  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  auto put = [](char* field, const char* text) { std::memcpy(field, text, std::strlen(text)); };
  put(record.JobId, "1");
  put(record.DRVType, "1");
  put(record.PortId, "0");
  put(record.JobFile, "SND00000.tif");
  put(record.Pages, "1");
  put(record.DelFlag, "0");
  put(record.DeviceId, "Device01");
  put(record.DeviceType, "0");

  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    int32_t bc_id = 0;
    const int32_t rec_id = create(argv[1], &record, &bc_id);
    if (rec_id <= 0) {
      std::fprintf(stderr, "entry failed: %d\n", rec_id);
      return 1;
    }
  }
  ::dlclose(handle);
  return 0;
}
