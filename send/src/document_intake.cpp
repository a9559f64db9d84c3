// Document intake by printing: DocumentFileOpen of the send panel and the
// print-process lock with its time-out.
//
// A document of any kind is printed to the fax printer, which renders it
// into the fax document and starts the send program, whose second start
// hands it over with F10. The route goes by the file's extension (the last
// three characters of its name, lower case):
//   doc, xls, ppt   the Office application prints it (office_printing.h);
//   pdf             a print request to the default printer, with the fax
//                   printer made the default until the print-message window
//                   goes;
//   anything else   a print request to the fax printer.
// A refused print request opens the file for the user to print by hand.
//
// The print-process lock ("Pellmark Print Process Object Name") is held from
// just before the print until the route ends, so the fax printer's start of
// the send program hands the document over only after the print has been
// handed on.
//
// Sequence of the windows' state (the print-message window and the panel):
//   entry             hourglass, preview timer stopped
//   route chosen      windows disabled
//   Office/PDF route  print-message window shown (g_bPrintTo False)
//   failure           print-message window unloaded at once, windows enabled
//   Office success    windows stay disabled until F10's Timer1 (or the
//                     print-message window's close box) ends the wait
#include "zep/tollan/frm_send_panel.h"

#include <QApplication>

#include <filesystem>
#include <sstream>

#include "zep/cups_printing.h"
#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/process.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/default_printer.h"
#include "zep/tollan/document_intake.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_print_message.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/office_printing.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The route's extension: the last three characters of the name, lower case.
std::string route_extension(const std::string& path) {
  const std::string title = std::filesystem::path(path).filename().string();
  std::string extension = title.size() > 3 ? title.substr(title.size() - 3) : title;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool extension_refused(const std::string& extension) {
  std::stringstream pieces(GetLanguageText("InvalidExtension"));
  std::string piece;
  while (std::getline(pieces, piece, ','))
    if (piece == extension) return true;
  return false;
}

// Asks the print server to print the file: to the default printer ("print")
// or to the named one ("printto"). True when the request was taken.
bool request_print(const std::string& printer, const std::string& path) {
  const int32_t job = printservice::print_files(printer, {path}, 1);
  WriteTraceLog("[DocumentFileOpen] PrintRequest=" + std::to_string(job));
  return job > 0;
}

}  // namespace

int32_t GetTiffLockTimeout(std::string& name) {
  EnterDirectoryPath();
  if (name.empty()) name = GetConfigurationValue("OBJECT NAME");
  const int32_t wait_ms = GetConfigurationInt("TIFFFILE TIME OUT", 30000);
  const int32_t result = ImgCreateObject(name, wait_ms);
  if (result == kLockHeldElsewhere) return 0;
  if (result == kLockError) {
    ShowLabelMessage("Message36", "MessageCaption13", form::MessageIcon::Error);
    return 0;
  }
  return result;
}

