// The address registration of address_registration.h: its start with the
// automatic filling and the completeness check, its stop, and the answer
// Kettram sends to a scanner.
//
// Start, in order (each refusal ends it with kRegistrationNotStarted):
//   1. "Scanner Address Reg Flag" 0: not wanted.
//   2. The four entries of [Address Information] and ZepNsSet.cfg.
//   3. Automatic filling, when Dest Name, Key Name and Dest Name HK are all
//      empty, both flags are 1 and the language is 0 or 1.
//   4. Completeness of the shown entries.
//   5. Group, lease and port, then NS_autoreg_initialize.
#include "zep/scheduler/address_registration.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zep/profile.h"
#include "zep/scheduler/full_width_text.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/subnet_choice.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

constexpr const char* kAddressSection = "Address Information";
constexpr const char* kNetworkScannerSection = "Network Scanner";
constexpr const char* kEnvironmentFile = "ZepNsSet.cfg";
constexpr const char* kEnvironmentSection = "environment";

constexpr const char* kDestName = "Dest Name";
constexpr const char* kKeyName = "Key Name";
constexpr const char* kSearchWord = "Search Word";
constexpr const char* kDestNameHk = "Dest Name HK";

// The settings' text buffers, and the user name's.
constexpr std::size_t kEntryBuffer = 260;
constexpr std::size_t kUserNameBuffer = 128;

constexpr int32_t kDefaultLeaseSeconds = 240;
constexpr int32_t kDefaultRegistrationPort = 8765;
constexpr int32_t kDefaultLpdPort = 515;
constexpr int32_t kNoLease = -1;

// The one registration AddressInformationGet answers for, and the lock that
// keeps it alive while an answer runs.
std::mutex g_target_mutex;
AddressRegistration* g_target = nullptr;

struct Entries {
  std::string dest_name;
  std::string key_name;
  std::string search_word;
  std::string dest_name_hk;
};

// ZepNsSet.cfg [environment]: how many bytes of each entry the scanners show
// (0: the entry is not used) and whether they show it.
struct Environment {
  int32_t language = 0;
  int32_t destname_count = 0;
  int32_t keyname_count = 0;
  int32_t searchword_count = 0;
  int32_t destname_hk_count = 0;
  bool destname_visible = false;
  bool keyname_visible = false;
  bool destname_hk_visible = false;
};

std::string address_text(const std::filesystem::path& hestor, const char* key) {
  return zep::profile::get_string(hestor, kAddressSection, key, "", kEntryBuffer);
}

Entries read_entries(const std::filesystem::path& hestor) {
  return {address_text(hestor, kDestName), address_text(hestor, kKeyName), address_text(hestor, kSearchWord),
          address_text(hestor, kDestNameHk)};
}

Environment read_environment(const std::filesystem::path& file) {
  const auto number = [&](const char* key) { return zep::profile::get_int(file, kEnvironmentSection, key, 0); };
  Environment env;
  env.language = number("language");
  env.destname_count = number("destname_count");
  env.keyname_count = number("keyname_count");
  env.searchword_count = number("searchword_count");
  env.destname_hk_count = number("destname_hk_count");
  env.destname_visible = number("destname_visible") == 1;
  env.keyname_visible = number("keyname_visible") == 1;
  env.destname_hk_visible = number("destname_hk_visible") == 1;
  return env;
}

std::string cut(std::string_view text, int32_t bytes) {
  return std::string(zep::text::utf8_cut(text, static_cast<std::size_t>(std::max(bytes, 0))));
}

// A user or computer name as an entry takes it: language 1 takes only a name
// of single-byte characters, language 0 its full-width form; cut to `count`
// bytes. Nothing when the name does not qualify.
std::optional<std::string> entry_from_name(std::string_view name, int32_t language, int32_t count) {
  if (language == 1 && !is_single_byte_text(name)) return std::nullopt;
  return cut(language == 0 ? to_full_width(name) : std::string(name), count);
}

