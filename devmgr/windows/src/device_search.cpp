// The common start of the device searches and the network-direct search
// (kind 1); the fax-server PC search is in server_search.cpp. See
// device_search.h for the states and what a search registers.
//
// Kind 1 in steps: count the configured ranges (or make the default ranges
// from this PC's subnets), ask above the caution threshold, then hand each
// range to the core's enumeration, which calls DeviceEnumCallback after
// every address on this thread.
#include "zep/dovrik/device_search.h"

#include <algorithm>
#include <cstring>

#include "zep/devmgr/device_registration.h"
#include "zep/devmgr/search_ranges.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/list_host.h"
#include "zep/devmgr/fax_core_binding.h"

namespace zep::dovrik {

namespace {

namespace dm = zep::devmgr;

constexpr const char* kTag = "DeviceFind";

// Texts of the window and of the network-direct search.
constexpr int kTextCaption = 140;
constexpr int kTextNetworkDirectMessage = 141;
constexpr int kTextCancelButton = 144;
constexpr int kTextNetworkCaution = 801;

// Enumeration record entries.
constexpr int32_t kEnumTypeNetworkDirect = 1;
constexpr int kParamStart = 4;
constexpr int kParamEnd = 12;
constexpr int kParamThreads = 16;
constexpr int kParamTimeout = 19;
constexpr int kParamPort = 21;

uint32_t address_value(const dm::AddressRecord& record) {
  uint32_t value = 0;
  for (int32_t octet : record.octets) value = value * 256u + static_cast<uint32_t>(octet & 0xff);
  return value;
}

// Addresses from first to last; a range running backwards counts none.
uint64_t addresses_in(uint32_t first, uint32_t last) {
  return last < first ? 0 : static_cast<uint64_t>(last) - first + 1;
}

void put_octets(int32_t* param, uint32_t address) {
  for (int i = 3; i >= 0; --i) {
    param[i] = static_cast<int32_t>(address & 0xff);
    address >>= 8;
  }
}

}  // namespace

DeviceSearch::DeviceSearch(DeviceListHost& host, SearchWindow& window, SearchEnvironment environment)
    : host_(host), window_(window), environment_(std::move(environment)) {}

std::string DeviceSearch::text(int number) const { return host_.settings().GetText(number); }

void DeviceSearch::log(const char* tag, int32_t code, const std::string& line) const {
  host_.core().DebugLog(tag, code, line);
}

int DeviceSearch::DeviceFind() {
  // 1. Nothing counted yet; the next server search's first PC goes at once.
  search_count_ = 0;
  first_pc_done_.store(false);
  // 2. The kind of search.
  kind_.store(host_.settings().NorbelInt(dm::kRangeKindSection, "SelectedKind", 0));
  log(kTag, 0, "DeviceFind(): Called");
  int result = kSearchNotRun;
  switch (kind_.load()) {
    case kSearchNetworkDirect:
      result = network_direct_search();
      break;
    case kSearchServerNetwork:
    case kSearchServerLocal:
      result = server_search();
      break;
    default:
      break;
  }
  // However the search ended, no kind is running any more.
  kind_.store(0);
  return result;
}

bool DeviceSearch::caution_declines(uint64_t count, const char* key, int32_t threshold_default, int first_text) {
  const auto threshold =
      static_cast<uint32_t>(host_.settings().NorbelInt(dm::kDovrikSection, key, threshold_default));
  if (count <= threshold) return false;
  const int t = first_text;
  const std::string question = text(t) + std::to_string(threshold) + text(t + 1) + "\n" + text(t + 2) +
                               text(t + 3) + "\n" + text(t + 4) + "\n" + text(t + 5) + "\n\n\n" + text(t + 6) +
                               "\n" + text(t + 7);
  if (window_.ShowBox(question, zep::form::MessageButtons::YesNo) != zep::form::MessageAnswer::Yes) return false;
  host_.PostToFrame(kMsgReopenSearchSettings, 0);
  return true;
}

int DeviceSearch::network_direct_search() {
  const dm::SettingsFiles& files = host_.settings();
  // 1. Tuning and texts.
  log(kTag, 0, "Network-direct device search: START");
  const int32_t threads = files.NorbelInt(dm::kDovrikSection, "IfaxFindThreadCount", 1);
  const int32_t timeout = files.NorbelInt(dm::kDovrikSection, "IfaxFindTimeout", 250);
  const int32_t single_timeout = files.NorbelInt(dm::kDovrikSection, "IfaxFindTimeout2", 1000);
  const int32_t port = files.NorbelInt(dm::kDovrikSection, "IfaxFindPort", 25);
  window_.SetTexts(text(kTextCaption), text(kTextNetworkDirectMessage), text(kTextCancelButton));

  // 2. The configured ranges and what they count.
  std::vector<Range> ranges;
  const std::vector<std::string> configured = dm::ReadRanges(files, dm::kRangeKindNetworkDirect);
  for (const std::string& value : configured) search_count_ += dm::RangeAddressCount(value);
  if (!configured.empty()) {
    // 3. Configured ranges that count nothing end the search here.
    if (search_count_ == 0) return kSearchRan;
  } else if (!default_ranges(ranges)) {
    // 4. No range configured and none to be made.
    return kSearchRan;
  }

  // 5. Above the threshold the user is asked first.
  if (caution_declines(search_count_, "FaxOnNetworkFindCaution", 1000, kTextNetworkCaution)) return kSearchRan;

  // 6. The scan starts unless a cancel came in the meantime.
  window_.SetProgress(static_cast<uint32_t>(std::min<uint64_t>(search_count_, UINT32_MAX)), 0);
  int32_t starting = kSearchStarting;
  if (!state_.compare_exchange_strong(starting, kSearchScanning)) return kSearchRan;

  // 7. Each range in order; the configured ones are read again.
  if (!configured.empty()) {
    for (const std::string& value : dm::ReadRanges(files, dm::kRangeKindNetworkDirect)) {
      const auto parsed = dm::ParseNetworkRange(value);
      if (!parsed) continue;  // a malformed value scans nothing
      ranges.push_back(Range{parsed->first, parsed->last, parsed->start.dotted, parsed->end.dotted});
    }
  }
  const int32_t range_timeout = search_count_ == 1 ? single_timeout : timeout;
  for (const Range& range : ranges) {
    log(kTag, 0, "Search range: start=" + range.start_text + " end=" + range.end_text);
    if (search_count_ == 1)
      log(kTag, range_timeout, "One target address: the longer time-out is used");
    else
      log(kTag, range_timeout, "Several target addresses: the normal time-out is used");
    QUORREL_ENUMPARAM param{};
    param.type = kEnumTypeNetworkDirect;
    put_octets(&param.param[kParamStart], range.first);
    put_octets(&param.param[kParamEnd], range.last);
    param.param[kParamThreads] = threads;
    param.param[kParamTimeout] = range_timeout;
    param.param[kParamPort] = port;
    param.fpDevEnumParam = &DeviceSearch::DeviceEnumCallback;
    param.callback_freq = 1;
    param.pvoid = this;
    log(kTag, 0, "Search START: " + range.start_text + " - " + range.end_text);
    if (host_.core().exports().enum_devices != nullptr) host_.core().exports().enum_devices(&param);
    log(kTag, 0, "Search END: " + range.start_text + " - " + range.end_text);
    if (state_.load() == kSearchCancelled) break;
  }
  return kSearchRan;
}

bool DeviceSearch::default_ranges(std::vector<Range>& ranges) {
  log(kTag, 0, "No search range is given: the default search runs");
  // 1. The subnets of this PC's interfaces.
  const std::vector<zep::system::InterfaceAddress> interfaces = environment_.interfaces();
  std::vector<std::pair<dm::AddressRecord, dm::AddressRecord>> made =
      dm::GetInterfaceRanges(interfaces, interfaces.size());
  log(kTag, static_cast<int32_t>(made.size()), "Subnets read");
  if (made.empty()) {
    // 2. Else the addresses of this PC's host name with the default mask.
    log(kTag, 0, "Subnets not read");
    std::vector<dm::HostAddressRecord> own;
    const int count = dm::GetHostAddresses(&own, 256);
    if (count <= 0) {
      log(kTag, count, "Own addresses not read");
      return false;
    }
    log(kTag, count, "Own addresses read");
    const std::string mask =
        host_.settings().NorbelText(dm::kRangeKindSection, "Default_SubnetMask", "255.255.255.0");
    for (const dm::HostAddressRecord& address : own) {
      log(kTag, 0, "Own address: " + address.dotted);
      dm::AddressRecord start;
      dm::AddressRecord end;
      dm::MakeSubnetRange(start, end, address.dotted, mask);
      made.emplace_back(start, end);
    }
  }
  // 3. A subnet reached through two addresses is scanned once.
  for (const auto& [start, end] : made) {
    log(kTag, 0, "Subnet: start=" + start.dotted + " end=" + end.dotted);
    const bool seen = std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
      return r.start_text == start.dotted && r.end_text == end.dotted;
    });
    if (seen) continue;
    ranges.push_back(Range{address_value(start), address_value(end), start.dotted, end.dotted});
  }
  // 4. What they count.
  for (const Range& range : ranges) {
    log(kTag, 0, "Search range: start=" + range.start_text + " end=" + range.end_text);
    search_count_ += addresses_in(range.first, range.last);
  }
  log(kTag, static_cast<int32_t>(std::min<uint64_t>(search_count_, INT32_MAX)), "Search count");
  if (search_count_ == 0) {
    log(kTag, 0, "The search count is 0 or less: the search ends");
    return false;
  }
  return true;
}

