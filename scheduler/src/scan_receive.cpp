// ScanReceive of scan_receive.h: the scan side's libraries, the LPD receive,
// the settings reload and the receive callback.
//
// The callback's steps, in order (receive()):
//   1-3  log, read the per-file settings, the job's mode;
//   4    the group step: a group file waits in its group until the group is
//        complete; a single remote copy runs here and ends the file;
//   5    the viewer state of modes 1 and 4;
//   6    mode 0: is the document manager there? if not, mode 2 from now on
//        and the scan is reported;
//   7    the data format;
//   8    the PDF conversion;
//   9    mode 0: the import (as received, a numbered series, or one TIFF);
//   10   parking in the pending list (notice switch non-zero, room left);
//   11   else the direct hand-off, or the report of what failed.
#include "zep/scheduler/scan_receive.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <thread>

#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/scheduler/viewer_checks.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

// Attribute codes.
constexpr uint8_t kTagDataFormat = 3;
// ApplicationModeGet reads the first value byte of this attribute as the job's own scan mode.
constexpr uint8_t kTagApplication = 34;
constexpr int32_t kDefaultDataFormat = kDataFormatTiff;
constexpr std::size_t kPathSlot = 260;
constexpr int32_t kDefaultLpdPort = 515;
constexpr int32_t kDefaultPendingMax = 16;
constexpr int32_t kDefaultGroupTimeout = 600;
constexpr const char* kDefaultBrindonFolder = "Network Scanner";

// The one receiver the callback answers for (set while the LPD receive runs).
std::atomic<ScanReceive*> g_receiver{nullptr};

// The path with its last four characters (the dot and the extension) replaced.
std::string with_extension(const std::string& path, const char* extension) {
  // The cut counts characters and does not look for a dot, so it fits extensions of three letters:
  // "/in/scan.tif" loses ".tif" and becomes "/in/scan.pdf". A path shorter than four characters is
  // kept whole and only extended.
  return (path.size() >= 4 ? path.substr(0, path.size() - 4) : path) + extension;
}

// The document-manager folder imports go to.
std::string brindon_folder(const ZEP_SYSTEM_TABLE& table) {
  // Read anew on each call, so a changed setting applies from the next import.
  return zep::profile::get_string(hestor_cfg(table), kNetworkScannerSection, "Brindon Folder", kDefaultBrindonFolder,
                                  kPathSlot);
}

// The folder a path's "\" or "/" levels name, without trailing separators.
std::string without_trailing_separators(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // "/scans//" gives "/scans"; a path made only of separators comes out empty, which
  // receive_folder takes as no folder being set.
  return path;
}

}  // namespace

// What the steps after the group step share about one received file.
struct ScanReceive::Scan {
  // Refers to the callback's own record, so a Scan must not outlive the receive() call that made
  // it.
  const LprReceiveRecord& job;
  const LprTagRecord* tags;
  std::string received;
  std::string path{};      // what is handed on
  int32_t mode = 0;        // the job's scan mode
  int32_t slot = kNoGroup;
  ScanGroupRecord group{}; // the incoming record; then the slot's copy
  // Notice and file format are copies of the table's settings: a step can switch them off for this
  // file without touching the next one.
  int32_t notice = 0;
  int32_t file_format = 0;
  int32_t data_format = kDefaultDataFormat;
  // Zero imports a JPEG group as a numbered series, any other value as one TIFF.
  int32_t jpeg_reg = 0;
  int32_t viewer_state = 0;   // 1 the viewer is usable, -1 the configured viewer is missing
  int32_t error_kind = 0;     // -1: report a receive error
  // Later steps overwrite it, so receive() returns the result of the last step that set it.
  int32_t result = 0;
};

// Members are built in the order the class declares them, not in the order listed here. groups_ is
// given copy_, and hand_off_ is given groups_, so a reorder in the class would pass on objects not
// yet constructed.
ScanReceive::ScanReceive(SchedulerHost& host, ApplicationLauncher launch, ScanPosts posts)
    : host_(host),
      posts_(std::move(posts)),
      copy_(host),
      groups_(host.table(), copy_),
      hand_off_(host.table(), host.program_folder(), groups_, std::move(launch)),
      registration_(host, kettram_) {}

