// The server polling pass and the dev.ini lookups of server_polling.h.
//
// A server-attached entry moves between:
//   mirrored      the server's device found, versions and passwords agree:
//                 Status follows the server's Status
//   refused (-2)  the device is gone from the server, or the version or the
//                 password differs
//   disconnected  the server's dev.ini cannot be read: "ServerDisconnect" 1
//                 (announced once) until it answers again
#include "zep/scheduler/server_polling.h"

#include <unistd.h>

#include <cerrno>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/network_fax.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/server_share.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

// Written to the log in place of both passwords; its fixed width keeps their length out of the log
// too.
constexpr const char* kPasswordShown = "********";
constexpr int32_t kStatusRefused = -2;
// Serves both as the server device's Status that triggers a disconnection notice and as the Status
// sent in the collected notices.
constexpr int32_t kStatusLost = 2;
constexpr int32_t kVersionSize = 33;  // 32 characters

// A notice that collects one entry per affected device.
struct CollectingNotice {
  // Zero-filled at the start, so slots beyond the last added device stay 0.
  ShareNoticeRecord record{};
  int32_t entries = 0;
  void add(int32_t device) {
    // A full record drops further devices from the notice. The caller's writes to dev.ini do not
    // depend on this, so those entries still change state.
    if (entries >= zep::corrin::kNoticeEntries) return;
    record.Connect[entries] = 0;
    record.SectionId[entries] = device;
    ++entries;
  }
  void hand_over(int32_t type) {
    // With nothing collected no notice goes out, which lets poll() call this unconditionally at
    // the end of a pass.
    if (entries == 0) return;
    record.Type = type;
    record.Status = kStatusLost;
    CorrinNotify(&record);
  }
};

// Sends a notice for a single device at once, unlike CollectingNotice, which waits for the end of
// the pass. The device goes in slot 0 and the other slots stay 0.
void notify_one(int32_t type, int32_t device, int32_t status) {
  ShareNoticeRecord notice{};
  notice.Type = type;
  notice.SectionId[0] = device;
  notice.Status = status;
  CorrinNotify(&notice);
}

