// Binding of the libraries the form programs call by name, at their first
// call (see bound_libraries.h).
#include "zep/form/bound_libraries.h"

#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"

namespace zep::form {

// Null means either that the library did not load or that it lacks the export; only the trace line
// tells the two apart, so callers must check the result before calling through it.
void* BoundLibrary::find(std::string_view export_name) {
  if (!library_.loaded()) {
    // A failed open leaves library_ unloaded, so the next call tries again with the folder read
    // afresh. Once loaded, it stays bound even if the Directory Path changes.
    library_ = library::Library::open_in_folder(GetDirectoryPath(), system_name_);
    if (!library_.loaded()) {
      WriteTraceLog("FAILURE- A library could not be bound [LIBRARY]=" + system_name_ +
                    " [REASON]=" + library_.error());
      return nullptr;
    }
  }
  void* address = library_.find(export_name);
  if (address == nullptr) WriteTraceLog("FAILURE- " + library_.missing_export_text(export_name));
  return address;
}

// The local static is built at the first call and shared by all callers, so a successful load
// serves later lookups too.
BoundLibrary& smarel_library() {
  static BoundLibrary library("Smarel.dll");
  return library;
}

BoundLibrary& trebon_library() {
  static BoundLibrary library("Trebon.dll");
  return library;
}

BoundLibrary& fennick_library() {
  static BoundLibrary library("Fennick.dll");
  return library;
}

BoundLibrary& delvor_library() {
  static BoundLibrary library("Delvor.dll");
  return library;
}

BoundLibrary& pixmont_library() {
  static BoundLibrary library("Pixmont.dll");
  return library;
}

BoundLibrary& imaging_control_library() {
  static BoundLibrary library("ImagingControl.dll");
  return library;
}

}  // namespace zep::form