// The receive has to end before the libraries go: free_library clears sorvin_, and after that
// lpd_receive_end would have no SorvinEnd to call.
ScanReceive::~ScanReceive() {
  if (service_running_) lpd_receive_end();
  free_library();
}

void ScanReceive::log(int32_t code, const std::string& text) const { log_line(host_.table(), code, text); }

// ---- the libraries ----

int32_t ScanReceive::load_library(Switches& switches) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log(0, ">>> NetWork Scanner LoadLibrary Start");
  const std::filesystem::path folder = host_.program_folder();
  const auto directory = subkey_value(folder, "zep_subkey", "Directory Path");
  // Without a directory nothing is loaded, the caller's switches keep their values and the scan
  // lock is not shared.
  if (!directory) return kScanLoadNoDirectory;

  // Just the value 1 turns a switch on; a 2 counts as off, like 0.
  switches.address_registration = hestor_int(table, "Scanner Address Reg", 0) == 1;
  switches.lpd_receive = hestor_int(table, "Lpd Push Scanner", 0) == 1;

  if (switches.address_registration)
    kettram_.load(table, *directory);
  else
    log(0, "$$$ Scanner Address Reg = OFF");

  if (switches.lpd_receive) {
    // Every export of a library is bound, or the library is freed again.
    const auto bind = [&](zep::library::Library& library, const char* name, auto&& entries) {
      log(0, format_text(">>> %s LoadLibrary Start", name));
      int32_t result = 0;
      // A library is opened only from an absolute folder. With an empty or relative one this step
      // opens nothing, and the test below logs the module as not found.
      if (!directory->empty() && directory->front() == '/')
        library = zep::library::Library::open_in_folder(*directory, name);
      if (!library)
        result = kErrorModuleNotFound;
      else if (!entries(library)) {
        // A library lacking one of its exports is closed again. The result is only logged:
        // load_library goes on and still returns 0.
        library.close();
        result = kErrorProcNotFound;
      }
      log(result, format_text("<<< %s LoadLibrary End", name));
    };
    bind(sorvin_library_, "Sorvin.Dll", [&](const zep::library::Library& library) {
      SorvinEntries entries{library.function<SorvinStartFn>("SorvinStart"), library.function<SorvinEndFn>("SorvinEnd"),
                            library.function<SorvinPathChangeFn>("SorvinPathChange")};
      // The entries are stored as a full set or not at all, so sorvin_ stays null after a failed
      // bind and lpd_receive_start does nothing.
      if (!entries.start || !entries.end || !entries.path_change) return false;
      sorvin_ = entries;
      return true;
    });
    bind(lusker_library_, "Lusker.Dll", [&](const zep::library::Library& library) {
      LuskerEntries entries{library.function<LuskerFromTiffFn>("LuskerFromTiff"),
                            library.function<LuskerFromJpegFn>("LuskerFromJpeg"),
                            library.function<LuskerFromJpegsFn>("LuskerFromJpegs")};
      // When this set stays null, scans are still received; the conversions answer
      // kConversionNotBound and the files go on as they came.
      if (!entries.from_tiff || !entries.from_jpeg || !entries.from_jpegs) return false;
      lusker_ = entries;
      return true;
    });
  } else {
    log(0, "$$$ Lpd Push Scanner = OFF");
  }

  // Loaded whatever the two switches say, as is copy_ below.
  harvolt_.load(table, folder, *directory);
  // Imports from Sorvin's thread and the window thread's hand-off share the
  // scan lock from here on.
  UseScanLock(&groups_.lock());
  copy_.load();
  log(0, "<<< NetWork Scanner LoadLibrary End");
  return 0;
}

// The entry tables are cleared before their libraries close, so no pointer into an unloaded
// library is left to call. The shared scan lock is withdrawn at the end because it belongs to
// groups_, which goes with this object.
void ScanReceive::free_library() {
  kettram_.free();
  sorvin_ = {};
  sorvin_library_.close();
  lusker_ = {};
  lusker_library_.close();
  harvolt_.free();
  copy_.free();
  UseScanLock(nullptr);
}

// ---- the LPD receive ----

