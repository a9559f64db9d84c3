// The device searches that the search progress dialog runs on its search
// thread: kind 1 scans IPv4 ranges for network-direct devices through the
// fax core's enumeration; kinds 2 and 3 look for fax-server PCs of the
// workgroups and PCs of the server range sections and register the devices
// they share. The kind is Norbel.cfg [RangeKind] "SelectedKind".
//
// States (one 32-bit word, read without a lock by every search thread):
//
//   1 starting --DeviceFind (scan starts)--> 2 scanning
//   1 or 2 --Cancel() (window thread)--> 3 cancel asked for
//
// The worker only ever moves 1 to 2, the window thread only sets 3; a cancel
// made before the scan starts is kept (the scan then never starts). The
// enumeration callback stops the core's walk at the next address once the
// state is not 2; server workers finish the PC they are on.
//
// What is found is registered at once and stays registered on cancel:
// network-direct devices in the fax core (QuorrelDeviceAdd), then in dev.ini
// (AddNetworkDeviceSection); server devices in dev.ini under the search's
// lock (AddServerDeviceSection). Each new device gets a row (AddDeviceRow)
// and the device count is posted.
//
// The search never touches a widget: it reaches its window through
// SearchWindow, whose calls the dialog carries to the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zep/devmgr/shared_services.h"
#include "zep/dovrik/search_lists.h"
#include "zep/form/dialogs.h"
#include "zep/quorrel_device.h"
#include "zep/system.h"

namespace zep::dovrik {

class DeviceListHost;

// Numbered messages of the search.
inline constexpr uint32_t kMsgReopenSearchSettings = 1032;  // to the view: Yes at the caution question
inline constexpr uint32_t kMsgSearchStep = 1039;            // to the dialog: one progress step
inline constexpr uint32_t kMsgSearchDone = 1040;            // to the dialog: the search thread has ended

inline constexpr int32_t kSearchStarting = 1;
inline constexpr int32_t kSearchScanning = 2;
inline constexpr int32_t kSearchCancelled = 3;

inline constexpr int kSearchNetworkDirect = 1;
inline constexpr int kSearchServerNetwork = 2;
inline constexpr int kSearchServerLocal = 3;

// DeviceFind and worker results.
inline constexpr int kSearchRan = 0;
inline constexpr int kSearchNotRun = -1;

// The most workers one search starts.
inline constexpr int kMaxServerWorkers = 64;

// What the search asks of its progress window, from the search threads.
class SearchWindow {
 public:
  virtual ~SearchWindow() = default;
  virtual void SetTexts(const std::string& caption, const std::string& message, const std::string& cancel) = 0;
  // The progress bar's range 0..range, step 1, at `position`.
  virtual void SetProgress(uint32_t range, uint32_t position) = 0;
  // Posts kMsgSearchStep.
  virtual void PostStep() = 0;
  // A message box, shown on the window thread; the caller waits for it.
  virtual zep::form::MessageAnswer ShowBox(const std::string& text, zep::form::MessageButtons buttons) = 0;
};

// Where the search learns about this PC's network. Tests hand in their own
// interface table and workgroup source.
struct SearchEnvironment {
  std::function<std::vector<zep::system::InterfaceAddress>()> interfaces = zep::system::interface_addresses;
  zep::devmgr::WorkgroupSource workgroup;
};

class DeviceSearch {
 public:
  DeviceSearch(DeviceListHost& host, SearchWindow& window, SearchEnvironment environment = {});
  DeviceSearch(const DeviceSearch&) = delete;
  DeviceSearch& operator=(const DeviceSearch&) = delete;

  // Runs the search of the configured kind on the calling thread: kSearchRan
  // (also cancelled or declined), kSearchNotRun for an unknown kind, or when
  // the host name cannot be read.
  int DeviceFind();
  // The window thread's cancel.
  void Cancel() { state_.store(kSearchCancelled); }

  int32_t state() const { return state_.load(); }
  uint64_t search_count() const { return search_count_; }
  int kind() const { return kind_.load(); }
  // Workers the last server search started.
  int workers_started() const { return workers_started_; }

  // The core's enumeration callback; `context` is the search.
  static int32_t DeviceEnumCallback(QUORREL_DEVINFO* info, int32_t done, int32_t total, void* context);

 private:
  struct Range {
    uint32_t first = 0;
    uint32_t last = 0;
    std::string start_text;
    std::string end_text;
  };

  // Kind 1.
  int network_direct_search();
  bool default_ranges(std::vector<Range>& ranges);
  void scan_range(const Range& range, int32_t timeout);
  int32_t device_found(QUORREL_DEVINFO& info);
  // Kinds 2 and 3.
  int server_search();
  int get_my_workgroup(std::string& workgroup);
  int calc_find_pc_count(const std::string& workgroup);
  int find_fax_on_server_thread();
  struct PcAttempt {
    std::string address;
    std::string account;
    std::string password;
    bool from_default = false;
    std::string folder;
    std::string path_text;
    std::string pc_name;
  };
  // An attempt on `pc_name` with an entry's account and password (Default_PS
  // when the entry gives none).
  static PcAttempt make_attempt(const ServerEntry& entry, const std::string& default_password,
                                const std::string& path_name, const std::string& pc_name);
  using PingFn = int32_t (*)(const char*, int32_t, int32_t);
  void search_pc(PcAttempt attempt, PingFn ping, const std::string& temp_copy);
  bool take_server_devices(const PcAttempt& attempt, const std::string& temp_copy);
  void run_workers(int count);

  // Shared with the caution question of both searches: true when the user
  // chose Yes (the view is asked to reopen the search settings).
  bool caution_declines(uint64_t count, const char* key, int32_t threshold_default, int first_text);
  std::string text(int number) const;
  void log(const char* tag, int32_t code, const std::string& line) const;

  DeviceListHost& host_;
  SearchWindow& window_;
  SearchEnvironment environment_;
  std::atomic<int32_t> state_{kSearchStarting};
  std::atomic<int> kind_{0};
  uint64_t search_count_ = 0;
  int workers_started_ = 0;

  // Server search: written by the search thread before the workers start,
  // read-only while they run (the lists lock themselves).
  SearchNameQueue pc_names_;
  ServerPcList pc_entries_;
  ServerWorkgroupList workgroups_;
  std::string my_workgroup_;
  std::string my_host_name_;
  std::string my_address_;
  std::string provider_;
  // Serialises the free-slot choice and the writing of dev.ini among workers.
  std::mutex add_lock_;
  // The first PC of the whole search goes without the pause.
  std::atomic<bool> first_pc_done_{false};
};

}  // namespace zep::dovrik
