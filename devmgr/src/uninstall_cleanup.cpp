// The uninstall clean-up (see uninstall_cleanup.h).
#include "zep/devmgr/uninstall_cleanup.h"

#include <memory>
#include <string>
#include <vector>

#include "zep/devmgr/device_list_sync.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/shared_services.h"
#include "zep/library.h"
#include "zep/quorrel.h"
#include "zep/quorrel_device.h"
#include "zep/server_mode/server_mode.h"

namespace zep::devmgr {

namespace {

constexpr int kShareGone = server_mode::kNetShareNotFound;
constexpr int kShareNotShared = server_mode::kNetDeviceNotShared;

// Quorrel.so of the current folder, bound for one step. The core keeps
// per-thread state for the life of the process, so a step's end leaves the
// library loaded (a second step finds it loaded already) rather than
// unloading it under that state.
class StepCore {
 public:
  StepCore() : library_(library::Library::open_in_folder(std::filesystem::current_path(), "Quorrel.dll")) {
    debug_log_ = library_.function<decltype(&QuorrelUtyDebugLog)>("QuorrelUtyDebugLog");
  }
  ~StepCore() {
    // Held by a list that is never destroyed, so that not even the end of
    // the process unloads the core.
    static auto* const kept = std::make_unique<std::vector<library::Library>>().release();
    if (library_.loaded()) kept->push_back(std::move(library_));
  }
  StepCore(const StepCore&) = delete;
  StepCore& operator=(const StepCore&) = delete;
  void log(const char* tag, int32_t code, const std::string& text) const {
    if (debug_log_ != nullptr) debug_log_(0, tag, code, text.c_str(), 0);
  }
  const library::Library& library() const { return library_; }