std::string ScanReceive::receive_folder() const {
  const std::string wanted = without_trailing_separators(std::string(text::read_field(host_.table().ScanDataPath)));
  const std::string temporary = without_trailing_separators(std::filesystem::temp_directory_path().string());
  if (wanted.empty()) return temporary;
  // Each missing level is made in turn; a level that can be neither found
  // nor made gives the temporary folder.
  std::error_code error;
  // "/data/scans" is walked as "/", then "/data", then "/data/scans".
  std::filesystem::path level;
  for (const auto& part : std::filesystem::path(wanted)) {
    level /= part;
    if (std::filesystem::is_directory(level, error)) continue;
    // The second look covers a folder that something else made between the first test and the
    // creation; that is no failure.
    if (!std::filesystem::create_directory(level, error) && !std::filesystem::is_directory(level, error))
      return temporary;
  }
  return wanted;
}

// Returns 0 without starting anything when Sorvin is not bound, so a switched-off receive is no
// error; kLpdStartRefused means that SorvinStart itself failed.
int32_t ScanReceive::lpd_receive_start() {
  if (sorvin_.start == nullptr) return 0;
  ZEP_SYSTEM_TABLE& table = host_.table();
  const std::filesystem::path cfg = hestor_cfg(table);
  const int32_t port = zep::profile::get_int(cfg, kNetworkScannerSection, "LpdPortNo", kDefaultLpdPort);
  table.ScanApplicationMode = static_cast<uint16_t>(hestor_int(table, kScanApplicationModeKey, 0));

  const std::string folder = receive_folder();
  log(0, format_text(">>> SorvinStart Start (Port=%d, Path=%s)", port, folder.c_str()));
  // The pending list is ready before the first file can arrive.
  const int32_t capacity = zep::profile::get_int(cfg, kNetworkScannerSection, "RecvFileMax", kDefaultPendingMax);
  hold_pending();
  pending_.clear();
  // A RecvFileMax of 0 or less gives an empty list. PendingScanMax then leaves no room in step 10
  // of receive(), and scans are handed off directly instead of being parked.
  pending_.resize(static_cast<std::size_t>(std::max(capacity, 0)));
  table.PendingScanMax = capacity;
  table.PendingScanCount = 0;
  // The handle is issued over the vector's own storage, so pending_ must not be resized while the
  // table carries the handle's id.
  pending_handle_ = zep::handles::IssuedHandle(pending_.data());
  table.PendingScans = pending_handle_.id();
  free_pending();

  // Set before the start, because a file may arrive before SorvinStart returns, and the callback
  // answers -1 while there is no receiver.
  g_receiver.store(this);
  const int32_t started = sorvin_.start(port, folder.c_str(), &ReceiveCallBackFunction);
  log(started, format_text("<<< SorvinStart End   (Port=%d, Path=%s)", port, folder.c_str()));
  // lpd_receive_end and lpd_path_change call into Sorvin only while this is true.
  service_running_ = started == 0;
  if (!service_running_) g_receiver.store(nullptr);
  return started == 0 ? 0 : kLpdStartRefused;
}

// SorvinEnd comes first, so a file arriving up to that call still finds the receiver and the
// pending list. When no service runs, the call is skipped, the list and the groups are still
// cleared, and the result is 0.
int32_t ScanReceive::lpd_receive_end() {
  int32_t result = 0;
  if (sorvin_.end != nullptr && service_running_) {
    log(0, ">>> SorvinEnd Start");
    result = sorvin_.end();
    log(result, "<<< SorvinEnd End");
  }
  service_running_ = false;
  g_receiver.store(nullptr);
  ZEP_SYSTEM_TABLE& table = host_.table();
  hold_pending();
  pending_.clear();
  // The id leaves the table before the handle behind it is released.
  table.PendingScans = zep::handles::kNoHandle;
  pending_handle_.reset();
  table.PendingScanCount = 0;
  free_pending();
  // Done after free_pending: the busy flag is not held here while the scan lock is wanted, so the
  // two cannot block each other.
  groups_.initialize_locked(-1, true, true);
  return result;
}

// The folder comes from the table's ScanDataPath, so a new path must be stored there first.
// Sorvin's answer is only logged.
int32_t ScanReceive::lpd_path_change() {
  if (sorvin_.path_change == nullptr || !service_running_) return 0;
  const std::string folder = receive_folder();
  log(0, format_text(">>> SorvinPathChange Start(%s)", folder.c_str()));
  const int32_t result = sorvin_.path_change(folder.c_str());
  log(result, format_text("<<< SorvinPathChange End  (%s)", folder.c_str()));
  return 0;
}

