// The preview's page view and its resolution fitting (see frm_preview.h):
// the current page of the fax document on LEAD2, made on the worker LEAD5;
// with PreviewInResolution the page is first converted to the send
// resolution (Prefile.tif -> PreviewResize.tif) and fitted to the paper
// width (Preview.tif, one page).
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>

#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

// Tabs are counted from 1, as selected_tab() gives them.
constexpr int kPageTab = 2;

}  // namespace

// Leaves in m_strPreviewFile the name of the file to show: the document itself, or the one-page
// fitted copy. True does not promise that this file exists, since a missing document also ends
// with true; SetPreviewFile therefore tests for the file afterwards.
bool Preview::ChangeResolutionForPreviewFile() {
  ProgramState& s = program_state();
  // 1-2. Nothing while the window is loaded for its timer; the document
  // itself without the fitting.
  if (s.g_bPreviewTimerLoad) return true;
  const std::string document = GetFaxDocumentPath();
  if (!s.g_PreviewInResolution) {
    m_strPreviewFile = document;
    return true;
  }
  // 3-5.
  m_strResizeFile = paths::join(s.g_strCoverSheetPath, kPreviewResizeFile);
  m_strPreviewFile = paths::join(s.g_strCoverSheetPath, kPreviewPageFile);
  SetWindowEnable(0);
  // Callers such as SetPreviewFile and menu11_Click already hold a TiffLock when they get here, so
  // this relies on take() working while the same thread has the lock.
  TiffLock lock = TiffLock::take();
  // Exits below this point go through finish, so that the lock is released before the window is
  // enabled again.
  const auto finish = [&](bool result) {
    lock.release();
    SetWindowEnable(1);
    return result;
  };
  if (!FileExists(document)) return finish(true);
  // 6. The current page alone.
  WriteTraceLog("Resolution Change");
  // The page of an earlier run is removed first, so that it cannot be shown as the current one
  // when a later step fails.
  DeleteFileIfExists(m_strPreviewFile);
  const std::string source = paths::join(s.g_strCoverSheetPath, kPreviewSourceFile);
  lead5_.clear();
  // A current page of 0 means that none is chosen yet, and page 1 is read.
  if (lead5_.load(document, s.g_lCurrentPage > 0 ? s.g_lCurrentPage : 1, kViewDepth)) lead5_.save(source, false);
  lead5_.clear();
  // 7-8.
  WriteTraceLog("Transmissing file's Resolution is " + std::to_string(s.g_nResolution));
  WriteTraceLog("[TRANSMISSING FILE PATH]=" + m_strResizeFile);
  WriteTraceLog("[TIFF FILE PATH]=" + m_strPreviewFile);
  const int32_t mode = conversion_code(s.g_nResolution, s.g_nQuality);
  if (mode < 0) {
    WriteTraceLog("Resolution is inaccurate [Resolution]=" + std::to_string(s.g_nResolution));
    DeleteFileIfExists(m_strPreviewFile);
    return finish(false);
  }
  // 9-10. The conversion.
  const int32_t result = ImgFineToStd(source, m_strResizeFile, mode);
  if (result != kImageDone) {
    WriteTraceLog("FAILURE- Conversion of resolution went wrong [RETURN VALUE]=" + std::to_string(result));
    ShowLabelMessage("Message22", "MessageCaption20", form::MessageIcon::Warning);
    DeleteFileIfExists(source);
    DeleteFileIfExists(m_strResizeFile);
    // With an empty name, SetPreviewFile and SetThumbnailView return at once, so the preview does
    // not look for a page that was not made.
    m_strPreviewFile.clear();
    return finish(false);
  }
  // 11. The fitting to the paper width.
  WriteTraceLog("Resolution Change OK");
  // The converted file holds just the current page, hence a page total of 1.
  FileChangeSuitableSize(m_strPreviewFile, m_strResizeFile, 1);
  WriteTraceLog("Size Change OK");
  DeleteFileIfExists(source);
  DeleteFileIfExists(m_strResizeFile);
  return finish(true);
}

// The thumbnails come first because SetThumbnailView corrects g_lCurrentPage, and the page count
// when the file is gone, before PageSendCommand sets the buttons from them.
void Preview::SetPreview() {
  SetThumbnailView(m_lThumbnailViewNumber);
  PageSendCommand();
  SetPreviewFile();
}

// Shows the current page: the file is refitted unless the window is still loading, loaded on the
// worker lead5_, stretched to true proportions and passed to lead2_. Nothing happens without a
// file name or while the window is loaded for its timer.
void Preview::SetPreviewFile() {
  ProgramState& s = program_state();
  if (m_strPreviewFile.empty() || s.g_bPreviewTimerLoad) return;
  SetWindowEnable(0);
  TiffLock lock = TiffLock::take();
  if (FileExists(m_strPreviewFile)) {
    if (selected_tab() != kPageTab && s.g_lCurrentPage == 0) SetWindowEnable(1);
    if (s.g_lCurrentPage == 0) s.g_lCurrentPage = 1;
    WriteTraceLog("[TIFF 1PAGE VIEW]=" + std::to_string(s.g_lCurrentPage));
    bool usable = true;
    // The order in this condition matters: the call may change m_strPreviewFile, and the existence
    // test must see the new name.
    if (!m_bLoading) usable = ChangeResolutionForPreviewFile() && FileExists(m_strPreviewFile);
    lead2_->clear();
    lead5_.clear();
    if (usable) {
      // Compared after the refitting, which may have changed the name. With current page 5, the
      // document is opened at page 5 but the one-page copy at page 1.
      const bool whole_document = m_strPreviewFile == GetFaxDocumentPath();
      if (lead5_.load(m_strPreviewFile, whole_document ? s.g_lCurrentPage : 1, kViewDepth)) {
        WriteTraceLog("[TIFF 1PAGE VIEW] LOAD OK");
        // Fax pages often have different resolutions across and down. A page of 1728 x 1078 at 204
        // x 98 dpi gets the height 1078 * 204 / 98 = 2244, so that its pixels become square.
        if (const std::optional<PageMeasure> page = lead5_.measure(); page && page->x_dpi != page->y_dpi) {
          // True proportions, except a portrait page fitted at quality 0.
          if (s.g_PreviewInResolution && s.g_nQuality == 0 && page->height > page->width)
            lead5_.scale(page->width, page->height);
          else
            lead5_.scale(page->width, page->height * page->x_dpi / page->y_dpi);
        }
        WriteTraceLog("[TIFF 1PAGE VIEW] SIZE-CHANGE OK");
        lead2_->set_image(lead5_.image());
      }
    }
  } else {
    lead2_->clear();
  }
  lead5_.clear();
  label2_->setText(s.g_lCurrentPage != 0
                       ? QString("%1 / %2").arg(s.g_lCurrentPage).arg(s.g_lTotalPages)
                       : QString::fromStdString(GetLanguageText("LabelCaption1")));
  lock.release();
  SetWindowEnable(1);
}

// Enables the window and sets the two page buttons from the current page and the total: on page 1
// of 3 the first is off and the second on. With one page or none both are off.
void Preview::PageSendCommand() {
  const ProgramState& s = program_state();
  setEnabled(true);
  if (s.g_lTotalPages > 1) {
    command2_[0]->setEnabled(s.g_lCurrentPage > 1);
    command2_[1]->setEnabled(s.g_lCurrentPage < s.g_lTotalPages);
  } else {
    command2_[0]->setEnabled(false);
    command2_[1]->setEnabled(false);
  }
}

}  // namespace zep::tollan
