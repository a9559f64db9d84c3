// The send selection: at most one fax job started per call.
//
// One call, on the scheduler thread of the engine process:
//   1. gives way to the device-control thread's pass and to status callbacks;
//   2. under the database lock (Cover, Device, fax log) takes the first
//      waiting entry (status 105, lowest id) that may go now, with the
//      further destinations of its broadcast, closing on the way entries
//      whose redials are used up or whose end time has passed;
//   3. chooses the device: the entry's own, the started devices in priority
//      order, or an alternative port "<port>#n" of the entry's device;
//   4. releases the lock and builds the send image (send_image.h);
//   5. converts the destinations through the device's dial table;
//   6. marks the job's rows handed over (102, jobid -100) in one
//      transaction and calls the driver's FaxCtrlSendData, repeated while it
//      answers busy;
//   7. records the driver's answer in the rows and marks the device busy.
// "Send Entry Ended" is set once the device choice is over or the call gave
// up before it, except for a mail destination.
//
// Crash windows: rows at 102 with jobid -100 are a job whose recording did
// not happen (the engine's start work repairs them); a marking that fails is
// rolled back whole, so the driver is never called for rows still waiting.
// The recording selects the rows by jobid -100 and the job's ids, so it
// changes only the job this call marked, and it marks the device busy only
// when no report of the driver reached the rows or the device during the
// call (a report the driver makes at once is not overwritten).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::quorrel {

// 1 a job was handled (handed over, or ended 123); -1 no entry can go now;
// 0 the picked entry has id 0; -6 busy; -10 no device can take the entry;
// -12 database error.
int32_t DeviceSelectSend();

// The dial conversion of one device: a 256-entry table (0 drops the
// character) and the sub-address and PIN markers.
struct DialTable {
  unsigned char table[256] = {};
  char sub_addr = 0;
  char pin_start = 0;
  char pin_end = 0;
};

// A destination rewritten through the table for the driver: the sub-address
// part kept when `option` has 0x01, the PIN part (markers included) when it
// has 0x02.
std::string dial_convert(std::string_view destination, const DialTable& dial, int32_t option);

// The display form of a destination: digits, "*" and "#" as themselves,
// other shown characters as "_"; the PIN part never shown.
std::string dial_display(std::string_view destination, const DialTable& dial, int32_t option);

// The log form of a destination: as dial_convert gives it, with the PIN
// part shown as "*".
std::string masked_destination(std::string_view destination, const DialTable& dial, int32_t option);

}  // namespace zep::quorrel
