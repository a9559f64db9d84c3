// The port and channel tables, the numbered parameters and the job accounting.
#include "port_table.h"

#include <cstdlib>
#include <cstring>

#include "wyvel_log.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// The unique_ptr slots own the records, so the raw pointers handed out by the look-ups dangle once
// a slot is freed.
std::array<std::unique_ptr<FaxNetJmng>, kTableSlots> ports;
std::array<std::unique_ptr<FaxNetInfo>, kTableSlots> channels;

// The comparison is case-sensitive and bounded by the 256 bytes of the record's field.
bool same_port(const char* a, const char* b) { return std::strncmp(a, b, 256) == 0; }

}  // namespace

// A function-local static is built on first use, in a thread-safe way, so the lock is ready even
// for a caller that runs during static initialisation.
std::recursive_mutex& data_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& post_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// The first pass looks for an existing record in each mode, so creating a port twice returns the
// same record with its contents untouched. Null means not found, freed, or all 256 slots taken.
FaxNetJmng* FaxCtrlFaxNetJmng(const char* port, TableMode mode) {
  if (port == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  if (mode != TableMode::kFind) log_line(0, "$$$ FaxCtrlFaxNetJmng Port[%s] Mode[%d]", port, static_cast<int>(mode));
  for (auto& slot : ports) {
    if (!slot || !same_port(slot->port, port)) continue;
    if (mode == TableMode::kFree) {
      slot.reset();
      return nullptr;
    }
    return slot.get();
  }
  if (mode != TableMode::kCreate) return nullptr;
  for (auto& slot : ports) {
    if (slot) continue;
    slot = std::make_unique<FaxNetJmng>();
    zep::text::copy_to_field(slot->port, port);
    return slot.get();
  }
  return nullptr;
}

FaxNetJmng* port_of_device(const std::string& address) {
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  for (auto& slot : ports) {
    if (!slot) continue;
    const std::string_view text = zep::text::read_field(slot->port);
    // With no '#', find gives npos and substr keeps the whole text; "fax1#2" and "fax1" both match
    // the address "fax1".
    if (text.substr(0, text.find('#')) == address) return slot.get();
  }
  return nullptr;
}

// The meaning of value depends on the mode: a number to look for when finding, the count of
// channels when creating, and unused when freeing.
FaxNetInfo* FaxCtrlFaxNetInfo(const char* port, TableMode mode, bool by_job_number, int32_t value,
                              int32_t max_destinations) {
  if (port == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  if (mode != TableMode::kFind)
    log_line(0, "$$$ FaxCtrlFaxNetInfo Port[%s] Mode[%d] nParam1[%d] nParam2[%d]", port, static_cast<int>(mode),
             mode == TableMode::kCreate ? max_destinations : static_cast<int>(by_job_number), value);
  if (mode == TableMode::kFind) {
    for (auto& slot : channels) {
      if (!slot || !same_port(slot->port, port)) continue;
      if ((by_job_number ? slot->device_job_number : slot->CTNo) == value) return slot.get();
    }
    return nullptr;
  }
  if (mode == TableMode::kFree) {
    // Destroying a record destroys its std::thread members, which ends the process if one is still
    // joinable, so the threads must be joined first.
    for (auto& slot : channels)
      if (slot && same_port(slot->port, port)) slot.reset();
    return nullptr;
  }
  // Create all `value` channels or none.
  std::vector<std::size_t> free_slots;
  // A negative value turns into a huge unsigned count here, so the loop just gathers the free
  // slots; the test for value < 1 below then rejects it.
  for (std::size_t i = 0; i < channels.size() && free_slots.size() < static_cast<std::size_t>(value); ++i)
    if (!channels[i]) free_slots.push_back(i);
  if (value < 1 || free_slots.size() < static_cast<std::size_t>(value)) return nullptr;
  for (int32_t n = 0; n < value; ++n) {
    auto record = std::make_unique<FaxNetInfo>();
    zep::text::copy_to_field(record->port, port);
    record->CTNo = n + 1;
    record->nOppositeMax = max_destinations;
    record->szOpposite_addr.resize(static_cast<std::size_t>(max_destinations));
    channels[free_slots[static_cast<std::size_t>(n)]] = std::move(record);
  }
  // The first gathered slot received n = 0, so this is channel 1.
  return channels[free_slots[0]].get();
}

FaxNetInfo* channel_of_current_thread() {
  const auto self = zep::messages::current_thread_id();
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  for (auto& slot : channels)
    if (slot && slot->control.id == self) return slot.get();
  return nullptr;
}

// Returns a copy, and an empty text for a null block or an index outside it; a negative param_num
// makes each index read as empty.
std::string param_text(const FaxCtrl_DevParam* param, int index) {
  if (param == nullptr || index < 0 || index >= kFaxCtrlParamMax) return {};
  // A parameter past param_num reads as empty (its default); a count above 32
  // is read as 32.
  const int32_t count = param->param_num > kFaxCtrlParamMax ? kFaxCtrlParamMax : param->param_num;
  if (index >= count) return {};
  return std::string(zep::text::read_field(param->param[index]));
}

// Since atoi gives 0 for text without leading digits, "", "0" and "abc" all give the fallback,
// while "12ab" gives 12 and a negative number comes back as it stands.
int32_t param_positive(const FaxCtrl_DevParam* param, int index, int32_t fallback) {
  const int32_t value = std::atoi(param_text(param, index).c_str());
  return value == 0 ? fallback : value;
}

// Unlike param_positive, an explicit "0" counts here and gives 0, and so does "abc".
int32_t param_number(const FaxCtrl_DevParam* param, int index, int32_t fallback) {
  const std::string text = param_text(param, index);
  return text.empty() ? fallback : std::atoi(text.c_str());
}

int32_t FaxCtrlIFaxAccount(const char* address) {
  log_line(0, ">>> FaxCtrlIFaxAccount Start IFaxAccount[%s]", address == nullptr ? "" : address);
  int32_t result = -1;
  if (address != nullptr) {
    std::lock_guard<std::recursive_mutex> hold(data_lock());
    for (auto& slot : ports) {
      // A port record exists before its parameter block is copied in, so one with an empty copy
      // has no parameter 0 to compare yet.
      if (!slot || slot->param_copy.empty()) continue;
      if (zep::text::equals_ignore_case(param_text(slot->param(), 0), address)) {
        result = 0;
        break;
      }
    }
  }
  log_line(result, "<<< FaxCtrlIFaxAccount End");
  return result;
}

void release_job_slot(FaxNetJmng& port, FaxNetInfo& channel) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  // The request goes even when no slot is held; holds_slot guards only the counters, so they
  // cannot be lowered twice for one job. With 8 destinations in use, a job of 3 leaves 5.
  channel.request.clear();
  if (!channel.holds_slot) return;
  channel.holds_slot = false;
  port.jobs_in_use -= 1;
  port.destinations_in_use -= channel.job_destinations;
  channel.job_destinations = 0;
}

// Only the mailbox failure survives being marked busy; any other status, no answer included,
// becomes plain busy.
int32_t with_busy(int32_t status) {
  return status == kFaxCtrlStatusMailboxFails ? kFaxCtrlStatusBusyMailboxFails : kFaxCtrlStatusBusy;
}

// The counterpart of with_busy: busy with mailbox failure falls back to mailbox failure, anything
// else to ready.
int32_t without_busy(int32_t status) {
  return status == kFaxCtrlStatusBusyMailboxFails ? kFaxCtrlStatusMailboxFails : kFaxCtrlStatusReady;
}

}  // namespace zep::wyvel
