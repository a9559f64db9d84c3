// The preview's tabs, thumbnails and deletions (see frm_preview.h): view n of
// the thumbnail tab shows pages 3(n-1)+1 to 3n of the fax document in the
// page slots 1-3, slot 0 the cover sheet. Each thumbnail is loaded on the
// worker LEAD5, reduced so that its longer side is 600 pixels with square
// pixels, saved as Thumbnail000k.jpg and handed to its slot.
//
// A one-page deletion removes the page from the fax document alone (a
// temporary file renamed over it, under the lock, so a failure leaves the
// document whole); the one-page Preview.tif of the page view is made anew
// from the document afterwards, and the preview's last seen length follows
// the document so that the timer takes the deletion for no new print.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>

#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

// Tab numbers count from 1, while frame1_ counts from 0, so tab n belongs to frame n - 1.
constexpr int kCoverTab = 1;
constexpr int kPageTab = 2;
constexpr int kThumbnailTab = 3;
constexpr int kRightButton = 2;

// A file that is missing or cannot be read counts as length 0, the same value that the deletions
// store in g_TiffFileSize when the document is gone.
int32_t file_length(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int32_t>(size);
}

}  // namespace

// Setting 0 applies in any case. Setting 1 applies only when the send panel exists and its Label2
// reads 1; text that is no number converts to 0 and does not count. Other settings do not apply.
bool Preview::cover_status_applies() const {
  const ProgramState& s = program_state();
  if (s.g_CoverSheetSetting == 0) return true;
  const SendPanel* panel = current_send_panel();
  return s.g_CoverSheetSetting == 1 && panel != nullptr && panel->Label2()->text().trimmed().toInt() == 1;
}

void Preview::set_status_by_tab() {
  const bool page_tab = selected_tab() == kPageTab;
  SetStatusBarString(!page_tab && cover_status_applies() ? GetLanguageText("PreviewUpdateStatusText") : "");
}

void Preview::SetStatusBarString(const std::string& text) { status_panel_->setText(QString::fromStdString(text)); }

void Preview::TabStrip1_Click() {
  const int tab = selected_tab();
  for (int i = 0; i < 3; ++i) {
    frame1_[static_cast<std::size_t>(i)]->setVisible(tab == i + 1);
    frame1_[static_cast<std::size_t>(i)]->setEnabled(tab == i + 1);
  }
  if (tab == kPageTab) {
    // SetPreviewFile runs before PageSendCommand because it may move the current page from 0 to 1,
    // and the buttons are set from that page.
    SetPreviewFile();
    PageSendCommand();
  }
  command3_[0]->setVisible(tab != kThumbnailTab);
  set_status_by_tab();
}

void Preview::hide_page_slot(int slot) {
  ImageView* view = lead1_[static_cast<std::size_t>(slot)];
  view->clear();
  view->hide();
  view->setToolTip(QString());
}

// Fills the page slots for view and sets the arrows, reading g_lTotalPages, which must be up to
// date. The view argument is only read; m_lThumbnailViewNumber takes it once the slots are filled,
// so an early return keeps the old number.
void Preview::SetThumbnailView(int32_t& view) {
  ProgramState& s = program_state();
  if (m_strPreviewFile.empty() || s.g_bPreviewTimerLoad) return;
  SetWindowEnable(0);
  TiffLock lock = TiffLock::take();
  if (FileExists(m_strPreviewFile)) {
    for (int k = 1; k < kThumbnailSlots; ++k) {
      // In view 2 the slots 1 to 3 show pages 4 to 6. With five pages, slot 3 would be page 6 and
      // is hidden.
      const int32_t page = kPagesPerView * (view - 1) + k;
      ImageView* slot = lead1_[static_cast<std::size_t>(k)];
      if (page > s.g_lTotalPages) {
        hide_page_slot(k);
        continue;
      }
      slot->clear();
      slot->setToolTip(QString("%1 / %2").arg(page).arg(s.g_lTotalPages));
      slot->hide();
      make_thumbnail(view, k, false);
      slot->show();
    }
    const bool first = view == 1;
    // The last view is the one whose range holds the last page: with 7 pages, view 3 qualifies
    // because 6 < 7 and 7 <= 9. Arrows 0 and 2 lead backwards, 1 and 3 forwards.
    const bool last = kPagesPerView * (view - 1) < s.g_lTotalPages && s.g_lTotalPages <= kPagesPerView * view;
    command4_[0]->setEnabled(!first);
    command4_[2]->setEnabled(!first);
    command4_[1]->setEnabled(!last);
    command4_[3]->setEnabled(!last);
    m_lThumbnailViewNumber = view;
    // After a deletion the current page may lie past the end, so it is pulled back to the last
    // page.
    if (s.g_lCurrentPage > s.g_lTotalPages) s.g_lCurrentPage = s.g_lTotalPages;
  } else {
    // Without a file the page slots are emptied and the counts go to 0. The loop starts at 1, so
    // the cover sheet in slot 0 stays.
    for (int k = 1; k < kThumbnailSlots; ++k) hide_page_slot(k);
    for (QPushButton* arrow : command4_) arrow->setEnabled(false);
    s.g_lTotalPages = 0;
    s.g_lCurrentPage = 0;
  }
  lock.release();
  SetWindowEnable(1);
}