int32_t ScanReceive::scanner_data_reload(bool start) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log(0, ">>> Registory Data Reload Start");
  const std::filesystem::path cfg = hestor_cfg(table);
  const std::string data_path = zep::profile::get_string(cfg, kControlSection, "Scanner Data Path", "", kPathSlot);
  // An empty setting is stored as "/"; receive_folder trims that to nothing and falls back to the
  // temporary folder. The field has to be filled before lpd_path_change below reads it.
  text::copy_to_field(table.ScanDataPath, data_path + "/");
  table.ScanApplicationMode = static_cast<uint16_t>(hestor_int(table, kScanApplicationModeKey, 0));
  lpd_path_change();
  table.ScanFileFormat = static_cast<uint16_t>(hestor_int(table, "Scanner File Format", 0));
  table.ScanReceiveNotice = static_cast<uint16_t>(hestor_int(table, "Scanner Receive Notice", 0));
  log(0, "<<< Registory Data Reload End");
  if (!start) return 0;
  // With start false only the settings are reloaded; with start true the registration's result
  // becomes the result of the reload.
  return registration_.start();
}

int32_t ScanReceive::address_registration_stop() { return registration_.stop(); }

// ---- the pending list ----

void ScanReceive::hold_pending() {
  while (pending_busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  // The atomic flag does the excluding; this field only shows the state to readers of the table.
  // The flag is not recursive: a second hold on the same thread would spin forever.
  host_.table().PendingScanBusy = 1;
}

void ScanReceive::free_pending() {
  // Cleared while the flag is still held. The other way round, this 0 could overwrite the 1 of the
  // next holder.
  host_.table().PendingScanBusy = 0;
  pending_busy_.clear(std::memory_order_release);
}

// Entries fill the list from index 0 and PendingScanCount is the next free index. The bound is
// tested again here because receive() gave up the busy flag after its own test for room, and
// another file may have taken the place.
void ScanReceive::park(const Scan& scan) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  hold_pending();
  const int32_t index = table.PendingScanCount;
  if (index >= 0 && static_cast<std::size_t>(index) < pending_.size()) {
    auto entry = std::make_unique<PendingScanEntry>();
    entry->slot = scan.slot;
    text::copy_to_field(entry->path, scan.path);
    pending_[static_cast<std::size_t>(index)] = std::move(entry);
    table.PendingScanCount = index + 1;
    log(0, format_text("受信ファイル蓄積(Count=%d nIndex=%d %s)", table.PendingScanCount, scan.slot, scan.path.c_str()));
  } else {
    log(0, format_text("Memory Allocate Error(ReceiveCount=%d)", index));
  }
  free_pending();
}

// With every_entry false only the first entry is opened. Given three entries, the second in group
// slot 2 and the third without a group, the first is handed off, slot 2 is reset with its files
// kept, and nothing is done for the third.
void ScanReceive::hand_off_pending(bool every_entry) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  hold_pending();
  std::vector<std::unique_ptr<PendingScanEntry>> entries;
  // Moving the entries out leaves null places in pending_; with the count back at 0, park starts
  // again from index 0.
  for (int32_t i = 0; i < table.PendingScanCount && static_cast<std::size_t>(i) < pending_.size(); ++i)
    entries.push_back(std::move(pending_[static_cast<std::size_t>(i)]));
  table.PendingScanCount = 0;
  free_pending();
  // The hand-offs run outside the busy flag, so a file received meanwhile
  // parks instead of spinning behind a program start.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PendingScanEntry& entry = *entries[i];
    if (every_entry || i == 0) {
      // The mode is read from the table for each entry, not remembered from its arrival. If the
      // viewer fails to start for one entry, open_application sets folder mode and the next
      // entries go to the folder.
      hand_off_.hand_off_locked(entry.slot, table.ScanApplicationMode, std::string(text::read_field(entry.path)));
    } else if (entry.slot != kNoGroup) {
      groups_.initialize_locked(entry.slot, false, true);
    }
  }
}

// Drops the parked entries without handing them off. The vector keeps its size, so the handle in
// the table still refers to the same storage.
void ScanReceive::release_pending() {
  ZEP_SYSTEM_TABLE& table = host_.table();
  hold_pending();
  for (auto& entry : pending_) entry.reset();
  table.PendingScanCount = 0;
  free_pending();
}

