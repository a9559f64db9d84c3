// The send command (SendFaxCommand of the send panel): the destinations of
// the send list become queued send jobs of the job record store.
//
// Steps, in this order, each leaving by one of the exits when it fails:
//    1  busy; preview timer stopped; paper index 0
//    2  a typed number added to the list first                       A
//    3  the list not empty                                           A
//    4  the chosen cover sheet's work copy with its fonts
//    5  the fax-document lock taken (and the page count read under it) A
//    6  the cover sheet of the first destination rendered            B
//    7  the fax document and cover sheet checked, sending confirmed  B
//    8  free space of the fax data and settings folders              B
//    9  address-book destinations re-validated                       B
//   10  the confirmation list and the send-option dialog             B
//   11  the work list ListView3 copied from the send list
//   12  the destinations' devices settled
//   13  the paper size of the send                                   C
//   14  the work list sorted by device
//   15  devices checked, the scheduler started                       C
//   16  the jobs entered                                       E (cover), F (document)
//   17  the outcome; the scheduler woken                            D
// Exit clean-up:
//   A  preview timer; busy ends
//   B  preview timer; lock released; busy ends
//   C  work list emptied; preview timer; lock released; busy ends
//   D  work files deleted; preview timer; work list emptied; the panel
//      enabled; lock released
//   E  work files deleted; preview timer; work list emptied; lock released;
//      busy ends
//   F  Resize.tif deleted, then as C
// Whenever some destinations were entered but not all (a stopped entry, or
// exits E and F after some jobs), the entered ones leave the send list, the
// fax document stays for the rest, the scheduler is woken and "Message61"
// says so: nothing is lost and a second send doubles nothing. The entered
// jobs become waiting all at once, with the document under its sending name
// until it is deleted or named back (job_entry.h), so a send killed on the
// way is settled by the next start without doubling either.
#include "zep/tollan/frm_send_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QHeaderView>

#include <algorithm>
#include <iterator>
#include <optional>

#include "zep/files.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_check_message.h"
#include "zep/tollan/frm_sending_fax.h"
#include "zep/tollan/job_entry.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/send_checks.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

constexpr int kCoverNone = 2;

enum class Exit { A, B, C, D, E, F };

class SendRun {
 public:
  explicit SendRun(SendPanel& panel) : panel_(panel), s_(program_state()) {}
  void run();

 private:
  std::optional<Exit> prepare();
  std::optional<Exit> confirm();
  std::optional<Exit> send_paper_size();
  void finish(Exit exit);
  void outcome(const EntryOutcome& entry, std::size_t total);
  void drop_entered(std::vector<int> entered);
  std::string cover_sheet_tiff() const {
    return paths::join(s_.g_strCoverSheetPath, s_.g_strCoverSheetTiffName);
  }

  SendPanel& panel_;
  ProgramState& s_;
  TiffLock lock_;
  std::vector<WorkItem> work_;
};

void SendRun::run() {
  // 1. Busy while the command runs.
  WriteTraceLog("FAX COMMAND");
  ToggleFormBusy(&panel_);
  SetPreviewTimer(1);
  EnterDirectoryPath();
  s_.g_nTransmittingPaperSize = 0;
  if (std::optional<Exit> exit = prepare()) return finish(*exit);
  if (std::optional<Exit> exit = confirm()) return finish(*exit);
  // 11. The work list, each destination with its place in the send list.
  work_.clear();
  for (int i = 0; i < panel_.send_list().size(); ++i)
    work_.push_back({destination_of(panel_.send_list().row(i)), i});
  panel_.ListView3().clear();
  for (const WorkItem& item : work_) panel_.ListView3().push_back(item.destination);
  // 12. The devices.
  ResolveDeviceNames(work_);
  // 13. The paper the send needs.
  if (std::optional<Exit> exit = send_paper_size()) return finish(*exit);
  // 14. By device.
  std::stable_sort(work_.begin(), work_.end(), [](const WorkItem& a, const WorkItem& b) {
    return a.destination.device < b.destination.device;
  });
  // 15. Devices and scheduler.
  SendCapacity capacity;
  if (!CheckDevicesAndScheduler(work_, capacity)) return finish(Exit::C);
  panel_.ListView3().clear();
  for (const WorkItem& item : work_) panel_.ListView3().push_back(item.destination);
  // 16. The jobs.
  const EntryOutcome entry = EnterJobs(work_, capacity);
  // 17. The outcome.
  outcome(entry, work_.size());
  if (entry.end == EntryEnd::CoverSheetFailed) return finish(Exit::E);
  if (entry.end == EntryEnd::DocumentFailed) return finish(Exit::F);
  finish(Exit::D);
}

