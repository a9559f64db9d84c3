// The device-control library Vantrel as its callers bind it: the file name, the
// 25 exports in the order they are bound, the entry types and the results the
// scheduler acts on. Shared by Vantrel.so, its scripted twin in the
// scheduler's tests and the scheduler's binding.
//
// Every entry takes the caller's window id (the scheduler's main window) and
// the system table that ZepGetTableAddress handed out. The twelve ZepCtl*
// entries, ZepReleaseSystem, ZepCtlRecvData, ZepCtlWritePortData and ZepCtlLog
// are bound but never called by the scheduler: they only have to exist.
#pragma once

#include <array>
#include <cstdint>

#include "zep/system_table.h"

namespace zep::vantrel {

// The name the system gives the library; the binding maps it to Vantrel.so.
inline constexpr const char* kLibraryName = "VANTREL.DLL";

inline constexpr std::size_t kExportCount = 25;
inline constexpr std::array<const char*, kExportCount> kExportNames = {
    "ZepCtlStart",        "ZepCtlEnd",          "ZepCtlGetDevCap",     "ZepCtlDCOpen",
    "ZepCtlDCTransfer",   "ZepCtlDCClose",      "ZepCtlReqCancelJob",  "ZepCtlGetDevStatus",
    "ZepCtlFaxRcvReq",    "ZepCtlPowerSave",    "ZepCtlReadPortData",  "ZepCtlStartScannerReq",
    "ZepGetTableAddress", "ZepGetSystemValue",  "ZepReleaseSystem",    "ZepCtlRecvData",
    "ZepCtlWritePortData", "ZepCtlLog",         "Init_ProcCtrl",       "FaxRecv_ProcCtrl",
    "ScnRecv_ProcCtrl",   "Tollan_ProcCtrl",    "EndWait_ProcCtrl",    "Exit_ProcCtrl",
    "Cancel_ProcCtrl"};

using WindowId = uint32_t;

using UnusedEntry = int32_t (*)();
using TableAddressEntry = ZEP_SYSTEM_TABLE* (*)();
using SystemValueEntry = int32_t (*)(ZEP_SYSTEM_TABLE* table, int32_t reserved);
using DeviceEntry = int32_t (*)(WindowId window, ZEP_SYSTEM_TABLE* table);
using EndWaitEntry = int32_t (*)(WindowId window, ZEP_SYSTEM_TABLE* table, int32_t* result_value);
using ExitEntry = void (*)(WindowId window, ZEP_SYSTEM_TABLE* table);

// Results.
inline constexpr int32_t kOk = 0;              // connected, end-wait begins, job cancelled, table filled
inline constexpr int32_t kNoTable = -1;        // ZepGetSystemValue without a table
inline constexpr int32_t kDeviceAbsent = -1;   // the device entries of a library without a device
inline constexpr int32_t kSendNotTaken = 1;    // Tollan_ProcCtrl: no job went to the device
inline constexpr int32_t kJobRunning = 2;      // EndWait_ProcCtrl: the current job has not ended
inline constexpr int32_t kNothingWaiting = 1;  // FaxRecv_ProcCtrl, ScnRecv_ProcCtrl: nothing at the device

// End-wait values: what ended.
inline constexpr int32_t kWaitValueSendEnded = 0;    // a document sent; its ErrCode is in SendWork
inline constexpr int32_t kWaitValueFaxReceived = 1;  // a received fax was filed
inline constexpr int32_t kWaitValueScanTiff = 11;    // a scan was written as <ScanFileNumber>.tif

}  // namespace zep::vantrel
