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
