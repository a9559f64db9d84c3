// The receive step (see receive_sync.h).
#include "receive_sync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <mutex>
#include <system_error>

#include "account_sync.h"
#include "core_binding.h"
#include "corrin_log.h"
#include "job_completion.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

constexpr const char* kDefaultDeviceId = "Device00";

// What was done for a core entry whose pass ended before its delete: its row
// and whether the row was completed. The next pass goes on from there, so a
// fax is neither entered nor completed (nor noticed) twice. Kept while the
// library is loaded; an entry leaves it once the core deleted it.
struct TakenEntry {
  RecvJobEntryRecord record;
  int32_t rec_id = 0;
  bool completed = false;
};
struct TakenEntries {
  std::mutex lock;  // passes never overlap; the lock keeps the unload honest
  std::map<int32_t, TakenEntry> by_entry;
};
TakenEntries& taken() {
  static TakenEntries held;
  return held;
}
constexpr int16_t kNetworkDeviceType = 1;

template <std::size_t N>
void put_number(char (&field)[N], int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", value);
  zep::text::copy_to_padded_field(field, text);
}

// The image file of an entry: the first non-empty of its TIFF, PDF and
// original file names.
std::string_view image_name(const QUORREL_LOGENTRY& entry) {
  for (std::string_view name : {zep::text::read_field(entry.p.image_tiff), zep::text::read_field(entry.p.image_pdf),
                                zep::text::read_field(entry.p.org_file)})
    if (!name.empty()) return name;
  return {};
}

// The entry record before FaxReception_Entry: blanks but for the fields set.
RecvJobEntryRecord entry_record(const QUORREL_LOGENTRY& entry, const DeviceList& devices,
                                const std::string& dev_ini) {
  RecvJobEntryRecord record;
  std::memset(&record, ' ', kRecvJobEntryBytesUsed);
  record.JobId[0] = '1';
  record.DRVType[0] = '0';
  record.PortId[0] = '0';
  zep::text::copy_to_padded_field(record.JobFile, image_extension(image_name(entry)));
  put_number(record.ScanPages, entry.p.image_pages);
  zep::text::copy_to_padded_field(record.CSRemote, zep::text::read_field(entry.p.num_id));
  put_number(record.CSPages, entry.p.image_pages);
  zep::text::copy_to_padded_field(record.CSDuration, "  0");
  record.DelFlag[0] = '0';
  std::string device_id = kDefaultDeviceId;
  const std::size_t n = devices.room() == 0 ? 0 : filled(devices, devices.header()->num);
  for (std::size_t i = 0; i < n; ++i) {
    if (devices.at(i).id != entry.device || entry.err_code != 0) continue;
    const DeviceSection section = find_device_section(dev_ini, entry.device);
    if (section.number != 0) device_id = section.name;
  }
  zep::text::copy_to_padded_field(record.DeviceId, device_id);
  record.DeviceType = kNetworkDeviceType;  // bytes 274 and 275 are the store's to ignore
  return record;
}

// FaxReception_Entry with the row limit "RecvLogValue" + 1, raised by one
// while the table already holds that many rows.
int32_t enter_row(const std::string& folder, RecvJobEntryRecord& record, int32_t& rec_id) {
  uint32_t limit = static_cast<uint32_t>(recv_log_value()) + 1;
  int32_t result = kStoreRowLimitReached;
  while (result == kStoreRowLimitReached) {
    rec_id = 0;
    result = store_create_recv_record(folder.c_str(), &record, limit, &rec_id);
    ++limit;
  }
  return result;
}

// Copies the image to the row's file name in the fax-data folder; a failure
// is logged and the entry goes on.
void copy_image(const std::string& image_folder, std::string_view name, const std::string& target) {
  const std::optional<std::string> source = image_source(image_folder, name);
  std::error_code error;
  if (!source) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    std::filesystem::copy_file(*source, target, std::filesystem::copy_options::overwrite_existing, error);
  }
  if (error)
    log_line(0, "$$$ RecvFileCopy Error(%d)", error.value());
  else
    write_log(0, "$$$ RecvFileCopy Success");
  log_line(0, "%s", source ? source->c_str() : std::string(name).c_str());
  log_line(0, "%s", target.c_str());
}