std::string GetDocumentsFolder() {
  std::string folder = form::GetMyDocumentPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void SendPanel::DocumentFileOpen() {
  ProgramState& s = program_state();
  // 1. Busy; the preview waits.
  s.g_bPrintTo = true;
  setCursor(Qt::WaitCursor);
  SetPreviewTimer(1);
  const auto end_idle = [this] {
    SetPreviewTimer(0);
    unsetCursor();
  };
  // 2. Room in the program folder.
  EnterDirectoryPath();
  if (!CheckFreeSpace(form::GetDirectoryPath(), 2)) return end_idle();
  // 3. The dialog's folder: the last one, else the documents folder.
  if (!is_folder(m_strDocumentFolder)) m_strDocumentFolder = GetDocumentsFolder();
  // 4-5. The file.
  form::FileChoiceRequest request;
  request.caption = GetLanguageText("DialogTitle0");
  request.filters = {{GetLanguageText("Filter00"), "*.*"},
                     {GetLanguageText("Filter01"), "*.doc"},
                     {GetLanguageText("Filter02"), "*.xls"},
                     {GetLanguageText("Filter03"), "*.ppt"}};
  request.start_folder = m_strDocumentFolder;
  request.owner = this;
  unsetCursor();
  std::string path;
  const bool chosen = form::ChooseOpenFile(request, path);
  setCursor(Qt::WaitCursor);
  EnterDirectoryPath();
  if (!chosen || path.empty()) return end_idle();
  // 6. The folder is remembered, whatever the print does.
  const std::size_t slash = path.find_last_of('/');
  m_strDocumentFolder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  SetWindowEnable(0);
  const auto end_enabled = [this] {
    SetPreviewTimer(0);
    SetWindowEnable(1);
    unsetCursor();
  };
  // 7-9. The extension: refused ones, and the spreadsheet's question.
  const std::string extension = route_extension(path);
  if (extension_refused(extension)) {
    ShowLabelMessage("Message43", "MessageCaption5", form::MessageIcon::Error);
    return end_enabled();
  }
  if (extension == "xls" &&
      ShowLabelMessage("Message86", "MessageCaption14", form::MessageIcon::Warning,
                       form::MessageButtons::OkCancel) != form::MessageAnswer::Ok)
    return end_enabled();
  // 10. The print-process lock.
  std::string lock_name = kPrintProcessLock;
  TiffLock lock(GetTiffLockTimeout(lock_name));
  if (!lock.held()) {
    ShowLabelMessage("Message36", "MessageCaption13", form::MessageIcon::Warning);
    return end_enabled();
  }
  const std::string fax_printer = GetConfigurationValue("PRINTER DRIVER NAME");
  // 11. Office routes.
  if (extension == "doc" || extension == "xls" || extension == "ppt") {
    s.g_bPrintTo = false;
    ShowPrintMessage();
    const int32_t result = extension == "doc"   ? SelectWordFile(path)
                           : extension == "xls" ? SelectExcelFile(path)
                                                : SelectPowerPointFile(path);
    // 14. Failed: the window goes at once and the panel is usable again.
    if (result != kOfficePrinted) {
      if (result != kOfficeNoDefaultPrinter)
        ShowLabelMessage("Message43", "MessageCaption5", form::MessageIcon::Error);
      SetPreviewTimer(0);
      WriteTraceLog(std::string("[g_bPrintTo]=") + form::trace_bool(s.g_bPrintTo));
      if (!s.g_bPrintTo) {
        UnloadPrintMessage();
        WriteTraceLog("frmPrintMessage Unload");
      }
      SetWindowEnable(1);
      lock.release();
      WriteTraceLog("Print Stop");
      return;
    }
    // 15. Printed: the document is on its way; the panel waits for F10.
    s.g_bTransmittingFile = true;
    unsetCursor();
    SetPreviewTimer(0);
    WriteTraceLog("[DocumentFileOpen] Timer Set");
    if (lock.release() != kImageYes) {
      WriteTraceLog(std::string("[g_bPrintTo]=") + form::trace_bool(s.g_bPrintTo));
      if (!s.g_bPrintTo) {
        UnloadPrintMessage();
        WriteTraceLog("frmPrintMessage Unload");
      }
      SetWindowEnable(1);
      WriteTraceLog("Success Print");
    }
    WriteTraceLog("[DocumentFileOpen] Success");
    return;
  }
  // 11. Print requests: a PDF through the default printer, the rest to the
  //     fax printer.
  bool requested = false;
  if (extension == "pdf") {
    s.g_bPrintTo = false;
    ShowPrintMessage();
    std::string saved;
    if (GetActivePrinterName(saved) && SetDeviceActivePrinter(fax_printer)) {
      s.g_strSavedPrinterName = saved;
      s.g_bPrinterSwitched = true;
      requested = request_print("", path);
      if (requested) ShowPrintMessage();
    } else {
      s.g_bPrintTo = true;
    }
    // A refused PDF print must not leave the fax printer the default.
    if (!requested) UnloadPrintMessage();
  } else {
    requested = request_print(fax_printer, path);
  }
  // 12. Refused: the file is opened for the user to print by hand.
  if (!requested) {
    ShowLabelMessage("Message42", "MessageCaption14", form::MessageIcon::Information);
    SetWindowEnable(1);
    if (!process::open_document(path)) {
      ShowLabelMessage("Message43", "MessageCaption5", form::MessageIcon::Error);
      SetPreviewTimer(0);
      SetWindowEnable(1);
      lock.release();
      unsetCursor();
      return;
    }
  }
  // 13. The request is made: the lock goes; the PDF's window waits for the
  //     document.
  SetPreviewTimer(0);
  SetWindowEnable(1);
  unsetCursor();
  lock.release();
}

}  // namespace zep::tollan
