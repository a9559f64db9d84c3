// The common procedures of the form programs (see common_procedures.h).
#include "zep/form/common_procedures.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>

#include "zep/form/dialogs.h"
#include "zep/form/labels.h"
#include "zep/form/trace_log.h"
#include "zep/drives.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::form {

namespace {

std::string_view part(std::string_view text, std::size_t from, std::size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string MaskDialString(std::string_view dial_text) {
  std::string shown;
  bool hidden = false;
  for (char c : dial_text) {
    if (c == 'P') {
      hidden = true;
    } else if (c == 'N') {
      hidden = false;
    } else {
      shown += hidden ? '*' : c;
    }
  }
  return shown;
}

int locale_date_order(const QLocale& locale) {
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  const auto day = format.indexOf('d');
  const auto month = format.indexOf('M');
  const auto year = format.indexOf('y');
  if (year >= 0 && (day < 0 || year < day) && (month < 0 || year < month)) return 2;
  if (day >= 0 && month >= 0 && day < month) return 1;
  return 0;
}

std::string ChangeDateOrder(std::string_view journal_time, const QLocale& locale) {
  const std::string y(part(journal_time, 0, 2));
  const std::string m(part(journal_time, 3, 2));
  const std::string d(part(journal_time, 6, 2));
  std::string date;
  switch (locale_date_order(locale)) {
    case 1: date = d + "/" + m + "/" + y; break;
    case 2: date = y + "/" + m + "/" + d; break;
    default: date = m + "/" + d + "/" + y; break;
  }
  return date + std::string(part(journal_time, 8, 9));
}

// The locale's long time format without its time-zone name: a journal time
// is a wall-clock text of its own day, and the zone's name of today would be
// wrong beside a time of another season (asking for it also reads the
// system's zone at every call). Kept per locale.
static QString long_time_format(const QLocale& locale) {
  thread_local QString name;
  thread_local QString format;
  if (format.isEmpty() || name != locale.name()) {
    name = locale.name();
    format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression("\\s*t+\\s*$"));
    format.remove(QRegularExpression("^\\s*t+\\s*"));
    format.replace(QRegularExpression("\\s+t+\\s+"), " ");
  }
  return format;
}

std::string FormatLocaleDateTime(std::string_view journal_time, const QLocale& locale) {
  const QString text = QString::fromUtf8(journal_time.data(), static_cast<qsizetype>(journal_time.size()));
  // Date and time apart: a QDateTime would be a local time, and making one
  // asks the system's time zone at every call (a journal fills thousands).
  // "yy/MM/dd HH:mm:ss", read digit by digit (a format parser per row costs
  // more than the rest of the row).
  if (text.size() != 17) return {};
  int parts[6];
  for (int i = 0; i < 6; ++i) {
    const QChar tens = text[i * 3];
    const QChar ones = text[i * 3 + 1];
    if (!tens.isDigit() || !ones.isDigit()) return {};
    if (i < 5 && text[i * 3 + 2] != QChar(i < 2 ? '/' : i == 2 ? ' ' : ':')) return {};
    parts[i] = tens.digitValue() * 10 + ones.digitValue();
  }
  // Two-digit years: 00-29 are this century, 30-99 the last.
  const QDate date(parts[0] < 30 ? 2000 + parts[0] : 1900 + parts[0], parts[1], parts[2]);
  const QTime time(parts[3], parts[4], parts[5]);
  if (!date.isValid() || !time.isValid()) return {};
  return (locale.toString(date, QLocale::ShortFormat) + " " +
          locale.toString(time, long_time_format(locale)))
      .toStdString();
}

bool CheckFileExists(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file(path);
  if (file.filename().string().starts_with('.')) return false;
  return std::filesystem::is_regular_file(file, ec);
}

bool WriteFolderCheck(const std::string& folder, const std::string& file_name) {
  WriteTraceLog("[WriteFolderCheck] Start");
  WriteTraceLog("[WriteFolderCheck] strFolderPath=" + folder);
  WriteTraceLog("[WriteFolderCheck] strFileName=" + file_name);
  if (folder.empty() || file_name.empty()) return false;
  const std::string probe =
      folder + (folder.back() == '/' ? "" : "/") + file_name;
  WriteTraceLog("[WriteFolderCheck] strData=" + probe);
  // Exclusive: a file of that name that someone else put there is not ours
  // to delete.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool writable = fd >= 0;
  if (writable) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  WriteTraceLog(std::string("[WriteFolderCheck] End=") + trace_bool(writable));
  return writable;
}

bool SetCreateFolder(const std::string& folder) {
  WriteTraceLog("[SetCreateFolder] Start");
  WriteTraceLog("[SetCreateFolder] strFolder=" + folder);
  if (folder.empty() || folder == "/" || folder.front() != '/') return false;
  std::string prefix;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i];
    if (c == '/' && i > 0 && !is_folder(prefix)) {
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
      WriteTraceLog("[SetCreateFolder] MkDir=" + prefix);
    }
    prefix += c;
  }
  if (!is_folder(folder) && ::mkdir(folder.c_str(), 0777) != 0) return false;
  WriteTraceLog(std::string("[SetCreateFolder] End=") + trace_bool(true));
  return true;
}

