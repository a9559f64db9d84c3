// The scripted device-control library (ScriptedFaxCtrl.so) bound in the test
// process as the engine binds a driver: its seven exports and
// ScriptedFaxCtrlNotify, which delivers one report through a started port's
// callback. Loaded once per process and never unloaded, since its port
// threads live as long as their ports.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "zep/faxctrl.h"

namespace zep::testing {

struct ScriptedDriver {
  void* library = dlopen((std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F bind(const char* name) {
    return reinterpret_cast<F>(library != nullptr ? dlsym(library, name) : nullptr);
  }
  FaxCtrlStartFn start = bind<FaxCtrlStartFn>(kFaxCtrlStartName);
  FaxCtrlEndFn end = bind<FaxCtrlEndFn>(kFaxCtrlEndName);
  FaxCtrlSendDataFn send = bind<FaxCtrlSendDataFn>(kFaxCtrlSendDataName);
  FaxCtrlJobCancelFn cancel = bind<FaxCtrlJobCancelFn>(kFaxCtrlJobCancelName);
  FaxCtrlGetDevCapFn devcap = bind<FaxCtrlGetDevCapFn>(kFaxCtrlGetDevCapName);
  FaxCtrlGetRoutingTableFn get_routing = bind<FaxCtrlGetRoutingTableFn>(kFaxCtrlGetRoutingTableName);
  FaxCtrlSetRoutingTableFn set_routing = bind<FaxCtrlSetRoutingTableFn>(kFaxCtrlSetRoutingTableName);
  int32_t (*notify)(const FaxCtrl_Status*) = bind<int32_t (*)(const FaxCtrl_Status*)>("ScriptedFaxCtrlNotify");
};

inline ScriptedDriver& scripted_driver() {
  static ScriptedDriver instance;
  return instance;
}

}  // namespace zep::testing
