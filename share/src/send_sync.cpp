// The send step (see send_sync.h).
#include "send_sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "account_sync.h"
#include "core_binding.h"
#include "corrin_log.h"
#include "environment.h"
#include "job_completion.h"
#include "send_link.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/pin_stretch.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

// What was done for a finished core entry whose delete failed: its row is
// completed (the error notice, if any, raised) and the send-result notice is
// still owed. The link tells the entry from a later one given the same id.
struct CompletedEntry {
  char link[128];
  int32_t status;
  SendJobParamRecord record;
};
struct CompletedEntries {
  std::mutex lock;  // passes never overlap; the lock keeps the unload honest
  std::map<int32_t, CompletedEntry> by_entry;
};
CompletedEntries& completed() {
  static CompletedEntries held;
  return held;
}

// The fax-core channel states in which a device takes jobs.
bool device_takes_jobs(int32_t status) { return status == 0 || status == 1 || status == 32 || status == 33; }

bool is_finished(int32_t status) { return status >= kEntryFinishedFirst && status <= kEntryFinishedLast; }

// A number in a fixed text field that holds no terminator.
template <std::size_t N>
int32_t field_number(const char (&field)[N]) {
  char text[N + 1] = {};
  std::memcpy(text, field, N);
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Text into a record field of the store's kind: at most the field's width,
// the rest zero, no terminator needed.
template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
  zep::text::copy_to_padded_field(field, text, '\0');
}

std::string trap_id_text(int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", id);
  return text;
}

