// The fax-server PC search, kinds 2 and 3 of DeviceFind (see
// device_search.h). The search thread gathers the PCs: the PC entries of the
// kind's range section, and every other PC of each workgroup the section
// names (this PC's own when it names none). Workers then take PCs one at a
// time from the shared lists; for each they ping it, copy its dev.ini from
// its hidden share ("\\<address>\<account>$", logged in to when the first
// copy fails), check the registry version and the shared account password,
// and register the devices the kind takes.
//
// The password of an entry is used in plain form and never logged. The copy
// of a server's dev.ini (which holds the server's password) is made 0600 and
// deleted after reading whatever the outcome.
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "zep/atomic_file.h"
#include "zep/devmgr/device_registration.h"
#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/device_search.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/network_browse.h"
#include "zep/files.h"
#include "zep/library.h"
#include "zep/messages.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::dovrik {

namespace {

namespace dm = zep::devmgr;

constexpr const char* kTag = "DeviceFind";
constexpr const char* kWalkTag = "GetMyWorkGroup";
constexpr const char* kCountTag = "CalcFindPCCount";
constexpr const char* kWorkerTag = "FindFaxOnServerThread";

constexpr int kTextCaption = 140;
constexpr int kTextServerNetworkMessage = 142;
constexpr int kTextServerLocalMessage = 143;
constexpr int kTextCancelButton = 144;
constexpr int kTextWaitFailed = 151;
constexpr int kTextServerCaution = 156;
constexpr int kTextHostNameFailed = 181;
constexpr int kTextProviderFailed = 182;

constexpr int kHostNameTries = 30;
constexpr int kMaxWorkgroupPcs = 32000;
constexpr int32_t kPingTimeout = 1000;
constexpr int32_t kPingCount = 2;
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kPardell = "Pardell.dll";
constexpr const char* kPingExport = "ZepPingSender";

// "\\PC" -> "PC".
std::string without_backslashes(const std::string& remote) { return remote.size() >= 2 ? remote.substr(2) : ""; }

std::string resolve(const std::string& name) {
  dm::HostAddressRecord record;
  record.host_name = name;
  if (dm::ResolveHostAddress(record) != 0) return "";
  return record.dotted;
}

// The server's dev.ini copied to `temp_copy`, created 0600: it holds the
// server's shared account password.
bool copy_server_file(const std::string& server_file, const std::string& temp_copy) {
  const auto mapped = zep::paths::map_network_path(server_file);
  if (!mapped) return false;
  const auto bytes = zep::atomic_file::read_whole(*mapped);
  if (!bytes) return false;
  zep::files::delete_file(temp_copy);
  return zep::atomic_file::replace(temp_copy, *bytes, 0600);
}

}  // namespace

