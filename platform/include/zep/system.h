// Facts about the running system: tick counts, names, addresses, disk space.
#pragma once

#include <cstdint>

#include "zep/api.h"

namespace zep::system {

// Milliseconds since the system started, monotonic, never wrapping.
ZEP_API uint64_t tick_count64();
// The same count cut to 32 bits: it wraps after about 49.7 days, as the
// system's tick does wherever the system shows or compares a tick.
ZEP_API uint32_t tick_count32();

}  // namespace zep::system
