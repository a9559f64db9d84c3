// LoadVantrel and the forwarding stubs of the device-control library (see
// vantrel_binding.h). Binding steps, in order, each ending the binding on
// failure: current folder, BravCtrl.cfg "subkey", the subkey's "Directory
// Path", the library file, the 25 exports one by one.
#include "zep/scheduler/vantrel_binding.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "zep/settings_chain.h"

namespace zep::scheduler {
namespace {

namespace settings = zep::settings;

// Positions of the called entries in kExportNames.
constexpr std::size_t kTableAddress = 12;
constexpr std::size_t kSystemValue = 13;
constexpr std::size_t kInit = 18;
constexpr std::size_t kFaxRecv = 19;
constexpr std::size_t kScnRecv = 20;
constexpr std::size_t kTollan = 21;
constexpr std::size_t kEndWait = 22;
constexpr std::size_t kExit = 23;
constexpr std::size_t kCancel = 24;
static_assert(std::string_view(vantrel::kExportNames[kTableAddress]) == "ZepGetTableAddress");
static_assert(std::string_view(vantrel::kExportNames[kSystemValue]) == "ZepGetSystemValue");
static_assert(std::string_view(vantrel::kExportNames[kInit]) == "Init_ProcCtrl");
static_assert(std::string_view(vantrel::kExportNames[kTollan]) == "Tollan_ProcCtrl");
static_assert(std::string_view(vantrel::kExportNames[kCancel]) == "Cancel_ProcCtrl");

}  // namespace

int32_t VantrelBinding::load() {
  unload();
  error_.clear();
  // 1. The current folder (the program folder, made current at start-up).
  char folder[4096];
  if (::getcwd(folder, sizeof folder) == nullptr) {
    error_ = "current folder unreadable";
    return errno;
  }
  // 2, 3. BravCtrl.cfg "subkey" there, and its "Directory Path".
  const auto directory = CurrentFolderSubkeyValue(settings::kDeviceSubkey, settings::kDirectoryPath);
  if (!directory) {
    error_ = "the \"subkey\" registry key cannot be opened";
    return kBindRegistryKey;
  }
  // 4. The library, by absolute path only: a Directory Path that is empty or
  //    relative names no folder, so nothing is loaded from wherever the
  //    process happens to be.
  if (directory->empty() || directory->front() != '/') {
    error_ = "no absolute Directory Path: \"" + *directory + "\"";
    return kErrorModuleNotFound;
  }
  library::Library library = library::Library::open_in_folder(*directory, vantrel::kLibraryName);
  if (!library) {
    error_ = library.error();
    return kErrorModuleNotFound;
  }
  // 5. Every export, tested as it is looked up; the library goes with the
  //    first one missing.
  std::array<void*, vantrel::kExportCount> found{};
  for (std::size_t i = 0; i < vantrel::kExportCount; ++i) {
    found[i] = library.find(vantrel::kExportNames[i]);
    if (found[i] == nullptr) {
      error_ = library.missing_export_text(vantrel::kExportNames[i]);
      return kErrorProcNotFound;
    }
  }
  library_ = std::move(library);
  entries_ = found;
  return 0;
}

int32_t VantrelBinding::start() {
  if (!loaded()) return vantrel::kNoTable;
  table_ = entry<vantrel::TableAddressEntry>(kTableAddress)();
  if (table_ == nullptr) return vantrel::kNoTable;
  return entry<vantrel::SystemValueEntry>(kSystemValue)(table_, 0);
}

void VantrelBinding::unload() {
  table_ = nullptr;
  entries_.fill(nullptr);
  library_.close();
}

// An unbound library answers as a library without a device.
int32_t VantrelBinding::device_call(std::size_t index, vantrel::WindowId window) const {
  if (!loaded()) return vantrel::kDeviceAbsent;
  return entry<vantrel::DeviceEntry>(index)(window, table_);
}
int32_t VantrelBinding::connect(vantrel::WindowId window) const { return device_call(kInit, window); }
int32_t VantrelBinding::fax_receive(vantrel::WindowId window) const { return device_call(kFaxRecv, window); }
int32_t VantrelBinding::scan_receive(vantrel::WindowId window) const { return device_call(kScnRecv, window); }
int32_t VantrelBinding::send(vantrel::WindowId window) const { return device_call(kTollan, window); }
int32_t VantrelBinding::cancel(vantrel::WindowId window) const { return device_call(kCancel, window); }
int32_t VantrelBinding::end_wait(vantrel::WindowId window, int32_t* result_value) const {
  if (!loaded()) return vantrel::kDeviceAbsent;
  return entry<vantrel::EndWaitEntry>(kEndWait)(window, table_, result_value);
}
void VantrelBinding::exit(vantrel::WindowId window) const {
  if (loaded()) entry<vantrel::ExitEntry>(kExit)(window, table_);
}

VantrelBinding& vantrel() {
  static VantrelBinding binding;
  return binding;
}

}  // namespace zep::scheduler

int32_t LoadVantrel() { return zep::scheduler::vantrel().load(); }
