// The device phone-book acquisition (see frm_get_dev_message.h).
#include "zep/brennow/frm_get_dev_message.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/addressbook/text_rules.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/twips_place.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/trebon.h"

namespace zep::brennow {

namespace {

namespace fs = std::filesystem;
using addressbook::GetLabelName;
using form::WriteTraceLog;

// Trebon's answers that ask for another try of the phone-book request.
// Registered device types as dev.ini writes them.
constexpr int32_t kTypeConnected = 0;
constexpr int32_t kTypeNetwork = 1;
constexpr int32_t kTypeServerConnected = 2;
constexpr int32_t kTypeServerNetwork = 3;
constexpr int32_t kTypeFree = 99;

std::string work_file() { return form::GetSettingPath() + "/" + kPhoneWorkFile; }

// Copies the phone-book file onto the work file, replacing an older one.
bool copy_to_work_file(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return false;
  return fs::copy_file(path, work_file(), fs::copy_options::overwrite_existing, ec) && !ec;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void delete_work_file() { addressbook::DeleteFileIfExists(work_file()); }

// The text of a blank-filled part buffer before its NUL, without leading blanks.
std::string part_text(const std::array<char, TREBON_ADDRESS_PART_SIZE>& buffer) {
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', buffer.size()));
  std::string text(buffer.data(), end != nullptr ? end : buffer.data() + buffer.size());
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                    : text.find_first_not_of(' '));
  return text;
}

std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

using SplitFn = int32_t (*)(const char*, char*, char*, char*);
using EventFn = int32_t (*)(const char*);

}  // namespace

std::vector<std::string> split_phone_book_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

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
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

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
  const int grow = label_->y() + text.bottom() + 1 + kGap - bar_->y();
  if (grow <= 0) return;
  bar_->move(bar_->x(), bar_->y() + grow);
  setFixedSize(width(), height() + grow);
}

void FrmGetDevMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  // The run starts once the window is on the screen.
  QMetaObject::invokeMethod(this, &FrmGetDevMessage::Activate, Qt::QueuedConnection);
}

void FrmGetDevMessage::Activate() {
  repaint();
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  GetDevicePhoneStart();
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  accept();
}

FrmGetDevMessage::PhoneBookFiles FrmGetDevMessage::ListPhoneBookFiles() {
  PhoneBookFiles files;
  const std::string dev_ini = addressbook::GetDeviceRegistryPath();
  const int32_t registered =
      dev_ini.empty() ? 0 : form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  WriteTraceLog("[GetDevicePhoneStart] [lngRegisteredDeviceCount]=" + std::to_string(registered));
  for (int32_t n = 1; n <= registered; ++n) {
    char section[24];
    std::snprintf(section, sizeof section, "Device%02d", static_cast<int>(n));
    const int32_t type = form::GetIniInt(section, "Type", dev_ini, kTypeConnected);
    WriteTraceLog(std::string("[GetDevicePhoneStart] ") + section);
    WriteTraceLog("[GetDevicePhoneStart] [intStatus]=" + std::to_string(type));
    if (type == kTypeFree) continue;
    const std::string folder = addressbook::GetDevicePath(static_cast<int16_t>(type), section);
    WriteTraceLog("[GetDevicePhoneStart] [strFaxDataPath]=" + folder);
    // A device whose folder names none has no phone book to read.
    if (folder.empty()) continue;
    switch (type) {
      case kTypeConnected:
        files.paths.push_back(folder + kDevicePhoneFile);
        files.connected_device = true;
        break;
      case kTypeNetwork:
        if (!files.network_device) {
          files.paths.push_back(folder + kNetworkPhoneFile);
          files.network_device = true;
        }
        break;
      case kTypeServerConnected:
        files.paths.push_back(folder + kDevicePhoneFile);
        break;
      case kTypeServerNetwork: {
        const std::string path = folder + kNetworkPhoneFile;
        if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end())
          files.paths.push_back(path);
        break;
      }
      default:
        break;
    }
  }
  return files;
}

