// Pieces shared by the namespace-folder code, the kernel-object table and the
// named lock (all inside libzepplatform.so, none exported).
//
// - open_namespace_file(): opens or creates a file in the namespace folder with
//   the folder's mode and group, refusing links and foreign files.
// - thread_start_time() / thread_is_alive(): the identity of a thread as
//   (pid, tid, start time in clock ticks since boot), so that a reused pid or
//   tid is not taken for the thread that died.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "zep/kernel_objects.h"

namespace zep::ipc_detail {

// Result of open_namespace_file(): a descriptor (or -1) and why it failed.
struct OpenedFile {
  int fd = -1;
  bool created = false;
  IpcError error = IpcError::kNone;
  int system_error = 0;
};

// Opens `file_name` (a name made by ipc_file_name, no "/") in the namespace
// folder with O_RDWR|O_NOFOLLOW|O_CLOEXEC, creating it when `create` is set.
// A new file gets the namespace's file mode and group. The file must be a
// regular file owned by us, or by the namespace group in a group folder.
OpenedFile open_namespace_file(const IpcNamespace& ns, const std::string& file_name, bool create);

// Start time of the thread (clock ticks after boot, field 22 of its stat
// file); 0 when it cannot be read.
uint64_t thread_start_time(pid_t pid, pid_t tid);

// True while the thread (pid, tid) that started at `start_time` still runs.
// A zombie counts as dead, a reused id (other start time) too. A process that
// exists but whose /proc entry is hidden from us counts as alive.
bool thread_is_alive(pid_t pid, pid_t tid, uint64_t start_time);

// The calling thread's id (gettid).
pid_t current_tid();

}  // namespace zep::ipc_detail
