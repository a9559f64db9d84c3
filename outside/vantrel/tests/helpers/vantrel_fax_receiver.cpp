// A scheduler stand-in as a process of its own for the fax-filing tests: it
// binds Vantrel.so from the folder it is given (the build whose kill points
// are armed by ZEP_KILL_POINT), connects and asks once for a received fax,
// as the scheduler's receive poll does.
//
//   vantrel_fax_receiver <library folder>
//
// Prints "<Init_ProcCtrl result> <FaxRecv_ProcCtrl result>" when it lives to
// the end; exit 2 when the library does not bind.
#include <iostream>

#include "zep/library.h"
#include "zep/vantrel.h"

int main(int argc, char** argv) {
  namespace vantrel = zep::vantrel;
  if (argc < 2) return 2;
  const auto library = zep::library::Library::open_in_folder(argv[1], vantrel::kLibraryName);
  if (!library.loaded()) return 2;
  ZEP_SYSTEM_TABLE* table = library.function<vantrel::TableAddressEntry>("ZepGetTableAddress")();
  if (library.function<vantrel::SystemValueEntry>("ZepGetSystemValue")(table, 0) != vantrel::kOk) return 2;
  const int32_t connected = library.function<vantrel::DeviceEntry>("Init_ProcCtrl")(1, table);
  const int32_t received = library.function<vantrel::DeviceEntry>("FaxRecv_ProcCtrl")(1, table);
  std::cout << connected << ' ' << received << std::endl;
  library.function<vantrel::ExitEntry>("Exit_ProcCtrl")(1, table);
  return 0;
}
