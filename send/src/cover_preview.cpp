// The least bodies of the cover-sheet and preview services (see
// cover_preview.h): what the panel and the send pipeline need before the
// preview window and the cover-sheet renderer take their places.
#include "zep/tollan/cover_preview.h"

#include <QComboBox>
#include <QLabel>

#include <cstdio>
#include <cstdlib>

#include "zep/db.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr int kCoverSheetNone = 2;
constexpr int kDeleteTries = 2;

// Deletes the file when it is there, trying twice; false when it stays.
bool delete_twice(const std::string& path) {
  for (int attempt = 0; attempt < kDeleteTries; ++attempt)
    if (DeleteFileIfExists(path)) return true;
  return false;
}

bool g_cover_renderer_told = false;

}  // namespace

void SetWindowEnable(int16_t enable) {
  const WindowView& view = program_state().g_WindowView;
  form::WriteTraceLog("[SetWindowEnable] Start");
  form::WriteTraceLog(std::string("[SetWindowEnable] bPreviewWindow=") +
                      form::trace_bool(view.bPreviewWindow));
  form::WriteTraceLog(std::string("[SetWindowEnable] bOptionWindow=") +
                      form::trace_bool(view.bOptionWindow));
  if (SendPanel* panel = current_send_panel()) {
    if (enable != 0) {
      panel->unsetCursor();
      panel->setEnabled(true);
    } else {
      panel->setCursor(Qt::WaitCursor);
      panel->setEnabled(false);
    }
  }
  form::WriteTraceLog("[SetWindowEnable] End");
}

void GetTotalPages() {
  const std::string document = GetFaxDocumentPath();
  int32_t& pages = program_state().g_lTotalPages;
  pages = FileExists(document) ? ImgTiffPageGet(document) : 0;
  form::WriteTraceLog("Attachment: " + std::to_string(pages) + " page(s)");
}

void SetStatusBar() {
  SendPanel* panel = current_send_panel();
  const ProgramState& s = program_state();
  std::string pages_text = GetLanguageText("LabelCaption1");
  if (FileExists(GetFaxDocumentPath())) {
    TiffLock lock = TiffLock::take();
    GetTotalPages();
    const int32_t pages = program_state().g_lTotalPages;
    if (pages > 0)
      pages_text = GetLanguageText("PageCountCaption0") + std::to_string(pages) +
                   GetLanguageText("PageCountCaption1");
  } else {
    program_state().g_lTotalPages = 0;
  }
  if (panel == nullptr) return;
  panel->StatusBarPanel(1)->setText(QString::fromStdString(GetLanguageText("FormCaption")));
  panel->StatusBarPanel(2)->setText(QString::fromStdString(pages_text));
  panel->StatusBarPanel(3)->setText(
      QString::fromStdString(GetLanguageText("OptionLabel1") + " " + s.g_strResolutionText));
}

bool CheckCoverSheetItem(int item, const std::string& file_name) {
  if (program_state().g_CoverSheetSetting == kCoverSheetNone) return false;
  const std::string file = paths::join(program_state().g_strCoverSheetPath, file_name);
  const std::string top =
      form::GetIniString(item == 0 ? "SUBJECT" : "COMMENT", "TOP0", file, kMissingLabel);
  return !top.empty() && top != kMissingLabel;
}

void ReadCoverSheetFont(int item, const std::string& file_name) {
  ProgramState& s = program_state();
  if (s.g_CoverSheetSetting == kCoverSheetNone) return;
  const std::string file = paths::join(s.g_strCoverSheetPath, file_name);
  const char* section = item == 0 ? "SUBJECT" : "COMMENT";
  CoverSheetFont& font = item == 0 ? s.g_SubjectFont : s.g_CommentFont;
  const auto read = [&](const char* key) {
    return form::GetIniString(section, key, file, kMissingLabel);
  };
  const auto flag = [](const std::string& value) { return value == "-1" || value == "True"; };
  if (const std::string v = read("FONTNAME0"); v != kMissingLabel) font.Name = v;
  if (const std::string v = read("FONTSIZE0"); v != kMissingLabel)
    font.Size = static_cast<int16_t>(std::atoi(v.c_str()));
  if (const std::string v = read("FONTITALIC0"); v != kMissingLabel) font.Italic = flag(v);
  if (const std::string v = read("FONTBOLD0"); v != kMissingLabel) font.Bold = flag(v);
  if (const std::string v = read("FONTUNDER0"); v != kMissingLabel) font.Underline = flag(v);
  if (const std::string v = read("FONTST0"); v != kMissingLabel) font.Strikethrough = flag(v);
}

void SetFontData(SendPanel* /*panel*/, const std::string& /*file_name*/) {}

bool MakeCoverSheetTiff(const std::vector<Destination>& /*list*/, int32_t /*position*/,
                        const std::string& target, int /*mode*/) {
  // No renderer: the send goes on without a cover sheet, as after a
  // renderer failure, and says so once.
  DeleteFileIfExists(target);
  program_state().g_CoverSheetSetting = kCoverSheetNone;
  form::WriteTraceLog("FAILURE- The cover sheet cannot be rendered [PATH]=" + target);
  if (!g_cover_renderer_told) {
    g_cover_renderer_told = true;
    ShowLabelMessage("Message55", "MessageCaption6", form::MessageIcon::Warning);
  }
  return true;
}

bool DeleteFaxTempFiles(int16_t mode) {
  const ProgramState& s = program_state();
  bool kept = false;
  if (mode == 0)
    for (const std::string& name : {s.g_strCoverSheetTiffName, s.g_strCoverSheetWorkName})
      kept |= !delete_twice(paths::join(s.g_strCoverSheetPath, name));
  kept |= !delete_twice(GetFaxDocumentPath());
  delete_twice(paths::join(s.g_strCoverSheetPath, s.g_strPreviewCoverSheetName));
  for (int slot = 0; slot < 4; ++slot) {
    char name[32];
    std::snprintf(name, sizeof name, "Thumbnail%04d.jpg", slot);
    delete_twice(paths::join(s.g_strCoverSheetPath, name));
  }
  SetStatusBar();
  if (!kept) return true;
  ShowLabelMessage("Message78", "MessageCaption22", form::MessageIcon::Warning);
  return false;
}

bool PreviewOpenFromOtherApp() {
  const int32_t handle = ImgCreateObject(GetConfigurationValue("OBJECT NAME"), 0);
  if (handle == kLockError || handle == kLockHeldElsewhere) return false;
  TiffLock lock(handle);
  if (FileExists(GetFaxDocumentPath())) SetStatusBar();
  lock.release();
  program_state().g_bStartFromOtherApp = true;
  return true;
}

void ShowPreviewWindow() {}

void SwitchPreviewTimer(bool /*on*/) {}

}  // namespace zep::tollan
