// A send program's job entry, for the scheduler's end-to-end tests: a process
// of its own (its suite root and IPC namespace come from its environment)
// that queues one job for one destination as the send program does, through
// the job store and the support library bound from the Directory Path:
//   FaxTransmission_Entry_T (a job outside a group, BcId 0),
//   ZepTempTiffFileRename, the page file copied in as S_TMP<RecId>.tif and
//   made read-only, ZepTempWaitReady, then ZepSetTempEntryEvent, which wakes
//   the scheduler's delivery thread.
//   send_job_entry <bin folder> <data folder/> <settings folder> <device id>
//                  <device type 0|1> <fax number> <pages> <page file>
// Prints "job <RecId>" once the job waits and "event <result>" after the
// event; exits 0 when both were done, 1 when a call failed, 2 on bad
// arguments or a library that does not bind. Each store call is tried three
// times, 500 ms apart, as the send program tries it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "call_retries.h"
#include "queued_job_record.h"
#include "zep/job_queue.h"
#include "zep/smarel.h"
#include "zep/system.h"

namespace {

constexpr int kTries = 3;
constexpr std::chrono::milliseconds kRetryPause{500};
constexpr int32_t kOutsideGroup = 0;

template <class Call, class Succeeded>
int32_t with_retries(Call call, Succeeded succeeded) {
  return zep::testing::call_with_retries(kTries, kRetryPause, call, succeeded);
}

template <class Function>
Function* bound(void* library, const char* name) {
  return reinterpret_cast<Function*>(::dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) return 2;
  const std::filesystem::path bin = argv[1];
  const std::string folder = argv[2];
  const std::string settings = argv[3];
  void* store = ::dlopen((bin / "Smarel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* support = ::dlopen((bin / "Trebon.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (store == nullptr || support == nullptr) return 2;
  auto* enter = bound<decltype(FaxTransmission_Entry_T)>(store, "FaxTransmission_Entry_T");
  auto* rename = bound<decltype(ZepTempTiffFileRename)>(store, "ZepTempTiffFileRename");
  auto* ready = bound<decltype(ZepTempWaitReady)>(store, "ZepTempWaitReady");
  auto* wake = bound<int32_t(const char*)>(support, "ZepSetTempEntryEvent");
  if (enter == nullptr || rename == nullptr || ready == nullptr || wake == nullptr) return 2;

  // One destination without a cover sheet, outside any group.
  const TempSendJobEntryRecord record = zep::testing::queued_job_record(
      {.device = argv[4], .number = argv[6], .computer = zep::system::computer_name(), .device_type = argv[5],
       .pages = std::atoi(argv[7])},
      0);
  int32_t rec_id = 0;
  int32_t queued = 0;
  const int32_t entered = with_retries([&] { return enter(folder.c_str(), &record, kOutsideGroup, &rec_id, &queued); },
                                       [](int32_t r) { return r == 0; });
  if (entered != 0 || rec_id == 0) {
    std::fprintf(stderr, "entry failed: %d\n", entered);
    return 1;
  }
  if (with_retries([&] { return rename(folder.c_str(), &rec_id); }, [](int32_t r) { return r == 1; }) != 1) {
    std::fprintf(stderr, "rename of %d failed\n", rec_id);
    return 1;
  }
  char name[32];
  std::snprintf(name, sizeof name, "S_TMP%05d.tif", rec_id);
  const std::filesystem::path page_file = std::filesystem::path(folder) / name;
  std::error_code error;
  std::filesystem::copy_file(argv[8], page_file, std::filesystem::copy_options::overwrite_existing, error);
  if (error || ::chmod(page_file.c_str(), 0444) != 0) {
    std::fprintf(stderr, "page file of %d not made\n", rec_id);
    return 1;
  }
  if (with_retries([&] { return ready(folder.c_str(), &rec_id); }, [](int32_t r) { return r == 1; }) != 1) {
    std::fprintf(stderr, "job %d not made waiting\n", rec_id);
    return 1;
  }
  std::printf("job %d\n", rec_id);
  const int32_t woken = wake(settings.c_str());
  std::printf("event %d\n", woken);
  std::fflush(stdout);
  return woken == 0 ? 0 : 1;
}
