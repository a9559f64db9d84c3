// Test helper of the job queue interface: a second process that binds
// Smarel.so from its own folder and works the queue as its callers do.
//
//   queue_client enter <folder> <count>
//       enters <count> send jobs (DeviceType 0) with FaxTransmission_Entry
//       and makes each waiting with FaxTransmission_ToWaittingStatus,
//       printing each RecId on a line of its own;
//   queue_client take <folder> <count>
//       takes waiting jobs (DeviceType 0) with FaxTransmission_GetFirstEntry
//       until it has <count>, printing each RecId; -104 (no request file)
//       and -102 (none) make it look again a little later, for at most 60 s;
//   queue_client retry <folder> <rec_id>
//       sends the job again with SendLog_Retry (start page 0) and prints its
//       answer; any answer is one, not a failure;
//   queue_client replace <folder> <rec_id>
//   queue_client replace-received <folder> <rec_id>
//       frees the send (received) job whatever its state, as the journal's
//       trimming does, and enters a new one from computer PC02, which takes
//       the freed row over; prints the new RecId;
//   queue_client receive <folder> <count> <limit>
//       enters <count> received faxes with FaxReception_Entry under the row
//       limit, printing each result; -103 (table full) is an answer, not a
//       failure.
// Exit codes: 0 done, 1 a call failed, 2 bad arguments or the library did
// not bind, 3 the jobs did not come in time.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zep/job_queue.h"
#include "zep/paths.h"

namespace {

template <typename F>
F bind(void* handle, const char* name) {
  return reinterpret_cast<F>(::dlsym(handle, name));
}

SendJobEntryRecord waiting_job() {
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  auto put = [](char* field, const char* text) { std::memcpy(field, text, std::strlen(text)); };
  put(record.JobId, "1");
  put(record.DRVType, "1");
  put(record.PortId, "0");
  put(record.JobFile, "SND00000.tif");
  put(record.Pages, "1");
  put(record.ComName, "PC02");
  put(record.CSNumber, "0312345678");
  put(record.DelFlag, "0");
  put(record.DeviceId, "Device01");
  put(record.DeviceType, "0");
  return record;
}

RecvJobEntryRecord received_fax() {
  RecvJobEntryRecord fax;
  std::memset(&fax, 0, sizeof fax);
  fax.JobId[0] = '1';
  fax.DRVType[0] = '1';
  fax.PortId[0] = '0';
  std::memcpy(fax.DeviceId, "Device02", 8);
  return fax;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  const char* folder = argv[2];
  const int count = std::atoi(argv[3]);
  const std::string library = (zep::paths::program_path().parent_path() / "Smarel.so").string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return 2;
  auto entry = bind<decltype(&FaxTransmission_Entry)>(handle, "FaxTransmission_Entry");
  auto waiting = bind<decltype(&FaxTransmission_ToWaittingStatus)>(handle, "FaxTransmission_ToWaittingStatus");
  auto take = bind<decltype(&FaxTransmission_GetFirstEntry)>(handle, "FaxTransmission_GetFirstEntry");
  auto receive = bind<decltype(&FaxReception_Entry)>(handle, "FaxReception_Entry");
  auto retry = bind<decltype(&SendLog_Retry)>(handle, "SendLog_Retry");
  auto free_sent = bind<decltype(&FaxTransmission_Delete)>(handle, "FaxTransmission_Delete");
  auto free_received = bind<decltype(&FaxReception_Delete)>(handle, "FaxReception_Delete");
  if (entry == nullptr || waiting == nullptr || take == nullptr || receive == nullptr || retry == nullptr ||
      free_sent == nullptr || free_received == nullptr)
    return 2;

  if (mode == "enter") {
    const SendJobEntryRecord record = waiting_job();
    for (int i = 0; i < count; ++i) {
      int32_t rec_id = 0;
      if (entry(folder, &record, 0, &rec_id) != 0 || waiting(folder, rec_id) != 0) return 1;
      std::printf("%d\n", rec_id);
      std::fflush(stdout);
    }
    return 0;
  }
  if (mode == "take") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int taken = 0; taken < count;) {
      SendJobParamRecord job;
      std::memset(&job, 0, sizeof job);
      int32_t live = 0;
      const int32_t result = take(folder, 0, &job, &live);
      if (result == 0) {
        std::printf("%d\n", job.RecId);
        std::fflush(stdout);
        ++taken;
        continue;
      }
      if (result != zep::smarel::kNoRequestFile && result != zep::smarel::kNoRecord) {
        std::fprintf(stderr, "take failed: %d\n", result);
        return 1;
      }
      if (std::chrono::steady_clock::now() > deadline) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  if (mode == "retry") {
    std::printf("%d\n", retry(folder, count, 0));
    return 0;
  }
  if (mode == "replace") {
    const SendJobEntryRecord record = waiting_job();
    int32_t rec_id = 0;
    if (free_sent(folder, count, 1) != 0 || entry(folder, &record, 0, &rec_id) != 0) return 1;
    std::printf("%d\n", rec_id);
    return 0;
  }
  if (mode == "replace-received") {
    RecvJobEntryRecord fax = received_fax();
    int32_t rec_id = 0;
    if (free_received(folder, count, 1) != 0 || receive(folder, &fax, 1000, &rec_id) != 0) return 1;
    std::printf("%d\n", rec_id);
    return 0;
  }
  if (mode == "receive" && argc == 5) {
    const auto limit = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    for (int i = 0; i < count; ++i) {
      RecvJobEntryRecord fax = received_fax();
      int32_t rec_id = 0;
      const int32_t result = receive(folder, &fax, limit, &rec_id);
      std::printf("%d %d\n", result, rec_id);
      std::fflush(stdout);
      if (result != 0 && result != zep::smarel::kUpdateNotOpened) return 1;
    }
    return 0;
  }
  return 2;
}
