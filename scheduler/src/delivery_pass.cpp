// One delivery pass (ZepDeliveryExecute) with its entry record
// (ZepDeliveryTmpToOut), its page copy (ZepDeliveryFileRename) and the signal
// to the party that sends for the chosen device.
//
// A pass first finishes a group that a killed (or failed) pass left
// (delivery_owner.h), then takes the queued rows group by group. For each:
//   take the first row (ZepTempSendRecord: Status request+1 -> request+2)
//   -> choose the device (waiting rows) or close it (cancelled rows: 1040)
//   -> owner record "entering" (where the rows go, whose they are)
//   -> for each row of the group: create its send row (entered, 3) in the
//      target folder; for the group's first row record its RecId, name the
//      image and copy the pages; finish a row that cannot be sent; take the
//      group's next
//   -> owner record "releasing" (the rows made, the queued rows handled)
//   -> a group without error: make its send rows waiting
//   -> finish and free the handled queued rows (the store deletes the page
//      file with the group's last one)
//   -> owner record removed; a group without error is signalled.
// A row whose devices are all busy goes back to waiting (ErrCode 128) and the
// pass ends with `more` 1; any store failure ends the pass. Rows it had taken
// stay taken until the next UM_START recovers them (requests 1 and 11: they
// are handled as waiting and cancelled rows then).
//
// A scheduler killed inside a group leaves the owner record, and the next
// start's first pass finishes the group from it before anything else:
//   entering   send rows made but none waiting: they are freed (with the
//              pages copied for them) and the queued rows, still taken, are
//              delivered again; no row of the group has gone anywhere yet
//   releasing  every row made: the rows are made waiting and the queued rows
//              finished and freed, as the pass would have
// so a job is neither lost (a send row left entered for good) nor sent twice
// (a waiting row and its queued row delivered again). The queued page file
// stays until its queued rows are freed, for a group delivered again.
//
// The page file of a group is copied once, to "SND%05d.tif" of the group's
// first new RecId (the name the job store records), read-only. It must be a
// regular file of the local data folder named as the send program names page
// files ("S_TMP" and the queued RecId, ".tif"), opened without following a
// link and without waiting on a FIFO: a row of the shared queue that names
// anything else fails its job.
#include "delivery_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "delivery_devices.h"
#include "delivery_owner.h"
#include "delivery_store.h"
#include "kill_point.h"
#include "zep/files.h"
#include "zep/kernel_objects.h"
#include "zep/page_file_names.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/delivery.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"
#include "zep/text.h"
#include "zep/unique_fd.h"
#include "zep/windows.h"