int32_t DeviceSearch::DeviceEnumCallback(QUORREL_DEVINFO* info, int32_t, int32_t, void* context) {
  // 1. A cancel (or no search) stops the core's walk at this address.
  auto* search = static_cast<DeviceSearch*>(context);
  if (search == nullptr || search->state_.load() != kSearchScanning) return 1;
  // 2. One step per address searched.
  search->window_.PostStep();
  // 3. Nobody answered here.
  if (info == nullptr) return 0;
  return search->device_found(*info);
}

int32_t DeviceSearch::device_found(QUORREL_DEVINFO& info) {
  dm::SettingsFiles& files = host_.settings();
  const dm::DeviceRegistration registration(files);
  // A full registry takes nothing: the device is not handed to the core,
  // which would otherwise hold a device that dev.ini cannot show.
  if (registration.registry().FindFreeDeviceSlot() == 0) return 0;
  // 4. Behind the devices that already have a priority.
  info.param.send_priority = registration.registry().CountPriorityDevices() + 1;
  // 5. The core refuses an address it holds, a device over its limit, or any
  // device while busy: the device is skipped.
  const auto add = host_.core().exports().add;
  if (add == nullptr) return 0;
  const int32_t id = add(kEnumTypeNetworkDirect, &info.param);
  if (id < 0) return 0;
  // 6. Into dev.ini and the list.
  dm::DeviceRecord record;
  if (registration.AddNetworkDeviceSection(record, info, id) != dm::kRegistered) return 0;
  host_.AddDeviceRow(record);
  host_.PostDeviceCount();
  return 0;
}

}  // namespace zep::dovrik
