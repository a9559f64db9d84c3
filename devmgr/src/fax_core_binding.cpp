// Binding Quorrel.so (see fax_core_binding.h).
#include "zep/devmgr/fax_core_binding.h"

namespace zep::devmgr {

// Loads the fax core library from the given folder and fills the table of its functions, which
// access() and DebugLog then use. Binding is all or nothing: the chain stops at the first missing
// export, and the table is cleared and the library closed, so no pointer into it remains. A
// repeated call starts by emptying the table.
int FaxCoreBinding::Bind(const std::filesystem::path& folder) {
  exports_ = {};
  std::error_code ignored;
  library_ = library::Library::open_in_folder(std::filesystem::absolute(folder, ignored), "Quorrel.dll");
  if (!library_) return kBindNotLoaded;
  auto bind = [&](auto& slot, const char* name) {
    slot = library_.function<std::remove_reference_t<decltype(slot)>>(name);
    return slot != nullptr;
  };
  // All twelve, in the order the list view binds them.
  const bool all = bind(exports_.enum_devices, "QuorrelDeviceEnumDevices") &&
                   bind(exports_.get_list, "QuorrelDeviceGetList") && bind(exports_.add, "QuorrelDeviceAdd") &&
                   bind(exports_.delete_device, "QuorrelDeviceDelete") &&
                   bind(exports_.get_info, "QuorrelDeviceGetInfo") &&
                   bind(exports_.set_param, "QuorrelDeviceSetParam") &&
                   bind(exports_.control, "QuorrelDeviceControl") &&
                   bind(exports_.get_min_max_cap, "QuorrelDeviceGetMinMaxCap") &&
                   bind(exports_.get_cfg, "QuorrelUtyGetCfg") &&
                   bind(exports_.share_set_info, "QuorrelShareSetInfo") &&
                   bind(exports_.account_get_list, "QuorrelAccountGetList") &&
                   bind(exports_.debug_log, "QuorrelUtyDebugLog");
  if (!all) {
    exports_ = {};
    library_.close();
    return kBindExportMissing;
  }
  return kBindOk;
}

// Hands out copies of the pointers together with the usable() state at this moment; a later Bind
// does not update them.
FaxCoreAccess FaxCoreBinding::access() const {
  return FaxCoreAccess{usable(), exports_.get_info, exports_.set_param, exports_.delete_device};
}

// Does nothing while the core is not usable, so callers can log without checking first.
void FaxCoreBinding::DebugLog(const char* tag, int32_t code, const std::string& text) const {
  if (usable() && exports_.debug_log != nullptr) exports_.debug_log(0, tag, code, text.c_str(), 0);
}

}  // namespace zep::devmgr
