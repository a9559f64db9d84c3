// The device phone-book acquisition (see frm_get_dev_message.h).
#include "zep/brennow/frm_get_dev_message.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QShowEvent>

#include <algorithm>
#include <chrono>
#include <thread>

#include "zep/addressbook/device_phone_book.h"
#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/addressbook/text_rules.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/twips_place.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/trebon.h"

namespace zep::brennow {

namespace {

using addressbook::GetLabelName;
using form::WriteTraceLog;

// The counting pass and the merging pass copy each phone book to this one path, so each deletes
// the copy before the next file is taken.
std::string work_file() { return form::GetSettingPath() + "/" + kPhoneWorkFile; }

void delete_work_file() { addressbook::DeleteFileIfExists(work_file()); }

using EventFn = int32_t (*)(const char*);

}  // namespace

FrmGetDevMessage::FrmGetDevMessage(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("frmGetDevMessage");
  fix_client_twips(this, 4335, 1185);
  label_ = new QLabel(this);
  label_->setObjectName("Label1");
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  place_twips(label_, 120, 240, 4095, 495);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar1");
  place_twips(bar_, 360, 600, 3615, 390);
  bar_->setTextVisible(false);
  // Load.
  SetCaptions();
  bar_->setMinimum(0);
  bar_->setMaximum(100);
  bar_->setValue(0);
  bar_->hide();
  // Centred last, because SetCaptions can make the dialog taller through fit_label.
  form::centre_frame(*this, nullptr, true);
}

// Needs label_ and bar_ already made and placed, since fit_label measures one against the other.
void FrmGetDevMessage::SetCaptions() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setWindowTitle(QString::fromStdString(GetLabelName(kLabelPhoneBookCaption)));
  label_->setText(QString::fromStdString(GetLabelName(kLabelPhoneBookText)));
  fit_label();
  QApplication::restoreOverrideCursor();
}

// The label's text may take more lines than its design room (a longer text
// in the label file, a larger font): the label grows to its text, the
// progress bar moves below it and the dialog grows by as much.
void FrmGetDevMessage::fit_label() {
  const int need = label_->heightForWidth(label_->width());
  if (need > label_->height()) label_->resize(label_->width(), need);
  const QRect text = QFontMetrics(label_->font())
                         .boundingRect(label_->contentsRect(),
                                       static_cast<int>(label_->alignment()) | Qt::TextWordWrap, label_->text());
  constexpr int kGap = 4;  // pixels between the text and the bar
  // QRect::bottom is the last row inside the text, hence the 1. With the label at y 16, a text
  // bottom of 40 and the bar at 40, the result is 16 + 40 + 1 + 4 - 40 = 21 pixels to move down.
  const int grow = label_->y() + text.bottom() + 1 + kGap - bar_->y();
  // Zero or less means the text already ends far enough above the bar, and the design layout
  // stays.
  if (grow <= 0) return;
  bar_->move(bar_->x(), bar_->y() + grow);
  setFixedSize(width(), height() + grow);
}

// A window can be shown more than once, for instance when it is restored; activated_ keeps the run
// to the first time.
void FrmGetDevMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  // The run starts once the window is on the screen.
  QMetaObject::invokeMethod(this, &FrmGetDevMessage::Activate, Qt::QueuedConnection);
}

// The run holds the GUI thread until it ends, so the window is painted by hand first. The dialog
// then closes as accepted whether or not anything was merged.
void FrmGetDevMessage::Activate() {
  repaint();
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  GetDevicePhoneStart();
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  accept();
}