int DeviceSearch::server_search() {
  const dm::SettingsFiles& files = host_.settings();
  const int kind = kind_.load();
  // 1. This PC's record; the texts.
  my_host_name_.clear();
  my_address_.clear();
  window_.SetTexts(text(kTextCaption),
                   text(kind == kSearchServerNetwork ? kTextServerNetworkMessage : kTextServerLocalMessage),
                   text(kTextCancelButton));
  // 2. The host name.
  int name_result = -1;
  for (int i = 0; i < kHostNameTries && (name_result != 0 || my_host_name_.empty()); ++i)
    name_result = dm::GetThisComputerName(my_host_name_);
  // 3. The network provider.
  if (dm::GetNetworkProviderName(provider_) != 0) {
    log(kTag, name_result, "Get Provider string Error ");
    window_.ShowBox(text(kTextProviderFailed), zep::form::MessageButtons::Ok);
    return kSearchNotRun;
  }
  log(kTag, 0, "My Network Provider= = " + provider_);
  // 4. A host name is needed.
  if (name_result != 0 || my_host_name_.empty()) {
    log(kTag, name_result, "Get Host Name Error ");
    window_.ShowBox(text(kTextHostNameFailed) + std::to_string(name_result), zep::form::MessageButtons::Ok);
    return kSearchNotRun;
  }
  // 5. This PC's name and address.
  my_host_name_ = zep::text::to_ascii_upper(my_host_name_);
  my_address_ = resolve(my_host_name_);
  log(kTag, 0, "My Host Name = " + my_host_name_ + " IP=" + my_address_);

  // 6. What the section names.
  int32_t starting = kSearchStarting;
  state_.compare_exchange_strong(starting, kSearchScanning);
  const int pcs = pc_entries_.Load(files, kind);
  uint32_t flag = 0;
  const int workgroup_entries = ServerWorkgroupList::CountWorkgroupEntries(files, kind, flag);
  if (pcs > 0 && workgroup_entries <= 0) {
    // 7. PCs only: the network is not walked.
    search_count_ = static_cast<uint64_t>(pcs);
    log(kTag, 0, "Search PC Only");
  } else {
    // 8. This PC's workgroup, where an entry needs it.
    if (pcs > 0) search_count_ = static_cast<uint64_t>(pcs);
    if ((flag & ServerWorkgroupList::kNeedsOwnWorkgroup) != 0) {
      dm::GetWorkgroupName(my_workgroup_, environment_.workgroup);
      if (my_workgroup_.empty()) get_my_workgroup(my_workgroup_);
      if (my_workgroup_.empty()) {
        log(kTag, -1, "Get My WorkGroup Error");
        return kSearchRan;
      }
      log(kTag, 0, "My WorkGroup\t\t\t\t: " + my_workgroup_);
    }
    // 9. The workgroups.
    if (workgroups_.Load(files, kind, my_workgroup_) <= 0 && pcs <= 0) return kSearchRan;
    // 10. Their PCs.
    for (std::string name = workgroups_.NextWorkgroup(); !name.empty(); name = workgroups_.NextWorkgroup())
      search_count_ += static_cast<uint64_t>(calc_find_pc_count(name));
  }
  if (search_count_ == 0) {
    // 11. Nobody to search.
    log(kTag, 0, "Total Remote PC = 0");
  } else {
    // 12. A cancel during the walk ends the search here.
    if (state_.load() == kSearchCancelled) return kSearchRan;
    // 13. Above the threshold the user is asked first.
    if (caution_declines(search_count_, "FaxOnServerFindCaution", 30, kTextServerCaution)) return kSearchRan;
    // 14. The progress bar and the number of workers.
    window_.SetProgress(static_cast<uint32_t>(search_count_), 1);
    const int64_t wanted = files.NorbelInt(dm::kDovrikSection, "FaxOnServerFindThreadCount", 1);
    const auto workers = static_cast<int>(
        std::min<int64_t>({wanted, static_cast<int64_t>(search_count_), kMaxServerWorkers}));
    // 15. The workers run while the list's refresh waits.
    host_.StopRefreshTimer();
    log(kTag, 0, "Total Remote PC = " + std::to_string(search_count_));
    run_workers(workers);
  }
  // 16. The list refreshes again.
  host_.StartRefreshTimer();
  pc_names_.Clear();
  return kSearchRan;
}

void DeviceSearch::run_workers(int count) {
  log(kTag, 0, "Search Thread Create START : " + std::to_string(count));
  std::vector<std::thread> workers;
  bool all_started = count > 0;
  for (int i = 0; i < count; ++i) {
    try {
      workers.emplace_back([this] { find_fax_on_server_thread(); });
    } catch (const std::system_error&) {
      all_started = false;  // a worker that cannot start leaves a gap the wait reports
    }
  }
  workers_started_ = static_cast<int>(workers.size());
  log(kTag, 0, "Search Thread Create END");
  log(kTag, 0, "Search Thread Destroy : WaitForMultipleObjects START");
  // Every worker that started ends before the lists and the lock go away.
  for (std::thread& worker : workers) worker.join();
  if (!all_started) {
    window_.ShowBox(text(kTextWaitFailed), zep::form::MessageButtons::Ok);
    log(kTag, -1, "Search Thread Destroy : WaitForMultipleObjects ERROR");
  }
  log(kTag, 0, "Search Thread Destroy : WaitForMultipleObjects END");
}

int DeviceSearch::get_my_workgroup(std::string& workgroup) {
  log(kWalkTag, 0, "WNetEnumResource START ; Get WorkGroup List");
  SearchNameQueue names;
  for (const std::string& name : EnumerateWorkgroups(environment_.workgroup)) {
    names.Push(name);
    log(kWalkTag, 0, "Get WorkGroup or Domain\t\t : " + name);
    if (state_.load() == kSearchCancelled) break;
  }
  log(kWalkTag, 0, "WNetEnumResource END   ; Get WorkGroup List");
  if (state_.load() == kSearchCancelled) return 0;
  bool found = false;
  log(kWalkTag, 0, "WNetEnumResource START ; Get PC List");
  for (std::string name = names.Pop(); !name.empty(); name = names.Pop()) {
    for (const std::string& child : EnumerateComputers(name, environment_.workgroup)) {
      if (without_backslashes(child) == my_host_name_) {
        workgroup = name;
        log(kWalkTag, 0, "WNetEnumResource       ; Get MyWorkGroup" + name);
        found = true;
        break;
      }
      if (state_.load() == kSearchCancelled) break;
    }
    log(kWalkTag, 0, "WNetEnumResource END   ; Get PC List");
  }
  return found ? 0 : -2;
}

