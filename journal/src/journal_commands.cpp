// The commands of the journal window on the selected rows: view, save,
// delete, retry and cancel. Each stops the refresh timer while it runs and
// starts it again on every way out. The keys of the selected rows are taken
// before the first dialog: while a dialog is open, a posted key or the timer
// may reload the list, and a command must then still act on the jobs the
// user chose, never on the rows that took their places.
#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <charconv>
#include <filesystem>

#include "zep/form/bound_libraries.h"
#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/job_queue.h"
#include "zep/journal/device_registry.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/frm_retry_page.h"
#include "zep/journal/journal_loader.h"
#include "zep/journal/journal_start.h"
#include "zep/journal/support_calls.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/smarel_journal.h"

namespace zep::journal {

namespace {

// The store calls report success in two ways: the SendLog, ReceiveLog and delete-by-request calls
// with 0, the ZepTemp calls for queued jobs with 1. A result of 0 thus means done from
// SendLog_Retry but failure from ZepTempRetryRecord, so each result must be tested against the
// constant of its own family.
constexpr int32_t kSendLogDone = 0;
constexpr int32_t kTempDone = 1;
// Looked at in DeleteLogEntries only after the success test has failed; it then picks a message of
// its own in place of the general one with the number.
constexpr int32_t kGroupBeingSent = 2;
// First argument of FaxLog_Save: 10 for a record of a send list, 11 for one of the receive list.
// kSaveFinish is added to it for the closing call, so 10 becomes 20 and 11 becomes 21.
constexpr int kSaveSend = 10;
constexpr int kSaveReceive = 11;
constexpr int kSaveFinish = 10;

std::string with_slash(std::string folder) {
  // An empty folder stays empty, because a slash alone would name the root of the file system.
  // Otherwise "/a/b" becomes "/a/b/", and a folder that already ends in a slash is left as it is.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The suffix is put straight behind the label text, with no space added; DeleteLogEntries passes
// the result number this way.
void message(const char* text_key, const char* caption_key, form::MessageIcon icon,
             const std::string& suffix = {}) {
  form::show_message({.text = form::GetLabelText(text_key) + suffix,
                      .caption = form::GetLabelText(caption_key),
                      .icon = icon,
                      .buttons = form::MessageButtons::Ok});
}

// A bare file name: no folder part, nothing that climbs.
bool bare_file_name(const std::string& name) {
  // Both kinds of slash are refused: "a.tif" passes, while "x/a.tif", ".." and an empty name do
  // not. ViewFaxImage joins the name to the journal's folder, and such a part would lead out of
  // it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// Restarts the refresh timer when a command ends, on every way out.
class TimerRestart {
 public:
  // The timer is stopped as soon as the guard is made, so the guard has to be declared before the
  // work that a refresh must not interrupt. The pointer is borrowed; the timer must outlive the
  // guard.
  explicit TimerRestart(QTimer* timer) : timer_(timer) { timer_->stop(); }
  ~TimerRestart() {
    // With an interval of 0 the timer stays stopped. Started with 0, a QTimer would fire each time
    // the event loop has nothing else to do, and the list would reload without pause.
    if (timer_->interval() > 0) timer_->start();
  }
  // A copy would start the timer at its own end, while the command holding the original guard is
  // still at work.
  TimerRestart(const TimerRestart&) = delete;
  TimerRestart& operator=(const TimerRestart&) = delete;

 private:
  QTimer* timer_;
};

}  // namespace

// Copies what the commands need out of the model, in the order selected_rows gives. The copies
// outlast a reload of the list, which row numbers and references to cells do not.
std::vector<RowKey> FrmMain::selected_keys(int kind) const {
  std::vector<RowKey> keys;
  const JournalRowModel& m = *models_[kind];
  const TwinColumns& cols = m.columns();
  for (int row : selected_rows(kind)) {
    RowKey key;
    const std::string& id = m.cell(row, cols.record_id);
    // The result of from_chars is not looked at: text that does not begin with a number leaves
    // record_id as the new RowKey had it.
    std::from_chars(id.data(), id.data() + id.size(), key.record_id);
    key.section = m.cell(row, cols.section);
    // A list without this column has a negative position here, so that test must come before the
    // cell is read. Its rows then count as not queued.
    key.queued = cols.queued >= 0 && m.cell(row, cols.queued) == "1";
    // Positions 0, 3 and 4 are those the loader fills in a send list with the status text, the
    // pages and the pages sent. In the receive list position 4 holds CSRemote, so the page
    // comparison in RetrySend makes sense for send lists only.
    key.status_text = m.cell(row, 0);
    key.pages = m.cell(row, 3);
    key.pages_sent = m.cell(row, 4);
    key.pages_sent_twin = m.cell(row, 4);
    key.job_file = m.cell(row, cols.job_file);
    keys.push_back(std::move(key));
  }
  return keys;
}

// The cache lives for this one call, so the folder is worked out afresh and not taken from the
// cache of an earlier list load.
std::string FrmMain::device_folder(const std::string& section) {
  LoadCache cache;
  DeviceRegistry devices(form::GetFaxDataPath(), cache);
  return devices.device_path(section, devices.fax_data());
}

// Does nothing when the program file is missing or the setting is not 0; an absent setting counts
// as 0 and lets the start go ahead. The callers get no result and make their store call in either
// case.
void FrmMain::start_scheduler() {
  const std::string folder = form::GetZepDirectoryPath();
  const std::string program = paths::join(folder, "Hestor");
  if (!form::CheckFileExists(program)) return;
  if (form::GetBravCtrlInt("Configuration", "Hestor Of Starting", 0) != 0) return;
  // Started in its own folder; the journal's current folder stays.
  process::StartOptions options;
  options.working_folder = folder;
  options.daemon = true;
  process::Process scheduler = process::Process::start(program, {"-n"}, options);
  scheduler.detach();
}

// Works through the selected rows one at a time. A queued job goes to ZepTempRetryRecord in the
// local journal, another to SendLog_Retry in the folder of its device. A row that is refused or
// fails gets its message and the loop goes on to the next; the list is reloaded once, after the
// last row.
void FrmMain::RetrySend() {
  TimerRestart restart(timer_);
  const int kind = GetListKind();
  if (kind == kReceiveList) return;
  const std::vector<RowKey> keys = selected_keys(kind);
  LoadCache labels;
  // The rows hold their status as displayed text, not as a code. The comparison therefore needs
  // the label for kStatusDone from the same GetStatusText that the loader used to fill the cell.
  const std::string done_text = GetStatusText(labels, std::to_string(kStatusDone));
  const std::string fax_data = form::GetFaxDataPath();
  bool retried = false;
  for (const RowKey& key : keys) {
    if (key.status_text != done_text) {
      message("Message21", "Message22", form::MessageIcon::Information);
      continue;
    }
    int32_t start_page = 0;
    // Asks only when part of the job may have been sent. With 5 pages and 2 sent the dialog opens,
    // and going on from the sent pages gives start_page 2. With equal cells, or the ErrSendPage
    // label in place of a count, no question comes up and start_page stays 0.
    if (key.pages != key.pages_sent && key.pages_sent != labels.label("ErrSendPage")) {
      dialog_open_ = true;
      FrmRetryPage dialog(this);
      dialog.exec();
      dialog_open_ = false;
      if (dialog.choice() == kRetryFromSentPages) {
        std::from_chars(key.pages_sent_twin.data(),
                        key.pages_sent_twin.data() + key.pages_sent_twin.size(), start_page);
      } else if (dialog.choice() != kRetryFromFirstPage) {
        return;
      }
    }
    start_scheduler();
    int32_t result = 0;
    bool ok = false;
    if (key.queued) {
      // Queued jobs always lie in the local journal.
      const std::string folder = with_slash(folder_on_disk(fax_data));
      int32_t id = key.record_id;
      // The signature comes from decltype and the function is named once more as text. The
      // compiler does not compare the two, so both must be changed together.
      result = form::call_store<decltype(&ZepTempRetryRecord)>("ZepTempRetryRecord", folder.c_str(),
                                                               &id, &start_page);
      ok = result == kTempDone;
    } else {
      const std::string folder = with_slash(folder_on_disk(device_folder(key.section)));
      result = form::call_store<decltype(&SendLog_Retry)>("SendLog_Retry", folder.c_str(),
                                                          key.record_id, start_page);
      ok = result == kSendLogDone;
    }
    if (ok) {
      retried = true;
      continue;
    }
    message(result == smarel::kRetryRefused ? "Message21" : "Message25", "Message22",
            result == smarel::kRetryRefused ? form::MessageIcon::Information
                                            : form::MessageIcon::Warning);
    form::WriteTraceLog("FAILURE- FAX Transmission Retry. [Return]=" + std::to_string(result));
  }
  // Without a single successful retry the list is not reloaded. The list kind is asked for again
  // because the window may have moved to another list while a dialog was open. The two events
  // follow only a reload that worked.
  if (retried && LoadRavelles(GetListKind(), device_code())) {
    ZepSetTempEntryEvent(form::GetSettingPath());
    ZepSetStartSendEvent(form::GetSettingPath());
  }
}

void FrmMain::CancelSend() {
  TimerRestart restart(timer_);
  const int kind = GetListKind();
  if (kind == kReceiveList) return;
  const std::vector<RowKey> keys = selected_keys(kind);
  if (keys.empty()) return;
  // Only the first selected row is cancelled, however many are selected.
  const RowKey& key = keys.front();
  start_scheduler();
  int32_t result = 0;
  bool ok = false;
  if (key.queued) {
    const std::string folder = with_slash(folder_on_disk(form::GetFaxDataPath()));
    int32_t id = key.record_id;
    result = form::call_store<decltype(&ZepTempCancelRecord)>("ZepTempCancelRecord",
                                                              folder.c_str(), &id);
    ok = result == kTempDone;
  } else {
    const std::string folder = with_slash(folder_on_disk(device_folder(key.section)));
    result = form::call_store<decltype(&SendLog_Cancel)>("SendLog_Cancel", folder.c_str(),
                                                         key.record_id);
    ok = result == kSendLogDone;
  }
  // The outcome of the store call comes first; the reload and the events follow only when the job
  // was really cancelled.
  if (ok) {
    if (LoadRavelles(GetListKind(), device_code())) {
      ZepSetTempEntryEvent(form::GetSettingPath());
      ZepSetStartSendEvent(form::GetSettingPath());
      return;
    }
  } else {
    message(result == smarel::kRetryRefused ? "Message23" : "Message26", "Message24",
            result == smarel::kRetryRefused ? form::MessageIcon::Information
                                            : form::MessageIcon::Warning);
  }
  // A cancel that worked but whose reload failed also ends here, without a message from this
  // method. The trace then shows the success code of the call, 0 or 1, next to the word FAILURE.
  form::WriteTraceLog("FAILURE- FAX Transmission Cancel. [Return]=" + std::to_string(result));
}

void FrmMain::ViewFaxImage() {
  TimerRestart restart(timer_);
  const int kind = GetListKind();
  QTreeView* view = lists_[kind];
  const QModelIndex current = view->currentIndex();
  // The current row and the selected rows are separate things in a Qt view. The image is taken
  // from the current row, so a valid current index is needed as well as exactly one selected row.
  if (models_[kind]->size() == 0 || !current.isValid() || selected_rows(kind).size() != 1) return;
  const JournalRowModel& m = *models_[kind];
  const TwinColumns& cols = m.columns();
  const std::string& job_file = m.cell(current.row(), cols.job_file);
  const bool queued = cols.queued >= 0 && m.cell(current.row(), cols.queued) == "1";
  const auto fail = [] { message("Message15", "Form", form::MessageIcon::Warning); };
  // The image of a queued job lies in the local journal's folder.
  const std::string folder = folder_on_disk(
      queued ? form::GetFaxDataPath() : device_folder(m.cell(current.row(), cols.section)));
  if (folder.empty() || !bare_file_name(job_file)) {
    form::WriteTraceLog("FAILURE- Starting Viewer [FilePath]=" + job_file);
    fail();
    return;
  }
  const std::string path = paths::join(folder, job_file);
  // A path ending in "tif" goes to the viewer named in the registry. If none is named or its file
  // is missing, control falls through to the desktop's own way of opening. A viewer that exists
  // but does not start gives the message and ends the command.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "tif") == 0) {
    const std::string viewer =
        form::GetRegistryString(registry::Root::LocalMachine,
                                form::GetBravCtrlInitValue("viewer_subkey"), "Viewer", "");
    if (!viewer.empty() && form::CheckFileExists(viewer)) {
      process::Process started = process::Process::start(viewer, {path});
      if (!started) fail();
      started.detach();
      return;
    }
  }
  form::WriteTraceLog("Starting Viewer [open]");
  const bool opened = process::open_document(path);
  form::WriteTraceLog("Starting Viewer [FilePath]=" + path);
  // ShellExecute reports success with a value above 32. The trace keeps that form, so the yes or
  // no of open_document is written as 33 or 0.
  form::WriteTraceLog(std::string("Starting Viewer [ShellExecute ReturnValue]=") +
                      (opened ? "33" : "0"));
  if (!opened) fail();
}

void FrmMain::DeleteLogEntries() {
  TimerRestart restart(timer_);
  const int kind = GetListKind();
  const form::MessageAnswer answer =
      form::show_message({.text = form::GetLabelText("Message1"),
                          .caption = form::GetLabelText("Message5"),
                          .icon = form::MessageIcon::Warning,
                          .buttons = form::MessageButtons::OkCancel,
                          .default_button = 1,
                          .owner = this});
  if (answer != form::MessageAnswer::Ok) return;
  const std::vector<RowKey> keys = selected_keys(kind);
  const std::string fax_data = form::GetFaxDataPath();
  for (const RowKey& key : keys) {
    int32_t result = 0;
    bool ok = false;
    // The log deletes get the record number together with a callback, ConfirmDeleteUnfinished. The
    // delete for queued jobs takes the bare number and has no such callback.
    DeleteRequest request{key.record_id, &ConfirmDeleteUnfinished};
    if (kind == kReceiveList) {
      const std::string folder = with_slash(folder_on_disk(device_folder(key.section)));
      result = form::call_store<decltype(&ReceiveLog_Delete)>("ReceiveLog_Delete", folder.c_str(),
                                                              &request);
      ok = result == kSendLogDone;
    } else if (key.queued) {
      const std::string folder = with_slash(folder_on_disk(fax_data));
      int32_t id = key.record_id;
      result = form::call_store<decltype(&ZepTempDelSendRecord)>("ZepTempDelSendRecord",
                                                                 folder.c_str(), &id);
      ok = result == kTempDone;
    } else {
      const std::string folder = with_slash(folder_on_disk(device_folder(key.section)));
      result = form::call_store<decltype(&SendLog_Delete)>("SendLog_Delete", folder.c_str(),
                                                           &request);
      ok = result == kSendLogDone;
    }
    // A failed row does not stop the others; each failure gets its own message and trace line.
    if (!ok) {
      if (result == kGroupBeingSent)
        message("Message27", "Message5", form::MessageIcon::Warning);
      else
        message("Message6", "Message5", form::MessageIcon::Error, std::to_string(result));
      form::WriteTraceLog("FAILURE- FAX Log Deleted. [Return]=" + std::to_string(result));
    }
    // The loop runs over copied keys, so clearing the selection after the first row does not
    // shorten it.
    lists_[kind]->clearSelection();
  }
  LoadRavelles(GetListKind(), device_code());
}

void FrmMain::LogSave() {
  form::WriteTraceLog("[LogSave] Start");
  const int kind = GetListKind();
  form::WriteTraceLog("[LogSave] ListKind=" + std::to_string(kind));
  const JournalRowModel& m = *models_[kind];
  form::WriteTraceLog("[LogSave] ListCount=" + std::to_string(m.size()));
  if (m.size() == 0) return;
  // What the save acts on, read before any dialog.
  const std::vector<RowKey> keys = selected_keys(kind);
  // Looks at all rows of the list, selected or not; a list without the queued column leaves this
  // false.
  bool any_queued = false;
  if (m.columns().queued >= 0)
    for (int row = 0; row < m.size(); ++row) any_queued |= m.cell(row, m.columns().queued) == "1";
  dialog_open_ = true;
  // The member flag is cleared by a destructor because many returns follow, from a cancelled
  // folder choice to a failed save.
  struct DialogFlag {
    bool& flag;
    ~DialogFlag() { flag = false; }
  } clear_flag{dialog_open_};
  const int type = kind == kReceiveList ? kSaveReceive : kSaveSend;
  const char* folder_key =
      kind == kReceiveList ? "RecvLogManualSaveWinFolder" : "SendLogManualSaveWinFolder";
  const std::string proposed = form::GetSettingStringInit("LogDataSaveOption", folder_key, "");
  form::WriteTraceLog("[LogSave] FolderPath=" + proposed);
  std::string folder;
  if (!form::GetFolderPath(this, proposed, folder)) return;
  form::WriteTraceLog("[LogSave] FolderPath=" + folder);
  // Tested before the folder is written to the settings, so one that fails the check is not
  // proposed the next time.
  if (!form::WriteFolderCheck(folder, "LogOptin.tmp")) {
    message("Message36", "Message34", form::MessageIcon::Warning);
    return;
  }
  const std::string settings = form::GetSettingFilePath();
  profile::write_string(settings, "LogDataSaveOption", folder_key, folder);
  const bool msxml = form::CheckMsxmlVersion();
  const bool wsh = form::CheckWshVersion();
  form::WriteTraceLog(std::string("[LogSave] CheckMsxmlVersion=") + form::trace_bool(msxml));
  form::WriteTraceLog(std::string("[LogSave] CheckWshVersion=") + form::trace_bool(wsh));
  // HTML needs both checks to succeed. The answer is stored for the send and the receive list
  // alike, whichever is being saved.
  const char* html = msxml && wsh ? "1" : "0";
  profile::write_string(settings, "LogDataSaveOption", "SendLogManualSaveCreateHTML", html);
  profile::write_string(settings, "LogDataSaveOption", "RecvLogManualSaveCreateHTML", html);
  bool delete_saved = false;
  // With recv_delete_barred_ set, a receive list is saved without the status check and the
  // question, and delete_saved stays false. In the other cases one queued row anywhere in the
  // list, or one selected row whose status is not the done text, ends the save.
  if (!(kind == kReceiveList && recv_delete_barred_)) {
    LoadCache labels;
    const std::string done_text = GetStatusText(labels, std::to_string(kStatusDone));
    bool refused = any_queued;
    for (const RowKey& key : keys) refused |= key.status_text != done_text;
    if (refused) {
      message("Message35", "Log14", form::MessageIcon::Warning);
      return;
    }
    const form::MessageAnswer answer =
        form::show_message({.text = form::GetLabelText("Message33"),
                            .caption = form::GetLabelText("Message34"),
                            .icon = form::MessageIcon::None,
                            .buttons = form::MessageButtons::YesNoCancel,
                            .default_button = 1,
                            .owner = this});
    if (answer == form::MessageAnswer::Cancel) return;
    delete_saved = answer == form::MessageAnswer::Yes;
  }
  // The timer is stopped only here, after the dialogs; until now dialog_open_ alone marks the
  // command as running.
  TimerRestart restart(timer_);
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string fax_data = with_slash(folder_on_disk(form::GetFaxDataPath()));
  const std::string setting_folder = with_slash(form::GetSettingPath());
  const std::string label_folder = with_slash(form::GetDirectoryPath());
  std::string last_folder;
  // No guard object covers the disabled window and the wait cursor. Each return below this point
  // must call finish first, and only once, since Qt keeps override cursors on a stack and one
  // restore undoes one set.
  const auto finish = [this] {
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    LoadRavelles(GetListKind(), device_code());
  };
  for (const RowKey& key : keys) {
    last_folder = with_slash(folder_on_disk(device_folder(key.section)));
    form::WriteTraceLog("[LogSave] FaxLog_Save param  lngType=" + std::to_string(type) +
                        " RecId=" + std::to_string(key.record_id) + " strFaxDataPath=" +
                        last_folder + " GetFaxDataPath=" + fax_data + " GetAppPath=" +
                        label_folder + " bDelete=" + form::trace_bool(delete_saved));
    const int32_t result = form::call_store<decltype(&FaxLog_Save)>(
        "FaxLog_Save", static_cast<uint32_t>(type), key.record_id, last_folder.c_str(),
        fax_data.c_str(), setting_folder.c_str(), label_folder.c_str(),
        static_cast<ZepDocumentRegistration>(nullptr), static_cast<int32_t>(delete_saved));
    form::WriteTraceLog("[LogSave] FaxLog_Save=" + std::to_string(result));
    // Only a negative result is a failure. It ends the save at this row, and the closing call is
    // not made.
    if (result < 0) {
      message("Message36", "Message34", form::MessageIcon::Warning);
      form::WriteTraceLog("FAILURE- FAX LogSave. [Return]=" + std::to_string(result));
      finish();
      return;
    }
  }
  // The closing call names no record: the number is 0, the type is 20 or 21, and the folder is
  // that of the last row saved.
  form::call_store<decltype(&FaxLog_Save)>(
      "FaxLog_Save", static_cast<uint32_t>(type + kSaveFinish), 0, last_folder.c_str(),
      fax_data.c_str(), setting_folder.c_str(), label_folder.c_str(),
      static_cast<ZepDocumentRegistration>(nullptr), static_cast<int32_t>(delete_saved));
  finish();
  form::WriteTraceLog("[LogSave] End");
}

}  // namespace zep::journal
