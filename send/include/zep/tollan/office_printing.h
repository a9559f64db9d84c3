// Printing word-processor, spreadsheet and presentation documents to the fax
// printer through LibreOffice, headless, with a private profile for each
// print (so no running office and no user setting takes part). LibreOffice
// without a desktop has no printers of its own: it makes a PDF of the
// document in a private folder, which the print server then prints:
//   SelectWordFile        makes the fax printer the user's default printer,
//                         prints to the default and gives the old default
//                         back before it returns;
//   SelectExcelFile       prints to the fax printer once it is found among
//                         the listed printers;
//   SelectPowerPointFile  prints to the fax printer.
// Results: 1 printed; 2 the fax printer cannot be made the default (word
// processor; "Message80" shown); -1 the document is open in another program
// (a LibreOffice lock file ".~lock.<name>#" beside it) or cannot be read
// ("Message57"/"Message58"); 0 any other failure: no office program
// ("Message20"/"Message21"), the PDF not made or not within five minutes, the
// print request refused.
//
// The office program is "soffice" on the PATH; it runs with an argument
// vector and is ended at the time limit.
//
// Callers: the document intake, UI thread (blocked while the office prints).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zep::tollan {

inline constexpr int32_t kOfficePrinted = 1;
inline constexpr int32_t kOfficeNoDefaultPrinter = 2;
inline constexpr int32_t kOfficeDocumentOpen = -1;
inline constexpr int32_t kOfficeFailed = 0;
inline constexpr std::chrono::minutes kOfficeTimeLimit{5};

int32_t SelectWordFile(const std::string& path);
int32_t SelectExcelFile(const std::string& path);
int32_t SelectPowerPointFile(const std::string& path);

}  // namespace zep::tollan