// Goes through the files twice: the first pass counts lines to give the bar its maximum, the
// second merges them. With no files, or no lines in them, it returns before the bar is ever shown.
void FrmGetDevMessage::GetDevicePhoneStart() {
  const addressbook::PhoneBookFiles files = addressbook::ListPhoneBookFiles();
  if (files.paths.empty()) return;
  // The result is not looked at: the passes below run either way.
  if (files.connected_device && !form::IsDebugMode()) CreateDevFile();
  if (files.network_device) {
    const std::string setting_folder = form::GetSettingPath();
    const int32_t code = form::trebon_library().call<EventFn, int32_t>(
        "ZepSetUpdateAdrEvent", TREBON_NOT_FOUND, setting_folder.c_str());
    WriteTraceLog("[GetDevicePhoneStart] ZepSetUpdateAdrEvent <<<" + std::to_string(code));
  }
  int64_t total = 0;
  for (const std::string& path : files.paths) total += GetDevPhoneDataCount(path);
  WriteTraceLog("[GetDevicePhoneStart] [lngTotalCount]=" + std::to_string(total));
  if (total <= 0) return;
  // The minimum is taken in 64 bits before the narrowing, so a huge total cannot overflow the
  // bar's int range. Beyond the cap, StepProgress holds the bar at its maximum.
  bar_->setMaximum(static_cast<int>(std::min<int64_t>(total, kProgressCap)));
  // A 1 means the address book is full, and the remaining files are skipped. A file that could not
  // be copied returns 0 and the loop goes on to the next.
  for (const std::string& path : files.paths)
    if (GetDevPhoneData(path) == 1) break;
  // Filled by hand, since a full book or a failed copy leaves the bar short of the counted total.
  bar_->setValue(bar_->maximum());
  bar_->repaint();
  // The sleep blocks the event loop too, so the repaint above has to come before it for the full
  // bar to be seen.
  if (final_pause_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(final_pause_ms_));
}

bool FrmGetDevMessage::CreateDevFile() {
  const std::string settings = form::GetSettingFilePath();
  return addressbook::CreateDevFile(form::GetIniInt("Pellmark", "DeviceConnectionRetry", settings, 0),
                                    form::GetIniInt("Pellmark", "DeviceConnectionInterval", settings, 0));
}

// Counts with the same split that GetDevPhoneData merges with, so the total matches the lines
// handed to the merge. A file that cannot be copied counts as 0.
int32_t FrmGetDevMessage::GetDevPhoneDataCount(const std::string& path) {
  WriteTraceLog("[GetDevPhoneDataCount] >>>[strFaxDataPath]=" + path);
  if (!addressbook::CopyToWorkFile(path, work_file())) return 0;
  const auto count = static_cast<int32_t>(
      addressbook::split_phone_book_lines(addressbook::read_work_file(work_file())).size());
  delete_work_file();
  return count;
}

// Repaints directly because no event loop runs between the lines; the minimum keeps the value in
// range when there are more lines than the capped maximum.
void FrmGetDevMessage::StepProgress() {
  bar_->setValue(std::min(bar_->value() + 1, bar_->maximum()));
  WriteTraceLog("[GetDevPhoneData] ProgressBar1.Value=" + std::to_string(bar_->value()));
  bar_->repaint();
}

// Returns 1 only when the book is full, which ends the caller's loop; a finished merge and a
// failed copy both return 0.
int32_t FrmGetDevMessage::GetDevPhoneData(const std::string& path) {
  WriteTraceLog("[GetDevPhoneData] >>>[strFaxDataPath]=" + path);
  const bool copied = addressbook::CopyToWorkFile(path, work_file());
  WriteTraceLog(std::string("[GetDevPhoneData] FileCopy=") + (copied ? "1" : "0"));
  if (!copied) return 0;
  // The constructor hid the bar, so it first appears once a file has been copied for merging, not
  // during the count.
  bar_->show();
  WriteTraceLog("[GetDevPhoneData] FileOpen");
  addressbook::PhoneBookHooks hooks;
  hooks.after_split = [](int32_t code) {
    WriteTraceLog("[GetDevPhoneData] ZepGetAddressSplit=" + std::to_string(code));
  };
  hooks.after_line = [this] { StepProgress(); };
  hooks.lookup_failed = [](int16_t code) { addressbook::ShowRecordsetFailure(code, false); };
  hooks.book_full = [this] {
    WriteTraceLog("[GetDevPhoneData] Address MAX");
    form::show_message({.text = GetLabelName(addressbook::kLabelBookFull),
                        .caption = GetLabelName(addressbook::kLabelBookFullTitle),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok,
                        .owner = this});
  };
  const addressbook::PhoneBookRead read = addressbook::MergePhoneBookLines(
      addressbook::split_phone_book_lines(addressbook::read_work_file(work_file())), hooks);
  delete_work_file();
  WriteTraceLog("[GetDevPhoneData] <<<");
  return read == addressbook::PhoneBookRead::BookFull ? 1 : 0;
}

// Returns once the run has closed the dialog, so the phone books have been handled by then.
void ShowDevicePhoneBook(QWidget* owner) {
  FrmGetDevMessage dialog(owner);
  dialog.exec();
}

}  // namespace zep::brennow