int DeviceSearch::calc_find_pc_count(const std::string& workgroup) {
  log(kCountTag, 0, "WNetEnumResource START");
  int count = 0;
  for (const std::string& child : EnumerateComputers(workgroup, environment_.workgroup)) {
    if (without_backslashes(child) != my_host_name_) {
      const std::string entry = workgroup + ":" + child;
      pc_names_.Push(entry);
      log(kCountTag, 0, "Get Remote Pc Name\t\t\t\t : " + entry);
      if (++count >= kMaxWorkgroupPcs) break;
    }
    if (state_.load() == kSearchCancelled) {
      count = 0;
      break;
    }
  }
  log(kCountTag, 0, "WNetEnumResource END");
  log(kCountTag, 0, "Get Shared Folder List End");
  log(kCountTag, 0, "List Count = " + std::to_string(count));
  return count;
}

int DeviceSearch::find_fax_on_server_thread() {
  const dm::SettingsFiles& files = host_.settings();
  const int kind = kind_.load();
  // 1. This worker's workgroup entries, the pause, the ping and its copy file.
  ServerWorkgroupList own;
  own.Load(files, kind, my_workgroup_);
  const std::string directory = files.ZepDirectoryPath();
  const std::string data_folder = files.FaxDataFolder();
  // Without the folders the library and the copy would be looked for
  // relative to wherever the program runs: nothing is searched.
  if (directory.empty() || data_folder.empty()) return kSearchNotRun;
  const zep::library::Library pardell = zep::library::Library::open_in_folder(directory, kPardell);
  const auto ping = pardell.function<PingFn>(kPingExport);
  if (ping == nullptr) return kSearchNotRun;
  const std::string temp_copy = data_folder + "/" + dm::kTempDevFile + std::to_string(zep::messages::current_thread_id());
  const std::string default_password = files.NorbelText(dm::kDovrikSection, "Default_PS");

  // 2. First pass: the PC entries.
  ServerEntry entry;
  while (pc_entries_.Pop(entry) == 0) {
    PcAttempt attempt = make_attempt(entry, default_password, entry.name, entry.name);
    if (attempt.address == my_address_ || attempt.address == kLoopback)
      log(kWorkerTag, 0, "This PC is left out of the search: " + entry.name);
    else if (attempt.address.empty())
      log(kWorkerTag, 0, "No address found: " + entry.name);
    else {
      attempt.folder = "\\\\" + entry.name + "\\" + entry.account;
      search_pc(attempt, ping, temp_copy);
    }
    if (state_.load() != kSearchScanning) break;
    window_.PostStep();
  }

  // 3. Second pass: the PCs of the workgroups.
  for (std::string pc = pc_names_.Pop(); !pc.empty() && state_.load() == kSearchScanning; pc = pc_names_.Pop()) {
    const dm::SplitText split = dm::SplitAtChar(pc, ':');
    const std::string& workgroup = split.left;
    const std::string& remote = split.right;
    const std::string pc_name = without_backslashes(remote);
    own.ResetEntries();
    while (own.NextEntryFor(workgroup, entry)) {
      PcAttempt attempt = make_attempt(entry, default_password, workgroup, pc_name);
      if (attempt.address.empty()) {
        log(kWorkerTag, 0, "No address found: " + pc_name);
        continue;
      }
      attempt.folder = remote + "\\" + entry.account;
      search_pc(attempt, ping, temp_copy);
    }
    if (state_.load() != kSearchScanning) break;
    window_.PostStep();
  }
  // 4. Pardell goes with this worker.
  return kSearchRan;
}

DeviceSearch::PcAttempt DeviceSearch::make_attempt(const ServerEntry& entry, const std::string& default_password,
                                                   const std::string& path_name, const std::string& pc_name) {
  PcAttempt attempt;
  attempt.account = entry.account;
  attempt.password = entry.password;
  if (attempt.password.empty()) {
    attempt.password = default_password;
    attempt.from_default = true;
  }
  attempt.path_text = "PATH=" + path_name;
  attempt.pc_name = pc_name;
  attempt.address = resolve(pc_name);
  return attempt;
}

