// The delivery thread's job-store binding and call wrappers (delivery_store.h).
//
// A wrapper writes ">>> <name> Start..." before the first try and
// "<<< <name> End..." with the last result after the last; between two tries,
// and after the last failed one, it sleeps the retry pause. The pause and the
// time slept are process-wide: the tests shorten the pause, the benchmark
// takes the time slept out of its figures.
#include "delivery_store.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "zep/job_queue.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/scheduler/delivery.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::scheduler::delivery {

namespace {

constexpr const char* kStoreLibrary = "SMAREL.DLL";
constexpr const char* kSendDatabase = "SndRavelle.mdb";

using EntryFn = decltype(&FaxTransmission_Entry);
using RenameFn = decltype(&ZepTiffFileRename);
using WaitReadyFn = decltype(&ZepWaitReady);
using ToDoneFn = decltype(&FaxTransmission_ToDoneStatus);
using TempSendFn = decltype(&ZepTempSendRecord);
using TempDoneFn = decltype(&ZepTempDoingNowDone);
using TempDelFn = decltype(&ZepTempDelSendRecord);
using DelFn = decltype(&ZepDelSendRecord);

struct JobStore {
  zep::library::Library library;
  EntryFn entry = nullptr;
  RenameFn rename = nullptr;
  WaitReadyFn wait_ready = nullptr;
  ToDoneFn to_done = nullptr;
  TempSendFn temp_send = nullptr;
  TempDoneFn temp_done = nullptr;
  TempDelFn temp_del = nullptr;
  DelFn del = nullptr;  // not among the nine: optional
};

// Never destroyed: a delivery thread that did not end in time may still call
// the store while the process ends (see delivery_thread.cpp).
JobStore& store() {
  static JobStore* const held = std::make_unique<JobStore>().release();
  return *held;
}

std::atomic<uint32_t> retry_pause_ms{kStoreRetryPauseMs};
std::atomic<uint64_t> slept_ms{0};

void pause() {
  const uint32_t ms = retry_pause_ms.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  slept_ms.fetch_add(ms);
}

// Runs `call` up to kStoreTries times until `done` says so; the last result.
int32_t with_retries(const std::function<int32_t()>& call, const std::function<bool(int32_t)>& done) {
  int32_t result = 0;
  for (int attempt = 1; attempt <= kStoreTries; ++attempt) {
    result = call();
    if (done(result)) return result;
    pause();
  }
  return result;
}

bool non_negative(int32_t result) { return result >= 0; }

// The common form: start and end lines "(RecID:%d)", done when not negative.
int32_t logged_call(const ZEP_SYSTEM_TABLE& table, const char* name, int32_t rec_id,
                    const std::function<int32_t()>& call) {
  log_line(table, 0, format_text(">>> %s Start(RecID:%d)", name, rec_id));
  const int32_t result = with_retries(call, non_negative);
  log_line(table, result, format_text("<<< %s End(RecID:%d)", name, rec_id));
  return non_negative(result) ? 0 : result;
}

}  // namespace

bool bind_job_store() {
  free_job_store();
  const auto directory = fax_subkey_value(std::filesystem::current_path(), zep::settings::kDirectoryPath);
  if (!directory) return false;
  JobStore& s = store();
  s.library = zep::library::Library::open_in_folder(*directory, kStoreLibrary);
  if (!s.library) return false;
  // All nine are required; ZepRemakeRecord and ZepEndCheck are bound but never called.
  if (s.library.first_missing({"FaxTransmission_Entry", "ZepTiffFileRename", "ZepRemakeRecord", "ZepWaitReady",
                               "FaxTransmission_ToDoneStatus", "ZepEndCheck", "ZepTempSendRecord",
                               "ZepTempDoingNowDone", "ZepTempDelSendRecord"})) {
    free_job_store();
    return false;
  }
  s.entry = s.library.function<EntryFn>("FaxTransmission_Entry");
  s.rename = s.library.function<RenameFn>("ZepTiffFileRename");
  s.wait_ready = s.library.function<WaitReadyFn>("ZepWaitReady");
  s.to_done = s.library.function<ToDoneFn>("FaxTransmission_ToDoneStatus");
  s.temp_send = s.library.function<TempSendFn>("ZepTempSendRecord");
  s.temp_done = s.library.function<TempDoneFn>("ZepTempDoingNowDone");
  s.temp_del = s.library.function<TempDelFn>("ZepTempDelSendRecord");
  s.del = s.library.function<DelFn>("ZepDelSendRecord");
  return true;
}

