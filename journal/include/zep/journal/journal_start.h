// The entry of the journal program: the argument decides the run (an
// ordinary start with "-r", "-s" or none; "-convert"; anything else removes a
// deleted device's rows), an ordinary start keeps one instance and hands its
// argument to the running window, sets the access mode and opens the first
// window. Also the confirmation the store asks before it deletes a row whose
// job is not finished.
#pragma once

#include <cstdint>
#include <string>

namespace zep::journal {

// Exit code of the program.
int run_journal(int argc, char** argv);

// Moves the rows of a removed device to "Device00" in both journals; the
// receive journal's result.
int32_t remove_device(const std::string& section);

// 1 go on and delete, 2 keep the row (after telling so).
extern "C" int32_t ConfirmDeleteUnfinished();

// The old-data conversion run; its exit code.
int ConvertOldData();

}  // namespace zep::journal
