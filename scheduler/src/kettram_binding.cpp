// KettramBinding of kettram_binding.h: the library from the Directory Path,
// then its two entries in order; the first missing one frees the library.
#include "zep/scheduler/kettram_binding.h"

#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"

namespace zep::scheduler {

namespace {
constexpr const char* kLibraryName = "Kettram.Dll";
}  // namespace

int32_t KettramBinding::load(const ZEP_SYSTEM_TABLE& table, const std::string& directory) {
  free();
  log_line(table, 0, ">>> Kettram.Dll LoadLibrary Start");
  int32_t result = 0;
  // By absolute path only: a Directory Path that is empty or relative names
  // no folder to load from.
  if (!directory.empty() && directory.front() == '/')
    library_ = zep::library::Library::open_in_folder(directory, kLibraryName);
  if (!library_) {
    result = kErrorModuleNotFound;
  } else {
    const auto initialize = library_.function<NS_autoreg_initializeFn>("NS_autoreg_initialize");
    const auto terminate = library_.function<NS_autoreg_terminateFn>("NS_autoreg_terminate");
    if (initialize == nullptr || terminate == nullptr) {
      library_.close();
      result = kErrorProcNotFound;
    } else {
      initialize_ = initialize;
      terminate_ = terminate;
    }
  }
  log_line(table, result, "<<< Kettram.Dll LoadLibrary End");
  return result;
}

void KettramBinding::free() {
  initialize_ = nullptr;
  terminate_ = nullptr;
  library_.close();
}

std::optional<int32_t> KettramBinding::initialize(int32_t udp_port, int32_t group_id, int32_t lease_seconds,
                                                  KettramAddressCallback callback) const {
  if (initialize_ == nullptr) return std::nullopt;
  return initialize_(udp_port, group_id, lease_seconds, callback);
}

std::optional<int32_t> KettramBinding::terminate() const {
  if (terminate_ == nullptr) return std::nullopt;
  return terminate_();
}

}  // namespace zep::scheduler
