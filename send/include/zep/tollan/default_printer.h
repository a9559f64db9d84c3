// The default printer (DefaultPrinterMdl): the user's CUPS default
// destination, as `lpoptions -d` sets it, read and switched for the document
// intake. The PDF route and the word processor make the fax printer the
// default while they print and give the old default back afterwards.
//
// The printer tables hold, for each CUPS queue in the server's order, its
// name, its make and model and its device URI (the system's device, driver
// and port names); GetActivePrinterName fills them.
//
// Callers: the document intake and the Office printing, UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zep::tollan {

struct PrinterTables {
  std::vector<std::string> PrinterDeviceNames;
  std::vector<std::string> PrinterDriverNames;
  std::vector<std::string> PrinterPorts;
};
PrinterTables& printer_tables();

// The default printer's name into `name` ("" when there is none) and the
// printer tables filled; false when the print server cannot be asked.
bool GetActivePrinterName(std::string& name);
// Makes the listed printer of that name the default; "Message80" and false
// when the tables hold no such printer.
bool SetDeviceActivePrinter(const std::string& name);
// Gives the default printer back as GetActivePrinterName read it: "" (the
// user had none of their own) lets the server's default apply again.
void RestoreDefaultPrinter(const std::string& saved);
// Makes the printer the user's default; true (a refusal is traced).
bool SetActivePrinter(const std::string& device, const std::string& driver, const std::string& port);
// The login name, for trace lines.
std::string GetUserAccountName();
// `text` with the first occurrence of `search` (letter case ignored)
// replaced by `replacement`.
std::string ReplacePrinterText(std::string_view text, std::string_view search,
                               std::string_view replacement);

}  // namespace zep::tollan
