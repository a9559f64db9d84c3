// TableUpgrade: brings a Quorrel.mdb of an older form up to the current one
// at every device-engine start: FaxLogEntry.dpt_id widened to Text(32), then
// FaxLogEntry's seven indexes (device, faxlog, jobid, parent, status,
// time_post descending, time_update).
//
// Callers: the engine start of QuorrelDeviceControl, before TableOptimize.
// It runs without a database session (no session bits are taken) on a
// connection of its own, opened shared and closed again.
//
// Invariants: the steps run in their fixed order and the first failure ends
// the upgrade, leaving the rest of the file as it was. On a file that is
// already upgraded (every new file is: quorrel_schema makes it so) the
// widening changes nothing and the first index step fails because the index
// exists; that is the normal outcome, logged like any other stop. The file is
// never created here: a missing file stops the upgrade at its first step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace zep::quorrel {

// The steps as the upgrade's log numbers them.
inline constexpr int32_t kUpgradeStepOpen = 1;
inline constexpr int32_t kUpgradeStepTimeout = 2;
inline constexpr int32_t kUpgradeStepWiden = 3;
inline constexpr int32_t kUpgradeStepFirstIndex = 4;  // 4 to 10, one per index
inline constexpr int32_t kUpgradeStepClose = 11;
inline constexpr int32_t kUpgradeStepDelete = 12;
inline constexpr int32_t kUpgradeCompleted = 0;

// Log categories of the upgrade's lines.
inline constexpr int32_t kLogTableAccess = 0x200;  // table access
inline constexpr int32_t kLogTableEnd = 0x20000;   // end of a table operation

// One debug-log line: flags, text, result, and a text as data (null for none).
using UpgradeLog =
    std::function<void(int32_t flags, const char* text, int32_t result, const char* data)>;

// Upgrades the file `database_file`, writing its lines to `log`. Answers the
// step at which it stopped (kUpgradeStepFirstIndex on an upgraded file), or
// kUpgradeCompleted when every statement ran. Never throws.
int32_t table_upgrade(const std::filesystem::path& database_file, const UpgradeLog& log) noexcept;

// The fax core's TableUpgrade: the shared block's database file, lines into
// the debug log. Does nothing while the shared block is not mapped.
void TableUpgrade() noexcept;

}  // namespace zep::quorrel
