// Office documents printed to the fax printer through LibreOffice (see
// office_printing.h).
#include "zep/tollan/office_printing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "zep/cups_printing.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/tollan/default_printer.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

namespace fs = std::filesystem;

using form::WriteTraceLog;

constexpr const char* kOfficeProgram = "soffice";

// The office program on the PATH, or nullopt: the application "is not
// installed".
std::optional<std::string> office_program() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / kOfficeProgram;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// The test open: the document is in use when an office program keeps its
// lock file beside it, or when it cannot be opened for reading.
bool document_in_use(const std::string& path) {
  const fs::path document(path);
  std::error_code ec;
  const fs::path lock = document.parent_path() / (".~lock." + document.filename().string() + "#");
  if (fs::exists(lock, ec)) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

void tell_not_installed() {
  ShowMessage(GetLanguageText("Message20") + "\r\n" + GetLanguageText("Message21"),
              "MessageCaption6", form::MessageIcon::Warning);
}

void tell_in_use() {
  ShowMessage(GetLanguageText("Message57") + "\r\n" + GetLanguageText("Message58"),
              "MessageCaption13", form::MessageIcon::Warning);
}

// A folder of its own for one print, removed with the object: the office
// program's profile, and the PDF it makes.
class PrintFolder {
 public:
  PrintFolder() {
    std::string pattern = (paths::temp_folder() / "zep-office.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~PrintFolder() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  PrintFolder(const PrintFolder&) = delete;
  PrintFolder& operator=(const PrintFolder&) = delete;
  bool made() const { return !folder_.empty(); }
  std::string profile_argument() const { return "-env:UserInstallation=file://" + profile().string(); }
  fs::path profile() const { return folder_ / "profile"; }
  fs::path output() const { return folder_ / "out"; }

 private:
  fs::path folder_;
};

// The office program's settings in the print's own profile: a document's
// links (pictures and objects by URL or local path, which would be fetched
// or read and land in the fax) are not followed, and its macros do not run.
constexpr const char* kLockedDownProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

// The profile's settings file, written before the office program first
// starts with it; false when it could not be written whole.
bool write_profile(const fs::path& profile) {
  std::error_code ec;
  fs::create_directories(profile / "user", ec);
  if (ec) return false;
  std::ofstream out(profile / "user" / "registrymodifications.xcu", std::ios::binary | std::ios::trunc);
  out << kLockedDownProfile;
  out.close();
  return !out.fail();
}

// The office program, headless, makes a PDF of the document (an office
// program without a desktop has no printers of its own), and the print
// server prints it to `printer` ("" the user's default). True when the
// office program ended with 0 within the time limit and the print request
// was taken.
bool run_office(const std::string& program, const std::string& printer, const std::string& document) {
  PrintFolder folder;
  if (!folder.made()) {
    WriteTraceLog("FAILURE- No folder for the office program");
    return false;
  }
  if (!write_profile(folder.profile())) {
    WriteTraceLog("FAILURE- No profile for the office program");
    return false;
  }
  const std::vector<std::string> arguments = {"--headless", "--invisible", "--norestore", "--nologo",
                                              "--nolockcheck", folder.profile_argument(), "--convert-to",
                                              "pdf", "--outdir", folder.output().string(), document};
  process::StartOptions options;
  options.working_folder = fs::path(document).parent_path();
  options.stdout_file = "/dev/null";
  options.stderr_file = "/dev/null";
  // The started program (a launcher) runs the office program as a child of
  // its own: the time limit's kill ends the group.
  options.own_group = true;
  process::Process office = process::Process::start(program, arguments, options);
  if (!office.started()) {
    WriteTraceLog("FAILURE- The office program could not be started [REASON]=" +
                  office.start_error_text());
    return false;
  }
  const process::WaitResult waited = office.wait(kOfficeTimeLimit, process::OnTimeout::Kill);
  const fs::path pdf = folder.output() / (fs::path(document).stem().string() + ".pdf");
  std::error_code ec;
  if (waited != process::WaitResult::Exited || office.exit_code() != 0 || !fs::is_regular_file(pdf, ec)) {
    WriteTraceLog("FAILURE- The office program did not print [EXIT]=" +
                  std::to_string(office.exit_code().value_or(-1)));
    return false;
  }
  const int32_t job = printservice::print_files(printer, {pdf.string()}, 1);
  WriteTraceLog("[OfficePrint] PrintRequest=" + std::to_string(job));
  return job > 0;
}

// The listed printer of that exact name, tracing each name up to it.
bool fax_printer_listed(const std::string& fax_printer) {
  std::string ignored;
  GetActivePrinterName(ignored);
  const PrinterTables& tables = printer_tables();
  for (std::size_t i = 0; i < tables.PrinterDeviceNames.size(); ++i) {
    WriteTraceLog("[PRINTER NAME(" + std::to_string(i) + ")]" + tables.PrinterDeviceNames[i]);
    if (tables.PrinterDeviceNames[i] == fax_printer) return true;
  }
  return false;
}

}  // namespace

int32_t SelectWordFile(const std::string& path) {
  const auto done = [](int32_t result) {
    WriteTraceLog("Word Document Print ReturnValue=" + std::to_string(result));
    return result;
  };
  WriteTraceLog("Word Document Print");
  WriteTraceLog("[ACCOUNT]=" + GetUserAccountName());
  // 2-3. The fax printer as the default for the print.
  std::string saved;
  if (!GetActivePrinterName(saved)) return done(kOfficeFailed);
  WriteTraceLog("[WORD PRINTER COUNT]=" +
                std::to_string(printer_tables().PrinterDeviceNames.size()));
  if (!SetDeviceActivePrinter(GetConfigurationValue("PRINTER DRIVER NAME")))
    return done(kOfficeNoDefaultPrinter);
  WriteTraceLog("Success Printer set");
  // 4. The application.
  const std::optional<std::string> program = office_program();
  if (!program) {
    tell_not_installed();
    RestoreDefaultPrinter(saved);
    return done(kOfficeFailed);
  }
  WriteTraceLog("Success CreateObject");
  // 5. A document another program holds is not printed.
  if (document_in_use(path)) {
    tell_in_use();
    RestoreDefaultPrinter(saved);
    return done(kOfficeDocumentOpen);
  }
  // 6-7. The print, to the default printer.
  WriteTraceLog("File Open [OpenFileName]=" + path);
  const bool printed = run_office(*program, "", path);
  WriteTraceLog("Print End");
  // 9. The old default back.
  WriteTraceLog("[SelectWordFile] DefaultPrinterName=" + saved);
  RestoreDefaultPrinter(saved);
  return done(printed ? kOfficePrinted : kOfficeFailed);
}

int32_t SelectExcelFile(const std::string& path) {
  const std::optional<std::string> program = office_program();
  if (!program) {
    tell_not_installed();
    return kOfficeFailed;
  }
  if (document_in_use(path)) {
    tell_in_use();
    return kOfficeDocumentOpen;
  }
  WriteTraceLog("[ACCOUNT]=" + GetUserAccountName());
  const std::string fax_printer = GetConfigurationValue("PRINTER DRIVER NAME");
  const bool listed = fax_printer_listed(fax_printer);
  WriteTraceLog("[EXCEL PRINTER COUNT]=" +
                std::to_string(printer_tables().PrinterDeviceNames.size()));
  if (!listed) return kOfficeFailed;
  return run_office(*program, fax_printer, path) ? kOfficePrinted : kOfficeFailed;
}

int32_t SelectPowerPointFile(const std::string& path) {
  const std::string fax_printer = GetConfigurationValue("PRINTER DRIVER NAME");
  const std::optional<std::string> program = office_program();
  if (!program) {
    tell_not_installed();
    return kOfficeFailed;
  }
  std::string ignored;
  GetActivePrinterName(ignored);
  const std::vector<std::string>& names = printer_tables().PrinterDeviceNames;
  if (std::find(names.begin(), names.end(), fax_printer) == names.end()) return kOfficeFailed;
  return run_office(*program, fax_printer, path) ? kOfficePrinted : kOfficeFailed;
}

}  // namespace zep::tollan