void free_job_store() { store() = JobStore{}; }

bool job_store_bound() { return store().temp_send != nullptr; }

int32_t create_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, const SendJobEntryRecord& entry,
                        int32_t group_id, int32_t& new_rec_id) {
  log_line(table, 0, format_text(">>> ZepCreateRecord Start(%.16s)", entry.DeviceId));
  const int32_t result = with_retries(
      [&] { return store().entry(folder.c_str(), &entry, group_id, &new_rec_id); },
      [](int32_t r) { return r == 0; });
  log_line(table, result, format_text("<<< ZepCreateRecord End(RecID:%d)", new_rec_id));
  return result;
}

int32_t rename_send_image(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id) {
  return logged_call(table, "ZepTiffFileRename", rec_id, [&] { return store().rename(folder.c_str(), &rec_id); });
}

int32_t make_send_rows_waiting(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id) {
  return logged_call(table, "ZepWaitReady", rec_id, [&] {
    int32_t id = rec_id;
    return store().wait_ready(folder.c_str(), &id);
  });
}

int32_t finish_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, SendJobParamRecord& record,
                        int32_t rec_id) {
  return logged_call(table, "ZepDoingNowDone", rec_id, [&] {
    int32_t count = 0;
    return store().to_done(folder.c_str(), &record, rec_id, &count);
  });
}

int32_t take_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, QueuedJobParamRecord& record) {
  log_line(table, 0, ">>> ZepTempSendRecord Start");
  int32_t result = zep::smarel::kDatabaseNotOpened;
  // Without the database nothing can be queued: no tries.
  if (zep::paths::find_case_insensitive(std::filesystem::path(folder) / kSendDatabase)) {
    const int16_t request = record.Job.Status;
    result = with_retries(
        [&] {
          record.Job.Status = request;
          return store().temp_send(folder.c_str(), &record);
        },
        non_negative);
  }
  log_line(table, result, format_text("<<< ZepTempSendRecord End(RecID:%d)", result > 0 ? record.Job.RecId : 0));
  return result;
}

int32_t finish_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, QueuedJobParamRecord& record,
                          int32_t rec_id) {
  return logged_call(table, "ZepTempDoingNowDone", rec_id,
                     [&] { return store().temp_done(folder.c_str(), &record, &rec_id); });
}

int32_t free_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id) {
  return logged_call(table, "ZepTempDelSendRecord", rec_id,
                     [&] { return store().temp_del(folder.c_str(), &rec_id); });
}

int32_t free_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id) {
  if (store().del == nullptr) {
    SendJobParamRecord not_sent;
    std::memset(&not_sent, ' ', sizeof not_sent);
    not_sent.ErrCode = kErrNotCreated;
    return finish_send_row(table, folder, not_sent, rec_id);
  }
  return logged_call(table, "ZepDelSendRecord", rec_id, [&] {
    const DeleteRequest request{rec_id, nullptr};
    return store().del(folder.c_str(), &request);
  });
}

}  // namespace zep::scheduler::delivery

void ZepDeliverySetRetryPause(uint32_t pause_ms) { zep::scheduler::delivery::retry_pause_ms.store(pause_ms); }

uint64_t ZepDeliveryRetrySleptMs() { return zep::scheduler::delivery::slept_ms.load(); }
