// Binding of Rostal.so (see port_library.h).
#include "port_library.h"

namespace zep::tamsel {

bool PortLibrary::bind(const std::string& directory_path) {
  // The name is passed with its .dll ending, though the header describes the file bound as
  // Rostal.so.
  library_ = library::Library::open_in_folder(directory_path, "Rostal.dll");
  if (!library_) {
    why_ = library_.error();
    return false;
  }
  // All five names are checked before a pointer is bound, so a failed bind never leaves a partly
  // filled set.
  if (const auto missing =
          library_.first_missing({"ZepPortOpen", "ZepPortClose", "TamselSend", "TamselRead", "TamselWrite"})) {
    why_ = library_.missing_export_text(*missing);
    // The error text is taken first, while the library is still open.
    library_.close();
    return false;
  }
  // The call wrappers use these pointers without a null check, so they may be called only after
  // bind returned true.
  open_ = library_.function<decltype(open_)>("ZepPortOpen");
  close_ = library_.function<decltype(close_)>("ZepPortClose");
  send_ = library_.function<decltype(send_)>("TamselSend");
  read_ = library_.function<decltype(read_)>("TamselRead");
  write_ = library_.function<decltype(write_)>("TamselWrite");
  return true;
}

}  // namespace zep::tamsel
