// The local job logs of job_logs.h.
#include "zep/scheduler/job_logs.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "zep/job_queue.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/ring_log.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"
#include "zep/smarel_journal.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

constexpr const char* kStoreLibrary = "SMAREL.DLL";
constexpr int32_t kDeviceTypeDirect = 0;
// OutLogRead puts one of these in the record's Status before the call, and the store reads it to
// choose the rows to look at.
constexpr int16_t kBaseWaiting = 0;     // take Status 1 rows
constexpr int16_t kBaseCancelled = 10;  // take Status 11 rows
// This many bytes are copied from a SendJobParamRecord into the work record and later back again,
// so the job record must never be smaller than Param.
constexpr std::size_t kWorkCopySize = sizeof(SendWorkRecord::Param);

// Save types of FaxLog_Save: automatic save of the oldest finished row, and
// the closing step of the saved set.
constexpr uint32_t kSaveSend = 12;
constexpr uint32_t kCloseSend = 22;
constexpr uint32_t kSaveReceive = 13;
constexpr uint32_t kCloseReceive = 23;

using GetFirstEntryFn = decltype(&FaxTransmission_GetFirstEntry);
using ToDoneStatusFn = decltype(&FaxTransmission_ToDoneStatus);
using ToWaitingFn = decltype(&FaxTransmission_ToWaittingStatus);
using SaveFn = decltype(&FaxLog_Save);
using SendParamFn = decltype(&FaxTransmission_GetEntryParam);
using ReceiveParamFn = decltype(&FaxReception_GetEntryParam);

// The job record store, bound for one operation (LoadLogJobStore).
struct LogJobStore {
  // The pointers below lead into this library and are valid only while it is open, so nothing may
  // keep one beyond the store's own lifetime.
  zep::library::Library library;
  std::string program_folder;  // Directory Path with a trailing separator
  GetFirstEntryFn get_first_entry = nullptr;
  ToDoneStatusFn to_done = nullptr;
  ToWaitingFn to_waiting = nullptr;
  SaveFn save = nullptr;
  SendParamFn send_param = nullptr;
  ReceiveParamFn receive_param = nullptr;

  // Stops at the first thing that fails, with a separate code for the settings key, the library
  // and its exports. Callers log that code but return kJobStoreNotBound for all three. The export
  // list is wider than what is fetched below, so a library lacking either FaxReception_Entry or
  // FaxReception_ToDoneStatus is refused too.
  int32_t bind(const std::filesystem::path& program) {
    const auto directory = fax_subkey_value(program, zep::settings::kDirectoryPath);
    if (!directory) return kStoreKeyUnreadable;
    program_folder = *directory + "/";
    library = zep::library::Library::open_in_folder(*directory, kStoreLibrary);
    if (!library) return kStoreFileMissing;
    if (library.first_missing({"FaxTransmission_GetFirstEntry", "FaxTransmission_ToDoneStatus", "FaxReception_Entry",
                               "FaxReception_ToDoneStatus", "FaxTransmission_ToWaittingStatus", "FaxLog_Save",
                               "FaxTransmission_GetEntryParam", "FaxReception_GetEntryParam"})) {
      library.close();
      return kStoreExportMissing;
    }
    get_first_entry = library.function<GetFirstEntryFn>("FaxTransmission_GetFirstEntry");
    to_done = library.function<ToDoneStatusFn>("FaxTransmission_ToDoneStatus");
    to_waiting = library.function<ToWaitingFn>("FaxTransmission_ToWaittingStatus");
    save = library.function<SaveFn>("FaxLog_Save");
    send_param = library.function<SendParamFn>("FaxTransmission_GetEntryParam");
    receive_param = library.function<ReceiveParamFn>("FaxReception_GetEntryParam");
    return kJobLogOk;
  }
};

// Taking the field as a reference to an array of 260 makes a field of another size a compile
// error.
std::string folder_text(const char (&field)[260]) { return std::string(zep::text::read_field(field)); }

// Ends the send row `rec_id` as done, now, with the record's result fields.
int32_t finish_job(const ZEP_SYSTEM_TABLE& table, LogJobStore& store, const SendJobParamRecord& record,
                   int32_t rec_id) {
  SendJobParamRecord done = record;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::memset(done.EndTime, 0, sizeof done.EndTime);
  // The stamp has 19 characters, as in "2024/01/31 09:05:00". The field is zeroed first and the
  // copy is cut to its size, so no old bytes remain behind the new time.
  std::memcpy(done.EndTime, stamp, std::min(std::strlen(stamp), sizeof done.EndTime));
  int32_t count = 0;
  const std::string folder = folder_text(table.SendDataFolder);
  return store.to_done(folder.c_str(), &done, rec_id, &count);
}