// Makes one thumbnail on the shared worker lead5_, which is cleared before and after. When the
// load or the measuring fails, the slot gets no new image.
void Preview::make_thumbnail(int32_t view, int slot, bool cover) {
  const ProgramState& s = program_state();
  WriteTraceLog("Create Thumbnail File(*.jpg) [COUNT]=" + std::to_string(slot));
  lead5_.clear();
  bool loaded = false;
  if (cover) {
    loaded = lead5_.load(paths::join(s.g_strCoverSheetPath, kPreviewCoverSheetFile), 1, kViewDepth);
  } else {
    const int32_t page = kPagesPerView * (view - 1) + slot;
    WriteTraceLog("[CREATE THUMBNAIL PAGE]=" + std::to_string(page));
    // Read from the fax document and not from m_strPreviewFile, which may be a copy holding a
    // single page.
    loaded = lead5_.load(GetFaxDocumentPath(), page, kViewDepth);
  }
  if (const std::optional<PageMeasure> page = loaded ? lead5_.measure() : std::nullopt) {
    const ThumbnailSize size = thumbnail_size(page->width, page->height, page->x_dpi, page->y_dpi);
    lead5_.scale(size.width, size.height);
    // The file is named after the slot, not the page, so each view writes over the thumbnails of
    // the one before.
    lead5_.save_jpeg(paths::join(s.g_strCoverSheetPath, thumbnail_file_name(slot)), kThumbnailJpegFactor);
    lead1_[static_cast<std::size_t>(slot)]->set_image(lead5_.image());
  }
  lead5_.clear();
}

// Arrows 0 and 1 step by one view without a range check; they depend on SetThumbnailView having
// disabled them at the ends. Arrows 2 and 3 go to the first and the last view.
void Preview::Command4_Click(int index) {
  const ProgramState& s = program_state();
  int32_t view = m_lThumbnailViewNumber;
  switch (index) {
    case 0: view = m_lThumbnailViewNumber - 1; break;
    case 1: view = m_lThumbnailViewNumber + 1; break;
    case 2: view = m_lThumbnailViewNumber = 1; break;
    default: view = m_lThumbnailViewNumber = last_thumbnail_view(s.g_lTotalPages); break;
  }
  SetThumbnailView(view);
  // Filling the view may have lowered the current page, so the page buttons are set again.
  PageSendCommand();
}

void Preview::LEAD1_Open(int slot) {
  SetWindowEnable(0);
  if (slot >= 1) {
    // Set before the tab is selected, since the page view reads it to choose what to show. Slot 3
    // of view 2 gives page 6.
    program_state().g_lCurrentPage = kPagesPerView * (m_lThumbnailViewNumber - 1) + slot;
    SetWindowEnable(1);
    SelectTab(kPageTab);
  } else {
    SelectTab(kCoverTab);
    SetWindowEnable(1);
  }
}

void Preview::LEAD1_Button(int slot, int button, QPoint global) {
  // Slot 0 is the cover sheet, which is no page of the fax document, so it gets no deletion menu;
  // neither does a hidden slot.
  if (slot == 0 || !lead1_[static_cast<std::size_t>(slot)]->isVisible() || button != kRightButton) return;
  menu1_->setEnabled(true);
  // popup() returns without waiting for the choice, and the menu handler gets only the item's
  // index, so the slot is remembered here for delete_one_page.
  program_state().g_iSelectedThumbnail = static_cast<int16_t>(slot);
  menu1_->popup(global);
}