// ---- the receive callback ----

int32_t ApplicationModeGet(const LprReceiveRecord& job, const LprTagRecord* tags) {
  // -1 means the job names no mode of its own, and receive() then uses the configured one.
  if (tags == nullptr) return -1;
  // The first matching attribute decides, even when its value is unknown; the data format in
  // receive() is instead taken from the last match.
  for (int32_t i = 0; i < job.tag_count; ++i) {
    if (tags[i].tag != kTagApplication) continue;
    // The job's codes are not the scan mode constants and must be mapped: code 1 means the folder,
    // code 2 the document manager.
    switch (static_cast<uint8_t>(tags[i].value[0])) {
      case 2: return kScanModeDocumentManager;
      case 3: return kScanModeApplication;
      case 1: return kScanModeFolder;
      case 4: return kScanModeRemoteCopy;
      case 5: return kScanModeViewerRequest;
      default: return -1;
    }
  }
  return -1;
}

// The caller's slot is set to kNoGroup along with the release, so no later step uses or frees a
// slot that may already serve another group.
void ScanReceive::release_group(int32_t& slot, bool delete_files) {
  if (slot == kNoGroup) return;
  groups_.initialize_locked(slot, delete_files, true);
  slot = kNoGroup;
}

std::string ScanReceive::unique_stem(const ScanGroupRecord& group) {
  char path[kPathSlot] = {};
  std::string base(text::read_field(group.path));
  // The group path ends in the "-" that stands before the page part: "/in/scan-" becomes
  // "/in/scan".
  if (!base.empty() && base.back() == '-') base.pop_back();
  text::copy_to_field(path, base);
  std::lock_guard lock(groups_.lock());
  // Works on the buffer in place; what it leaves there is the stem to which the callers add ".pdf"
  // or ".tif".
  FileNameChange(path, group.document);
  return std::string(text::read_field(path));
}

