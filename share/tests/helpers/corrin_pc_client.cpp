// A client PC of the sharing tests: a process with its own suite root, IPC
// namespace and ZEP_COMPUTER_NAME (all from its environment) that enters
// send jobs for a network-direct device into the server's shared fax-data
// folder through the job store, as the scheduler's delivery thread does:
// FaxTransmission_Entry, ZepTiffFileRename, the image under its SND name,
// ZepWaitReady; each call tried up to 20 times, 500 ms apart.
//   corrin_pc_client <Smarel.so> <folder/> <device id> <count> <image>
// Prints "job <RecId>" per job entered and waiting; exits 0 when all were,
// 1 when a call failed for good, 2 on bad arguments or a library that does
// not bind. The ComName of every job is this PC's name, cut by the helper
// that fills the field, as the delivery thread stores it.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "call_retries.h"
#include "zep/job_queue.h"
#include "zep/smarel.h"
#include "zep/system.h"
#include "zep/text.h"

namespace {

constexpr int kTries = 20;
constexpr std::chrono::milliseconds kRetryPause{500};

template <class Call, class Succeeded>
int32_t with_retries(Call call, Succeeded succeeded) {
  return zep::testing::call_with_retries(kTries, kRetryPause, call, succeeded);
}

SendJobEntryRecord job_record(const std::string& device_id, int number) {
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  zep::text::copy_to_padded_field(record.JobId, "1");
  zep::text::copy_to_padded_field(record.DRVType, "1");
  zep::text::copy_to_padded_field(record.PortId, "0");
  zep::text::copy_to_padded_field(record.JobFile, "SND00000.tif");
  zep::text::copy_to_padded_field(record.Pages, "1");
  zep::text::copy_to_padded_field(record.ComName, zep::system::computer_name());
  zep::text::copy_to_padded_field(record.CSNumber, "03" + std::to_string(1000000 + number));
  zep::text::copy_to_padded_field(record.DelFlag, "0");
  zep::text::copy_to_padded_field(record.RestRecCnt, "  0");
  zep::text::copy_to_padded_field(record.DeviceId, device_id);
  zep::text::copy_to_padded_field(record.DeviceType, "1");
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  void* store = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (store == nullptr) return 2;
  auto enter = reinterpret_cast<decltype(&FaxTransmission_Entry)>(::dlsym(store, "FaxTransmission_Entry"));
  auto rename = reinterpret_cast<decltype(&ZepTiffFileRename)>(::dlsym(store, "ZepTiffFileRename"));
  auto ready = reinterpret_cast<decltype(&ZepWaitReady)>(::dlsym(store, "ZepWaitReady"));
  if (enter == nullptr || rename == nullptr || ready == nullptr) return 2;
  const std::string folder = argv[2];
  const std::string device_id = argv[3];
  const int count = std::atoi(argv[4]);
  const std::filesystem::path image = argv[5];

  for (int i = 0; i < count; ++i) {
    const SendJobEntryRecord record = job_record(device_id, i);
    int32_t rec_id = 0;
    // A failed entry leaves no row (rec_id 0), so only then is it tried again.
    const int32_t entered = with_retries([&] { return enter(folder.c_str(), &record, 0, &rec_id); },
                                         [&](int32_t) { return rec_id != 0; });
    if (rec_id == 0) {
      std::fprintf(stderr, "entry failed: %d\n", entered);
      return 1;
    }
    if (with_retries([&] { return rename(folder.c_str(), &rec_id); }, [](int32_t r) { return r > 0; }) <= 0) {
      std::fprintf(stderr, "rename of %d failed\n", rec_id);
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "SND%05d.tif", rec_id);
    std::error_code error;
    std::filesystem::copy_file(image, std::filesystem::path(folder) / name,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      std::fprintf(stderr, "image of %d not copied: %s\n", rec_id, error.message().c_str());
      return 1;
    }
    if (with_retries([&] { return ready(folder.c_str(), &rec_id); }, [](int32_t r) { return r > 0; }) <= 0) {
      std::fprintf(stderr, "job %d not made waiting\n", rec_id);
      return 1;
    }
    std::printf("job %d\n", rec_id);
    std::fflush(stdout);
  }
  return 0;
}