// Finishes a job that cannot be sent, so that it is not left taken for good.
void finish_without_number(const ZEP_SYSTEM_TABLE& table, LogJobStore& store, const SendJobParamRecord& record) {
  SendJobParamRecord done = record;
  done.ErrCode = kErrCodeNoNumber;
  log_line(table, finish_job(table, store, done, record.RecId), "ZEPDoingNowDone(Fax Number Nothing)");
}

// The fax number as the device dials it: "," becomes "-" and "-" a blank.
void convert_number(char* number, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (number[i] == ',')
      number[i] = '-';
    else if (number[i] == '-')
      number[i] = ' ';
  }
}

}  // namespace

// Works on a copy and keeps the record's size and layout, so the dump can still be read by offset.
// `record` must point to a whole SendJobParamRecord.
std::string masked_dump_bytes(const void* record) {
  std::string bytes(static_cast<const char*>(record), sizeof(SendJobParamRecord));
  const std::size_t pass_at = offsetof(SendJobParamRecord, CSPass);
  // The whole field is overwritten, unused bytes included, so the dump does not give away the
  // password's length.
  for (std::size_t i = 0; i < sizeof(SendJobParamRecord::CSPass); ++i) bytes[pass_at + i] = '*';
  // The digits between a "P" and the next "N" are the PIN the device dials.
  const std::size_t number_at = offsetof(SendJobParamRecord, CSNumber);
  // "0P123N45" becomes "0P***N45": both letters stay and only what lies between them is masked.
  // Without a closing "N" everything up to the terminator or the field's end is masked.
  bool in_pin = false;
  for (std::size_t i = 0; i < sizeof(SendJobParamRecord::CSNumber); ++i) {
    char& c = bytes[number_at + i];
    if (c == '\0') break;
    if (in_pin) {
      if (c == 'N') {
        in_pin = false;
      } else {
        c = '*';
      }
    } else if (c == 'P') {
      in_pin = true;
    }
  }
  return bytes;
}