// The steps hand their decisions on through scan: its mode, slot and path may change on the way,
// so their order matters. Each return goes through finish(), which logs the closing line; an
// exception leaves to ReceiveCallBackFunction.
int32_t ScanReceive::receive(const LprReceiveRecord& job, const LprTagRecord* tags) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  Scan scan{job, tags, std::string(text::read_field(job.file))};
  scan.path = scan.received;
  // 1. The file and its document.
  log(0, format_text(">>> Receive CallBackFunction Start(%s)", scan.received.c_str()));
  log(0, format_text("$$$ DocumentName(%s)", std::string(text::read_field(job.document)).c_str()));

  // 2. Each file starts from the configured settings.
  const std::filesystem::path cfg = hestor_cfg(table);
  scan.jpeg_reg = zep::profile::get_int(cfg, kNetworkScannerSection, "Brindon JpegReg", 0);
  scan.notice = table.ScanReceiveNotice;
  scan.file_format = table.ScanFileFormat;
  // Read again for each file, which also undoes the viewer-request mode that step 5 may have left
  // in the table for an earlier one.
  table.ScanApplicationMode = static_cast<uint16_t>(hestor_int(table, kScanApplicationModeKey, 0));

  // 3. The job's own mode, else the configured one.
  scan.mode = ApplicationModeGet(job, tags);
  if (scan.mode == -1) scan.mode = table.ScanApplicationMode;

  // 4. The group step.
  const int32_t grouped = groups_.get(job, tags, scan.group, scan.mode);
  if (grouped == kGroupMember) {
    const int32_t timeout = zep::profile::get_int(cfg, kNetworkScannerSection, "GroupRecvTimeOut", kDefaultGroupTimeout);
    int32_t complete = 0;
    {
      std::lock_guard lock(groups_.lock());
      // Adds the file to its group under the scan lock. The lock is given up before the later
      // steps, which take it again themselves where they need it.
      scan.slot = groups_.check(scan.group, timeout, complete);
    }
    // A file that waits in its group, or the group's remote copy, is done.
    if (scan.slot < 0 || complete == 0 || scan.mode == kScanModeRemoteCopy) return finish(scan);
    // From here the record describes the whole group instead of the one incoming file, and the
    // path is the group's base path; single pages are reached through page_path.
    groups_.slot(scan.slot, scan.group);
    scan.path = std::string(text::read_field(scan.group.path));
  } else if (grouped < 0) {
    return finish(scan);
  } else if (scan.mode == kScanModeRemoteCopy) {
    int32_t copy_job = 0;
    scan.result = copy_.start_job(copy_job, scan.group.copies);
    if (scan.result == kCopyDone) {
      copy_.send_data(copy_job, scan.received);
      // A job is ended only if it was started, hence inside the test.
      copy_.end_job(copy_job);
    }
    return finish(scan);
  }

  // 5. The viewer state.
  const std::filesystem::path folder = host_.program_folder();
  const auto configured_viewer = [&] {
    const auto viewer = LorvicPath(table, folder);
    return viewer && ScannerApplicationIsLorvic(table, *viewer) == 1;
  };
  if (scan.mode == kScanModeApplication || scan.mode == kScanModeViewerRequest) {
    if (LorvicAvailable(folder)) {
      scan.viewer_state = 1;
      log(0, "Lorvic enable");
    } else if (scan.mode == kScanModeViewerRequest) {
      // The scan keeps its mode, but open() has no case for this value: while it stands in the
      // table, a hand-off starts no program.
      table.ScanApplicationMode = kScanModeViewerRequest;
    } else if (configured_viewer()) {
      // The configured viewer is missing, so the scan is sent to the document manager instead;
      // step 11 shows a box about it after the import.
      scan.viewer_state = -1;
      scan.mode = kScanModeDocumentManager;
    }
  }

  // 6. The document manager takes the scan as received, or is not there.
  if (scan.mode == kScanModeDocumentManager) {
    if (DocumentManagerAvailable()) {
      // Turns the PDF conversion of step 8 off, since convert() acts only on format 1.
      scan.file_format = 0;
    } else {
      // Folder mode is written to the settings file as well as the table, because step 2 rereads
      // the file for the next scan.
      zep::profile::write_string(cfg, kControlSection, kScanApplicationModeKey, "2");
      // Keeps the scan out of the pending list, so that step 11 reports it at once.
      scan.notice = 0;
      // Tells two failures apart. If application mode is configured with the viewer as its
      // program, step 5 brought the scan here with viewer_state -1; error_kind stays 0 and step 11
      // reports a viewer error. Otherwise -1 makes it a scan error.
      scan.error_kind = table.ScanApplicationMode == kScanModeApplication && configured_viewer() ? 0 : -1;
      table.ScanApplicationMode = kScanModeFolder;
      scan.mode = kScanModeFolder;
    }
  }

  // 7. The data format: the last code-3 attribute.
  for (int32_t i = 0; tags != nullptr && i < job.tag_count; ++i) {
    if (tags[i].tag != kTagDataFormat) continue;
    scan.data_format = static_cast<uint8_t>(tags[i].value[0]);
    log(kTagDataFormat, format_text("$$$ nDataFormat(0x%02x:%d)", kTagDataFormat, scan.data_format));
  }

  // 8. The PDF conversion.
  scan.result = convert(scan);

  // 9. The import.
  if (scan.mode == kScanModeDocumentManager && import(scan) != kDocumentImported) {
    // A failed import also switches to folder mode for good, and the scan is reported without
    // passing the pending list.
    zep::profile::write_string(cfg, kControlSection, kScanApplicationModeKey, "2");
    table.ScanApplicationMode = kScanModeFolder;
    report(scan, kCommandScanError);
    return finish(scan);
  }

  // 10. Parking.
  bool room = false;
  {
    // The flag is held just for the comparison and must be free again before park, which takes it
    // itself.
    hold_pending();
    room = table.PendingScanCount < table.PendingScanMax;
    free_pending();
  }
  if (scan.notice != 0 && room) {
    // An imported scan is not parked: the group's slot and files are dropped and only the notice
    // is posted.
    if (scan.mode == kScanModeDocumentManager)
      release_group(scan.slot, true);
    else
      park(scan);
    // Posted after parking, so the entry is in the list by the time the window looks for it.
    if (posts_.command) posts_.command(kCommandScanNotice, kShowScanNotice);
    return finish(scan);
  }

  // 11. The direct hand-off, or the report.
  if (scan.mode == kScanModeDocumentManager) {
    if (scan.viewer_state == -1 && posts_.box) posts_.box("ScnRecvLorvicExecuteErrorMessage");
    scan.result = hand_off_.hand_off_locked(scan.slot, kScanModeDocumentManager, "");
  } else if (scan.error_kind == 0 && scan.viewer_state != -1) {
    scan.result = hand_off_.hand_off_locked(scan.slot, scan.mode, scan.path);
  } else {
    // Reached with error_kind still 0 only when viewer_state is -1, that is, when the viewer alone
    // is at fault.
    report(scan, scan.error_kind == 0 ? kCommandViewerError : kCommandScanError);
  }
  return finish(scan);
}