namespace zep::scheduler::delivery {

namespace {

std::atomic<uint32_t> window_id{0};
constexpr std::size_t kHandledRows = 256;

// Bytes of a param record field copied into the entry record's field of the same width.
template <std::size_t N>
void copy_bytes(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, N);
}

// Folders of one pass, read afresh: the data path of Hestor.cfg (the
// registry's when it is empty), its dev.ini.
struct PassFolders {
  std::string data_path;    // as configured, for Path and the log
  std::string data_folder;  // with a trailing "/", for the store
  std::string dev_ini;
};

PassFolders pass_folders(const ZEP_SYSTEM_TABLE& table) {
  PassFolders f;
  f.data_path = fax_data_path(table);
  f.data_folder = f.data_path + "/";
  f.dev_ini = zep::paths::join(f.data_path, "dev.ini");
  return f;
}

// The store's folder for a device's Path text, with a trailing "/".
std::string store_folder(const std::string& path_text) { return device_folder(path_text).string() + "/"; }

// Tells the party that sends for the device that a waiting row is there.
void signal_device(ZEP_SYSTEM_TABLE& table, const PassFolders& folders, const DeliveryDeviceRecord& device) {
  if (device.Type == kDeviceDirect) {
    // The next poll finds a send due at once.
    table.SendStamp = 1;
    zep::windows::post_command(window_id.load(), kCommandPoll, 0);
    log_line(table, 0, "$$$ PostMessage(,,IDM_EVENT,)");
    return;
  }
  if (device.Type == kDeviceNetwork) {
    zep::Event start_send = zep::Event::open(event_name(kStartSendEvent));
    if (!start_send) {
      log_line(table, static_cast<int32_t>(start_send.error()), "(E) StartSend OpenEvent Error");
    } else if (const zep::IpcError set = start_send.set(); set == zep::IpcError::kNone) {
      log_line(table, 0, "$$$ StartSend SetEvent OK");
    } else {
      log_line(table, static_cast<int32_t>(set), "(E) StartSend SetEvent Error");
    }
  }
  // The device counts as busy until its own party reports.
  if (device.Status == 0)
    zep::profile::write_string(folders.dev_ini, device_id(device), "Status", "1");
  else if (device.Status == 32)
    zep::profile::write_string(folders.dev_ini, device_id(device), "Status", "33");
}

// The state of one group's handling.
struct Group {
  QueuedJobParamRecord record{};
  DeliveryDeviceRecord device{};
  std::vector<int32_t> handled;
  int32_t err = 0;
  bool create_failed = false;
  int32_t group_id = 0;
  int32_t last_new_rec_id = 0;
  std::string target_text;    // the target folder as the log shows it
  std::string target_folder;  // the target folder for the store
  DeliveryOwner owner;        // what a restart needs, written before each effect
};

enum class Step { kNextGroup, kEndPass };

// Sub-steps 7 to 11 for the group's rows. kEndPass when a store failure ends the pass.
Step deliver_rows(ZEP_SYSTEM_TABLE& table, const PassFolders& folders, int32_t take_request, Group& g) {
  for (;;) {
    // 7. The entry record and the target folder.
    SendJobEntryRecord entry{};
    if (const int32_t r = ZepDeliveryTmpToOut(&table, folders.data_path.c_str(), &g.device, &g.record, &entry);
        r != 0) {
      log_line(table, r, format_text("(E) ZepDeliveryTmpToOut Error(%d)", r));
      return Step::kEndPass;
    }
    g.target_text = g.err == 0 ? device_path(g.device) : folders.data_path;
    g.target_folder = g.err == 0 ? store_folder(g.target_text) : folders.data_folder;
    if (g.owner.target_folder != g.target_folder) {
      // A failed page copy sends the group's later rows to the local journal.
      g.owner.target_folder = g.target_folder;
      if (!write_owner(folders.data_folder, g.owner)) {
        log_line(table, errno, "(E) Delivery owner record not written");
        return Step::kEndPass;
      }
    }

    // 8. The send row.
    int32_t new_rec_id = 0;
    const int32_t created = create_send_row(table, g.target_folder, entry, g.group_id, new_rec_id);
    if (created != 0) {
      log_line(table, created, format_text("(E) SmarelCreateRecord Error(%d)", created));
      g.create_failed = true;
      g.record.Job.ErrCode = kErrNotCreated;
      if (const int32_t r = finish_queued_job(table, folders.data_folder, g.record, g.record.Job.RecId); r != 0) {
        log_line(table, r, format_text("(E) SmarelTempDoingNowDone Error(%d)", r));
        return Step::kEndPass;
      }
    } else {
      ZEP_KILL_POINT("delivery-row-made");
      if (g.group_id == -1) g.group_id = new_rec_id;
      g.record.Job.ErrCode = 0;
      g.last_new_rec_id = new_rec_id;
      if (g.group_id == 0 || g.group_id == new_rec_id) {
        // The group's first row names the image and takes the pages; the
        // owner record learns the image's name first.
        g.owner.first_rec_id = new_rec_id;
        if (!write_owner(folders.data_folder, g.owner)) {
          log_line(table, errno, "(E) Delivery owner record not written");
          return Step::kEndPass;
        }
        if (const int32_t r = rename_send_image(table, g.target_folder, new_rec_id); r != 0) {
          if (g.err == 0) g.err = r;
          log_line(table, r, format_text("(E) SmarelTiffFileRename Error(%d)", r));
        }
        if (const int32_t r =
                ZepDeliveryFileRename(&table, folders.data_path.c_str(), &g.device, &g.record, new_rec_id);
            r != 0) {
          if (g.err == 0) g.err = -1;
          log_line(table, r, format_text("(E) ZepDeliveryFileRename Error(%d)", r));
        }
        ZEP_KILL_POINT("delivery-pages-copied");
      }
      // 9. A row that cannot be sent is finished at once with its code.
      if (g.err != 0) {
        SendJobParamRecord done;
        std::memset(&done, ' ', sizeof done);
        done.ErrCode = static_cast<int16_t>(g.err);
        if (const int32_t r = finish_send_row(table, g.target_folder, done, new_rec_id); r != 0) {
          log_line(table, r, format_text("(E) SmarelDoingNowDone Error(%d)", r));
          return Step::kEndPass;
        }
      }
      // 10. The queued row is done once the group is released.
      if (g.handled.size() < kHandledRows) g.handled.push_back(g.record.Job.RecId);
    }
    // 11. The group's next row, if any.
    if (g.record.Job.RestRecCnt == 0) return Step::kNextGroup;
    g.record = QueuedJobParamRecord{};
    g.record.Job.Status = static_cast<int16_t>(take_request);
    if (const int32_t r = take_queued_job(table, folders.data_folder, g.record); r <= 0) {
      log_line(table, r, format_text("(E) SmarelTempSendRecord Error(%d)", r));
      return Step::kEndPass;
    }
  }
}

// Sub-steps 12 to 14 and the end of the owner record: the group's rows
// waiting (when it is to be sent), its queued rows finished and freed.
// False when a store failure ends the pass (the owner record stays: the
// next pass finishes the group).
bool release_group(ZEP_SYSTEM_TABLE& table, const PassFolders& folders, Group& g, bool send) {
  g.owner.stage = DeliveryOwner::Stage::kReleasing;
  g.owner.release = send;
  g.owner.last_rec_id = g.last_new_rec_id;
  g.owner.queued = g.handled;
  g.owner.free_queued = zep::page_files::is_queued_page_file_name(g.owner.page_file);
  if (!write_owner(folders.data_folder, g.owner)) {
    log_line(table, errno, "(E) Delivery owner record not written");
    return false;
  }
  ZEP_KILL_POINT("delivery-rows-made");
  // 14. The group's send rows wait.
  if (send) {
    if (const int32_t r = make_send_rows_waiting(table, g.target_folder, g.last_new_rec_id); r != 0) {
      log_line(table, r, format_text("(E) SmarelWaitReady Error(%d)", r));
      return false;
    }
    ZEP_KILL_POINT("delivery-rows-waiting");
  }
  // 10. The handled queued rows are done.
  for (const int32_t rec_id : g.handled) {
    QueuedJobParamRecord done{};
    if (const int32_t r = finish_queued_job(table, folders.data_folder, done, rec_id); r != 0) {
      log_line(table, r, format_text("(E) SmarelTempDoingNowDone Error(%d)", r));
      return false;
    }
  }
  ZEP_KILL_POINT("delivery-queued-finished");
  // 12. The handled queued rows are freed; rows whose JobFile names no page
  //     file stay (finished), or the store would delete the file it names.
  for (const int32_t rec_id : g.owner.free_queued ? g.handled : std::vector<int32_t>{}) {
    if (const int32_t r = free_queued_job(table, folders.data_folder, rec_id); r != 0) {
      log_line(table, r, format_text("(E) SmarelTempDelSendRecord Error(%d)", r));
      return false;
    }
  }
  ZEP_KILL_POINT("delivery-queued-freed");
  remove_owner(folders.data_folder);
  return true;
}

}  // namespace

