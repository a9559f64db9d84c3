// The send-log clean-up of send_log_cleanup.h.
//
// Steps: nothing unless Norbel.cfg [Option] "DeleteSendLog" is set; count the
// local (Type 0, 1) and server (Type 2, 3) entries of dev.ini; bind
// FaxTransmission_Clear; for the local tables look, then ask (with a caption)
// or free; for each server's tables the same, keeping rows being sent; then
// free the local rows once more.
#include "zep/scheduler/send_log_cleanup.h"

#include "zep/form/dialogs.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/network_fax.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_share.h"
#include "zep/settings_chain.h"
#include "zep/smarel.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

using ClearFn = int32_t (*)(const char*, const char*, int32_t);

// FaxTransmission_Clear modes.
constexpr int32_t kClearLook = 0;
constexpr int32_t kClearAll = 1;
constexpr int32_t kClearKeepSending = 2;

struct EntryCounts {
  int32_t local = 0;
  std::vector<int32_t> servers;  // device numbers of Type 2 and 3
};

EntryCounts count_entries(const std::filesystem::path& ini) {
  EntryCounts counts;
  const int32_t n = zep::profile::get_int(ini, kConfigurationSection, "RegisteredDevices", 0);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t type = zep::profile::get_int(ini, device_section(i), "Type", -1);
    if (type == 0 || type == 1) ++counts.local;
    if (type == 2 || type == 3) counts.servers.push_back(i);
  }
  return counts;
}

int32_t ask(SchedulerHost& host, const std::string& caption, const std::filesystem::path& bravctrl) {
  zep::form::MessageRequest request;
  request.text = zep::profile::get_string(bravctrl, "DisplayItem", "SchedulerConfirm3", "", 1024);
  request.caption = caption;
  request.icon = zep::form::MessageIcon::Information;
  request.buttons = zep::form::MessageButtons::OkCancel;
  const int32_t button =
      zep::form::dialogs().message_box(request) == zep::form::MessageAnswer::Ok ? kQuestionOk : kQuestionCancel;
  log_line(host.table(), button, "$$$ Message Box Button Press(1:OK 2:Cancel)");
  return button;
}

// The job store's folder argument for a server's share: the mapped folder
// with a trailing separator, or "" when the text names no folder (the store
// then refuses it and the entry is passed over).
std::string server_folder(const std::string& remote) {
  const auto mapped = zep::paths::map_network_path(remote);
  return mapped ? mapped->string() + "/" : std::string();
}

}  // namespace

int32_t SendingFaxLogDelete(SchedulerHost& host, NetworkSide* network, const std::string& caption,
                            const std::filesystem::path& bravctrl) {
  const ZEP_SYSTEM_TABLE& table = host.table();
  log_line(table, 0, ">>> SendingFAX LogFile Delete Start");
  int32_t result = 0;
  const auto finish = [&] {
    log_line(table, result, "<<< SendingFAX LogFile Delete End");
    return result;
  };
  if (zep::profile::get_int(norbel_cfg(host.program_folder()), "Option", "DeleteSendLog", 0) == 0) {
    log_line(table, 0, "$$$ It does not process.");
    return finish();
  }
  const std::filesystem::path ini = dev_ini(table);
  const EntryCounts counts = count_entries(ini);

  const auto directory = fax_subkey_value(host.program_folder(), zep::settings::kDirectoryPath);
  zep::library::Library store =
      directory ? zep::library::Library::open_in_folder(*directory, "smarel.dll") : zep::library::Library();
  const ClearFn clear = store.function<ClearFn>("FaxTransmission_Clear");
  if (clear == nullptr) {
    log_line(table, 0, "$$$ FaxTransmission_Clear Function Address Get Error");
    return finish();
  }
  const std::string name = zep::text::to_ascii_upper(zep::system::computer_name());
  const std::string local(zep::text::read_field(table.SendDataFolder));
  // Looks for this PC's rows in `folder`; true when the exit question was
  // asked, which ends the clean-up with its button as the result.
  const auto look = [&](const std::string& folder, int32_t& found) {
    found = clear(folder.c_str(), name.c_str(), kClearLook);
    if (found <= 0 || caption.empty()) return false;
    result = ask(host, caption, bravctrl);
    return true;
  };

  if (counts.local > 0) {
    log_line(table, 0, format_text("$$$ Local Connected Device Count(%d)", counts.local));
    int32_t found = 0;
    if (look(local, found)) return finish();
    if (found < 0) {
      result = 0;
      return finish();
    }
    result = clear(local.c_str(), name.c_str(), kClearAll);
    if (found > 0 && table.NetworkFaxOn != 0 && network != nullptr) network->send_log_delete(name);
  }

  if (!counts.servers.empty()) {
    log_line(table, 0, format_text("$$$ Server Connected Device Count(%d)", static_cast<int32_t>(counts.servers.size())));
    for (const int32_t device : counts.servers) {
      const std::string directory_text =
          zep::profile::get_string(ini, device_section(device), "RemoteSharedDirectory", "", 260);
      const ServerShare share = server_share_name(directory_text);
      log_line(table, 0, format_text("$$$ Remote Name(%s) IP(%s)", directory_text.c_str(), share.remote.c_str()));
      const std::string folder = server_folder(share.remote + "\\");
      int32_t found = 0;
      if (look(folder, found)) return finish();
      if (found < 0) {
        result = 0;
        continue;
      }
      result = clear(folder.c_str(), name.c_str(), kClearKeepSending);
    }
    result = clear(local.c_str(), name.c_str(), kClearAll);
  }
  return finish();
}

}  // namespace zep::scheduler
