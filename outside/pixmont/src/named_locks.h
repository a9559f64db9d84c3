// The image library's named locks: one holder process at a time across the
// processes of the IPC namespace, any number of takes within it.
//
// Each take is a handle of this process's handle table. The first take of a
// name takes the platform's named lock (a flock on a file in the namespace
// folder, freed by the kernel when the process dies); further takes by any
// thread of the process only count; the last release gives the file lock
// back. An empty name is no lock: its take always succeeds.
//
// Who calls it: the exports ImgCreateObject and ImgReleaseObject.
#pragma once

#include <cstdint>
#include <string_view>

namespace zep::pixmont {

// The handle, or PIXMONT_LOCK_HELD / PIXMONT_LOCK_ERROR.
int32_t take_lock(std::string_view name, uint32_t wait_ms);
// PIXMONT_RELEASED, or PIXMONT_NOT_RELEASED for a handle that is not live.
int32_t release_lock(int32_t handle);

}  // namespace zep::pixmont