// The share stands for the server's connection: it is connected when its
// mapped folder can be read. errno of the failed look, or 0.
int connect_share(const std::optional<std::filesystem::path>& folder) {
  // A share name that maps to no folder is reported like a folder that does not exist.
  if (!folder) return ENOENT;
  // Execute permission on a folder is the right to reach files inside it, which reading dev.ini
  // needs besides read permission.
  return ::access(folder->c_str(), R_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

// An empty tick source falls back to the system's millisecond counter; a caller can pass its own
// clock to control the receive-check interval.
ServerPolling::ServerPolling(SchedulerHost& host, TickSource tick)
    : host_(host), tick_(tick ? std::move(tick) : TickSource(&zep::system::tick_count64)) {}

// Makes one pass over the entries of dev.ini, comparing each server-attached one with the server's
// own dev.ini and writing the outcome back. Returns how many Type 2 and 3 entries there are,
// whether or not their servers answered.
int32_t ServerPolling::poll() {
  ZEP_SYSTEM_TABLE& table = host_.table();
  const std::filesystem::path ini = dev_ini(table);
  const int32_t n = zep::profile::get_int(ini, kConfigurationSection, "RegisteredDevices", 0);
  const std::string local_version = zep::profile::get_string(ini, kConfigurationSection, "Version", "", kVersionSize);
  // The server's dev.ini keeps results per client under the lower-cased computer name: "WS07"
  // looks in [Client_ws07].
  const std::string client_section = "Client_" + zep::text::to_ascii_lower(zep::system::computer_name());
  CollectingNotice device_notice;
  CollectingNotice server_notice;
  // Shared by the whole loop: the first entry whose server shows no devices uses up the pass's one
  // connection attempt and its possible log line.
  bool connection_attempted = false;
  int32_t count = 0;

  for (int32_t j = 1; j <= n; ++j) {
    const std::string local = device_section(j);
    const int32_t type = zep::profile::get_int(ini, local, "Type", -1);
    // An entry without a Type reads as -1 and is passed over with the local ones, before it is
    // counted.
    if (type != 2 && type != 3) continue;
    ++count;
    const int32_t status = zep::profile::get_int(ini, local, "Status", 0);
    const int32_t remote_counter = zep::profile::get_int(ini, local, "RemoteRecvJobCounter", 0);
    const std::string port = zep::profile::get_string(ini, local, "Port", "", 260);
    const int32_t server_disconnect = zep::profile::get_int(ini, local, "ServerDisconnect", 0);
    const int32_t receive = zep::profile::get_int(ini, local, "Receive", 0);
    const int32_t interval = zep::profile::get_int(ini, local, "LocalDevCheckInterval", 30);
    const std::string directory = zep::profile::get_string(ini, local, "RemoteSharedDirectory", "", 260);
    const std::string password = zep::profile::get_string(ini, local, "RemoteSharedDirectoryPass", "", 260);

    // The server's registry through its hidden share.
    const ServerShare share = server_share_name(directory);
    const std::optional<std::filesystem::path> folder = zep::paths::map_network_path(share.remote);
    const std::filesystem::path server_ini = folder ? *folder / "dev.ini" : std::filesystem::path();
    const auto server_devices = [&] {
      return folder ? zep::profile::get_int(server_ini, kConfigurationSection, "RegisteredDevices", 0) : 0;
    };
    // 0 covers an unmapped share, an unreadable file and a server that registers no devices; the
    // code below treats these alike as a lost server.
    int32_t m = server_devices();
    if (m == 0 && !connection_attempted) {
      if (const int error = connect_share(folder); error != 0)
        log_line(table, 0,
                 format_text("$$$ Server([%s:%s:%s]%s) Connect Failure[NT](%d) $$$", share.host.c_str(),
                             share.share.c_str(), kPasswordShown, share.remote.c_str(), error));
      connection_attempted = true;
      // Asked again because the look at the folder may have made the share available.
      m = server_devices();
    }
    // 50 is used when the share is unmapped or the server gives no CCCount; the value ends up in
    // the local entry.
    const int32_t server_count = folder ? zep::profile::get_int(server_ini, kConfigurationSection, "CCCount", 50) : 50;

    // The server's device of the same port.
    std::string server_section;
    // Ending the loop through found keeps server_section on the matching device. Without a match
    // it holds the last section tried, or "" when m is 0, and the log line below shows that.
    bool found = false;
    for (int32_t k = 1; k <= m && !found; ++k) {
      server_section = device_section(k);
      const int32_t server_type = zep::profile::get_int(server_ini, server_section, "Type", 99);
      const std::string server_port = zep::profile::get_string(server_ini, server_section, "Port", "", 260);
      // The device must be local to the server (Type 0 or 1). Ruling out an empty port keeps two
      // entries that both lack a Port from being taken for the same device.
      found = (server_type == 0 || server_type == 1) && !server_port.empty() && server_port == port;
    }

    // With m at 0 the search never ran, so an unreadable server also comes through here and its
    // entry gets Status -2, besides the ServerDisconnect handling at the end of the loop.
    if (!found) {
      log_line(table, 0, format_text("$$$ [%s] (%s)%s Deleted Device $$$", server_section.c_str(), share.host.c_str(),
                                     share.remote.c_str()));
      zep::profile::write_string(ini, local, "Status", std::to_string(kStatusRefused));
    } else {
      const int32_t server_status = zep::profile::get_int(server_ini, server_section, "Status", 0);
      const std::string server_version =
          zep::profile::get_string(server_ini, kConfigurationSection, "Version", "", kVersionSize);
      const std::string server_password =
          zep::profile::get_string(server_ini, kConfigurationSection, "SharedAccountPass", "", 260);
      // The version is compared first, so an entry that differs in both is logged as a version
      // mismatch. An empty password on the server switches the password comparison off.
      if (server_version != local_version) {
        log_line(table, 0, format_text("$$$ [%s] Version  UnMatch(%s (%s)%s:%s) $$$", server_section.c_str(),
                                       local_version.c_str(), share.host.c_str(), share.remote.c_str(),
                                       server_version.c_str()));
        zep::profile::write_string(ini, local, "Status", std::to_string(kStatusRefused));
      } else if (!server_password.empty() && server_password != password) {
        log_line(table, 0, format_text("$$$ [%s] Password UnMatch(%s (%s)%s:%s) $$$", server_section.c_str(),
                                       kPasswordShown, share.host.c_str(), share.remote.c_str(), kPasswordShown));
        zep::profile::write_string(ini, local, "Status", std::to_string(kStatusRefused));
      } else {
        // Announced on the change only: with local 0 and server 2 the device is added and 2 is
        // stored below, so the next pass finds 2 on both sides and stays quiet.
        if (server_status == kStatusLost && status != kStatusLost) {
          log_line(table, 0, format_text("$$$ Server Device Status(%s:%d) $$$", server_section.c_str(), kStatusLost));
          device_notice.add(j);
        }
        // The client mirrors the server's busy and free states.
        if (server_status != status) zep::profile::write_string(ini, local, "Status", std::to_string(server_status));
        zep::profile::write_string(ini, local, "CCCount", std::to_string(server_count));
        if (server_status != kStatusLost) {
          // Send results the server left for this PC.
          const int32_t result = zep::profile::get_int(server_ini, client_section, server_section, 0);
          if (result != 0) {
            log_line(table, 0, format_text("$$$ Server Tollan Status(%s:%d) $$$", server_section.c_str(), result));
            // A result of 1 is passed on as status 0, and any other non-zero result as -1.
            notify_one(zep::corrin::kNoticeSendResult, j, result == 1 ? 0 : -1);
            // Resetting the server's entry after the notice keeps the next pass from announcing
            // the same result again. This writes to the server's file, not the local one.
            zep::profile::write_string(server_ini, client_section, server_section, "0");
          }
          // Received faxes, at most once per check interval.
          const uint64_t now = tick_();
          if (now > next_check_[j]) {
            const int32_t counter = zep::profile::get_int(server_ini, server_section, "RecvJobCounter", 0);
            // While Receive is set, new faxes are not announced and the interval is not started,
            // so the next pass looks again. The counter is still copied below, so faxes counted
            // meanwhile are not announced later.
            if (receive != 0) {
              next_check_[j] = 0;
            } else {
              // A counter that fell to 0 is stored but not announced: 5 to 6 sends a notice, 6 to
              // 0 does not.
              if (counter != 0 && counter != remote_counter) {
                log_line(table, 0,
                         format_text("$$$ Server FaxRecv Counter(%s:%d) $$$", server_section.c_str(), counter));
                notify_one(zep::corrin::kNoticeReceivedFax, j, 0);
              }
              // Seconds to milliseconds: at tick 100000 with interval 30 the next check comes
              // after tick 130000. A negative interval counts as 0, since converting it to
              // unsigned would give a huge wait; widening before the multiplication avoids 32-bit
              // overflow.
              next_check_[j] = now + static_cast<uint64_t>(std::max(interval, 0)) * 1000u;
            }
            if (counter != remote_counter)
              zep::profile::write_string(ini, local, "RemoteRecvJobCounter", std::to_string(counter));
          }
        }
      }
    }

    // A lost server is announced once, until it answers again.
    if (m == 0) {
      // The flag is kept in dev.ini rather than in memory, so a server already announced as lost
      // stays quiet across a restart as well.
      if (server_disconnect == 0) {
        server_notice.add(j);
        zep::text::copy_to_field(server_notice.record.PopServer, share.remote);
        zep::profile::write_string(ini, local, "ServerDisconnect", "1");
      }
    } else {
      zep::profile::write_string(ini, local, "ServerDisconnect", "0");
    }
  }
  // Sent after the loop so that one notice of each type can carry the devices gathered from the
  // whole pass.
  device_notice.hand_over(zep::corrin::kNoticeDeviceDisconnection);
  server_notice.hand_over(zep::corrin::kNoticeServerDisconnection);
  return count;
}

// Joins display names with newlines, stopping at max_count, at the end of the list or at the first
// device number 0. A device without a DisplayName appears as "(Unknown)".
std::string GetDeviceDisplayNames(SchedulerHost& host, std::size_t max_count, const std::vector<int32_t>& devices,
                                  std::size_t buffer_size) {
  const std::filesystem::path ini = dev_ini(host.table());
  std::string text;
  for (std::size_t i = 0; i < max_count && i < devices.size() && devices[i] != 0; ++i) {
    std::string name = zep::profile::get_string(ini, device_section(devices[i]), "DisplayName", "(Unknown)", 32);
    if (i > 0) name.insert(0, "\n");
    // The extra 1 leaves room for a terminator. A name that does not fit is skipped and later ones
    // are still tried: with buffer_size 10, "Fax A" fits, "Fax B" would need 12 and is left out,
    // and "PC" then fits with 9.
    if (text.size() + name.size() + 1 > buffer_size) continue;
    text += name;
  }
  return text;
}

// Accepts Type 0 alone, although poll() also matches Type 1 on the server's side. Devices are
// numbered from 1, so 0 means that there is none.
int32_t FindFirstLocalDevice(SchedulerHost& host) {
  const std::filesystem::path ini = dev_ini(host.table());
  const int32_t n = zep::profile::get_int(ini, kConfigurationSection, "RegisteredDevices", 0);
  for (int32_t i = 1; i <= n; ++i)
    if (zep::profile::get_int(ini, device_section(i), "Type", -1) == 0) return i;
  return 0;
}

}  // namespace zep::scheduler
