// Brennow's start-up: in one pass it decides which of three things the
// process does.
//   - NorbelNet.mdb is missing: label 110 (title label 0, warning), exit 1;
//   - an argument is given (the device manager's start after a device was
//     removed): the persons of that device section go back to the default
//     device, no window, exit 0 (1 when the update failed);
//   - otherwise: when a copy already runs and its window (a form window
//     captioned label 0) is found, that window is restored and raised and
//     this copy ends (exit 0); else the main window is shown and the
//     process lives until it is closed.
// The argument is argv[1..] joined by single blanks, used as it is: a
// device section name, only ever a bound value. The previous-instance check
// is not made for the device path, so it runs beside an open window.
#pragma once

#include <string>

namespace zep::brennow {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // no database, or the device update failed

int StartAddressBook(int argc, char** argv);

}  // namespace zep::brennow