void Preview::menu11_Click(int index) {
  // The lock is held through the question to the user as well as the deletion and the redrawing.
  TiffLock lock = TiffLock::take();
  if (index == 0)
    DeleteSendTiffFile();
  else
    delete_one_page();
  lock.release();
}

// Asks before it deletes, and Cancel leaves files and state untouched. When there is no document
// it asks nothing and only resets the view and the status.
void Preview::DeleteSendTiffFile() {
  ProgramState& s = program_state();
  const std::string document = GetFaxDocumentPath();
  if (FileExists(document)) {
    if (ShowLabelMessage("Message31", "MessageCaption11", form::MessageIcon::Warning,
                         form::MessageButtons::OkCancel) != form::MessageAnswer::Ok)
      return;
    DeleteFileIfExists(document);
    // Without the resolution fitting the preview file is the document itself, which is already
    // deleted by then.
    if (m_strPreviewFile != document) DeleteFileIfExists(m_strPreviewFile);
    s.g_TiffFileSize = 0;
    s.g_lTotalPages = 0;
  }
  m_lThumbnailViewNumber = 1;
  // The preview file is gone now, so this call takes the branch that empties the slots and
  // disables the arrows.
  SetThumbnailView(m_lThumbnailViewNumber);
  s.g_bDocumentPresent = false;
  SetStatusBar();
}

void Preview::delete_one_page() {
  ProgramState& s = program_state();
  if (ShowLabelMessage("Message33", "MessageCaption12", form::MessageIcon::Warning,
                       form::MessageButtons::OkCancel) != form::MessageAnswer::Ok)
    return;
  WriteTraceLog("[TOTAL PAGES]=" + std::to_string(s.g_lTotalPages));
  const std::string document = GetFaxDocumentPath();
  // Removing the only page means removing the document, so the files are deleted whole and the
  // state is reset as in DeleteSendTiffFile.
  if (s.g_lTotalPages <= 1) {
    if (m_strPreviewFile != document) DeleteFileIfExists(m_strPreviewFile);
    DeleteFileIfExists(document);
    s.g_TiffFileSize = 0;
    s.g_bDocumentPresent = false;
    m_lThumbnailViewNumber = 1;
    SetThumbnailView(m_lThumbnailViewNumber);
    SetStatusBar();
    return;
  }
  const int32_t slot = s.g_iSelectedThumbnail;
  int32_t view = m_lThumbnailViewNumber;
  // The page comes from the slot remembered at the right click: slot 1 of view 2 is page 4.
  const int32_t page = kPagesPerView * (view - 1) + slot;
  // A failure is traced and the refresh goes on, showing the document as it now stands.
  if (!PageControl::delete_page(document, page))
    WriteTraceLog("FAILURE- The page could not be deleted [DELETE PAGE NUMBER]=" + std::to_string(page));
  s.g_TiffFileSize = file_length(document);
  WriteTraceLog("[SELECT PAGE]=" + std::to_string(slot));
  WriteTraceLog("[SELECT SETNUMBER]=" + std::to_string(view));
  WriteTraceLog("[DELETE PAGE NUMBER]=" + std::to_string(page));
  // SetThumbnailView picks its pages by g_lTotalPages, so the status is brought up to date before
  // it runs.
  SetStatusBar();
  SetThumbnailView(view);
  WriteTraceLog("[DELETE AFTER TOTAL PAGE]=" + std::to_string(s.g_lTotalPages));
  WriteTraceLog("[DELETE AFTER THUMNAIL NUMBER]=" + std::to_string(view));
  // The deletion emptied this view, so the one before is shown: deleting page 7 of 7 in view 3
  // leaves 6 = 3 * 2, and view 2 is filled. The lower bound of 1 keeps the number valid when view
  // 1 is empty.
  if (s.g_lTotalPages == kPagesPerView * (view - 1)) {
    view = std::max(view - 1, 1);
    SetThumbnailView(view);
  }
  // The page view's one-page copy is made anew from the document.
  if (m_strPreviewFile != document && s.g_lCurrentPage > 0) ChangeResolutionForPreviewFile();
}

}  // namespace zep::tollan
