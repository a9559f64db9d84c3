// The fax-core access that operations changing network-direct devices take:
// whether the fax core's exports are bound, and the three they call. The
// device list view binds them (from Quorrel.so); tests hand in their own.
//
// An access that is not bound makes no call: dev.ini is still written, as it
// is whatever the fax core answers.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

namespace zep::devmgr {

using DeviceGetInfoFn = int32_t (*)(QUORREL_DEVINFO*);
using DeviceSetParamFn = int32_t (*)(int32_t, QUORREL_DEVPARAM*);
using DeviceDeleteFn = int32_t (*)(int32_t);

struct FaxCoreAccess {
  bool bound = false;
  DeviceGetInfoFn get_info = nullptr;
  DeviceSetParamFn set_param = nullptr;
  DeviceDeleteFn delete_device = nullptr;

  bool can_call() const { return bound && get_info != nullptr && set_param != nullptr && delete_device != nullptr; }
};

}  // namespace zep::devmgr