void set_main_window(uint32_t window) { window_id.store(window); }

std::string event_name(const char* suffix) {
  const std::filesystem::path norbel = norbel_cfg(std::filesystem::current_path());
  return zep::profile::get_string(zep::paths::resolve_case_insensitive(norbel), kConfigurationSection,
                                  "OEM Event Prefix", "", 260) +
         suffix;
}

}  // namespace zep::scheduler::delivery

namespace dl = zep::scheduler::delivery;
namespace zs = zep::scheduler;
using zs::format_text;
using zs::log_line;

int32_t ZepDeliveryExecute(ZEP_SYSTEM_TABLE* table_pointer, int32_t request, int32_t* more) {
  ZEP_SYSTEM_TABLE& table = *table_pointer;
  const dl::PassFolders folders = dl::pass_folders(table);
  log_line(table, 0, format_text(">>> ZepDeliveryExecute Start(Req:%d)", request));
  int32_t result = zs::kDeliveryFailed;
  *more = 0;
  // The recovery forms take rows left taken; the rest of their group waits
  // (or stays cancelled) as usual.
  const bool cancelled = request >= zs::kRequestCancelled;
  const int32_t next_request = cancelled ? zs::kRequestCancelled : zs::kRequestWaiting;
  // A group a killed or failed pass left is finished first: rows delivered
  // now must not meet its rows.
  if (!dl::recover_interrupted_delivery(table, folders.data_folder)) {
    log_line(table, result, format_text("<<< ZepDeliveryExecute End  (Req:%d)", request));
    return result;
  }
  for (;;) {
    // 1-2. The group's first row.
    dl::Group g;
    g.record.Job.Status = static_cast<int16_t>(request);
    const int32_t taken = dl::take_queued_job(table, folders.data_folder, g.record);
    if (taken == 0) {
      log_line(table, taken, "$$$ SmarelTempSendRecord EntryData Nothing!");
      result = zs::kDeliveryOk;
      break;
    }
    if (taken < 0) {
      log_line(table, taken, format_text("(E) SmarelTempSendRecord Error(%d)", taken));
      break;
    }
    // 3. The requested device: a section, "Auto" or "Priority".
    const std::string requested(zep::text::read_field(std::span<const char>(g.record.Job.DeviceId, 8)));
    dl::set_device_id(g.device, requested);
    // 4. The device, or the reason to close the job here.
    if (cancelled) {
      g.err = zs::kErrCancelled;
    } else {
      const int32_t chosen = ZepDeliveryGetDevice(&table, folders.data_path.c_str(), folders.dev_ini.c_str(),
                                                  g.record.PaperSize, g.record.Resolution, &g.device);
      if (chosen == zs::kOnlyBusyDevices) {
        g.record.Job.ErrCode = zs::kErrDevicesBusy;
        if (const int32_t r = dl::finish_queued_job(table, folders.data_folder, g.record, g.record.Job.RecId); r == 0)
          *more = 1;
        else
          log_line(table, r, format_text("(E) SmarelTempDoingNowDone Error(%d)", r));
        break;
      }
      if (chosen != 0) {
        log_line(table, chosen, format_text("(E) ZepDeliveryGetDevice Error(%d)", chosen));
        g.err = zs::kErrNoDevice;
      }
    }
    // 5. A job closed here goes into the local journal, its pages into the
    // local data folder, whatever device it named.
    if (g.err != 0) {
      if (dl::is_rotation_request(dl::device_id(g.device))) dl::set_device_id(g.device, "Device00");
      dl::set_device_path(g.device, folders.data_path);
    }
    // 6. The first row of a group starts the group of its send rows.
    g.group_id = g.record.Job.RecId == g.record.Job.BcId ? -1 : 0;
    // What a restart needs to take the group back, before its first row.
    g.owner = dl::new_owner();
    g.owner.target_folder = g.err == 0 ? dl::store_folder(dl::device_path(g.device)) : folders.data_folder;
    g.owner.com_name = std::string(zep::text::read_padded_field(g.record.Job.ComName));
    g.owner.page_file = std::string(zep::text::read_padded_field(g.record.Job.JobFile));
    g.owner.err = g.err;
    if (!dl::write_owner(folders.data_folder, g.owner)) {
      log_line(table, errno, "(E) Delivery owner record not written");
      break;
    }
    ZEP_KILL_POINT("delivery-owner-written");
    // 7-11.
    if (dl::deliver_rows(table, folders, next_request, g) == dl::Step::kEndPass) break;
    // 12-14. A group with an error is closed, neither released nor signalled.
    const bool send = g.err == 0 && !g.create_failed;
    if (!dl::release_group(table, folders, g, send)) break;
    if (!send) continue;
    // 15. The signal.
    dl::signal_device(table, folders, g.device);
  }
  log_line(table, result, format_text("<<< ZepDeliveryExecute End  (Req:%d)", request));
  return result;
}