void raise_notice(CorrinNotifyCallback notify, int32_t type, int32_t status, int32_t section) {
  if (notify == nullptr) return;
  ShareNoticeRecord notice{};
  notice.Type = type;
  notice.Status = status;
  if (type == kNoticeReceivedFax) {
    notice.Connect[0] = 1;
    notice.SectionId[0] = section;
  }
  notify(&notice);
}

}  // namespace

std::string_view image_extension(std::string_view name) {
  const std::size_t folder_end = name.find_last_of("/\\");
  const std::string_view file = folder_end == std::string_view::npos ? name : name.substr(folder_end + 1);
  const std::size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1);
}

std::optional<std::string> image_source(const std::string& image_folder, std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return paths::join(image_folder, name);
}

int32_t complete_receive_job(const std::string& folder, const RecvJobEntryRecord& record, int32_t rec_id,
                             DocumentRegisterCallback docreg) {
  int32_t remaining = 0;
  // A lock or busy answer is "not now", as for a send result: the entry stays
  // and the next pass completes the row it kept.
  const int32_t result = completion_answer(store_wait_recv_ready(folder.c_str(), &record, rec_id, &remaining));
  if (result != 0) return result;
  return trim_journal(folder, remaining, recv_log_value(), kSaveReceivedWithoutPage, kSaveReceivedPageOnly, docreg);
}

int32_t get_recv_log_info(const AccountList& accounts, const FolderList& folders, const DeviceList& devices,
                          CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  write_log(0, ">>> GetRecvLogInfo Start");
  QUORREL_CFGINFO cfg{};
  core_uty_get_cfg(&cfg);  // its result is not examined: an unread ImagePath fails the copies
  const auto shared = find_shared_account(accounts, folders);
  int32_t result = 0;
  if (!shared) {
    result = kStepFailed;
  } else if (const int32_t count = core_log_get_list(shared->account->faxlog_recv, nullptr, nullptr); count > 0) {
    const std::string folder = store_folder(shared->folder);
    const std::string dev_ini = paths::join(shared->folder, kDevIniName);
    const std::string image_folder(zep::text::read_field(cfg.ImagePath));
    LogList list;
    try {
      list = LogList(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      log_line(count, "<<< GetRecvLogInfo End");  // the entry list cannot be made: the count is the answer
      return count;
    }
    const QUORREL_QUERY query = first_entries(count);
    result = core_log_get_list(shared->account->faxlog_recv, list.header(), &query);
    const std::size_t n = result < 0 ? 0 : filled(list, list.header()->entry_num);
    std::lock_guard<std::mutex> hold(taken().lock);
    for (std::size_t i = 0; i < n; ++i) {
      const QUORREL_LOGENTRY& entry = list.at(i);
      auto kept = taken().by_entry.find(entry.id);
      if (kept == taken().by_entry.end()) {
        TakenEntry fresh{entry_record(entry, devices, dev_ini)};
        if (enter_row(folder, fresh.record, fresh.rec_id) != 0) {
          result = kStepFailed;
          break;
        }
        kept = taken().by_entry.emplace(entry.id, fresh).first;
        copy_image(image_folder, image_name(entry),
                   paths::join(shared->folder, zep::text::read_padded_field(fresh.record.JobFile)));
        kept->second.record.ErrCode = static_cast<int16_t>(entry.err_code & 0xFFFF);
      }
      TakenEntry& done = kept->second;
      if (!done.completed) {
        const int32_t completed = complete_receive_job(folder, done.record, done.rec_id, docreg);
        if (completed == kStepFailed) {
          result = kStepFailed;
          break;
        }
        done.completed = true;
        if (completed != 0) raise_notice(notify, kNoticeError, kErrorReceivedFaxNotStored, 0);
      }
      result = core_log_delete_entry(entry.id);
      if (result < 0) break;
      taken().by_entry.erase(kept);
      raise_notice(notify, kNoticeReceivedFax, 0, find_device_section(dev_ini, entry.device).number);
    }
    if (result > 0) result = 0;
  }
  log_line(result, "<<< GetRecvLogInfo End");
  return result;
}

}  // namespace zep::corrin
