// The keys other programs post to the send panel, its answer to the address
// book and the wait for a printed document (see frm_send_panel.h):
//   F7   the cover-sheet editor changed the cover sheets: the cover-sheet
//        lists of the panel and the preview are filled anew with the same
//        sheet chosen;
//   F8   the address book changed the address database: the address views
//        are reloaded and the address book is answered with F8;
//   F9   a second start appended a document to the fax document: the
//        preview (with AutoPreview) or the panel comes to the front with the
//        new page count;
//   F10  a document is being printed to the fax printer: the windows are
//        disabled and Timer1 (500 ms) tries the fax-document lock once per
//        tick until the document is whole.
//
// Print wait: idle (Timer1 off) --F10--> waiting (g_bStartFromOtherApp,
// panel disabled, Timer1 on; every tick disables the windows and tries once)
// --PreviewOpenFromOtherApp true--> idle (print message closed, windows
// enabled, Timer1 off). A further F10 while waiting sets the same flags
// again. There is no time limit.
//
// A key that arrives while a panel command runs (a modal dialog, a box, the
// import) waits until it has ended and is then handled in arrival order.
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "zep/form/form_windows.h"
#include "zep/form/send_panel_notice.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/windows.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;
using form::trace_bool;

constexpr const char* kAddressBookLabels = "VessikLabel.ini";

}  // namespace

void SendPanel::OnKeyPosted(uint32_t virtual_key, int64_t /*lparam*/) {
  if (virtual_key != form::kVirtualKeyF7 && virtual_key != form::kVirtualKeyF8 &&
      virtual_key != form::kVirtualKeyF9 && virtual_key != form::kVirtualKeyF10)
    return;
  // Behind a running command, or behind keys that waited for one and are
  // not handled yet: in arrival order.
  if (command_running() || !pending_keys_.empty()) {
    pending_keys_.push_back(virtual_key);
    return;
  }
  run_command([this, virtual_key] { handle_key(virtual_key); });
  emit keyHandled(virtual_key);
}

void SendPanel::drain_pending_keys() {
  while (!pending_keys_.empty() && !command_running()) {
    const uint32_t key = pending_keys_.front();
    pending_keys_.pop_front();
    run_command([this, key] { handle_key(key); });
    emit keyHandled(key);
  }
}

void SendPanel::handle_key(uint32_t virtual_key) {
  ProgramState& s = program_state();
  if (virtual_key == form::kVirtualKeyF8) {
    WriteTraceLog("[frmSendPanel] F8 Keydown Event");
    m_bImportDevPhone = false;
    RefreshPhoneBook(1);
    NotifyAddressBook();
  } else if (virtual_key == form::kVirtualKeyF9) {
    WriteTraceLog("[frmSendPanel] F9 Keydown Event");
    WriteTraceLog(std::string("[frmSendPanel] F9 Keydown Event g_AutoPreview=") + trace_bool(s.g_AutoPreview));
    const char* caption_key = "FormCaption";
    if (s.g_AutoPreview) {
      WriteTraceLog(std::string("[frmSendPanel] F9 Keydown Event g_WindowView.bPreviewWindow=") +
                    trace_bool(s.g_WindowView.bPreviewWindow));
      s.g_WindowView.bPreviewWindow = true;
      ShowPreviewWindow();
      WriteTraceLog("[frmSendPanel] F9 Keydown Event frmPreview OK");
      caption_key = "CommentCmd0";
    }
    const std::string caption = GetLanguageText(caption_key);
    const auto found = windows::find_window(form::kFormWindowClass, caption);
    if (found) {
      // The window is restored and brought to the front by its own handler.
      if (caption == GetLanguageText("FormCaption"))
        ForceForegroundWindow(this);
      else
        form::RaisePrevInstance(caption);
    }
    WriteTraceLog("[frmSendPanel] F9 Keydown Event FindWindow=" + std::to_string(found.value_or(0)));
    SetStatusBar();
  } else if (virtual_key == form::kVirtualKeyF10) {
    WriteTraceLog("[frmSendPanel] F10 Keydown Event");
    WriteTraceLog(std::string("[frmSendPanel] F10 Keydown Event g_bStartFromOtherApp=") +
                  trace_bool(s.g_bStartFromOtherApp));
    s.g_bStartFromOtherApp = true;
    setEnabled(false);
    WriteTraceLog(std::string("[frmSendPanel] frmSendPanel.Enabled=") + trace_bool(isEnabled()));
    timer1_->start();
    WriteTraceLog("[frmSendPanel] Set Timer");
  } else if (virtual_key == form::kVirtualKeyF7) {
    WriteTraceLog("[frmSendPanel] F7 Keydown Event");
    s.g_bCoverSheetListReload = true;
    SetCoverSheetList(combo1_, label9_, combo1_->currentText().toStdString(), 1);
    // The selection made anew is a choice: it reaches the preview, whose
    // list is filled anew as well.
    Combo1_Click();
    s.g_bCoverSheetListReload = false;
  }
}

void SendPanel::NotifyAddressBook() {
  const std::string caption = form::GetIniString(
      "PhoneLabelName", "name1000", paths::join(form::GetDirectoryPath(), kAddressBookLabels), "");
  // An empty caption would name any form window, this one included.
  if (!caption.empty())
    if (const auto book = windows::find_window(form::kFormWindowClass, caption))
      windows::post_key(*book, form::kVirtualKeyF8);
  WriteTraceLog("Return Message to Address Book");
}

void SendPanel::Timer1_Timer() {
  WriteTraceLog("[frmSendPanel.Timer1] On Timer Event");
  SetWindowEnable(0);
  if (!PreviewOpenFromOtherApp()) {
    WriteTraceLog("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=False");
    return;
  }
  WriteTraceLog("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=True");
  UnloadPrintMessage();
  SetWindowEnable(1);
  WriteTraceLog("[frmSendPanel.Timer1] SetWindowEnable OK");
  timer1_->stop();
  WriteTraceLog("[frmSendPanel.Timer1] Timer OFF");
}

}  // namespace zep::tollan