// Step 3: each filled entry is kept and written back to Hestor.cfg.
void fill_automatically(const std::filesystem::path& hestor, const Environment& env, const PcNames& names,
                        Entries& entries) {
  const auto keep = [&](const char* key, std::string& entry, const std::string& value) {
    entry = value;
    zep::profile::write_string(hestor, kAddressSection, key, value);
  };
  if (env.keyname_visible) {
    const std::string user = cut(names.user_name(), kUserNameBuffer - 1);
    if (auto value = entry_from_name(user, env.language, env.keyname_count))
      keep(kKeyName, entries.key_name, *value);
  }
  // The computer name read for Dest Name also makes Dest Name HK.
  std::string computer;
  if (env.destname_visible) {
    computer = names.computer_name();
    if (auto value = entry_from_name(computer, env.language, env.destname_count))
      keep(kDestName, entries.dest_name, *value);
  }
  if (env.destname_hk_visible && is_single_byte_text(computer))
    keep(kDestNameHk, entries.dest_name_hk, cut(computer, env.destname_hk_count));
}

// The first IPv4 address this host's own name resolves to; 0 when none.
uint32_t first_host_address() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(zep::system::host_name().c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  return reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
}

// "a.b.c.d" of an address in network byte order, first byte first.
std::string dotted(uint32_t network_order) {
  uint8_t bytes[4];
  std::memcpy(bytes, &network_order, sizeof bytes);
  return format_text("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace

AddressRegistration::AddressRegistration(SchedulerHost& host, const KettramBinding& kettram, PcNames names)
    : host_(host), kettram_(kettram), names_(std::move(names)) {
  if (!names_.user_name) names_.user_name = zep::system::user_name;
  if (!names_.computer_name) names_.computer_name = zep::system::computer_name;
  std::lock_guard lock(g_target_mutex);
  g_target = this;
}

AddressRegistration::~AddressRegistration() {
  std::lock_guard lock(g_target_mutex);
  if (g_target == this) g_target = nullptr;
}

int32_t AddressRegistration::start() {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  const std::filesystem::path hestor = hestor_cfg(table);
  // 1. The switch.
  const int32_t reg_flag = hestor_int(table, "Scanner Address Reg Flag", 0);
  if (reg_flag == 0) {
    log_line(table, 0, "$$$ Scanner Address Reg Flag = OFF");
    return kRegistrationNotStarted;
  }
  log_line(table, 0, "$$$ Scanner Address Reg Flag = ON");

  // 2. The entries and what the scanners show of them.
  Entries entries = read_entries(hestor);
  const Environment env = read_environment(host_.program_folder() / kEnvironmentFile);

  // 3. Empty entries filled from this PC's names.
  const int32_t auto_flag = hestor_int(table, "Address Info Auto Reg Flag", 0);
  if (entries.dest_name.empty() && entries.key_name.empty() && entries.dest_name_hk.empty() && auto_flag == 1 &&
      reg_flag == 1 && (env.language == 0 || env.language == 1))
    fill_automatically(hestor, env, names_, entries);

  // 4. The shown entries are all filled, or none of them is and Dest Name HK
  //    stands in for them.
  int needed = 0;
  int filled = 0;
  for (const auto& [count, entry] :
       {std::pair{env.destname_count, &entries.dest_name}, std::pair{env.keyname_count, &entries.key_name},
        std::pair{env.searchword_count, &entries.search_word}}) {
    if (count == 0) continue;
    ++needed;
    if (!entry->empty()) ++filled;
  }
  if (filled == 0 && entries.dest_name_hk.empty()) {
    log_line(table, 0, "$$$ Scanner AddressInformation すべての項目が未設定");
    return kRegistrationNotStarted;
  }
  if (filled != 0 && filled < needed) {
    log_line(table, 0, "$$$ Scanner AddressInformation 未設定項目あり");
    return kRegistrationNotStarted;
  }

  // 5. Group, lease and port.
  const auto address_int = [&](const char* key, int32_t def) {
    return zep::profile::get_int(hestor, kAddressSection, key, def);
  };
  const int32_t group = address_int("Group ID Used", 0) != 0 ? address_int("Group ID", 0) : 0;
  const int32_t lease =
      address_int("Auto Update", 0) != 0 ? address_int("Lease Second", kDefaultLeaseSeconds) : kNoLease;
  const int32_t port =
      zep::profile::get_int(hestor, kNetworkScannerSection, "AdRegPortNo", kDefaultRegistrationPort);
  log_line(table, 0, format_text("UDP_Port:%d GroupID:%d ﾘｰｽ期間:%d", port, group, lease));

  // 6. The service.
  log_line(table, 0, ">>> NS_autoreg_initialize Start");
  int32_t result = kRegistrationNotStarted;
  if (const auto started = kettram_.initialize(port, group, lease, &AddressInformationGet))
    result = *started == KETTRAM_STARTED ? kRegistrationStarted : kRegistrationRefused;
  log_line(table, result, "<<< NS_autoreg_initialize End");
  return result;
}

int32_t AddressRegistration::stop() {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  if (!kettram_.bound()) return kRegistrationNotBound;
  if (hestor_int(table, "Scanner Address Reg Flag", 0) == 0) {
    log_line(table, 0, "$$$ Scanner Address Reg Flag = OFF");
    return 0;
  }
  log_line(table, 0, ">>> NS_autoreg_terminate Start");
  const int32_t result = kettram_.terminate().value_or(kRegistrationNotBound);
  log_line(table, result, "<<< NS_autoreg_terminate End");
  return result;
}

int32_t AddressRegistration::answer(AddressInfoRecord& record, uint32_t scanner_address, uint32_t& local_address) {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  const std::filesystem::path hestor = hestor_cfg(table);
  log_line(table, 0,
           format_text(">>> Address Information Get Start(UnitIPAddress:%s)", dotted(scanner_address).c_str()));

  // The entries, each cut to its field.
  record = AddressInfoRecord{};
  const auto text_field = [&](std::span<char> field, const char* section, const char* key) {
    zep::text::copy_to_padded_field(field, zep::profile::get_string(hestor, section, key, "", kEntryBuffer), '\0');
  };
  text_field(record.dest_name, kAddressSection, kDestName);
  text_field(record.key_name, kAddressSection, kKeyName);
  text_field(record.search_word, kAddressSection, kSearchWord);
  text_field(record.dest_name_hk, kAddressSection, kDestNameHk);

  // This PC's address on the scanner's subnet, else the first address of its
  // own name (the subnet choice gives 0 when no interface can serve).
  uint32_t address =
      htonl(zep::subnet::choose_local_address(host_.interface_addresses(), ntohl(scanner_address)).address);
  if (address == 0) {
    address = first_host_address();
    log_line(table, 0, format_text("Get IP Address(%s)", dotted(address).c_str()));
  }
  local_address = address;
  std::memcpy(record.address, &address, sizeof record.address);

  // The scan defaults, the LPD port and the login the scanner uses.
  const auto byte_of = [&](const char* section, const char* key) {
    return static_cast<uint8_t>(zep::profile::get_int(hestor, section, key, 0));
  };
  record.format = byte_of(kAddressSection, "Format");
  record.original_mode = byte_of(kAddressSection, "Original Mode");
  record.resolution = byte_of(kAddressSection, "Resolution");
  record.protocol = byte_of(kNetworkScannerSection, "Protocol");
  const uint16_t lpd_port = htons(
      static_cast<uint16_t>(zep::profile::get_int(hestor, kNetworkScannerSection, "LpdPortNo", kDefaultLpdPort)));
  std::memcpy(record.lpd_port, &lpd_port, sizeof record.lpd_port);
  text_field(record.login_name, kAddressSection, "Login Name");
  text_field(record.password, kAddressSection, "Pass Word");
  text_field(record.directory, kAddressSection, "Directory");
  log_line(table, 0, "<<< Address Information Get End");
  return 0;
}

}  // namespace zep::scheduler

extern "C" int32_t AddressInformationGet(void* record, uint32_t scanner_address, uint32_t* local_address) {
  if (record == nullptr || local_address == nullptr) return -1;
  std::lock_guard lock(zep::scheduler::g_target_mutex);
  if (zep::scheduler::g_target == nullptr) return -1;
  try {
    return zep::scheduler::g_target->answer(*static_cast<zep::scheduler::AddressInfoRecord*>(record),
                                            scanner_address, *local_address);
  } catch (...) {
    return -1;
  }
}
