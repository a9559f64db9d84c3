// A scripted device-control library for the scheduler's tests, built as
// Vantrel.so in a folder of its own. It has the 25 exports of the real one and
// the same table fill, but every entry's result and its changes to the table
// come from a control file that the test writes, and every call is logged.
//
// Control file: the path in ZEP_SCRIPTED_VANTREL (none: every entry answers as
// the real library does). One section per export name:
//   Results=0,2,2,0   result of call 1, 2, ...; the last one repeats
//   Values=5          EndWait_ProcCtrl: the result value of call 1, 2, ... (likewise)
//   Set=4456:2:1;0:1:0     table changes on every call: offset:width:value, width 1, 2 or 4
//   Set.3=1:1:1       table changes on call 3 only (after Set)
//   Work=17:2:-5      changes to the send work record (offsets from its start,
//   Work.3=...        as in SendWorkRecord) on every call / on call 3 only,
//                     as the device side writes a job's result there
// Calls are counted per control file: a test that names a new file starts
// again at call 1, even while the library stays loaded.
// ZepGetSystemValue with a Results entry other than 0 returns it without
// filling the table.
//
// Log: the control file's path + ".log", one line per call, appended, with the
// fields the entry saw on entry and its result:
//   <export> call=<n> window=<w> Busy=.. Exit=.. Cancel=.. ReceiveMode=..
//   EventRequest=.. ConnectMode=.. StartFlag=.. SendRecordCount=..
//   ReceiveStamp=.. SendStamp=.. WaitStamp=.. [WorkMode=.. RecId=.. ErrCode=..]
//   [Value=..] result=<r>
//
// A variant lacking one export is built from this file with that export's name
// defined to another name (-D<name>=<name>_Omitted), so that the binding's
// look-up of the real name fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zep/handle_table.h"
#include "zep/profile.h"
#include "zep/send_work.h"
#include "zep/vantrel.h"
#include "zep/vantrel_state.h"

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace vantrel = zep::vantrel;

std::mutex script_mutex;        // calls may come from several threads
std::map<std::string, int> calls;  // under script_mutex: calls so far per export
std::string counted_file;           // under script_mutex: the control file `calls` counts for

std::string control_file() {
  const char* path = std::getenv("ZEP_SCRIPTED_VANTREL");
  return path == nullptr ? std::string() : std::string(path);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Element n (1-based) of a comma list, the last one for later calls.
bool nth_value(const std::string& list, int n, int32_t* value) {
  const std::vector<std::string> items = split(list, ',');
  if (items.empty()) return false;
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(n - 1), items.size() - 1);
  *value = static_cast<int32_t>(std::strtol(items[at].c_str(), nullptr, 10));
  return true;
}