 private:
  library::Library library_;
  decltype(&QuorrelUtyDebugLog) debug_log_ = nullptr;
};

bool share_removed(int result) { return result == 0 || result == kShareGone || result == kShareNotShared; }

}  // namespace

void RemoveAllSharedDir(const SettingsFiles& files, server_mode::ServerBackend& backend) {
  constexpr const char* kTag = "Dovrik:RemoveAllSharedDir";
  const StepCore core;
  const DeviceRegistry registry(files.DevIniPath());
  // A setup that a killed device manager left half made (its owner record in
  // Norbel.cfg) goes first, as the next apply would take it down; dev.ini
  // never learnt of it, so the steps below would not find it.
  const server_mode::ServerSettingsFiles setup_files{files.DevIniPath(), files.NorbelCfgPath()};
  server_mode::remove_interrupted_setup(backend, setup_files,
                                        server_mode::read_server_settings(setup_files, files.FaxDataFolder()));
  // 1. Only a PC in server mode has anything to undo.
  if (registry.ReadInt("Configuration", "ServerService", 1) != 0) return;
  // 2. The account and its hidden share.
  core.log(kTag, 0, "サーバ機能有効。削除開始。");
  const std::string account = registry.ReadText("Configuration", "SharedAccount");
  const std::string share = server_mode::hidden_share_name(account);
  // 3. This PC is of the NT family.
  if (GetOsFamily() != kOsFamilyNt) return;
  core.log(kTag, 0, "OSはWindowsNT系");
  core.log(kTag, 0, "削除対象共有名：" + share);
  core.log(kTag, 0, "削除対象ユーザ名：" + account);
  // 5.1 Guest, when server mode let it in.
  const bool guest = registry.ReadInt("Configuration", "GuestDefault", 1) == 1;
  if (guest) {
    const int disabled = backend.disable_guest(share);
    core.log(kTag, disabled, disabled == 0 ? "Guestアカウント無効化成功" : "Guestアカウント無効化失敗");
  }
  // 5.2 The folder rights of the account and of Guest.
  const std::string fax_data = files.FaxDataFolder();
  if (!fax_data.empty()) {
    backend.revoke_folder_rights(fax_data, server_mode::Principal::user(account));
    core.log(kTag, 0, "セキュリティ削除成功");
    if (guest) {
      const std::string guest_name = backend.guest_account_name();
      if (!guest_name.empty()) {
        backend.revoke_folder_rights(fax_data, server_mode::Principal::user(guest_name));
        core.log(kTag, 0, "Guestアカウントセキュリティ削除成功");
      }
    }
    // The Users group's rights were given by the setup too (as leaving
    // server mode does, they go): left behind they would keep the data
    // folder open to every local user after the suite is gone.
    const std::string users = backend.users_group_name();
    if (!users.empty()) backend.revoke_folder_rights(fax_data, server_mode::Principal::group(users));
  }
  // 5.3 The share.
  const int share_result = backend.delete_hidden_share(share);
  core.log(kTag, share_removed(share_result) ? 0 : share_result,
           share_removed(share_result) ? "共有フォルダ削除成功" : "共有フォルダ削除失敗");
  // 5.4 The account; ServerService says whether it went.
  const int account_result = backend.delete_share_account(account);
  registry.WriteInt("Configuration", "ServerService", account_result == 0 ? 1 : 0);
  core.log(kTag, account_result, account_result == 0 ? "ユーザアカウント削除成功" : "ユーザアカウント削除失敗");
}

void DeleteAllDeviceForUninstall(const SettingsFiles& files) {
  constexpr const char* kTag = "Dovrik:DeleteAllDeviceForUninstall()";
  const DeviceRegistry registry(files.DevIniPath());
  // 1. No slot is left for the default device to name.
  registry.WriteText("Default", "DeviceId", "Priority");
  // 2. Every registered slot is freed, with its rows moved away; the loop
  //    looks at all 99 slots.
  const std::string directory = files.FaxDirectoryPath();
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const std::string section = *DeviceSectionName(slot);
    const int32_t type = registry.ReadInt(section, "Type", 100);
    if (!is_registered_type(type)) continue;
    registry.WriteInt(section, "Type", kTypeDeleted);
    registry.WriteInt(section, "Priority", 0);
    RunDeviceRemovalPrograms(directory, section);
  }
  // 3. The fax core's devices.
  const StepCore core;
  const auto get_cfg = core.library().function<decltype(&QuorrelUtyGetCfg)>("QuorrelUtyGetCfg");
  const auto get_list = core.library().function<decltype(&QuorrelDeviceGetList)>("QuorrelDeviceGetList");
  const auto delete_device = core.library().function<decltype(&QuorrelDeviceDelete)>("QuorrelDeviceDelete");
  const auto debug_log = core.library().function<decltype(&QuorrelUtyDebugLog)>("QuorrelUtyDebugLog");
  if (get_cfg == nullptr || get_list == nullptr || delete_device == nullptr || debug_log == nullptr) return;
  // 4. How many devices the core can hold.
  core.log(kTag, 0, "Quorrel.dllロード完了");
  QUORREL_CFGINFO config{};
  get_cfg(&config);
  // 5. Its devices, in list order; the first refusal ends the deletions.
  const int32_t count = get_list(nullptr);
  if (count > 0) {
    core.log(kTag, 0, "IFAX登録台数=" + std::to_string(count));
    CoreDeviceList devices(config.DeviceMax > 0 ? config.DeviceMax : count);
    const int32_t listed = get_list(devices.list());
    if (listed != 0) {
      core.log(kTag, 0, "デバイスリスト取得エラー  リターン値=" + std::to_string(listed));
    } else {
      for (int32_t i = 0; i < devices.list()->num; ++i) {
        const int32_t deleted = delete_device(devices.list()->info[i].id);
        if (deleted != 0) {
          core.log(kTag, 0, "デバイス削除エラー  リターン値=" + std::to_string(deleted));
          break;
        }
      }
    }
  }
  // 6.
  core.log(kTag, 0, "アンインストール終了");
}

}  // namespace zep::devmgr