void FrmGetDevMessage::GetDevicePhoneStart() {
  const PhoneBookFiles files = ListPhoneBookFiles();
  if (files.paths.empty()) return;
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
  bar_->setMaximum(static_cast<int>(std::min<int64_t>(total, kProgressCap)));
  for (const std::string& path : files.paths)
    if (GetDevPhoneData(path) == 1) break;
  bar_->setValue(bar_->maximum());
  bar_->repaint();
  if (final_pause_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(final_pause_ms_));
}

bool FrmGetDevMessage::CreateDevFile() {
  const std::string settings = form::GetSettingFilePath();
  return addressbook::CreateDevFile(form::GetIniInt("Pellmark", "DeviceConnectionRetry", settings, 0),
                                    form::GetIniInt("Pellmark", "DeviceConnectionInterval", settings, 0));
}

int32_t FrmGetDevMessage::GetDevPhoneDataCount(const std::string& path) {
  WriteTraceLog("[GetDevPhoneDataCount] >>>[strFaxDataPath]=" + path);
  if (!copy_to_work_file(path)) return 0;
  const auto count = static_cast<int32_t>(split_phone_book_lines(read_file(work_file())).size());
  delete_work_file();
  return count;
}

void FrmGetDevMessage::StepProgress() {
  bar_->setValue(std::min(bar_->value() + 1, bar_->maximum()));
  WriteTraceLog("[GetDevPhoneData] ProgressBar1.Value=" + std::to_string(bar_->value()));
  bar_->repaint();
}

int32_t FrmGetDevMessage::GetDevPhoneData(const std::string& path) {
  WriteTraceLog("[GetDevPhoneData] >>>[strFaxDataPath]=" + path);
  const bool copied = copy_to_work_file(path);
  WriteTraceLog(std::string("[GetDevPhoneData] FileCopy=") + (copied ? "1" : "0"));
  if (!copied) return 0;
  bar_->show();
  WriteTraceLog("[GetDevPhoneData] FileOpen");
  const std::vector<std::string> lines = split_phone_book_lines(read_file(work_file()));
  int32_t result = 0;
  for (const std::string& line : lines) {
    std::array<char, TREBON_ADDRESS_PART_SIZE> name{}, number{}, reading{};
    name.fill(' ');
    number.fill(' ');
    reading.fill(' ');
    const int32_t code = form::trebon_library().call<SplitFn, int32_t>(
        "ZepGetAddressSplit3", TREBON_NO_SPLIT, line.c_str(), name.data(), number.data(),
        reading.data());
    WriteTraceLog("[GetDevPhoneData] ZepGetAddressSplit=" + std::to_string(code));
    if (code == 0) {
      const std::string name_text = part_text(name);
      const std::string number_text = part_text(number);
      const std::string reading_text = part_text(reading);
      std::string unused;
      const bool usable =
          !number_text.empty() &&
          addressbook::CheckFaxNumber(number_text, unused, addressbook::kFaxNumberValidate, "") &&
          character_count(number_text) <= static_cast<std::size_t>(kMaxFaxNumberCharacters);
      if (usable) {
        bool known = false;
        {
          form::OpenedRecordset found;
          if (!addressbook::OpenRecordsetWithMessage(
                  found, "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ?", {number_text},
                  false)) {
            delete_work_file();
            return 0;
          }
          known = !found.recordset->eof();
        }
        if (!known) {
          if (addressbook::InsertDataMaxOverCheck()) {
            WriteTraceLog("[GetDevPhoneData] Address MAX");
            form::show_message({.text = GetLabelName(addressbook::kLabelBookFull),
                                .caption = GetLabelName(addressbook::kLabelBookFullTitle),
                                .icon = form::MessageIcon::Warning,
                                .buttons = form::MessageButtons::Ok,
                                .owner = this});
            result = 1;
            break;
          }
          // Values are bound all the way down, so the name goes as read.
          UpdatePersonalData(name_text, number_text, reading_text);
        }
      }
    }
    StepProgress();
  }
  delete_work_file();
  WriteTraceLog("[GetDevPhoneData] <<<");
  return result;
}

void ShowDevicePhoneBook(QWidget* owner) {
  FrmGetDevMessage dialog(owner);
  dialog.exec();
}

}  // namespace zep::brennow
