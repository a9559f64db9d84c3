// The device exports of Quorrel.so that read the Device table without the
// device engine: the list of registered devices.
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
