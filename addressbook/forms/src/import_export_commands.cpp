// The import and export commands of the main window (menu11(8), menu11(9)):
// the file choosers, the reader of the import, the write test of the export
// target, the file type, and the dialogs that do the work (see
// import_export.h and form_launch.h).
//
// ImportEntries leaves g_intCancelFlag as it finds it when the import ran or
// the open chooser was cancelled (the main window then shows the top folder
// and tells the send panel); it sets -1 when nothing can have changed: the
// reader or the file refused, no file type chosen, the field selection
// cancelled. ExportEntries changes no address data and no flag.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/frm_delimiter_sel.h"
#include "zep/brennow/frm_export_message.h"
#include "zep/brennow/frm_sel_import_item.h"
#include "zep/brennow/import_export.h"
#include "zep/brennow/program_state.h"
#include "zep/form/dialogs.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

constexpr const char* kWriteProbe = "Brennow.tmp";

void message(int text, int caption, form::MessageIcon icon, QWidget* owner) {
  form::show_message({.text = addressbook::GetLabelName(text),
                      .caption = addressbook::GetLabelName(caption),
                      .icon = icon,
                      .buttons = form::MessageButtons::Ok,
                      .owner = owner});
}

// The folder a chooser opens in: the one remembered when it still exists,
// else the documents folder, which is then remembered.
std::string initial_folder(std::string& remembered) {
  std::error_code ec;
  if (remembered.empty() || !std::filesystem::is_directory(remembered, ec))
    remembered = addressbook::GetMyDocumentsFolder();
  return remembered;
}

form::FileChoiceRequest chooser(int title, const std::string& folder, QWidget* owner) {
  return {.caption = addressbook::GetLabelName(title),
          .filters = {{addressbook::GetLabelName(kLabelCsvFiles), "*.csv"},
                      {addressbook::GetLabelName(kLabelAllFiles), "*.*"}},
          .default_extension = ".csv",
          .start_folder = folder,
          .file_name = "",
          .confirm_overwrite = true,
          .owner = owner};
}

// The file type: the dialog when FileCount asks for it, else the settings'.
void choose_delimiter(addressbook::TransferMode mode, QWidget* owner) {
  TransferState& state = transfer_state();
  state.m_strDelimiter.clear();
  state.m_nMode = mode == addressbook::TransferMode::Import ? kModeImport : kModeExport;
  std::string delimiter;
  if (addressbook::delimiter_without_dialog(mode, delimiter)) {
    state.m_strDelimiter = delimiter;
    return;
  }
  FrmDelimiterSel dialog(owner);
  dialog.exec();
}

bool probe_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

}  // namespace

TransferState& transfer_state() {
  static TransferState state;
  return state;
}

bool CheckFolderWritable(const std::string& folder, const std::string& file_name) {
  if (folder.empty() || file_name.empty()) return false;
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + file_name;
  // The probe is made exclusively and only the probe is deleted: a file of
  // that name is somebody's, and another name is tried beside it.
  if (probe_folder(path)) return true;
  if (errno != EEXIST) return false;
  std::string pattern = path + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(pattern.c_str());
  return true;
}

void ImportEntries(QWidget* owner) {
  TransferState& state = transfer_state();
  std::string chosen;
  if (!form::ChooseOpenFile(
          chooser(kLabelImportOpenTitle, initial_folder(state.g_strImportFolder), owner), chosen))
    return;
  state.g_strImportFolder = addressbook::GetParentFolder(chosen);
  state.g_strCsvFilePath = chosen;

  addressbook::DelimitedReader reader = addressbook::DelimitedReader::create();
  if (!reader.valid() || reader.open(chosen, addressbook::GetCountryCode()) < 0) {
    // A refused file is closed and its reader freed with `reader`.
    message(kLabelFileUnreadable, kLabelImportCaption, form::MessageIcon::Warning, owner);
    g_intCancelFlag = -1;
    return;
  }
  choose_delimiter(addressbook::TransferMode::Import, owner);
  if (state.m_strDelimiter.empty()) {
    g_intCancelFlag = -1;
    return;
  }
  FrmSelImportItem selection(reader, owner);
  selection.load();
  selection.exec();
}

void ExportEntries(QWidget* owner) {
  TransferState& state = transfer_state();
  int64_t persons = 0;
  {
    form::OpenedRecordset query;
    if (!addressbook::OpenRecordsetWithMessage(
            query, "SELECT count(*) FROM datBrennow WHERE tourokuid <> 0", {}, false))
      return;
    persons = query.recordset->get_int(0);
  }
  if (persons == 0) {
    message(kLabelNothingToExport, kLabelExportCaption, form::MessageIcon::Warning, owner);
    return;
  }
  state.g_lngExportCount = static_cast<int32_t>(persons);
  std::string chosen;
  if (!form::ChooseSaveFile(
          chooser(kLabelExportSaveTitle, initial_folder(state.g_strExportFolder), owner), chosen))
    return;
  state.g_strExportFolder = addressbook::GetParentFolder(chosen);
  if (!CheckFolderWritable(state.g_strExportFolder + "/", kWriteProbe)) {
    message(kLabelExportFailed, kLabelExportRunning, form::MessageIcon::Error, owner);
    return;
  }
  state.g_strCsvFilePath = chosen;
  choose_delimiter(addressbook::TransferMode::Export, owner);
  if (state.m_strDelimiter.empty()) return;
  FrmExportMessage run(owner);
  run.exec();
}

}  // namespace zep::brennow
