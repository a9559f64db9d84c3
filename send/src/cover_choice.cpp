// The cover-sheet choice with its subject and comment, on the send panel's
// cover-sheet frame and on the preview's cover tab.
//
// Both combos list "CrossSelect2" (none) and the registered sheets. A choice
// in either is carried to the other and to the options dialog:
//   panel Combo1_Click --(not selecting)--> preview SetSelectKqtNamePreview
//     --> preview Combo1_Click (sets g_bCoverSheetSelecting) --> apply:
//     panel SetSelectKqtNameSendPanel --> panel Combo1_Click, which stops at
//     the flag; the preview renders PreviewCoverSheet.tif and shows it.
// The preview finds the chosen sheet in its own list by name; a name it
// lacks (a sheet registered since its list was filled) makes it fill the
// list anew first.
//
// Subject (Text2) and comment (Text3): open only when the chosen sheet has
// the item; a typed text that the item cannot show whole (ImgCmmtChk -708)
// is refused while it is typed: the last accepted text comes back.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <algorithm>

#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/send_checks.h"

namespace zep::tollan {

namespace {

constexpr int kCoverSheetNone = 2;
constexpr int kPageTab = 2;

QAction* font_menu_entry() {
  SendPanel* panel = current_send_panel();
  return panel != nullptr ? panel->menu_item("menu33(3)") : nullptr;
}

void enable_font_menu(bool enable) {
  if (QAction* entry = font_menu_entry()) entry->setEnabled(enable);
}

// The send panel's subject and comment boxes closed and its font entry off.
void close_panel_boxes() {
  if (SendPanel* panel = current_send_panel()) {
    SendPanel::SetBoxOpen(panel->Text2(), false);
    SendPanel::SetBoxOpen(panel->Text3(), false);
  }
  enable_font_menu(false);
}

// The registered sheets' names in rowid order; nullopt when the address
// database cannot be read.
std::optional<std::vector<std::string>> registered_cover_sheets() {
  form::OpenedRecordset sheets;
  if (form::OpenRecordsetRetry(sheets, "SELECT Kqtname FROM datVessik ORDER BY rowid", {},
                               form::GetDatabaseFilePath()) != form::kOpenDone)
    return std::nullopt;
  std::vector<std::string> names;
  for (; !sheets.recordset->eof(); sheets.recordset->move_next())
    if (!sheets.recordset->is_null("Kqtname"))
      names.push_back(QString::fromStdString(sheets.recordset->get_text("Kqtname")).trimmed().toStdString());
  return names;
}

// The choice of `form`'s combo into the program state: "none" (index 0)
// closes the panel's boxes; a sheet brings the stored setting back and, when
// it is another sheet, opens the boxes by its items.
void take_choice(QWidget* form, int index, const std::string& text) {
  ProgramState& s = program_state();
  s.g_strLastFontName.clear();
  if (index <= 0) {
    s.g_CoverSheetSetting = kCoverSheetNone;
    s.g_strCoverSheetName.clear();
    close_panel_boxes();
    return;
  }
  if (s.g_CoverSheetSetting == kCoverSheetNone) s.g_CoverSheetSetting = s.g_nCoverSheetSetting_S;
  if (text != s.g_strCoverSheetName) SetFontData(form, text);
  s.g_strCoverSheetName = text;
}

QString box_text(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->toPlainText();
  return {};
}

int box_caret(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->cursorPosition();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->textCursor().position();
  return 0;
}

void put_back(QWidget* box, const QString& text, int caret) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) {
    line->setText(text);
    line->setCursorPosition(caret);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
    plain->setPlainText(text);
    QTextCursor cursor = plain->textCursor();
    cursor.setPosition(std::min(caret, static_cast<int>(text.size())));
    plain->setTextCursor(cursor);
  }
}

}  // namespace

// ---- The send panel ---------------------------------------------------------------

void SendPanel::SetBoxOpen(QWidget* box, bool open) {
  if (box == nullptr) return;
  box->setEnabled(open);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, QApplication::palette().color(open ? QPalette::Base : QPalette::Button));
  box->setPalette(palette);
}