std::optional<uint16_t> file_attributes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  uint16_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttributeDirectory;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttributeReadOnly;
  return attributes;
}

std::optional<bool> SetFileAttribute(const std::string& path, uint16_t mask) {
  const std::optional<uint16_t> now = file_attributes(path);
  if (!now) return std::nullopt;
  if (*now != 0 || mask == 0) return false;
  if ((mask & kAttributeReadOnly) != 0) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
      ::chmod(path.c_str(), info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
  }
  const std::optional<uint16_t> after = file_attributes(path);
  return after && *after != 0;
}

std::string com_name_text(std::string_view computer_name) {
  char field[kComNameFieldSize] = {};
  text::copy_to_field(field, computer_name);
  return std::string(text::read_field(field));
}

std::string GetComputerNameText() { return com_name_text(system::computer_name()); }

int32_t GetByteLength(std::string_view text) { return static_cast<int32_t>(text.size()); }

bool CheckMsxmlVersion() {
  WriteTraceLog("[CheckMsxmlVersion] Start");
  WriteTraceLog("[CheckMsxmlVersion] CreateObject Success");
  WriteTraceLog("[CheckMsxmlVersion] End");
  return true;
}

bool CheckWshVersion() {
  WriteTraceLog("[CheckWshVersion] Start");
  WriteTraceLog("[CheckWshVersion] End");
  return true;
}

std::string GetMyDocumentPath() {
  WriteTraceLog("GetMyDocumentPath start");
  const std::string folder =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  WriteTraceLog("GetMyDocumentPath end");
  return folder;
}

bool ProposedFolderUnusable(
    const std::string& proposed,
    const std::function<drives::DriveType(const std::filesystem::path&)>& drive_type_of) {
  using drives::DriveType;
  // "" and "/" are the refused roots; a relative text names no folder.
  if (proposed.empty() || proposed == "/" || proposed.front() != '/') return true;
  const DriveType type = drive_type_of(proposed);
  if (type == DriveType::NoRootDir) return !is_folder(proposed);
  WriteTraceLog("DevuceType=" + std::to_string(static_cast<int>(type)));
  switch (type) {
    case DriveType::Removable:
    case DriveType::CdRom: {
      // A medium that may be write-protected is offered only when writable.
      WriteTraceLog(type == DriveType::Removable ? "FDD" : "CD-ROM");
      const bool unusable = !WriteFolderCheck(proposed, "LogOptin.tmp");
      WriteTraceLog("Check End");
      return unusable;
    }
    case DriveType::Fixed:
    case DriveType::Remote:
    case DriveType::RamDisk:
      return false;
    default:
      return true;
  }
}

bool GetFolderPath(QWidget* owner, const std::string& proposed, std::string& chosen) {
  WriteTraceLog("[GetFolderPath] Start");
  WriteTraceLog("[GetFolderPath] strSFolderPath=" + proposed);
  const bool use_documents = ProposedFolderUnusable(
      proposed, [](const std::filesystem::path& root) { return drives::drive_type(root); });
  WriteTraceLog(std::string("[GetFolderPath] bMyDocumentFolder=") + trace_bool(use_documents));
  const std::string start = use_documents ? GetMyDocumentPath() : proposed;
  WriteTraceLog("[GetFolderPath] CALL=ZepSelectFolder()");
  std::string picked;
  const bool done = dialogs().choose_folder(owner, start, GetLabelText("Log15"),
                                            GetLabelText("Log16"), picked);
  if (done) chosen = picked;
  WriteTraceLog("[GetFolderPath] strCFolderPath=" + chosen);
  WriteTraceLog(std::string("[GetFolderPath] End=") + trace_bool(done) + " " + chosen);
  return done;
}

}  // namespace zep::form