void DeviceSearch::search_pc(PcAttempt attempt, PingFn ping, const std::string& temp_copy) {
  // 1. Every PC but the first of the whole search waits first.
  if (first_pc_done_.exchange(true)) {
    const int32_t pause = host_.settings().NorbelInt(dm::kDovrikSection, "FaxOnServerFindSleepTime", 0);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  // 2. The share and what the log says of it (never the password).
  const std::string share = "\\\\" + attempt.address + "\\" + attempt.account + "$";
  const std::string server_file = share + "\\dev.ini";
  attempt.path_text += share + "  Pass = ********  HostName=" + attempt.pc_name;
  const std::string& path = attempt.path_text;
  // 3. Is it there?
  log(kWorkerTag, 0, "PING Remote PC START:\t\t       " + path);
  const int32_t pinged = ping(attempt.address.c_str(), kPingTimeout, kPingCount);
  if (pinged != 0) {
    log(kWorkerTag, pinged, "PING Remote PC END:\t\t\t   " + path + "  : FAILURE");
    return;
  }
  log(kWorkerTag, 0, "PING Remote PC END:\t\t\t   " + path + "  : SUCCESS");
  // 4. Its dev.ini, 5. after a login when the first copy fails.
  log(kWorkerTag, 0, "Folder Access START:              " + path);
  if (copy_server_file(server_file, temp_copy)) {
    log(kWorkerTag, 0, "Folder Access END:                " + path + "  : SUCCESS");
  } else {
    log(kWorkerTag, 0, "Login Remoto Shared Folder START: " + path);
    const int login = ConnectShare(share);
    const std::string end = "Login Remoto Shared Folder END:   " + path;
    switch (login) {
      case kShareConnected:
        log(kWorkerTag, 0, end + "  : SUCCESS");
        break;
      case kShareAccessDenied:
        log(kWorkerTag, 0, end + "  : Access Deny");
        return;
      case kShareBadNetPath:
      case kShareBadNetName:
      case kShareLogonFailure:
        log(kWorkerTag, 0, end + "  : Shared Folder Not Found");
        return;
      case kShareInvalidPassword:
        log(kWorkerTag, 0, end + "  : Password Error");
        return;
      default:
        log(kWorkerTag, 0, end + "  : FAILURE : ErrorCode=" + std::to_string(login));
        return;
    }
    log(kWorkerTag, 0, "Folder Access START:              " + path);
    if (!copy_server_file(server_file, temp_copy)) {
      log(kWorkerTag, errno, "Folder Access END:                " + path + "  : FAILURE");
      zep::files::delete_file(temp_copy);
      return;
    }
    log(kWorkerTag, 0, "Folder Access END:                " + path + "  : SUCCESS");
  }
  // 6.-7. The server's devices, 8. the copy goes whatever the outcome.
  const bool found = take_server_devices(attempt, temp_copy);
  zep::files::delete_file(temp_copy);
  if (!found) {
    // Logging out does nothing here: the share's mount stays as the
    // administrator made it.
    log(kWorkerTag, 0, "Logout Remoto Shared Folder START:" + path);
    log(kWorkerTag, 0, "Logout Remoto Shared Folder END:  " + path);
  }
}

bool DeviceSearch::take_server_devices(const PcAttempt& attempt, const std::string& temp_copy) {
  const dm::SettingsFiles& files = host_.settings();
  const std::string& path = attempt.path_text;
  // 6. Same registry version, and the password the server expects.
  const std::string server_version = zep::profile::get_string(temp_copy, dm::kConfigurationSection, "Version", "");
  const std::string server_password =
      zep::profile::get_string(temp_copy, dm::kConfigurationSection, "SharedAccountPass", "");
  const std::string my_version = zep::profile::get_string(files.DevIniPath(), dm::kConfigurationSection, "Version", "");
  const bool password_fits =
      server_password == attempt.password || (attempt.from_default && server_password.empty());
  if (server_version != my_version || !password_fits) {
    log(kWorkerTag, 0, "Version or Password is different: " + path);
    return false;
  }
  // 7. Each device the kind takes.
  const dm::DeviceRegistration registration(files);
  bool found = false;
  for (int slot = 1; slot <= 99; ++slot) {
    dm::DeviceRecord record;
    const int read = registration.ReadServerDeviceSection(record, slot, temp_copy);
    if (read == dm::kServerSectionMissing) break;
    if (read != dm::kServerSectionRead) continue;
    const auto section = dm::DeviceSectionName(slot);
    const int32_t counter = zep::profile::get_int(temp_copy, *section, "RecvJobCounter", 0);
    record.remote_shared_directory = attempt.folder;
    record.remote_shared_directory_pass = attempt.password;
    const std::lock_guard hold(add_lock_);
    const int added = registration.AddServerDeviceSection(record, kind_.load(), counter);
    found = true;
    if (added == dm::kRegistered) {
      log(kWorkerTag, 0, "\u2606Device Find:\t\t\t           " + path);
      host_.AddDeviceRow(record);
      host_.PostDeviceCount();
    } else {
      log(kWorkerTag, 0, "RegisterdDevice Find:\t\t\t           " + path);
    }
  }
  return found;
}

}  // namespace zep::dovrik