// Fetches the next job from the store into host.send_work(), where the device side works on it and
// OutLogDone later picks it up. SendRecordCount is reset to 0 and becomes 1 only when a job is
// handed over.
int32_t OutLogRead(SchedulerHost& host) {
  ZEP_SYSTEM_TABLE& table = host.table();
  LogJobStore store;
  if (const int32_t bound = store.bind(host.program_folder()); bound != kJobLogOk) {
    log_line(table, bound, "SMAREL.DLL LoadLibrary NG");
    return kJobStoreNotBound;
  }
  std::unique_ptr<SendJobParamRecord> record;
  try {
    record = std::make_unique<SendJobParamRecord>();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  table.SendRecordCount = 0;
  const std::string folder = folder_text(table.SendDataFolder);
  SendWorkRecord& work = host.send_work();
  for (;;) {
    *record = SendJobParamRecord{};
    // The record is cleared on each pass, so the status to look for must be set again; without a
    // cancel request it stays 0, which is kBaseWaiting.
    if (table.CancelRead == 1) record->Status = kBaseCancelled;
    log_line(table, record->Status, "<ZEPSendRecord呼び出し>");
    int32_t count = 0;
    // Any nonzero answer ends the read as kNoJob, so a store error and an empty queue look the
    // same to the caller.
    if (store.get_first_entry(folder.c_str(), kDeviceTypeDirect, record.get(), &count) != 0) return kNoJob;
    log_line(table, record->Status, table.CancelRead == 1 ? "<ｷｬﾝｾﾙ要求あり>" : "<出力要求あり>");
    // The record carries the password and any dialled PIN, so only the masked copy may reach the
    // log.
    const std::string dump = masked_dump_bytes(record.get());
    WriteBravLog(&table, 0, dump.data(), static_cast<int32_t>(dump.size()));

    // The default for every JobId that does not start with "0" or "3"; those two set their own
    // mode below.
    work.WorkMode = kWorkModePlain;
    work.RecId = record->RecId;
    std::memcpy(work.Param, record.get(), kWorkCopySize);
    // Points into the work copy, so the conversion below changes what the device gets while
    // `record` keeps the number as stored.
    char* number = work.Param + offsetof(SendJobParamRecord, CSNumber);
    if (record->JobId[0] == '0') {
      // Only the first byte decides, so a number with a leading blank also counts as missing. The
      // row is finished with kErrCodeNoNumber and the loop moves on to the next job instead of
      // ending the read.
      if (number[0] == ' ' || number[0] == '\0') {
        log_line(table, 0, "Fax Number Nothing ERROR -> To Next");
        finish_without_number(table, store, *record);
        continue;
      }
      convert_number(number, sizeof(SendJobParamRecord::CSNumber));
      work.WorkMode = kWorkModeFax;
    } else if (record->JobId[0] == '3') {
      const uint8_t option = record->DRVName[0] == 'P' ? table.OptionP : table.OptionOther;
      work.WorkMode = option != 0 ? kWorkModeOptionOn : kWorkModeOptionOff;
    }
    table.SendRecordCount += 1;
    return kJobLogOk;
  }
}

int32_t OutLogWrite(SchedulerHost& host) {
  const ZEP_SYSTEM_TABLE& table = host.table();
  int32_t result = kJobLogOk;
  {
    LogJobStore store;
    if (const int32_t bound = store.bind(host.program_folder()); bound != kJobLogOk) {
      log_line(table, bound, "SMAREL.DLL LoadLibrary NG");
      result = kJobStoreNotBound;
    } else {
      log_line(table, -1, "ZEPWaitReady 実行");
      const std::string folder = folder_text(table.SendDataFolder);
      if (const int32_t r = store.to_waiting(folder.c_str(), -1); r != 0) {
        log_line(table, r, "ZEPWaitReady Error");
        result = kJobStoreNotBound;
      }
    }
  }
  log_line(table, -1, "ZEPWaitReady 完了");
  return result;
}

// The second half of OutLogRead: takes the job back out of the work record and ends its row in the
// store, which is bound anew for this call.
int32_t OutLogDone(SchedulerHost& host) {
  const ZEP_SYSTEM_TABLE& table = host.table();
  const SendWorkRecord& work = host.send_work();
  // RecId 0 would make the store look the row up by document and number, and
  // -1 names no row: only a job the read handed over is finished.
  if (work.RecId <= 0) return kNoJob;
  LogJobStore store;
  if (const int32_t bound = store.bind(host.program_folder()); bound != kJobLogOk) {
    log_line(table, bound, "SMAREL.DLL LoadLibrary NG");
    return kJobStoreNotBound;
  }
  // The device side wrote its result (ErrCode, pages, speed, retries,
  // duration) into the copy of the record it was given.
  SendJobParamRecord record{};
  // Anything in the record beyond the copied size stays zero from the initialiser above.
  std::memcpy(&record, work.Param, kWorkCopySize);
  const int32_t result = finish_job(table, store, record, work.RecId);
  log_line(table, result, format_text("ZEPDoingNowDone(RecId:%d ErrCode:%d)", work.RecId, record.ErrCode));
  return result == 0 ? kJobLogOk : kJobStoreNotBound;
}

// Brings the send or receive journal down to its configured limit, one save call at a time. Every
// kind other than kTrimSendJournal is handled as the receive journal.
int32_t TrimJobLogs(SchedulerHost& host, int32_t kind) {
  const ZEP_SYSTEM_TABLE& table = host.table();
  LogJobStore store;
  if (const int32_t bound = store.bind(host.program_folder()); bound != kJobLogOk) {
    log_line(table, bound, "SMAREL.DLL LoadLibrary NG");
    return kJobStoreNotBound;
  }
  const std::string setting_path =
      fax_subkey_value(host.program_folder(), zep::settings::kSettingPath).value_or(std::string()) + "/";
  const std::filesystem::path norbel = setting_path + "Norbel.cfg";
  const bool send = kind == kTrimSendJournal;
  const std::string folder = folder_text(send ? table.SendDataFolder : table.ReceiveDataFolder);
  // 999 applies when the setting is absent.
  const int32_t limit = zep::profile::get_int(norbel, "LogDataSaveOption", send ? "SendLogValue" : "RecvLogValue", 999);
  log_line(table, kind, send ? "<送信ログ出力開始>" : "<受信ログ出力開始>");
  int32_t count = 0;
  if (send)
    store.send_param(folder.c_str(), 0, nullptr, &count);
  else
    store.receive_param(folder.c_str(), 0, nullptr, &count);

  const DocumentRegisterCallback registration = host.document_registration();
  bool saved = false;
  // The save's return value becomes the new count and so drives the loop. With a limit of 999 and
  // 1001 rows, answers of 1000 and 999 end it after two saves; a journal exactly at its limit is
  // left alone.
  while (count > limit) {
    count = store.save(send ? kSaveSend : kSaveReceive, 0, folder.c_str(), folder.c_str(), setting_path.c_str(),
                       store.program_folder.c_str(), registration, 1);
    // A negative count is a failed save. The user interface is told only if there is a main
    // window, and the loop stops so that the same failure is not repeated.
    if (count < 0) {
      if (const auto window = host.main_window())
        host.post_command(*window, kCommandAutoSaveError, send ? kSaveSend : kSaveReceive);
      break;
    }
    saved = true;
  }
  // The closing step runs once if at least one save worked, even when a later one failed, and is
  // skipped when nothing was saved.
  if (saved)
    store.save(send ? kCloseSend : kCloseReceive, 0, folder.c_str(), folder.c_str(), setting_path.c_str(),
               store.program_folder.c_str(), registration, 1);
  log_line(table, count, send ? "<送信ログ出力完了>" : "<受信ログ出力完了>");
  // A failed save does not show in the result: it appears only as the posted command and as the
  // negative count in the line above.
  return kJobLogOk;
}

}  // namespace zep::scheduler
