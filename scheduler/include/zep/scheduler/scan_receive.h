// The network scan receive: the scan side's libraries (Kettram, Sorvin,
// Lusker, Harvolt and the copy library), the LPD receive and its folder, the
// reload of the scan settings, and the receive callback that Sorvin calls on
// its own thread for every file a scanner pushes. The callback gathers group
// files, converts to PDF or to one multi-page TIFF, imports into the
// document manager, parks the scan in the pending-scan list or hands it off
// at once, and reports what failed to the main window.
//
// Owner: one ScanReceive per scheduler process (the program's scan side);
// ReceiveCallBackFunction answers for it while the LPD receive runs.
// load_library(), free_library(), the LPD start and end, the reload and the
// pending list's hand-off run on the window thread; receive() on Sorvin's.
//
// Shared state and who guards it:
//   - the group table: the scan lock (ScanGroups::lock(), also the lock of
//     every document import through UseScanLock);
//   - the pending list (entries, the table's PendingScanCount): the busy
//     flag, an atomic test-and-set spun by both threads; the table's
//     PendingScanBusy mirrors it for readers of the table;
//   - the table's PendingScans: the handle of the entry array, issued at the
//     LPD start and released at its end.
// Each post of 1345 or 1348 carries its own copy of the scan path (ScanPosts),
// so a later report never overwrites what the window has not yet read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zep/handle_table.h"
#include "zep/library.h"
#include "zep/lpr_records.h"
#include "zep/lusker.h"
#include "zep/scheduler/address_registration.h"
#include "zep/scheduler/document_manager.h"
#include "zep/scheduler/kettram_binding.h"
#include "zep/scheduler/remote_copy.h"
#include "zep/scheduler/scan_groups.h"
#include "zep/scheduler/scan_handoff.h"
#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

// Commands the callback posts to the main window.
inline constexpr uint16_t kCommandScanNotice = 1285;       // lParam 1: show the scan notice
inline constexpr uint16_t kCommandScanError = 1345;        // lParam: a copy of the scan path
inline constexpr uint16_t kCommandViewerError = 1348;      // lParam: a copy of the scan path
inline constexpr int64_t kShowScanNotice = 1;

// Results.
inline constexpr int32_t kScanLoadNoDirectory = -10;   // "Directory Path" cannot be read
inline constexpr int32_t kLpdStartRefused = -2;        // Sorvin did not start
inline constexpr int32_t kConversionNotBound = -1;     // the PDF maker's entry is missing

inline constexpr const char* kNetworkScannerSection = "Network Scanner";

// What the callback needs of the window side: posts to the main window (each
// false when there is no window), and the blocking error box.
struct ScanPosts {
  std::function<bool(uint16_t command, int64_t lparam)> command;
  // Posts `path` as a copy of its own, which the window thread frees.
  std::function<bool(uint16_t command, std::string path)> path;
  // A topmost error box with the [DisplayItem] text of `text_key`; returns
  // when it is dismissed.
  std::function<void(const std::string& text_key)> box;
};

// One parked scan.
struct PendingScanEntry {
  int32_t slot;    // the group's slot, or kNoGroup
  char path[260];  // the file to hand off
};

class ScanReceive {
 public:
  struct Switches {
    bool address_registration = false;
    bool lpd_receive = false;
  };

  // The host and the launcher outlive this object.
  ScanReceive(SchedulerHost& host, ApplicationLauncher launch, ScanPosts posts);
  ~ScanReceive();
  ScanReceive(const ScanReceive&) = delete;
  ScanReceive& operator=(const ScanReceive&) = delete;

  // NetworkScannerLoadLibrary: 0, or kScanLoadNoDirectory.
  int32_t load_library(Switches& switches);
  // NetworkScannerFreeLibrary.
  void free_library();
  // LpdReceiveStart: 0 (also without Sorvin), or kLpdStartRefused.
  int32_t lpd_receive_start();
  // LpdReceiveEnd: SorvinEnd's result, 0 without Sorvin.
  int32_t lpd_receive_end();
  // LpdPathChange: 0.
  int32_t lpd_path_change();
  // ScannerDataReload: 0 without `start`; with it the address registration's start.
  int32_t scanner_data_reload(bool start);
  // The address registration's stop.
  int32_t address_registration_stop();

  // ReceiveCallBackFunction's work.
  int32_t receive(const LprReceiveRecord& job, const LprTagRecord* tags);

  // The scan notice acted on: with `every_entry` each parked scan is handed
  // off with the table's mode; else the first is, and the groups of the
  // others are released with their files kept. The list is emptied.
  void hand_off_pending(bool every_entry);
  // The scan notice closed: the entries are dropped.
  void release_pending();

  // The receive folder as the service gets it: the table's ScanDataPath
  // without trailing separators, each missing level made; the temporary
  // folder when it is empty or cannot be made.
  std::string receive_folder() const;

  ScanGroups& groups() { return groups_; }
  ScanHandOff& hand_off() { return hand_off_; }
  AddressRegistration& registration() { return registration_; }

 private:
  struct SorvinEntries {
    SorvinStartFn start = nullptr;
    SorvinEndFn end = nullptr;
    SorvinPathChangeFn path_change = nullptr;
  };
  struct LuskerEntries {
    LuskerFromTiffFn from_tiff = nullptr;
    LuskerFromJpegFn from_jpeg = nullptr;
    LuskerFromJpegsFn from_jpegs = nullptr;
  };
  // The steps of receive() after the group step.
  struct Scan;
  int32_t convert(Scan& scan);
  int32_t convert_single(Scan& scan, const char* entry_name, int32_t (*convert_file)(const char*, const char*, int32_t*));
  int32_t convert_group(Scan& scan);
  int32_t import(Scan& scan);
  int32_t import_series(Scan& scan);
  int32_t import_multi_page(Scan& scan);
  int32_t finish(Scan& scan);
  void report(Scan& scan, uint16_t command);
  // The group's base path without its trailing "-", made unique.
  std::string unique_stem(const ScanGroupRecord& group);
  void park(const Scan& scan);
  void release_group(int32_t& slot, bool delete_files);

  void hold_pending();
  void free_pending();
  void log(int32_t code, const std::string& text) const;

  SchedulerHost& host_;
  ScanPosts posts_;
  CopyApi copy_;
  ScanGroups groups_;
  ScanHandOff hand_off_;
  KettramBinding kettram_;
  AddressRegistration registration_;
  HarvoltBinding harvolt_;
  zep::library::Library sorvin_library_;
  zep::library::Library lusker_library_;
  SorvinEntries sorvin_;
  LuskerEntries lusker_;
  bool service_running_ = false;  // window thread

  // The pending list, under pending_busy_.
  std::atomic_flag pending_busy_;
  std::vector<std::unique_ptr<PendingScanEntry>> pending_;
  zep::handles::IssuedHandle pending_handle_;
};

// ApplicationModeGet: the scan mode of the job's first code-34 attribute, or -1.
int32_t ApplicationModeGet(const LprReceiveRecord& job, const LprTagRecord* tags);

}  // namespace zep::scheduler

// ReceiveCallBackFunction: the callback given to SorvinStart; -1 while no
// ScanReceive runs the LPD receive.
extern "C" int32_t ReceiveCallBackFunction(const LprReceiveRecord* job, void* unused, const LprTagRecord* tags);