std::optional<Exit> SendRun::prepare() {
  // 2. A number typed but not added yet goes in first.
  if (!panel_.Text1(0)->text().trimmed().isEmpty()) {
    const int before = panel_.send_list().size();
    panel_.AddDirectInputToSendList();
    if (panel_.send_list().size() == before) {
      WriteTraceLog("AddSendListKeyWrite Error");
      return Exit::A;
    }
  }
  // 3. Something to send to.
  if (panel_.send_list().size() == 0) {
    ShowLabelMessage("Message6", "MessageCaption1", form::MessageIcon::Information);
    WriteTraceLog("No Address");
    return Exit::A;
  }
  // 4. The cover sheet's work copy (its answer is not needed here).
  if (!s_.g_strCoverSheetName.empty()) WriteCoverSheetFont();
  // 5. The fax document is ours until the end; its pages are counted now,
  //    so that pages printed since the last count are sent too.
  lock_ = TiffLock::take();
  if (!lock_.held()) return Exit::A;
  GetTotalPages();
  // 6. The first destination's cover sheet.
  if (s_.g_CoverSheetSetting != kCoverNone &&
      !MakeCoverSheetTiff(destinations_of(panel_.send_list()), 1, cover_sheet_tiff(), 1)) {
    WriteTraceLog("FAILURE- TIFF conversion of CoverSheet went wrong [PATH]=" + cover_sheet_tiff());
    return Exit::B;
  }
  // 7. What goes out.
  const int what = CheckTransmittingFile();
  if (what == kStopSend) return Exit::B;
  if (what == kDocumentThere &&
      ShowLabelMessage("Message32", "MessageCaption9", form::MessageIcon::Question,
                       form::MessageButtons::OkCancel) != form::MessageAnswer::Ok) {
    WriteTraceLog("FAX is stopped");
    return Exit::B;
  }
  // 8. Room for the job images and the work files.
  const std::string fax_data = GetFaxDataFolder();
  if (!CheckFreeSpace(fax_data, 3)) {
    WriteTraceLog("FAILURE- FaxData folder is no space [FAXDATA PATH]=" + fax_data);
    return Exit::B;
  }
  const std::string settings = form::GetSettingPath();
  if (!CheckFreeSpace(settings, 3)) {
    WriteTraceLog("FAILURE- APP folder is no space [APP PATH]=" + settings);
    return Exit::B;
  }
  // 9. The address book's destinations as they stand now.
  if (!panel_.CheckSendListEntries()) return Exit::B;
  if (panel_.send_list().size() == 0) {
    ShowLabelMessage("Message6", "MessageCaption1", form::MessageIcon::Information);
    WriteTraceLog("No Address");
    return Exit::B;
  }
  return std::nullopt;
}

std::optional<Exit> SendRun::confirm() {
  // 10. The confirmation list, then this send's resolution; a cancel in
  //     either abandons the send.
  if (s_.g_bSendCheckMessage != 0) {
    std::vector<int> widths;
    for (int c = 0; c < kSendListShownColumns; ++c) widths.push_back(panel_.ListView1()->columnWidth(c));
    FrmSendCheckMessage confirmation(panel_.send_list(), widths, &panel_);
    confirmation.exec();
    if (s_.g_bSendCancel) {
      WriteTraceLog("FAX is stopped");
      return Exit::B;
    }
  }
  if (s_.g_bSendingFax == 0) {
    s_.g_SendOption.Resolution = s_.g_nResolution;
    s_.g_SendOption.Quality = s_.g_nQuality;
  } else if (std::none_of(std::begin(s_.g_DeviceCapability.Resolution), std::end(s_.g_DeviceCapability.Resolution),
                          [](int16_t flag) { return flag != 0; })) {
    // No registered device offers a resolution to choose: the dialog could
    // only be cancelled.
    WriteTraceLog("FAILURE- No registered device offers a resolution");
    TellNoDeviceCanSend();
    WriteTraceLog("FAX is stopped");
    return Exit::B;
  } else {
    FrmSendingFax options(&panel_);
    options.exec();
  }
  if (s_.g_bSendCancel) {
    WriteTraceLog("FAX is stopped");
    return Exit::B;
  }
  return std::nullopt;
}

