// The database backup at the scheduler's exit: the two journal databases and
// the address database copied into the backup folder, when faxing from this
// PC is on. Each copy goes through the SQLite backup API, so a program that
// writes a database meanwhile never leaves a torn copy, and the copy replaces
// an older one only when it is complete.
#pragma once

#include <cstdint>

#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

inline constexpr int32_t kBackupOk = 0;
inline constexpr int32_t kBackupNoFaxSubkey = -1;

// BackUpDatabases.
int32_t BackUpDatabases(SchedulerHost& host);

}  // namespace zep::scheduler
