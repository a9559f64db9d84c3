// The device exports of Quorrel.so that read the Device table without the
// device engine: the list of registered devices. Registration and removal
// (at the end) reach the running engine, in whichever process runs it.
//
// Results: 0 (or a count) for success; -6 the database session was not had
// within "DB Semaphore Timer"; -8 an engine error while the rows were read;
// -12 the Device table could not be opened; -1 the library did not load.
//
// Callers bind these at run time from the Directory Path: the device manager
// (count first, then a list with room for DeviceMax records plus the count)
// and the sharing library. The records are those of quorrel_records.h; their
// layout is a binary interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// Lists the registered devices in ascending id, each record zeroed and then
// filled (a device whose port is about to change reports its new port).
//   pDevList NULL, or pDevList->num == -1: nothing is filled; the result is
//     the number of devices.
//   pDevList->num > 0: at most num records; num becomes the number filled;
//     the result is 0.
//   pDevList->num 0 or another negative value: every device, the list having
//     room for DeviceMax records (QUORREL_CFGINFO), which is never exceeded;
//     num becomes the number filled; the result is 0.
// On -12 a given list's num is 0; on -6 and -8 num stays as given.
QUORREL_API int32_t QuorrelDeviceGetList(QUORREL_DEVLIST* pDevList);

// ---- Device information, parameters and engine control ---------------------
// (exports_device_info.cpp; results: 0 done, -6 busy, -8 a bad argument, a
// row that is not there or an engine error, -12 the table cannot be opened,
// -1 the library did not load.)

// Fills the record from the Device row of pDevInfo->id. With id 0 asks the
// device at param.port of type cap.type for its capabilities through the
// device engine instead (the engine's query results; the record is left as
// given when it fails).
QUORREL_API int32_t QuorrelDeviceGetInfo(QUORREL_DEVINFO* pDevInfo);

// Writes the user's parameters of device `id`, checked against its type's
// parameter texts (required, maximum length) and completed by the type's
// options (which rewrite entries of pDevParam->param), and marks the row so
// that the engine starts, restarts or stops the device.
QUORREL_API int32_t QuorrelDeviceSetParam(int32_t id, QUORREL_DEVPARAM* pDevParam);

// Control codes (low 16 bits of dwDevCtrl) and the flag of the stop.
#define QUORREL_CONTROL_STOP 0x0000
#define QUORREL_CONTROL_START 0x0001
#define QUORREL_CONTROL_RECVRESTART 0x0002
#define QUORREL_CONTROL_ISSTARTED 0x0100
#define QUORREL_CONTROL_DEVRESTART 0x0200
#define QUORREL_CONTROL_FORCE 0x80000000u

// Starts (1) and stops (0) the device engine of the calling process, asks
// running devices to restart (2, 0x200; id 0 for all), or says whether an
// engine runs (0x100). Start: 0 started, 1 already running, -1 failed. Stop:
// 0 stopped, 1 not this process's engine, else the stop's failure. -1 for
// codes the id does not fit.
QUORREL_API int32_t QuorrelDeviceControl(int32_t id, uint32_t dwDevCtrl);

// ---- Capability range and device search --------------------------------------
// (exports_device_info.cpp)

// Folds the capabilities of every registered device into a minimum record
// (masks every device has, smallest sizes) and a maximum record (masks any
// device has, largest sizes). Either may be NULL. 0, -6, -8, -12.
QUORREL_API int32_t QuorrelDeviceGetMinMaxCap(QUORREL_DEVCAP* mincap, QUORREL_DEVCAP* maxcap);

// The search callback: the device found (NULL for an address without one,
// at the caller's frequency), the address's position in the range from 1,
// the number of addresses, the caller's context. Not 0 stops the search.
typedef int32_t (*QUORREL_DEVENUMPROC)(QUORREL_DEVINFO* info, int32_t position, int32_t count, void* context);

// The search record. It holds a pointer and a callback, so it keeps the
// natural 64-bit layout (not packed): 160 bytes.
struct QUORREL_ENUMPARAM {
  int32_t type;       // 1 or 3 are searched
  int32_t param[32];  // 4-7 first address, 12-15 last address, 17 must be 0,
                      // 19 answer time-out (ms), 21 TCP port of the greeting
  QUORREL_DEVENUMPROC fpDevEnumParam;
  int32_t callback_freq;  // an empty address is reported at multiples of it
  void* pvoid;
};
static_assert(sizeof(QUORREL_ENUMPARAM) == 160);
static_assert(offsetof(QUORREL_ENUMPARAM, param) == 4);
static_assert(offsetof(QUORREL_ENUMPARAM, fpDevEnumParam) == 136);
static_assert(offsetof(QUORREL_ENUMPARAM, callback_freq) == 144);
static_assert(offsetof(QUORREL_ENUMPARAM, pvoid) == 152);

// Walks the IPv4 range of pEnumParam, querying each address through the
// device engine, and calls the callback on the caller's thread. 0 (also when
// stopped by the callback), -1 a type or entry 17 that is not searched, -8
// NULL, -6 the engine is not started.
QUORREL_API int32_t QuorrelDeviceEnumDevices(QUORREL_ENUMPARAM* pEnumParam);

// Registers a device of `type` (0 to 15) with the record's name, port,
// settings and parameters 0 to 7, after asking the device for its
// capabilities through the running device engine. The new id (above 0);
// -5 the port is registered; -6 busy; -7 DeviceMax devices registered; -8
// NULL record, a parameter longer than its type allows, or an engine error;
// -9 no driver for the type, or its "Device Max" reached; -12 the table
// could not be opened; else the capability query's negative result. Option
// values of the type are copied into the record's parameters.
QUORREL_API int32_t QuorrelDeviceAdd(int32_t type, QUORREL_DEVPARAM* pDevParam);
// Removes device `id`: a started device is stopped first, then its row and
// its address entries go. 0; -6 busy, or the device is busy or its stop or
// restart is pending; -8 id 0, no such device, or an engine error; -12 the
// row could not be opened for change.
QUORREL_API int32_t QuorrelDeviceDelete(int32_t id);
