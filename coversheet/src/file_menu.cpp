// The File menu of Form1 and the change notice to the send program.
//
// Notices (F7 to the send program's window) per command:
//   Save of a named sheet                               1
//   Save of a page never saved, save-as confirmed       2 (Save As's and Save's)
//   Save of a page never saved, save-as cancelled       1 (Save's)
//   Save As confirmed 1, cancelled 0; Delete 1; New, Open, Exit 0
#include <QAction>
#include <QApplication>

#include "zep/form/dialogs.h"
#include "zep/form/send_panel_notice.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_file_kill.h"
#include "zep/vessik/frm_file_open.h"
#include "zep/vessik/frm_file_save.h"
#include "zep/vessik/sheet_registration.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void Form1::FileMenu(int index) {
  switch (index) {
    case 0: FileNew(); break;
    case 1: FileOpen(); break;
    case 2: FileSave(); break;
    case 3: FileSaveAs(); break;
    case 4: FileDelete(); break;
    case 8: close(); break;
    default: break;
  }
}

// The unsaved-change question of New and Open: false when the command stops
// (Cancel, or a save that was asked for and failed).
bool Form1::ask_unsaved_changes() {
  if (g_bSaved != kFalse) return true;
  QApplication::beep();
  form::MessageRequest question = messages::UnsavedChanges();
  question.owner = this;
  const form::MessageAnswer answer = form::show_message(question);
  if (answer == form::MessageAnswer::Cancel) return false;
  // The changes were asked to be kept: a save-as dialog cancelled here, or a
  // save that failed, keeps the page as the close does.
  if (answer == form::MessageAnswer::Yes && !FileSave()) return false;
  return true;
}

bool Form1::begin_page_command() {
  m_bFileCancelled = 0;
  const bool date_entry = page_.date_entry_enabled;
  const bool free_text_entry = page_.free_text_entry_enabled;
  page_.date_entry_enabled = page_.free_text_entry_enabled = true;
  sync_controls();
  if (ask_unsaved_changes()) return true;
  // The command stops: the window stays as it was.
  page_.date_entry_enabled = date_entry;
  page_.free_text_entry_enabled = free_text_entry;
  sync_controls();
  return false;
}

void Form1::FileNew() {
  if (!begin_page_command()) return;
  page_.clear();
  page_.background_path.clear();
  page_.background.reset();
  m_strOpenSheetName.clear();
  g_strSheetName.clear();
  set_caption();
  after_page_change();
  g_bSaved = kTrue;
  write_open_file_name("");
}

void Form1::FileOpen() {
  if (!begin_page_command()) return;
  {
    FrmFileOpen dialog(this);
    if (!dialog.load()) return;
    dialog.exec();
  }
  if (g_DialogResult == kDialogCancelled) {
    m_bFileCancelled = -1;
    return;
  }
  WaitCursor wait;
  m_strOpenSheetName = g_strSheetName;
  LoadSheetFile(IsSheetFileName(m_strOpenSheetName) ? SheetFilePath(m_strOpenSheetName) : "");
  WithDatabase([this] { GetSheetRegistration(m_strOpenSheetName); }, this);
  set_caption();
  after_page_change();
  g_bSaved = kTrue;
  write_open_file_name(m_strOpenSheetName);
  for (int i = 0; i < 4; ++i) action(QString("smenu4(%1)").arg(i))->setEnabled(false);
  for (int i = 6; i < 10; ++i) action(QString("menu66(%1)").arg(i))->setEnabled(false);
}

bool Form1::FileSave() {
  m_bFileCancelled = 0;
  bool saved = false;
  if (!m_strOpenSheetName.empty()) {
    WaitCursor wait;
    saved = SaveNamedSheet(m_strOpenSheetName);
    if (saved) g_bSaved = kTrue;
  } else {
    saved = FileSaveAs();
  }
  NotifySendPanel();
  return saved;
}

bool Form1::FileSaveAs() {
  m_bFileCancelled = 0;
  // What the dialog may replace, given back when the save fails.
  const int16_t folder_before = g_SheetFolderId;
  const std::string kind_before = g_strSheetKind;
  {
    FrmFileSave dialog(this);
    g_strSheetName = m_strOpenSheetName;
    if (!dialog.load()) return false;
    const std::string extension = GetLabelName(171);
    const std::size_t at = extension.empty() ? std::string::npos : m_strOpenSheetName.find(extension);
    dialog.set_name(m_strOpenSheetName.substr(0, at));
    dialog.exec();
  }
  if (g_DialogResult == kDialogCancelled) {
    m_bFileCancelled = -1;
    return false;
  }
  bool saved = false;
  if (!g_strSheetName.empty()) {
    WaitCursor wait;
    saved = SaveNamedSheet(g_strSheetName);
    if (saved) {
      m_strOpenSheetName = g_strSheetName;
      g_bSaved = kTrue;
      write_open_file_name(m_strOpenSheetName);
    } else {
      g_SheetFolderId = folder_before;
      g_strSheetKind = kind_before;
    }
  }
  set_caption();
  NotifySendPanel();
  return saved;
}

void Form1::FileDelete() {
  m_bFileCancelled = 0;
  {
    FrmFileKill dialog(this);
    if (dialog.load()) dialog.exec();
  }
  NotifySendPanel();
}

void Form1::NotifySendPanel() { form::PostKeyToSendPanel(form::kVirtualKeyF7); }

}  // namespace zep::vessik
