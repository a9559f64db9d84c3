// The control event and the port stop as far as they are built: the refresh
// request is taken, and there are no started devices to stop.
#include "device_control.h"

#include "engine_state.h"

namespace zep::quorrel {

int32_t DeviceControlEvent() {
  if (QUORREL_SHAREMEM* block = shared_block()) event_word(*block).fetch_and(~kEventRefresh);
  return 0;
}

int32_t DeviceControlStop(const char* /*port*/) { return 0; }

}  // namespace zep::quorrel