// offset:width:value changes to a block of `size` bytes.
void apply_changes(void* block, std::size_t size, const std::string& changes) {
  if (block == nullptr) return;
  auto* bytes = static_cast<uint8_t*>(block);
  for (const std::string& change : split(changes, ';')) {
    const std::vector<std::string> parts = split(change, ':');
    if (parts.size() != 3) continue;
    const long offset = std::strtol(parts[0].c_str(), nullptr, 10);
    const long width = std::strtol(parts[1].c_str(), nullptr, 10);
    const int64_t value = std::strtoll(parts[2].c_str(), nullptr, 10);
    if ((width != 1 && width != 2 && width != 4) || offset < 0 ||
        offset + width > static_cast<long>(size))
      continue;
    for (long i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void apply_changes(ZEP_SYSTEM_TABLE* table, const std::string& changes) {
  apply_changes(table, sizeof(ZEP_SYSTEM_TABLE), changes);
}

void apply_work_changes(ZEP_SYSTEM_TABLE* table, const std::string& changes) {
  if (table == nullptr || changes.empty()) return;
  apply_changes(zep::handles::look_up_as<SendWorkRecord>(table->SendWork), sizeof(SendWorkRecord), changes);
}

std::string seen_fields(vantrel::WindowId window, const ZEP_SYSTEM_TABLE* table) {
  std::ostringstream line;
  line << " window=" << window;
  if (table == nullptr) return line.str() + " table=null";
  line << " Busy=" << int{table->BusyFlag} << " Exit=" << int{table->ExitRequest}
       << " Cancel=" << int{table->CancelRequest} << " ReceiveMode=" << int{table->ReceiveMode}
       << " EventRequest=" << table->EventRequest << " ConnectMode=" << table->ConnectMode
       << " StartFlag=" << table->StartFlag << " SendRecordCount=" << table->SendRecordCount
       << " ReceiveStamp=" << table->ReceiveStamp << " SendStamp=" << table->SendStamp
       << " WaitStamp=" << table->WaitStamp;
  return line.str();
}

std::string send_work_fields(const ZEP_SYSTEM_TABLE* table) {
  if (table == nullptr) return {};
  const auto* work = zep::handles::look_up_as<SendWorkRecord>(table->SendWork);
  if (work == nullptr) return " SendWork=none";
  int16_t err_code = 0;
  std::memcpy(&err_code, reinterpret_cast<const uint8_t*>(work) + zep::send_work::kErrCodeAt,
              sizeof err_code);
  std::ostringstream line;
  line << " WorkMode=" << work->WorkMode << " RecId=" << work->RecId << " ErrCode=" << err_code;
  return line.str();
}

void log_line(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  std::ofstream(file + ".log", std::ios::app) << line << "\n";
}

// One scripted call: counts it, logs what the entry saw, applies the table
// changes and gives the result (`fallback` when the script names none).
int32_t scripted(const char* name, vantrel::WindowId window, ZEP_SYSTEM_TABLE* table,
                 int32_t fallback, int32_t* end_wait_value = nullptr, bool with_send_work = false) {
  try {
    std::lock_guard<std::mutex> hold(script_mutex);
    const std::string file = control_file();
    if (file != counted_file) {
      calls.clear();
      counted_file = file;
    }
    const int n = ++calls[name];
    std::string line = std::string(name) + " call=" + std::to_string(n) + seen_fields(window, table);
    if (with_send_work) line += send_work_fields(table);
    int32_t result = fallback;
    if (!file.empty()) {
      nth_value(zep::profile::get_string(file, name, "Results", ""), n, &result);
      apply_changes(table, zep::profile::get_string(file, name, "Set", ""));
      apply_changes(table, zep::profile::get_string(file, name, "Set." + std::to_string(n), ""));
      apply_work_changes(table, zep::profile::get_string(file, name, "Work", ""));
      apply_work_changes(table, zep::profile::get_string(file, name, "Work." + std::to_string(n), ""));
      if (end_wait_value != nullptr) {
        int32_t value = 0;
        if (nth_value(zep::profile::get_string(file, name, "Values", ""), n, &value))
          *end_wait_value = value;
      }
    }
    if (end_wait_value != nullptr) line += " Value=" + std::to_string(*end_wait_value);
    log_line(file, line + " result=" + std::to_string(result));
    return result;
  } catch (...) {
    return fallback;
  }
}

}  // namespace

SCRIPTED_EXPORT int32_t ZepCtlStart() { return scripted("ZepCtlStart", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlEnd() { return scripted("ZepCtlEnd", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlGetDevCap() { return scripted("ZepCtlGetDevCap", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlDCOpen() { return scripted("ZepCtlDCOpen", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlDCTransfer() { return scripted("ZepCtlDCTransfer", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlDCClose() { return scripted("ZepCtlDCClose", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlReqCancelJob() { return scripted("ZepCtlReqCancelJob", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlGetDevStatus() { return scripted("ZepCtlGetDevStatus", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlFaxRcvReq() { return scripted("ZepCtlFaxRcvReq", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlPowerSave() { return scripted("ZepCtlPowerSave", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlReadPortData() { return scripted("ZepCtlReadPortData", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlStartScannerReq() {
  return scripted("ZepCtlStartScannerReq", 0, nullptr, vantrel::kDeviceAbsent);
}
SCRIPTED_EXPORT int32_t ZepReleaseSystem() { return scripted("ZepReleaseSystem", 0, nullptr, vantrel::kOk); }
SCRIPTED_EXPORT int32_t ZepCtlRecvData() { return scripted("ZepCtlRecvData", 0, nullptr, vantrel::kDeviceAbsent); }
SCRIPTED_EXPORT int32_t ZepCtlWritePortData() {
  return scripted("ZepCtlWritePortData", 0, nullptr, vantrel::kDeviceAbsent);
}
SCRIPTED_EXPORT int32_t ZepCtlLog() { return scripted("ZepCtlLog", 0, nullptr, vantrel::kOk); }

SCRIPTED_EXPORT ZEP_SYSTEM_TABLE* ZepGetTableAddress() {
  scripted("ZepGetTableAddress", 0, nullptr, vantrel::kOk);
  return vantrel::state().table();
}

SCRIPTED_EXPORT int32_t ZepGetSystemValue(ZEP_SYSTEM_TABLE* table, int32_t /*reserved*/) {
  // The script's result decides first: a failing fill leaves the table alone.
  const int32_t scripted_result = scripted("ZepGetSystemValue", 0, table, vantrel::kOk);
  if (scripted_result != vantrel::kOk) return scripted_result;
  if (table == nullptr) return vantrel::kNoTable;
  try {
    const int32_t filled = vantrel::state().fill(table);
    if (filled != vantrel::kOk) return filled;
    // Table changes the script asks for apply to the filled table.
    const std::string file = control_file();
    if (!file.empty()) apply_changes(table, zep::profile::get_string(file, "ZepGetSystemValue", "Set", ""));
    return vantrel::kOk;
  } catch (...) {
    return vantrel::kNoTable;
  }
}

SCRIPTED_EXPORT int32_t Init_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  return scripted("Init_ProcCtrl", window, table, vantrel::kDeviceAbsent);
}
SCRIPTED_EXPORT int32_t FaxRecv_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  return scripted("FaxRecv_ProcCtrl", window, table, vantrel::kDeviceAbsent);
}
SCRIPTED_EXPORT int32_t ScnRecv_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  return scripted("ScnRecv_ProcCtrl", window, table, vantrel::kDeviceAbsent);
}
SCRIPTED_EXPORT int32_t Tollan_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  return scripted("Tollan_ProcCtrl", window, table, vantrel::kSendNotTaken, nullptr, true);
}
SCRIPTED_EXPORT int32_t EndWait_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table,
                                         int32_t* result_value) {
  int32_t ignored = 0;
  return scripted("EndWait_ProcCtrl", window, table, vantrel::kDeviceAbsent,
                  result_value != nullptr ? result_value : &ignored);
}
SCRIPTED_EXPORT void Exit_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  scripted("Exit_ProcCtrl", window, table, vantrel::kOk);
}
SCRIPTED_EXPORT int32_t Cancel_ProcCtrl(vantrel::WindowId window, ZEP_SYSTEM_TABLE* table) {
  return scripted("Cancel_ProcCtrl", window, table, vantrel::kDeviceAbsent);
}