std::string quad_text(uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

void raise_send_result(CorrinNotifyCallback notify, int32_t section, int16_t err_code,
                       const char (&com_name)[kComNameSize]) {
  if (notify == nullptr) return;
  ShareNoticeRecord notice{};
  notice.Type = kNoticeSendResult;
  notice.Connect[0] = 1;
  notice.SectionId[0] = section;
  notice.Status = err_code == kErrorReportedAsSuccess ? 0 : static_cast<uint16_t>(err_code);
  std::memcpy(notice.ComName, com_name, kComNameSize);
  notify(&notice);
}

void raise_store_error(CorrinNotifyCallback notify) {
  if (notify == nullptr) return;
  ShareNoticeRecord notice{};
  notice.Type = kNoticeError;
  notice.Status = kErrorSendResultNotStored;
  notify(&notice);
}

void log_done(const SendJobParamRecord& record) {
  log_line(0, "*** Tollan Done[RecID:%d ErrorCode:%d] ***", static_cast<int>(record.RecId),
           static_cast<int>(record.ErrCode));
}

// The shared account's folders as the step uses them.
struct StepFolders {
  std::string data;     // F
  std::string store;    // F + "/", as the store takes it
  std::string dev_ini;  // F + "/dev.ini"
};

// The result phase's entry list, also read by the cancel requests.
struct Snapshot {
  LogList list;
  std::size_t count = 0;
  bool read = false;  // the list was read (it may be empty)
};

// Forgets kept completions whose entry is no longer in the core's list, so
// that an id the core gives again never inherits them.
void forget_gone_entries(const Snapshot& snapshot) {
  auto& kept = completed().by_entry;
  for (auto at = kept.begin(); at != kept.end();) {
    bool listed = false;
    for (std::size_t i = 0; i < snapshot.count && !listed; ++i) listed = snapshot.list.at(i).id == at->first;
    at = listed ? std::next(at) : kept.erase(at);
  }
}

// One finished entry: its row completed (once), the entry deleted, the
// send-result notice raised. 0 to go on; the delete's failure ends the pass.
int32_t finish_entry(const QUORREL_LOGENTRY& entry, const StepFolders& folders, CorrinNotifyCallback notify,
                     DocumentRegisterCallback docreg) {
  auto& kept = completed().by_entry;
  auto done = kept.find(entry.id);
  if (done != kept.end() && std::memcmp(done->second.link, entry.p.cover_title, sizeof entry.p.cover_title) != 0) {
    kept.erase(done);
    done = kept.end();
  }
  if (done == kept.end()) {
    SendJobParamRecord record = finished_job_record(entry);
    if (record.RecId != 0) {
      log_done(record);
    } else {
      const std::string number = mask_pin_stretch(zep::text::read_field(record.CSNumber));
      log_line(0, "*** Tollan Done[TrapID:%s FaxNo:%s EndTime:%s ErrorCode:%d] ***",
               std::string(zep::text::read_field(record.OFName)).c_str(), number.c_str(),
               std::string(zep::text::read_field(record.EndTime)).c_str(), static_cast<int>(record.ErrCode));
    }
    SendJobParamRecord completing = record;
    const int32_t result = complete_send_job(folders.store, completing, docreg);
    if (result == kStoreNotNow) return 0;  // the entry stays for a later pass
    if (result != 0) raise_store_error(notify);
    CompletedEntry fresh{};
    std::memcpy(fresh.link, entry.p.cover_title, sizeof fresh.link);
    fresh.status = entry.status;
    fresh.record = record;
    done = kept.emplace(entry.id, fresh).first;
  }
  const int32_t deleted = core_log_delete_entry(entry.id);
  if (deleted < 0) return deleted;
  const CompletedEntry owed = done->second;
  kept.erase(done);
  const bool quiet = owed.status == kEntryCancelled && owed.record.ErrCode == kErrorCancelledQuietly;
  if (owed.record.RecId != 0 && !quiet)
    raise_send_result(notify, find_device_section(folders.dev_ini, entry.device).number, owed.record.ErrCode,
                      owed.record.ComName);
  return 0;
}

// The result phase. 0 to go on to the requests; else the pass's result.
int32_t result_phase(const QUORREL_ACNTINFO& account, const StepFolders& folders, CorrinNotifyCallback notify,
                     DocumentRegisterCallback docreg, Snapshot& snapshot) {
  const int32_t count = core_log_get_list(account.faxlog_send, nullptr, nullptr);
  if (count < 0) return 0;  // not read: no cancel request is taken in this pass
  snapshot.read = count == 0;
  if (count == 0) return 0;
  try {
    snapshot.list = LogList(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return count;  // the entry list cannot be made: the count is the answer
  }
  const QUORREL_QUERY query = first_entries(count);
  const int32_t listed = core_log_get_list(account.faxlog_send, snapshot.list.header(), &query);
  if (listed < 0) return listed;
  snapshot.read = true;
  snapshot.count = filled(snapshot.list, snapshot.list.header()->entry_num);
  forget_gone_entries(snapshot);
  for (std::size_t i = 0; i < snapshot.count; ++i) {
    const QUORREL_LOGENTRY& entry = snapshot.list.at(i);
    log_line(0, "$$$ LogInfo->entry[%d].status = %d", static_cast<int>(i), entry.status);
    if (!is_finished(entry.status)) continue;
    const int32_t result = finish_entry(entry, folders, notify, docreg);
    if (result != 0) return result;
  }
  return 0;
}

// The next request of `kind`, with the trap job id as its OFName; nullopt
// when the store has none (or failed).
std::optional<SendJobParamRecord> take_request(int16_t kind, const StepFolders& folders, int32_t trap_id) {
  SendJobParamRecord request{};
  request.Status = kind;
  put_text(request.OFName, trap_id_text(trap_id));
  int32_t count = 0;
  if (store_send_record(folders.store.c_str(), kNetworkDirectDevice, &request, &count) != 0) return std::nullopt;
  return request;
}

// Every cancel request goes to the snapshot's entries of its job.
void pass_on_cancels(const StepFolders& folders, const Snapshot& snapshot, QUORREL_LOGENTRYPARAM& param) {
  while (const std::optional<SendJobParamRecord> request =
             take_request(kRequestCancel, folders, trap_job_id(folders.dev_ini))) {
    log_line(0, "*** Tollan Cancel  Request[RecID:%d] ***", static_cast<int>(request->RecId));
    for (std::size_t i = 0; i < snapshot.count; ++i) {
      const QUORREL_LOGENTRY& entry = snapshot.list.at(i);
      if (linked_rec_id(entry.p.cover_title) != request->RecId) continue;
      param = entry.p;
      param.attribute = kAttributeCancel;
      const int32_t result = core_log_set_entry(entry.id, &param);
      if (result < 0)
        log_line(0, "*** QuorrelLogSetEntry Error[RecID:%d ErrorCode:%d] ***", static_cast<int>(request->RecId),
                 result);
    }
  }
}

// A job that is not handed over: completed with ErrCode -1, tried again
// while the store answers "not now"; any other failure raises the error
// notice. The completion's answer.
int32_t complete_refused(SendJobParamRecord& job, const StepFolders& folders, CorrinNotifyCallback notify,
                         DocumentRegisterCallback docreg) {
  job.ErrCode = kErrorNotHandedOver;
  log_done(job);
  int32_t result = kStoreNotNow;
  for (int attempt = 0; attempt < kRefusedCompletionTries && result == kStoreNotNow; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kRefusedCompletionDelayMs));
    SendJobParamRecord completing = job;
    result = complete_send_job(folders.store, completing, docreg);
  }
  if (result != 0 && result != kStoreNotNow) raise_store_error(notify);
  return result;
}

