// Filling the shared configuration block: every setting of Quorrel.ini and of
// the registry read into QUORREL_SHAREMEM, and the kernel-object names formed
// with the OEM Object Prefix.
//
// Callers: QuorrelInit in the process that created the block (only that one:
// later processes use what it stored). The block is written before any other
// process can look at it (the creator holds the start-up guard).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "zep/quorrel_config.h"

namespace zep::quorrel {

// Slots of the kernel-object name table; each name is the prefix followed by
// the text of its slot ("%s Database Semaphore Flag").
inline constexpr std::size_t kSlotDatabaseSemaphore = 0;
inline constexpr std::size_t kSlotPrintMutex = 1;
inline constexpr std::size_t kSlotDevCtrlThreadSemaphore = 2;
inline constexpr std::size_t kSlotDevCtrlThreadReturn = 3;
inline constexpr std::size_t kSlotDevCtrlEventThreadStart = 4;
inline constexpr std::size_t kSlotDevCtrlEventThreadStop = 5;
inline constexpr std::size_t kSlotDevCtrlEventGetCap = 6;
inline constexpr std::size_t kSlotDevCtrlEventDeviceStart = 7;
inline constexpr std::size_t kSlotDevCtrlEventDeviceStop = 8;
inline constexpr std::size_t kSlotDevCtrlEvent5 = 9;
inline constexpr std::size_t kSlotDevCtrlEvent6 = 10;
inline constexpr std::size_t kSlotDevCtrlEventGetAddr = 11;
inline constexpr std::size_t kSlotDevScdlThreadReturn = 12;
// The eight send-scheduler events: slot kSlotSchedulerEvents + index.
inline constexpr std::size_t kSlotSchedulerEvents = 13;

// Send-scheduler event indexes. "Thread Stop" (1) starts the scheduler's loop
// and "Thread Start" (0) ends the scheduler thread: the names and indexes are
// paired this way on purpose, and every user of the events follows it.
inline constexpr std::size_t kSchedulerThreadStart = 0;
inline constexpr std::size_t kSchedulerThreadStop = 1;
inline constexpr std::size_t kSchedulerDoSend = 2;
inline constexpr std::size_t kSchedulerDoCancel = 3;
inline constexpr std::size_t kSchedulerDoNotify = 4;
inline constexpr std::size_t kSchedulerProcessRun = 5;
inline constexpr std::size_t kSchedulerProcessIsRunning = 6;
inline constexpr std::size_t kSchedulerSendEntryEnded = 7;

// What follows the prefix in each slot's name.
inline constexpr std::array<const char*, kObjectNameCount> kObjectNameSuffixes = {
    " Database Semaphore Flag",
    " Print Mutex",
    " DevCtrl Thread Semaphore",
    " DevCtrl Thread Return",
    " DevCtrl Event Thread Start",
    " DevCtrl Event Thread Stop",
    " DevCtrl Event Device GetCap",
    " DevCtrl Event Device Start",
    " DevCtrl Event Device Stop",
    " DevCtrl Event 5",
    " DevCtrl Event 6",
    " DevCtrl Event Device GetAddr",
    " DevScdl Thread Return",
    " DevScdl Event Thread Start",
    " DevScdl Event Thread Stop",
    " DevScdl Event Do Send",
    " DevScdl Event Do Cancel",
    " DevScdl Event Do Notify",
    " DevScdl Event Process Run",
    " DevScdl Event Process IsRunning",
    " DevScdl Event Send Entry Ended",
};

inline constexpr const char* kDefaultObjectPrefix = "TULK QUORREL ";
inline constexpr const char* kShareMemorySuffix = " QUORREL Share Memory";
// A mutex held across create-and-fill of the block and the attach count, so a
// later process never sees a block that is still being filled.
inline constexpr const char* kStartupGuardSuffix = " QUORREL Share Memory Guard";

std::string share_memory_name(std::string_view prefix);
std::string startup_guard_name(std::string_view prefix);

// The Directory Path default, as a folder under the suite root.
std::string default_directory_path();

// What start-up found before the block existed.
struct StartupInputs {
  std::filesystem::path ini_path;
  std::string subkey;
  std::string directory_path;
  std::string prefix;
};

// Zeroes the whole block and fills it (creating process only). Creates the
// image, temporary, web and debug-log folders; a folder that cannot be made
// leaves its path in the record and is not reported.
void fill_block(QUORREL_SHAREMEM& block, const StartupInputs& inputs);

}  // namespace zep::quorrel