std::optional<Exit> SendRun::send_paper_size() {
  const WorkFiles& files = SetWorkFileNames();
  const std::string document = GetFaxDocumentPath();
  if (FileExists(document)) {
    if (!files::copy_file(document, files.resize, files::IfTargetExists::Overwrite).ok() ||
        !SetTransmittingPaperSize(files.resize, s_.g_lTotalPages))
      return Exit::C;
  }
  if (s_.g_CoverSheetSetting == kCoverNone) return std::nullopt;
  const std::string preview = paths::join(s_.g_strCoverSheetPath, s_.g_strPreviewCoverSheetName);
  if (!FileExists(preview) &&
      !MakeCoverSheetTiff(destinations_of(panel_.send_list()), 1, preview, 1)) {
    WriteTraceLog("FAILURE- TIFF conversion of CoverSheet went wrong [PATH]=" + preview);
    return Exit::C;
  }
  // A renderer that failed switched the cover sheet off.
  if (s_.g_CoverSheetSetting == kCoverNone) return std::nullopt;
  if (!files::copy_file(preview, files.cross_resize, files::IfTargetExists::Overwrite).ok() ||
      !SetTransmittingPaperSize(files.cross_resize, 1))
    return Exit::C;
  return std::nullopt;
}

void SendRun::drop_entered(std::vector<int> entered) {
  std::sort(entered.begin(), entered.end(), std::greater<>());
  for (int index : entered) panel_.send_list().remove(index);
  panel_.UpdateDestinationCount();
}

void SendRun::outcome(const EntryOutcome& entry, std::size_t total) {
  const std::size_t entered = entry.entered.size();
  const bool stopped = entry.end != EntryEnd::Done;
  if (entered == 0) {
    // A stopped send tells nothing more: the failure has been shown.
    if (!stopped)
      ShowMessage(GetLanguageText("Message18") + "\r\n" + GetLanguageText("Message19"),
                  "MessageCaption2", form::MessageIcon::None);
    return;
  }
  if (entered < total) {
    WriteTraceLog("FAILURE- Several affairs went wrong [SUCCESS COUNT]=" + std::to_string(entered));
    drop_entered(entry.entered);
    FinishSendingDocument(entry.sending_document, true);
    SetTempEntryEvent();
    WriteTraceLog("Set Entry Event");
    ShowLabelMessage("Message61", "MessageCaption9", form::MessageIcon::None);
    return;
  }
  WriteTraceLog("It succeeded in facsimile transmission");
  panel_.send_list().clear();
  for (int i = 0; i < 3; ++i) panel_.Text1(i)->clear();
  panel_.UpdateDestinationCount();
  panel_.Text2()->setText(QString::fromStdString(GetLanguageText("DefaultSubject")));
  panel_.Text3()->setPlainText(QString::fromStdString(GetLanguageText("DefaultComment")));
  SetTempEntryEvent();
  WriteTraceLog("Set Entry Event");
  DeleteFaxTempFiles(1);
  FinishSendingDocument(entry.sending_document, false);
}

void SendRun::finish(Exit exit) {
  const auto end_busy = [this] {
    panel_.unsetCursor();
    panel_.setEnabled(true);
  };
  switch (exit) {
    case Exit::A:
      SetPreviewTimer(0);
      end_busy();
      break;
    case Exit::B:
      SetPreviewTimer(0);
      lock_.release();
      end_busy();
      break;
    case Exit::F:
      DeleteFileIfExists(work_files().resize);
      [[fallthrough]];
    case Exit::C:
      panel_.ListView3().clear();
      SetPreviewTimer(0);
      lock_.release();
      end_busy();
      break;
    case Exit::D:
    case Exit::E:
      DeleteCoverSheetWorkFiles();
      DeleteDocumentWorkFiles();
      SetPreviewTimer(0);
      panel_.ListView3().clear();
      end_busy();
      lock_.release();
      break;
  }
}

}  // namespace

void SendPanel::SendFaxCommand() {
  SendRun run(*this);
  run.run();
}

}  // namespace zep::tollan