int32_t ZepDeliveryTmpToOut(ZEP_SYSTEM_TABLE* table, const char* /*data_path*/, const DeliveryDeviceRecord* device,
                            const QueuedJobParamRecord* queued, SendJobEntryRecord* entry) {
  const std::string path = dl::device_path(*device);
  log_line(*table, 0, format_text(">>> ZepDeliveryTmpToOut Start(->%s)", path.c_str()));
  const SendJobParamRecord& job = queued->Job;
  std::memset(entry, 0, sizeof *entry);
  dl::copy_bytes(entry->JobId, job.JobId);
  dl::copy_bytes(entry->DRVName, job.DRVName);
  dl::copy_bytes(entry->DRVType, job.DRVType);
  dl::copy_bytes(entry->PortId, job.PortId);
  dl::copy_bytes(entry->JobFile, job.JobFile);
  dl::copy_bytes(entry->Pages, job.Pages);
  dl::copy_bytes(entry->EntryTime, job.EntryTime);
  dl::copy_bytes(entry->EndTime, job.EndTime);
  dl::copy_bytes(entry->Reserved1, job.Reserved1);
  dl::copy_bytes(entry->APName, job.APName);
  dl::copy_bytes(entry->OFName, job.OFName);
  dl::copy_bytes(entry->ComName, job.ComName);
  dl::copy_bytes(entry->CSName, job.CSName);
  dl::copy_bytes(entry->CSNumber, job.CSNumber);
  dl::copy_bytes(entry->CSSubAdr, job.CSSubAdr);
  dl::copy_bytes(entry->CSPass, job.CSPass);
  dl::copy_bytes(entry->CSRemote, job.CSRemote);
  dl::copy_bytes(entry->CSPages, job.CSPages);
  dl::copy_bytes(entry->CSBps, job.CSBps);
  dl::copy_bytes(entry->CSRetry, job.CSRetry);
  dl::copy_bytes(entry->CSDuration, job.CSDuration);
  dl::copy_bytes(entry->Reserved2, job.Reserved2);
  dl::copy_bytes(entry->DelFlag, job.DelFlag);
  char rest[8];
  std::snprintf(rest, sizeof rest, "%3d", static_cast<int>(job.RestRecCnt));
  std::memcpy(entry->RestRecCnt, rest, std::min(std::strlen(rest), sizeof entry->RestRecCnt));
  // A server-attached device is known to its server by the server's own section.
  const bool on_server = device->Type == zs::kDeviceServerDirect || device->Type == zs::kDeviceServerNetwork;
  std::memcpy(entry->DeviceId, on_server ? device->ServerDeviceId : device->DeviceId, sizeof entry->DeviceId);
  entry->DeviceType[0] = device->Type == zs::kDeviceDirect || device->Type == zs::kDeviceServerDirect ? '0' : '1';
  std::replace(reinterpret_cast<char*>(entry), reinterpret_cast<char*>(entry) + sizeof *entry, '\0', ' ');
  log_line(*table, 0, format_text("<<< ZepDeliveryTmpToOut End  (->%s)", path.c_str()));
  return 0;
}