int32_t ScanReceive::finish(Scan& scan) {
  log(scan.result, format_text("<<< Receive CallBackFunction End  (%s)", scan.received.c_str()));
  return scan.result;
}

// The window opens the group's base path (a group) or the scan's path after
// its box; a group's memory goes, its files stay for the user.
void ScanReceive::report(Scan& scan, uint16_t command) {
  if (!host_.main_window()) return;
  std::string path = scan.path;
  if (scan.slot != kNoGroup) {
    ScanGroupRecord group{};
    // The base path is fetched before release_group below gives up the slot. If the group is
    // already released, scan.path is used.
    if (groups_.slot(scan.slot, group)) path = std::string(text::read_field(group.path));
  }
  release_group(scan.slot, false);
  if (posts_.path) posts_.path(command, std::move(path));
}

// Converts a single TIFF, a single JPEG or a JPEG group; other combinations, such as a group of
// TIFF pages, pass through as received. A failure does not stop the later steps, as scan.path and
// scan.slot then stay as they were.
int32_t ScanReceive::convert(Scan& scan) {
  if (scan.file_format != 1) return scan.result;
  if (scan.slot == kNoGroup && scan.data_format == kDataFormatTiff)
    return convert_single(scan, "LuskerFromTiff", lusker_.from_tiff);
  if (scan.slot == kNoGroup && scan.data_format == kDataFormatJpeg)
    return convert_single(scan, "LuskerFromJpeg", lusker_.from_jpeg);
  if (scan.slot != kNoGroup && scan.data_format == kDataFormatJpeg) return convert_group(scan);
  return scan.result;
}

int32_t ScanReceive::convert_single(Scan& scan, const char* entry_name,
                                    int32_t (*convert_file)(const char*, const char*, int32_t*)) {
  if (convert_file == nullptr) return kConversionNotBound;
  const std::string pdf = with_extension(scan.received, ".pdf");
  log(0, format_text(">>> %s Start(%s)", entry_name, pdf.c_str()));
  int32_t pages = 0;
  const int32_t result = convert_file(scan.received.c_str(), pdf.c_str(), &pages);
  log(result, format_text("<<< %s End  (ﾍﾟｰｼﾞ数:%d)", entry_name, pages));
  // A failed conversion leaves no PDF: the received file is handed on.
  if (result == LUSKER_OK) {
    // The received file is removed only once the PDF exists, and the path then moves to the PDF.
    std::error_code error;
    std::filesystem::remove(scan.received, error);
    scan.path = pdf;
  }
  return result;
}

int32_t ScanReceive::convert_group(Scan& scan) {
  const std::string pdf = unique_stem(scan.group) + ".pdf";
  if (lusker_.from_jpegs == nullptr) {
    log(0, "$$$ LuskerFromJpegs API Entry Nothing");
    return kConversionNotBound;
  }
  const int32_t count = scan.group.file_count;
  log(0, format_text(">>> LuskerFromJpegs Start(Page(%d):%s)", count, pdf.c_str()));
  // One zero-filled block holds a fixed slot for each page: page 1 starts at offset 0, page 3 at
  // twice LUSKER_PATH_SLOT. A negative count gives an empty block.
  std::vector<char> block(static_cast<std::size_t>(std::max(count, 0)) * LUSKER_PATH_SLOT, '\0');
  for (int32_t page = 1; page <= count; ++page) {
    const std::string page_path = groups_.page_path(scan.slot, page);
    std::span<char> slot(block.data() + static_cast<std::size_t>(page - 1) * LUSKER_PATH_SLOT, LUSKER_PATH_SLOT);
    text::copy_to_field(slot, page_path);
  }
  int32_t pages = 0;
  const int32_t result = lusker_.from_jpegs(block.data(), count, pdf.c_str(), &pages);
  log(result, format_text("<<< LuskerFromJpegs End  (ﾍﾟｰｼﾞ数:%d)", pages));
  if (result == LUSKER_OK) {
    // The pages are now in the PDF, so the group goes with its files. With the slot at kNoGroup,
    // the later steps treat the PDF like a single received file.
    release_group(scan.slot, true);
    scan.path = pdf;
  }
  return result;
}

