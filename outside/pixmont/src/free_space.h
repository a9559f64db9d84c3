// The free-space test of the image library: whether the file system that
// holds a folder, or a network path's folder under the network root, has a
// given number of kilobytes free for an unprivileged user.
//
// Who calls it: the export GetSystemFreeSpace (the send program's free-space
// check, the scheduler's scan receive).
#pragma once

#include <cstdint>
#include <string>

namespace zep::pixmont {

// PIXMONT_SPACE_ENOUGH, PIXMONT_SPACE_BELOW_LIMIT or an error code.
int32_t free_space(const std::string& drive, int32_t limit, int32_t mode);

}  // namespace zep::pixmont