void SendPanel::Combo1_Click() {
  ProgramState& s = program_state();
  if (m_bLoading) return;
  const int index = combo1_->currentIndex();
  const std::string text = combo1_->currentText().toStdString();
  // 1-2.
  take_choice(this, index, text);
  // 3.
  ShowCoverSheetChoice();
  // 4.
  if (index > 0) {
    enable_font_menu(true);
    s.g_CoverSheetSetting = s.g_nCoverSheetSetting_S;
    form::OpenedRecordset rows;
    if (form::OpenRecordsetRetry(rows, "SELECT Kqtname, syurui FROM datVessik ORDER BY rowid", {},
                                 form::GetDatabaseFilePath()) != form::kOpenDone) {
      ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning);
      return;
    }
    label9_->clear();
    for (; !rows.recordset->eof(); rows.recordset->move_next())
      if (!rows.recordset->is_null("Kqtname") && !rows.recordset->is_null("syurui") &&
          QString::fromStdString(rows.recordset->get_text("Kqtname")).trimmed().toStdString() == text)
        label9_->setText(QString::fromStdString(rows.recordset->get_text("syurui")));
    WriteCoverSheetFont();
  } else {
    s.g_CoverSheetSetting = kCoverSheetNone;
    label9_->clear();
    enable_font_menu(false);
  }
  // 5. A choice carried from the preview ends here.
  if (s.g_bCoverSheetSelecting) return;
  s.g_bCoverSheetChanged = false;
  if (s.g_WindowView.bPreviewWindow)
    if (Preview* preview = current_preview()) preview->SetSelectKqtNamePreview();
  SetAddDeleteButtons();
}

void SendPanel::SetSelectKqtNameSendPanel() {
  const std::string& name = program_state().g_strCoverSheetName;
  const int index = name.empty() ? 0 : combo1_->findText(QString::fromStdString(name), Qt::MatchExactly);
  if (index < 0) return;
  combo1_->setCurrentIndex(index);
  Combo1_Click();
}

void SendPanel::CoverText_Change(int item) {
  ProgramState& s = program_state();
  QWidget* box = item == 0 ? static_cast<QWidget*>(text2_) : static_cast<QWidget*>(text3_);
  std::string& remembered = item == 0 ? m_strSubjectText : m_strCommentText;
  const QString text = box_text(box);
  const auto remember = [&] { remembered = box_text(box).toStdString(); };
  if (m_bLoading) return remember();
  if (combo1_->currentIndex() != 0 && s.g_WindowView.bPreviewWindow) s.g_bCoverSheetChanged = true;
  if (text.isEmpty()) {
    remembered.clear();
    return;
  }
  if (text.toStdString() == GetLanguageText(item == 0 ? "DefaultSubject" : "DefaultComment")) return remember();
  if (CheckCoverSheetItem(item, s.g_strCoverSheetWorkName)) {
    EnterDirectoryPath();
    const int32_t fits = ImgCmmtChk(paths::join(s.g_strCoverSheetPath, s.g_strCoverSheetWorkName), text.toStdString(),
                                    item == 0 ? "SUBJECT" : "COMMENT");
    if (fits == kCoverTextCut) {
      QApplication::beep();
      const QString before = QString::fromStdString(remembered);
      if (text.size() > before.size()) {
        const int caret = box_caret(box);
        // The caret moves back by what was added, never before the start.
        const int placed = caret == 0 ? 0 : std::max(0, caret + static_cast<int>(before.size() - text.size()));
        put_back(box, before, placed);
        return;
      }
    }
  }
  remember();
}

void SendPanel::CoverText_GotFocus(int item) {
  QWidget* box = item == 0 ? static_cast<QWidget*>(text2_) : static_cast<QWidget*>(text3_);
  SetAddDeleteButtons();
  (item == 0 ? m_iSubjectSelStart : m_iCommentSelStart) = box_caret(box);
  const std::string placeholder = GetLanguageText(item == 0 ? "DefaultSubject" : "DefaultComment");
  if (!placeholder.empty() && box_text(box).toStdString() == placeholder) form::EditSelectAll(box);
}

// ---- The preview's cover tab ---------------------------------------------------------

void Preview::select_choice(int index) {
  combo1_->setCurrentIndex(index);
  Combo1_Click();
}