// The device of a job: the core device whose registered dev.ini section is
// the job's DeviceId. Fills the entry's device-dependent fields and answers
// the device's id; `status` becomes its channel status. No device: id 0,
// status as it was.
int32_t fill_device_fields(QUORREL_LOGENTRYPARAM& param, const SendJobParamRecord& job, const DeviceList& devices,
                           const StepFolders& folders, int32_t& status) {
  const std::string wanted(zep::text::read_field(job.DeviceId));
  const std::size_t n = devices.room() == 0 ? 0 : filled(devices, devices.header()->num);
  for (std::size_t i = 0; i < n; ++i) {
    const QUORREL_DEVINFO& device = devices.at(i);
    const DeviceSection section = find_device_section(folders.dev_ini, device.id);
    if (section.number == 0 || section.name != wanted) continue;
    const std::string port(zep::text::read_field(device.param.port));
    const int32_t mode = trap_ip_address_mode();
    if (mode == kTrapAddressOfThisPc || mode == kTrapAddressOfComName) {
      std::string computer;
      if (mode == kTrapAddressOfComName) {
        computer = std::string(zep::text::read_field(job.ComName));
        log_line(0, "$$$ Trap Computer Name(%s)", computer.c_str());
      }
      zep::text::copy_to_field(param.trap_addr, quad_text(pc_address(computer, port)));
    }
    log_line(0, "$$$ TrapMode(%d) JOBID = (%s) IPADDRESS = (%s)", mode,
             std::string(zep::text::read_field(param.trap_jobid)).c_str(),
             std::string(zep::text::read_field(param.trap_addr)).c_str());
    zep::text::copy_to_field(param.dpt_id, section_code(folders.dev_ini, section.name));
    log_line(0, "$$$ Dpt_id:%s", std::string(zep::text::read_field(param.dpt_id)).c_str());
    status = device.ch.status;
    log_line(0, "$$$ DeviceId:%d Status:%d Port:%s", device.id, status, port.c_str());
    zep::text::copy_to_field(param.user_id, user_id());
    log_line(0, "$$$ user_id:%s", std::string(zep::text::read_field(param.user_id)).c_str());
    zep::text::copy_to_field(param.group_id, group_name());
    log_line(0, "$$$ group_id:%s", std::string(zep::text::read_field(param.group_id)).c_str());
    return device.id;
  }
  return 0;
}

// The request phase: every cancel request (once the entry list was read),
// then at most one group of send jobs. The pass's result.
int32_t request_phase(const QUORREL_ACNTINFO& account, const StepFolders& folders, const DeviceList& devices,
                      const Snapshot& snapshot, CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  std::unique_ptr<QUORREL_LOGENTRYPARAM> param;
  try {
    param = std::make_unique<QUORREL_LOGENTRYPARAM>();
  } catch (const std::bad_alloc&) {
    return kStepFailed;
  }
  if (snapshot.read) pass_on_cancels(folders, snapshot, *param);

  bool in_group = false;   // an earlier job of this group was taken in this pass
  int32_t parent = 0;      // the group's first entry, 0 when it was not added
  int32_t status = 0;      // the device status seen last in this pass
  std::optional<SendJobParamRecord> refused;  // a job refused for its device's state
  int32_t refused_device = 0;                 // and its device
  while (true) {
    const int32_t trap_id = trap_job_id(folders.dev_ini);
    std::optional<SendJobParamRecord> job = take_request(kRequestSend, folders, trap_id);
    if (!job) return 0;
    log_line(0, "*** Tollan Sending Request[RecID:%d] ***", static_cast<int>(job->RecId));
    *param = QUORREL_LOGENTRYPARAM{};
    fill_send_entry(*param, *job, folders.data, in_group, trap_id);
    param->parent = in_group ? parent : 0;
    const int32_t device_id = fill_device_fields(*param, *job, devices, folders, status);
    int32_t added = 0;
    if (device_takes_jobs(status)) {
      added = core_log_add_entry(account.faxlog_send, device_id, param.get());
      if (added < 0) return complete_refused(*job, folders, notify, docreg);
      log_line(0, "$$$ FaxLog Entry Handle = %d", added);
    } else {
      complete_refused(*job, folders, notify, docreg);
      refused = *job;
      refused_device = device_id;
    }
    if (!in_group) parent = added;
    if (job->RestRecCnt != 0) {
      in_group = true;
      continue;
    }
    write_trap_job_id(folders.dev_ini, trap_id >= kTrapJobIdLast ? 1 : trap_id + 1);
    if (refused)
      raise_send_result(notify, find_device_section(folders.dev_ini, refused_device).number, refused->ErrCode,
                        refused->ComName);
    return 0;
  }
}

}  // namespace

