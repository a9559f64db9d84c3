// The start and end of the library's synchronisation: CorrinCreate and
// CorrinClose. Callers: the start and end exports, and the unload.
#pragma once

#include <cstdint>

#include "zep/corrin.h"

namespace zep::corrin {

// CorrinCreate: 0, or a failure (-6 when already running, -1 otherwise).
int32_t create_sync(int32_t sync_ms, int32_t pbget_ms, CorrinNotifyCallback notify, DocumentRegisterCallback docreg);
// CorrinClose: 0 (also when nothing runs) or -1.
int32_t close_sync();
// Makes the threads' state at load, so that it outlives the unload's
// close_sync() (what is made first is destroyed last).
void prepare_sync();

}  // namespace zep::corrin