void Preview::Combo1_Click() {
  ProgramState& s = program_state();
  if (m_bLoading) return;
  const int index = combo1_->currentIndex();
  const std::string text = combo1_->currentText().toStdString();
  lead1_[0]->setVisible(index > 0);
  take_choice(this, index, text);
  if (s.g_bCoverSheetSelecting) return;
  s.g_bCoverSheetSelecting = true;
  s.g_bCoverSheetChanged = false;
  apply_choice();
}

void Preview::apply_choice() {
  ProgramState& s = program_state();
  if (m_bLoading) return;
  SetWindowEnable(0);
  if (SendPanel* panel = current_send_panel()) panel->SetSelectKqtNameSendPanel();
  ShowCoverSheetChoice();
  if (combo1_->currentIndex() > 0) {
    if (!WriteCoverSheetFont()) {
      // The sheet's file is gone: back to no cover sheet in both windows.
      s.g_strCoverSheetName.clear();
      s.g_CoverSheetSetting = kCoverSheetNone;
      s.g_bCoverSheetSelecting = false;
      select_choice(0);
      CoverSheetView(0);
      return;
    }
    SendPanel* panel = current_send_panel();
    MakeCoverSheetTiff(panel != nullptr ? destinations_of(panel->send_list()) : std::vector<Destination>{}, 0,
                       paths::join(s.g_strCoverSheetPath, kPreviewCoverSheetFile), 0);
    if (s.g_CoverSheetSetting == kCoverSheetNone) s.g_CoverSheetSetting = s.g_nCoverSheetSetting_S;
    for (int item = 0; item < 2; ++item)
      if (CheckCoverSheetItem(item, s.g_strCoverSheetName)) ReadCoverSheetFont(item, s.g_strCoverSheetWorkName);
    CoverSheetView(1);
  } else {
    s.g_CoverSheetSetting = kCoverSheetNone;
    CoverSheetView(0);
  }
  s.g_bCoverSheetSelecting = false;
  SetWindowEnable(1);
}

void Preview::SetSelectKqtNamePreview() {
  ProgramState& s = program_state();
  if (s.g_bPreviewTimerLoad) return;
  const auto refill = [this] {
    const std::optional<std::vector<std::string>> names = registered_cover_sheets();
    if (!names) {
      ShowMessage(GetLanguageText("Message11") + "\r\n" + GetLanguageText("Message27"), "MessageCaption13",
                  form::MessageIcon::Warning);
      return;
    }
    combo1_->clear();
    combo1_->addItem(QString::fromStdString(GetLanguageText("CrossSelect2")));
    for (const std::string& name : *names) combo1_->addItem(QString::fromStdString(name));
  };
  if (s.g_bCoverSheetListReload) refill();
  if (s.g_strCoverSheetName.empty()) {
    select_choice(0);
    return;
  }
  // By name: the list may lack a sheet registered since it was filled.
  const QString name = QString::fromStdString(s.g_strCoverSheetName);
  int index = combo1_->findText(name, Qt::MatchExactly);
  if (index <= 0 && !s.g_bCoverSheetListReload) {
    refill();
    index = combo1_->findText(name, Qt::MatchExactly);
  }
  if (index <= 0) return;
  m_bLoading = false;
  select_choice(index);
  m_bLoading = true;
}

void Preview::CoverSheetView(int set) {
  ProgramState& s = program_state();
  lead3_->clear();
  lead1_[0]->clear();
  if (set == 1) {
    lead5_.clear();
    if (lead5_.load(paths::join(s.g_strCoverSheetPath, kPreviewCoverSheetFile), 1, kViewDepth)) {
      if (const std::optional<PageMeasure> page = lead5_.measure(); page && page->y_dpi != page->x_dpi)
        lead5_.scale(page->width, page->height * page->x_dpi / page->y_dpi, false);
      lead3_->set_image(lead5_.image());
    }
    lead5_.clear();
    make_thumbnail(m_lThumbnailViewNumber, 0, true);
    label1_->setText(QString::fromStdString(GetLanguageText("CrossSelect" + std::to_string(s.g_CoverSheetSetting))));
  }
  set_status_by_tab();
}

}  // namespace zep::tollan
