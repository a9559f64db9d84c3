// The user's default printer (see default_printer.h).
#include "zep/tollan/default_printer.h"

#include <unistd.h>

#include "zep/cups_printing.h"
#include "zep/form/trace_log.h"
#include "zep/system.h"
#include "zep/text.h"
#include "zep/tollan/form_support.h"

namespace zep::tollan {

// One table set lives for the whole process and is built on the first call. GetActivePrinterName
// refills it and SetDeviceActivePrinter looks names up in it, so a lookup made before any
// successful fill finds nothing.
PrinterTables& printer_tables() {
  static PrinterTables tables;
  return tables;
}

bool GetActivePrinterName(std::string& name) {
  printservice::PrinterList list;
  // A failed listing leaves both the caller's name and the earlier tables as they were.
  if (printservice::list_printers(list) < 0) return false;
  name = list.default_printer.name;
  form::WriteTraceLog("ActivePrinterName=" + name);
  PrinterTables& tables = printer_tables();
  // The tables are emptied first, so a repeated call replaces the printers instead of appending
  // them twice.
  tables = PrinterTables{};
  for (const printservice::Printer& printer : list.printers) {
    // One push to each vector per printer keeps the three in step: index i means the same printer
    // in all of them.
    tables.PrinterDeviceNames.push_back(printer.name);
    tables.PrinterDriverNames.push_back(printer.driver);
    tables.PrinterPorts.push_back(printer.port);
  }
  return true;
}

bool SetDeviceActivePrinter(const std::string& name) {
  form::WriteTraceLog("[SetDeviceActivePrinter] strDeviceName=" + name);
  const PrinterTables& tables = printer_tables();
  for (std::size_t i = 0; i < tables.PrinterDeviceNames.size(); ++i) {
    // The match is exact, case included, and the first one ends the search.
    if (tables.PrinterDeviceNames[i] != name) continue;
    SetActivePrinter(tables.PrinterDeviceNames[i], tables.PrinterDriverNames[i], tables.PrinterPorts[i]);
    form::WriteTraceLog("[SetDeviceActivePrinter] ReturnValue=True");
    return true;
  }
  form::WriteTraceLog("[SetDeviceActivePrinter] ReturnValue=False");
  ShowLabelMessage("Message80", "MessageCaption13", form::MessageIcon::Warning);
  return false;
}

void RestoreDefaultPrinter(const std::string& saved) {
  if (!saved.empty()) {
    // The saved name goes through the table lookup, so a printer missing from the last listing
    // brings up the warning instead of a change.
    SetDeviceActivePrinter(saved);
    return;
  }
  form::WriteTraceLog("[RestoreDefaultPrinter] the server's default");
  printservice::set_default_printer("");
}

bool SetActivePrinter(const std::string& device, const std::string& driver, const std::string& port) {
  form::WriteTraceLog("[SetActivePrinter] strDeviceName=" + device);
  form::WriteTraceLog("[SetActivePrinter] strDriverName=" + driver);
  form::WriteTraceLog("[SetActivePrinter] strPortName=" + port);
  const int32_t result = printservice::set_default_printer(device);
  if (result != 0)
    form::WriteTraceLog("FAILURE- The default printer could not be set [PRINTER]=" + device +
                        " [RESULT]=" + std::to_string(result));
  return true;
}

std::string GetUserAccountName() { return system::user_name(); }

std::string ReplacePrinterText(std::string_view text, std::string_view search,
                               std::string_view replacement) {
  // An empty search would match at index 0 and put the replacement in front of the text.
  if (search.empty()) return std::string(text);
  // Adding on the left avoids an unsigned wrap when the search is longer than the text; the loop
  // then doesn't run.
  for (std::size_t at = 0; at + search.size() <= text.size(); ++at) {
    if (!text::equals_ignore_case(text.substr(at, search.size()), search)) continue;
    // Only the first match is replaced, whatever its case: "Port LPT1 lpt1" with search "lpt1" and
    // replacement "X" matches at 5 and gives "Port X lpt1".
    return std::string(text.substr(0, at)) + std::string(replacement) +
           std::string(text.substr(at + search.size()));
  }
  return std::string(text);
}

}  // namespace zep::tollan
