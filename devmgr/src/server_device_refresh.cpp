// The refresh of a device borrowed from a serving PC (see
// server_device_refresh.h).
#include "zep/devmgr/server_device_refresh.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "zep/atomic_file.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/shared_services.h"
#include "zep/form/dialogs.h"
#include "zep/paths.h"
#include "zep/profile.h"

namespace zep::devmgr {

namespace {

constexpr const char* kTag = "GetNewInfoFromServerINI";
constexpr int kTextNoProvider = 182;
constexpr mode_t kPrivateMode = 0600;

// The bits a copy of dev.ini's contents may have: dev.ini's own, never more.
mode_t copy_mode(const std::string& dev_ini) {
  struct stat status {};
  if (dev_ini.empty() || ::stat(dev_ini.c_str(), &status) != 0) return kPrivateMode;
  return status.st_mode & 0666;
}

// Copies `from` onto `to` (an existing target is replaced) with at most
// `mode`. A target left from an earlier run is removed first, so that it
// cannot lend the copy its wider bits.
bool copy_capped(const std::filesystem::path& from, const std::string& to, mode_t mode) {
  if (to.empty()) return false;
  const auto bytes = atomic_file::read_whole(from);
  if (!bytes) return false;
  std::error_code ignored;
  std::filesystem::remove(to, ignored);
  return atomic_file::replace(to, *bytes, mode);
}

bool copy_from_share(const std::string& network_file, const std::string& to, mode_t mode) {
  const auto mapped = paths::map_network_path(network_file);
  return mapped && copy_capped(*mapped, to, mode);
}

// A serving PC's name as part of a file name: one path component or nothing.
bool is_single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

std::string read_text(const std::string& file, const char* section, const char* key) {
  return profile::get_string(file, section, key, "", 260);
}

}  // namespace

int LoginToShare(const std::string& share_path) {
  const auto folder = paths::map_network_path(share_path);
  if (!folder) return kLoginBadNetPath;
  if (::access(folder->c_str(), R_OK | X_OK) == 0) return 0;
  const int error = errno;
  if (error == EACCES || error == EPERM) return kLoginAccessDenied;
  if (error == ENOENT || error == ENOTDIR) return kLoginBadNetPath;
  return error;
}

int RefreshServerDevice(DeviceRecord& record, const SettingsFiles& files, const FaxCoreBinding& core) {
  auto log = [&](int32_t code, const std::string& text) { core.DebugLog(kTag, code, text); };
  // 1. Only the NT and 9x families share folders this way.
  log(0, "装置情報取得関数開始");
  const int family = GetOsFamily();
  if (family != kOsFamilyNt && family != kOsFamily9x) return kServerRefreshNoPath;
  // 2. "\\" + serving PC + "\" + share name.
  const std::string& remote = record.remote_shared_directory;
  if (remote.empty()) return kServerRefreshNoPath;
  const std::size_t last = remote.rfind('\\');
  const std::string share = last == std::string::npos ? remote : remote.substr(last + 1);
  const std::string server = last == std::string::npos || last < 2 ? std::string() : remote.substr(2, last - 2);

  const std::string dev_ini = files.DevIniPath();
  const std::string temp = files.TempDevPath();
  const mode_t mode = copy_mode(dev_ini);
  int result = kServerRefreshed;
  bool copied = false;
  // 3. The serving PC's address.
  log(0, "IPアドレス取得");
  HostAddressRecord host;
  host.host_name = server;
  const int resolved = server.empty() ? -1 : ResolveHostAddress(host);
  if (resolved != 0 || host.dotted.empty()) {
    log(resolved, "IPアドレス取得エラー");
    record.status = kStatusNotConnected;
    result = kServerAddressUnknown;
  } else {
    // 4. Its dev.ini through the hidden share.
    log(0, "IPアドレス取得成功 : " + host.dotted);
    const std::string share_path = "\\\\" + host.dotted + "\\" + share + "$";
    const std::string remote_ini = share_path + "\\dev.ini";
    log(0, "ファイルコピー試行");
    copied = copy_from_share(remote_ini, temp, mode);
    if (!copied) {
      // 5. Log in to the share, then 6. copy again.
      log(-1, "ファイルコピー失敗 : ログイン　スタート");
      log(0, "ログイン：" + share_path + ":" + share + ":" + "********");
      std::string provider;
      if (GetNetworkProviderName(provider) != 0) {
        form::MessageRequest box;
        box.text = files.GetText(kTextNoProvider);
        box.caption = files.GetText(0);
        form::show_message(box);
        return kServerRefreshNoPath;
      }
      const int login = LoginToShare(share_path);
      log(login, "ログイン　エンド");
      if (login != 0) {
        record.status = kStatusNotConnected;
        log(-3, "ログイン　エラー");
        result = kServerCopyFailed;
      } else {
        copied = copy_from_share(remote_ini, temp, mode);
        if (!copied) {
          record.status = kStatusNotConnected;
          log(-1, "ファイルコピー失敗");
          result = kServerCopyFailed;
        }
      }
    }
  }
  if (copied) {
    // 7. Same version, same shared password.
    log(0, "ファイルコピー成功");
    const std::string their_version = read_text(temp, "Configuration", "Version");
    const std::string our_version = read_text(dev_ini, "Configuration", "Version");
    const std::string their_pass = read_text(temp, "Configuration", "SharedAccountPass");
    if (their_version != our_version ||
        (!their_pass.empty() && their_pass != record.remote_shared_directory_pass)) {
      record.status = kStatusCutOff;
      log(-1, "ヴァージョンまたはパスワードが違うので切断状態に変更");
      result = kServerVersionOrPassword;
    } else {
      // 8. The device among the serving PC's slots: a Type 2 record is its
      //    directly connected device (Type 0 there), a Type 3 one its
      //    network-direct device (Type 1 there).
      const int32_t wanted = record.type == kTypeServerLocal    ? kTypeLocal
                             : record.type == kTypeServerNetwork ? kTypeNetworkDirect
                                                                 : -1;
      int found = 0;
      for (int slot = kFirstSlot; slot <= kLastSlot && found == 0; ++slot) {
        const std::string section = *DeviceSectionName(slot);
        if (wanted < 0 || profile::get_int(temp, section, "Type", 100) != wanted) continue;
        const std::string model = read_text(temp, section.c_str(), "ModelName");
        const std::string port = read_text(temp, section.c_str(), "Port");
        log(0, "装置情報比較開始");
        core.DebugLog("GetNewInfoFromServerINI：サーバモデルネーム ", 0, model);
        core.DebugLog("GetNewInfoFromServerINI：ローカルモデルネーム ", 0, record.model_name);
        core.DebugLog("GetNewInfoFromServerINI：サーバポート番号 ", 0, port);
        core.DebugLog("GetNewInfoFromServerINI：ローカルポート番号 ", 0, record.port);
        if (model == record.model_name && port == record.port)
          found = slot;
        else
          log(0, "この装置ではない");
      }
      if (found == 0) {
        // 9. Gone from the serving PC: cut off, with both files kept for a
        //    look by whoever cares.
        log(kServerDeviceGone, "装置情報が見つからないので、この装置は削除される");
        record.status = kStatusCutOff;
        log(0, "サーバ上のdev.iniを保存しておきます");
        copy_capped(dev_ini, dev_ini.empty() ? std::string() : dev_ini + "Local", mode);
        if (is_single_component(server)) copy_capped(temp, temp + server, mode);
        result = kServerDeviceGone;
      } else {
        const std::string section = *DeviceSectionName(found);
        record.paper_size = static_cast<uint32_t>(profile::get_int(temp, section, "PaperSize", 0));
        record.resolution = static_cast<uint32_t>(profile::get_int(temp, section, "Resolution", 0));
        const int32_t receive = profile::get_int(temp, section, "Receive", 1);
        if (receive == 1) record.receive = 2;
        else if (receive == 0 && record.receive == 2) record.receive = 1;
        record.status = profile::get_int(temp, section, "Status", kStatusNotConnected);
        log(0, "装置情報取得成功");
      }
    }
    // 10. The temporary copy goes.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  // 11.
  log(result, "装置情報取得関数終了");
  return result;
}

}  // namespace zep::devmgr
