// Pieces shared by the namespace-folder code, the kernel-object table and the
// named lock (all inside libzepplatform.so, none exported).
//
// - open_namespace_file(): opens or creates a file in the namespace folder with
//   the folder's mode and group, refusing links and foreign files.
// - read_namespace_file() / replace_namespace_file(): whole-file read and
//   atomic replacement of a namespace file, never through a link and never
//   blocking on a FIFO.
// - thread_start_time() / thread_is_alive(): the identity of a thread as
//   (pid, tid, start time in clock ticks since boot), so that a reused pid or
//   tid is not taken for the thread that died.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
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

// Whether a namespace file with these attributes may be used: a regular file
// owned by us, or by the namespace group in a group folder.
bool acceptable_file(const IpcNamespace& ns, const struct stat& st);

// The whole content of a namespace file; nullopt when it is missing, a link,
// not a regular file (a FIFO is not waited on) or not acceptable_file().
std::optional<std::string> read_namespace_file(const IpcNamespace& ns, const std::string& file_name);

// Replaces a namespace file by a new one (the namespace's mode and group)
// renamed over its name: whatever stood there, a link included, is replaced,
// never written through. False, with nothing changed, on failure.
bool replace_namespace_file(const IpcNamespace& ns, const std::string& file_name, std::string_view bytes);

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
