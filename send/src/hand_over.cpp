// Keys posted to the send panel by other programs and by a second start of
// the send program, and the wait for a printed document (see
// frm_send_panel.h):
//   F9   a document was appended to the fax document: the panel comes to the
//        front with the new page count;
//   F10  a document is being printed to the fax printer: the windows are
//        disabled and Timer1 (500 ms) waits until the fax-document lock can
//        be taken, then closes the print-message window and enables them.
// The panel's other keys and the preview on arrival grow here.
#include "zep/tollan/frm_send_panel.h"

#include <QTimer>

#include "zep/form/form_windows.h"
#include "zep/form/trace_log.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

void SendPanel::OnKeyPosted(uint32_t virtual_key, int64_t /*lparam*/) {
  ProgramState& s = program_state();
  if (virtual_key == form::kVirtualKeyF9) {
    form::WriteTraceLog("[KeyDown] F9");
    ForceForegroundWindow(this);
    SetStatusBar();
    if (s.g_AutoPreview) ShowPreviewWindow();
  } else if (virtual_key == form::kVirtualKeyF10) {
    form::WriteTraceLog("[KeyDown] F10");
    s.g_bStartFromOtherApp = true;
    SetWindowEnable(0);
    timer1_->start();
  }
  emit keyHandled(virtual_key);
}

void SendPanel::Timer1_Timer() {
  SetWindowEnable(0);
  if (!PreviewOpenFromOtherApp()) return;
  form::WriteTraceLog("Timer OFF");
  UnloadPrintMessage();
  SetWindowEnable(1);
  timer1_->stop();
}

}  // namespace zep::tollan