int32_t ZepDeliveryFileRename(ZEP_SYSTEM_TABLE* table_pointer, const char* data_path,
                              const DeliveryDeviceRecord* device, const QueuedJobParamRecord* queued,
                              int32_t rec_id) {
  ZEP_SYSTEM_TABLE& table = *table_pointer;
  const std::string path = dl::device_path(*device);
  log_line(table, 0, format_text(">>> ZepDeliveryFileRename Start(->%s)", path.c_str()));
  const int32_t result = [&]() -> int32_t {
    // 1. The queued page file, made writable so that the store can delete it
    //    with its queued rows. The name comes from a row of a database that
    //    other programs and PCs write: only a regular file named as the send
    //    program names page files is taken, opened without following a link
    //    or waiting on a FIFO, and what is copied is what was opened.
    const std::string job_file(zep::text::read_padded_field(queued->Job.JobFile));
    const std::filesystem::path source = zep::paths::join(data_path, job_file);
    if (!zep::page_files::is_queued_page_file_name(job_file)) {
      log_line(table, EINVAL, format_text("(E) GetFileAttributes Error(%s)", source.c_str()));
      return -1;
    }
    const zep::UniqueFd pages(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info{};
    if (!pages.valid() || ::fstat(pages.get(), &info) != 0) {
      log_line(table, errno, format_text("(E) GetFileAttributes Error(%s)", source.c_str()));
      return -1;
    }
    if (!S_ISREG(info.st_mode)) {
      log_line(table, EINVAL, format_text("(E) GetFileAttributes Error(%s)", source.c_str()));
      return -1;
    }
    if ((info.st_mode & S_IWUSR) == 0) {
      // As set_read_only(false) clears the mark, on the file that was opened.
      mode_t writable = (info.st_mode & 07777) | S_IWUSR;
      if (writable & S_IRGRP) writable |= S_IWGRP;
      if (::fchmod(pages.get(), writable) != 0) {
        log_line(table, errno, format_text("(E) SetFileAttributes Error(%s)", source.c_str()));
        return -1;
      }
    }
    // 2. The device's copy, under the name the job store recorded.
    const std::filesystem::path target = dl::device_folder(path) / format_text("SND%05d.tif", rec_id);
    if (std::filesystem::exists(target) && zep::files::is_read_only(target)) {
      if (const auto cleared = zep::files::set_read_only(target, false); !cleared)
        log_line(table, cleared.error, format_text("(E) SetFileAttributes Error(%s)", target.c_str()));
    }
    // 3. Copy and mark read-only. The queued file stays until its queued
    //    rows are freed: a group taken back after a kill is delivered again.
    if (const auto copied = zep::files::copy_open_file(pages.get(), target, zep::files::IfTargetExists::Overwrite);
        !copied) {
      log_line(table, copied.error, format_text("(E) CopyFile Error(%s->%s)", source.c_str(), target.c_str()));
      return -1;
    }
    if (const auto marked = zep::files::set_read_only(target, true); !marked) {
      log_line(table, marked.error, format_text("(E) SetFileAttributes Error(%s)", target.c_str()));
      return -1;
    }
    return 0;
  }();
  log_line(table, result, format_text("<<< ZepDeliveryFileRename End  (->%s)", path.c_str()));
  return result;
}