SendJobParamRecord finished_job_record(const QUORREL_LOGENTRY& entry) {
  SendJobParamRecord record{};
  record.RecId = linked_rec_id(entry.p.cover_title);
  copy_linked_com_name(entry.p.cover_title, record.ComName);
  record.ErrCode = static_cast<int16_t>(entry.err_code & 0xFFFF);
  if (entry.status == kEntryCancelled && entry.err_code == 0) record.ErrCode = kErrorCancelledQuietly;
  char pages[16];
  std::snprintf(pages, sizeof pages, "%3d", entry.p.pages);
  std::memcpy(record.CSPages, pages, sizeof record.CSPages);
  if (record.RecId == 0) {
    put_text(record.OFName, zep::text::read_field(entry.p.trap_jobid));
    put_text(record.CSNumber, zep::text::read_field(entry.p.opposite_addr));
    const QUORREL_SYSTEMTIME& end = entry.time_end;
    if (end.wMonth != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u", static_cast<unsigned>(end.wYear % 100),
                    static_cast<unsigned>(end.wMonth % 100), static_cast<unsigned>(end.wDay % 100),
                    static_cast<unsigned>(end.wHour % 100), static_cast<unsigned>(end.wMinute % 100),
                    static_cast<unsigned>(end.wSecond % 100));
      put_text(record.EndTime, text);
    }
  }
  return record;
}

void fill_send_entry(QUORREL_LOGENTRYPARAM& param, const SendJobParamRecord& job, const std::string& folder,
                     bool in_group, int32_t trap_job_id) {
  param.attribute = job.RestRecCnt != 0 ? kAttributeGroupFollows : in_group ? kAttributeGroupLast : kAttributeSend;
  zep::text::copy_to_field(param.opposite_addr, zep::text::read_field(job.CSNumber));
  param.image_pages = field_number(job.Pages);
  zep::text::copy_to_field(param.image_tiff, paths::join(folder, zep::text::read_field(job.JobFile)));
  write_link(param.cover_title, job);
  zep::text::copy_to_field(param.trap_jobid, trap_id_text(trap_job_id));
}

int32_t complete_send_job(const std::string& folder, SendJobParamRecord& record, DocumentRegisterCallback docreg) {
  int32_t remaining = 0;
  const int32_t result = completion_answer(store_doing_now_done(folder.c_str(), &record, record.RecId, &remaining));
  if (result != 0) return result;
  return trim_journal(folder, remaining, send_log_value(), kSaveSentWithoutPage, kSaveSentPageOnly, docreg);
}

int32_t get_send_log_info(const AccountList& accounts, const FolderList& folders, const DeviceList& devices,
                          CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  write_log(0, ">>> GetSendLogInfo Start");
  int32_t result = kStepFailed;
  if (const auto shared = find_shared_account(accounts, folders)) {
    const StepFolders step{shared->folder, store_folder(shared->folder), paths::join(shared->folder, kDevIniName)};
    std::lock_guard<std::mutex> hold(completed().lock);
    Snapshot snapshot;
    result = result_phase(*shared->account, step, notify, docreg, snapshot);
    if (result == 0) result = request_phase(*shared->account, step, devices, snapshot, notify, docreg);
  }
  log_line(result, "<<< GetSendLogInfo End");
  return result;
}

}  // namespace zep::corrin
