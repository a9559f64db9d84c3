// The real fax core with its exports bound, for the device manager's window
// and program tests: CoreEngineOwner (Quorrel.so loaded in the test process,
// a child owning the device engine with the core's scripted driver) over a
// DevmgrRoot, with the five device calls the tests make and a helper that
// adds a network-direct device.
#pragma once

#include <string>

#include "core_engine_owner.h"
#include "zep/text.h"

namespace zep::testing {

inline constexpr const char* kCoreSubkey = "SOFTWARE\\Test\\DevmgrCore";

class CoreOwner {
 public:
  explicit CoreOwner(DevmgrRoot& root)
      : engine_(root, kCoreSubkey, "[*]\nproduct_name=Model A\nmanufacturer=Maker A\n") {
    add = engine_.bound<decltype(&QuorrelDeviceAdd)>("QuorrelDeviceAdd");
    list = engine_.bound<decltype(&QuorrelDeviceGetList)>("QuorrelDeviceGetList");
    get_info = engine_.bound<decltype(&QuorrelDeviceGetInfo)>("QuorrelDeviceGetInfo");
    set_param = engine_.bound<decltype(&QuorrelDeviceSetParam)>("QuorrelDeviceSetParam");
    delete_device = engine_.bound<decltype(&QuorrelDeviceDelete)>("QuorrelDeviceDelete");
    ready_ = engine_.started() && add && list && get_info && set_param && delete_device;
  }

  bool ready() const { return ready_; }

  // A network-direct device added to the core (its id; -1 on failure).
  int32_t AddDevice(const std::string& port, const std::string& name) {
    QUORREL_DEVINFO info{};
    zep::text::copy_to_field(info.param.port, port);
    zep::text::copy_to_field(info.param.name, name);
    info.param.recv_enable = 1;
    int32_t id = -6;
    for (int i = 0; i < 100 && id == -6; ++i) id = add(1, &info.param);
    return id < 0 ? -1 : id;
  }

  decltype(&QuorrelDeviceAdd) add = nullptr;
  decltype(&QuorrelDeviceGetList) list = nullptr;
  decltype(&QuorrelDeviceGetInfo) get_info = nullptr;
  decltype(&QuorrelDeviceSetParam) set_param = nullptr;
  decltype(&QuorrelDeviceDelete) delete_device = nullptr;

 private:
  CoreEngineOwner engine_;
  bool ready_ = false;
};

}  // namespace zep::testing
