// Vantrel.so's 25 exports. The device entries carry out the scheduler's
// device events as a client of the device command service (device_side.h);
// with no service to be had they answer as for an absent device: -1, and
// Tollan_ProcCtrl 1 (no job went to the device). The table entries hand out
// and fill this library's system table. No exception leaves an export.
#include <cstdint>

#include "zep/vantrel.h"
#include "zep/vantrel_state.h"
#include "device_side.h"

// C linkage keeps each name unmangled, so the library can be bound by plain name; default
// visibility keeps the symbol exported even in a build that hides symbols.
#define VANTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace vantrel = zep::vantrel;

// Bound by the scheduler, never called.
VANTREL_EXPORT int32_t ZepCtlStart() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlEnd() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlGetDevCap() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlDCOpen() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlDCTransfer() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlDCClose() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlReqCancelJob() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlGetDevStatus() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlFaxRcvReq() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlPowerSave() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlReadPortData() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlStartScannerReq() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepReleaseSystem() { return vantrel::kOk; }
VANTREL_EXPORT int32_t ZepCtlRecvData() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlWritePortData() { return vantrel::kDeviceAbsent; }
VANTREL_EXPORT int32_t ZepCtlLog() { return vantrel::kOk; }

VANTREL_EXPORT ZEP_SYSTEM_TABLE* ZepGetTableAddress() { return vantrel::state().table(); }

// A null table and an exception from the fill give the same kNoTable, so the caller cannot tell
// them apart.
VANTREL_EXPORT int32_t ZepGetSystemValue(ZEP_SYSTEM_TABLE* table, int32_t /*reserved*/) {
  if (table == nullptr) return vantrel::kNoTable;
  try {
    return vantrel::state().fill(table);
  } catch (...) {
    return vantrel::kNoTable;
  }
}

// The device entries.
namespace {
// Shared gate of the device entries. The null check comes before device_side(), and the singleton
// is fetched inside the try, so a throw from its construction also becomes `failure`. Nothing is
// rolled back on a throw: the side keeps the state it had reached.
template <class Call>
int32_t guarded(ZEP_SYSTEM_TABLE* table, int32_t failure, Call call) {
  if (table == nullptr) return failure;
  try {
    return call(vantrel::device_side());
  } catch (...) {
    return failure;
  }
}
}  // namespace

VANTREL_EXPORT int32_t Init_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  return guarded(table, vantrel::kDeviceAbsent, [&](vantrel::DeviceSide& side) { return side.connect(table); });
}
VANTREL_EXPORT int32_t FaxRecv_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  return guarded(table, vantrel::kDeviceAbsent, [&](vantrel::DeviceSide& side) { return side.receive_fax(table); });
}
// On success ScanFileNumber holds the number used: with 0 in the table and 7.tif the highest scan
// in the folder, the new one becomes 8.tif.
VANTREL_EXPORT int32_t ScnRecv_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  return guarded(table, vantrel::kDeviceAbsent, [&](vantrel::DeviceSide& side) { return side.receive_scan(table); });
}
// kOk does not mean the document was sent. A job file that cannot be opened also gives kOk, and
// EndWait_ProcCtrl then reports the job ended with ErrCode -1.
VANTREL_EXPORT int32_t Tollan_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  return guarded(table, vantrel::kSendNotTaken, [&](vantrel::DeviceSide& side) { return side.send_job(table); });
}
VANTREL_EXPORT int32_t EndWait_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table, int32_t* value) {
  // Checked before end_wait(), which clears a pending fax or scan before it writes *value. While a
  // job is still running *value stays unwritten.
  if (value == nullptr) return vantrel::kDeviceAbsent;
  return guarded(table, vantrel::kDeviceAbsent, [&](vantrel::DeviceSide& side) { return side.end_wait(table, value); });
}
// Disconnecting also drops a result that EndWait_ProcCtrl has not collected yet.
VANTREL_EXPORT void Exit_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  guarded(table, vantrel::kOk, [](vantrel::DeviceSide& side) {
    side.disconnect();
    return vantrel::kOk;
  });
}
// With a connection but no job at the device this answers kOk and sends no command.
VANTREL_EXPORT int32_t Cancel_ProcCtrl(vantrel::WindowId, ZEP_SYSTEM_TABLE* table) {
  return guarded(table, vantrel::kDeviceAbsent, [&](vantrel::DeviceSide& side) { return side.cancel(table); });
}
