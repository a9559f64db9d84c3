// The libraries the form programs bind by name at the first call of one of
// their exports: the job record store Smarel.so, the support library
// Trebon.so, the digest library Fennick.so, the delimited-text library
// Delvor.so, the image library Pixmont.so and the imaging control
// ImagingControl.so, each from the Directory Path.
//
// A library that is missing (or lacks the export) is traced as a FAILURE
// line and the call answers its fallback: the store's calls answer -703
// (the store's "database not opened"), as a program whose store cannot be
// reached must read it; Delvor's CreateIns answers 0 (no instance), so that
// no other call of it is reached. A later call tries the binding again, so a
// library installed meanwhile is found. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "zep/library.h"

namespace zep::form {

inline constexpr int32_t kStoreNotBound = -703;
inline constexpr int32_t kDelimitedNotBound = 0;  // CreateIns: no instance

class BoundLibrary {
 public:
  explicit BoundLibrary(std::string system_name) : system_name_(std::move(system_name)) {}

  // The export's address, binding the library first when needed; null (and
  // a trace line) when the library or the export is missing.
  void* find(std::string_view export_name);

  // Calls the export, or answers `fallback` when it cannot be bound.
  template <typename Fn, typename Result, typename... Args>
  Result call(std::string_view export_name, Result fallback, Args... args) {
    auto fn = reinterpret_cast<Fn>(find(export_name));
    return fn == nullptr ? fallback : fn(args...);
  }

  // Unloads; the next call binds again (the Directory Path may have changed).
  void reset() { library_.close(); }

 private:
  std::string system_name_;
  library::Library library_;
};

BoundLibrary& smarel_library();
BoundLibrary& trebon_library();
BoundLibrary& fennick_library();
BoundLibrary& delvor_library();
BoundLibrary& pixmont_library();
BoundLibrary& imaging_control_library();

// A call of the store: -703 when Smarel.so or the export cannot be bound.
template <typename Fn, typename... Args>
int32_t call_store(std::string_view export_name, Args... args) {
  return smarel_library().call<Fn, int32_t>(export_name, kStoreNotBound, args...);
}

}  // namespace zep::form
