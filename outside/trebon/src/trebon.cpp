// Trebon.so: the calls of the support library (see zep/trebon.h).
//
// Nothing is kept between calls: each event call reads Norbel.cfg afresh, so
// a changed prefix takes effect at once. The events belong to the processes
// that wait on them; this library only opens and sets them, so that a call
// made while their owner is not running changes nothing.
#include "zep/trebon.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "device_phone_book.h"
#include "zep/api.h"
#include "zep/kernel_objects.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace {

constexpr const char* kSettingFile = "Norbel.cfg";
constexpr const char* kConfigurationSection = "Configuration";
constexpr const char* kEventPrefixKey = "OEM Event Prefix";

constexpr const char* kUpdateLogEvent = "_QUORREL Share Service UpdateLog Event";
constexpr const char* kTempEntryEvent = "_QUORREL Share Service TempEntry Event";
constexpr const char* kStartSendEvent = "_QUORREL Share Service StartSend Event";
constexpr const char* kUpdateAdrEvent = "_QUORREL Share Service UpdateAdr Event";
constexpr std::string_view kPartSeparator = "\t\t";

constexpr const char* kBrindonProgram = "Brindon";
constexpr std::size_t kAddressBufferSize = 32;

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

int32_t set_named_event(const char* setting_folder, const char* event_text) {
  if (empty(setting_folder)) return TREBON_BAD_ARGUMENT;
  const zep::paths::Path settings =
      zep::paths::resolve_case_insensitive(zep::paths::join(setting_folder, kSettingFile));
  const std::string prefix =
      zep::profile::get_string(settings, kConfigurationSection, kEventPrefixKey, "");
  zep::Event event = zep::Event::open(prefix + event_text);
  if (!event.valid()) return TREBON_NOT_FOUND;
  return event.set() == zep::IpcError::kNone ? TREBON_OK : TREBON_FAILED;
}

// One part of a phone-book line into its caller's buffer: cut at a character
// to leave room for the zero, which ends it; the rest of the buffer keeps its
// bytes.
void copy_part(std::string_view part, char* buffer) {
  const std::string_view cut = zep::text::utf8_cut(part, TREBON_ADDRESS_PART_SIZE - 1);
  if (!cut.empty()) std::memcpy(buffer, cut.data(), cut.size());  // an empty part has no data
  buffer[cut.size()] = '\0';
}

int32_t split_address_line(std::string_view line, char* name, char* number, char* reading) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t first = line.find(kPartSeparator);
  if (first == std::string_view::npos) return TREBON_NO_SPLIT;
  const std::string_view rest = line.substr(first + kPartSeparator.size());
  const std::size_t second = rest.find(kPartSeparator);
  copy_part(line.substr(0, first), name);
  copy_part(rest.substr(0, second), number);
  copy_part(second == std::string_view::npos ? std::string_view()
                                             : rest.substr(second + kPartSeparator.size()),
            reading);
  return TREBON_OK;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

extern "C" {

ZEP_API int32_t ZepSetUpdateLogEvent(const char* setting_folder) {
  try {
    return set_named_event(setting_folder, kUpdateLogEvent);
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepSetTempEntryEvent(const char* setting_folder) {
  try {
    return set_named_event(setting_folder, kTempEntryEvent);
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepSetStartSendEvent(const char* setting_folder) {
  try {
    return set_named_event(setting_folder, kStartSendEvent);
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepSetUpdateAdrEvent(const char* setting_folder) {
  try {
    return set_named_event(setting_folder, kUpdateAdrEvent);
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepGetAddressSplit3(const char* line, char* name, char* number, char* reading) {
  try {
    if (line == nullptr || name == nullptr || number == nullptr || reading == nullptr)
      return TREBON_BAD_ARGUMENT;
    return split_address_line(line, name, number, reading);
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepGetAddressNote(const char* program_folder, const char* fax_data_folder) {
  try {
    if (program_folder == nullptr || fax_data_folder == nullptr) return TREBON_NO_DEVICE_SIDE;
    return zep::trebon::fetch_device_phone_book(program_folder, fax_data_folder);
  } catch (...) {
    return TREBON_NO_DEVICE_SIDE;
  }
}

ZEP_API int32_t ZepCheckBrindonReg(const char* program_folder) {
  try {
    if (empty(program_folder)) return TREBON_BAD_ARGUMENT;
    const auto found = zep::paths::find_case_insensitive(
        zep::paths::join(program_folder, kBrindonProgram));
    struct stat info {};
    if (!found || stat(found->c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
      return TREBON_NOT_FOUND;
    return TREBON_OK;
  } catch (...) {
    return TREBON_FAILED;
  }
}

ZEP_API int32_t ZepGetIPAddress(const char* host_name, char* address) {
  try {
    if (empty(host_name) || address == nullptr) return TREBON_BAD_ARGUMENT;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host_name, nullptr, &hints, &raw) != 0 || raw == nullptr)
      return TREBON_NOT_FOUND;
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
      static_assert(INET_ADDRSTRLEN <= kAddressBufferSize);
      std::memcpy(address, text, std::strlen(text) + 1);
      return TREBON_OK;
    }
    return TREBON_NOT_FOUND;
  } catch (...) {
    return TREBON_FAILED;
  }
}

}  // extern "C"