int32_t ScanReceive::import(Scan& scan) {
  const std::string folder = brindon_folder(host_.table());
  // Only a group of JPEG pages needs special treatment; a single file or a group in another format
  // is registered under scan.path directly.
  if (scan.data_format != kDataFormatJpeg || scan.slot == kNoGroup) {
    scan.result = ZepBrindonRegEx(scan.path.c_str(), scan.job.document, folder.c_str(), scan.data_format,
                                  kRegistrationFolder, nullptr);
    return scan.result;
  }
  scan.result = scan.jpeg_reg == 0 ? import_series(scan) : import_multi_page(scan);
  return scan.result;
}

// The pages as <base>.00001.jpg ..., registered under <base>.jpg; the copies
// go after the import, the group's own files stay with the group.
int32_t ScanReceive::import_series(Scan& scan) {
  std::string stem(text::read_field(scan.group.path));
  // With "/in/scan-" and extension "jpg", the stem becomes "/in/scan.", page 12 is copied to
  // "/in/scan.00012.jpg" and the series is registered as "/in/scan.jpg".
  if (!stem.empty() && stem.back() == '-') stem.back() = '.';
  const std::string folder = brindon_folder(host_.table());
  std::vector<std::string> copies;
  for (int32_t page = 1; page <= scan.group.file_count; ++page) {
    const std::string copy = stem + format_text("%05d.%s", page, scan.group.extension);
    std::error_code error;
    // The copy fails if the target already exists. Only copies made here enter the list, so the
    // cleanup cannot delete a file that was there before. A failed page is logged and the import
    // goes on.
    if (std::filesystem::copy_file(groups_.page_path(scan.slot, page), copy, error)) {
      log(0, format_text("$$$ %s CopyFile Success", copy.c_str()));
      copies.push_back(copy);
    } else {
      log(0, format_text("$$$ %s CopyFile Failure[%d]", copy.c_str(), error.value()));
    }
  }
  const std::string series = stem + scan.group.extension;
  // The path names the series; no file of that name is made here, and the added series bit marks
  // the format accordingly.
  const int32_t result = ZepBrindonRegEx(series.c_str(), scan.group.document, folder.c_str(),
                                         scan.data_format + kDataFormatSeriesBit, kRegistrationFolder, nullptr);
  for (const std::string& copy : copies) {
    std::error_code error;
    if (std::filesystem::remove(copy, error))
      log(0, format_text("$$$ %s DeleteFile Success", copy.c_str()));
    else
      log(0, format_text("$$$ %s DeleteFile Failure[%d]", copy.c_str(), error.value()));
  }
  return result;
}

int32_t ScanReceive::import_multi_page(Scan& scan) {
  const std::string tiff = unique_stem(scan.group) + ".tif";
  // The import is tried only after the TIFF was written; any other result goes straight back to
  // the caller.
  int32_t result = groups_.multi_page_jpeg_to_tiff(scan.slot, tiff);
  if (result != 0) return result;
  const std::string folder = brindon_folder(host_.table());
  result = ZepBrindonRegEx(tiff.c_str(), scan.group.document, folder.c_str(), kDataFormatJpeg, kRegistrationFolder,
                           nullptr);
  if (result != kDocumentImported) release_group(scan.slot, true);
  return result;
}

}  // namespace zep::scheduler

extern "C" int32_t ReceiveCallBackFunction(const LprReceiveRecord* job, void*, const LprTagRecord* tags) {
  // Loaded once, so the null test and the call use the same pointer even if lpd_receive_end clears
  // the global in between.
  zep::scheduler::ScanReceive* receiver = zep::scheduler::g_receiver.load();
  if (receiver == nullptr || job == nullptr) return -1;
  try {
    return receiver->receive(*job, tags);
  } catch (...) {
    // No exception may cross the C interface into the library that made the call, so each one
    // becomes -1.
    return -1;
  }
}
