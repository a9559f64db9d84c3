// The common procedures of the form programs (see common_procedures.h).
#include "zep/form/common_procedures.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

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

namespace {

// A time format read once into literal runs and the fields a locale's time
// formats use (h, hh, H, HH, m, mm, s, ss and the AM/PM markers), so that a
// row's time is made from its numbers. A format with any other field, or a
// locale whose digits are not ASCII, is not compiled and Qt makes the text.
class CompiledTime {
 public:
  static std::optional<CompiledTime> compile(const QLocale& locale, const QString& format) {
    if (locale.zeroDigit() != QStringLiteral("0")) return std::nullopt;
    CompiledTime shape;
    std::string literal;
    const auto flush = [&] {
      if (!literal.empty()) shape.pieces_.push_back({Field::Literal, std::move(literal)});
      literal.clear();
    };
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
      const QChar c = format[i];
      if (c == u'\'') {
        // Quoted text; a doubled quote is one quote.
        if (i + 1 < n && format[i + 1] == u'\'') {
          literal += '\'';
          i += 2;
          continue;
        }
        qsizetype end = i + 1;
        QString quoted;
        for (; end < n; ++end) {
          if (format[end] != u'\'') {
            quoted += format[end];
          } else if (end + 1 < n && format[end + 1] == u'\'') {
            quoted += u'\'';
            ++end;
          } else {
            break;
          }
        }
        if (end >= n) return std::nullopt;  // an open quote: left to Qt's reading
        literal += quoted.toStdString();
        i = end + 1;
        continue;
      }
      if (c.isSurrogate()) return std::nullopt;
      if (!c.isLetter()) {
        literal += QString(c).toStdString();
        ++i;
        continue;
      }
      flush();
      qsizetype run = 1;
      while (i + run < n && format[i + run] == c) ++run;
      const char letter = static_cast<char>(c.unicode() < 128 ? c.unicode() : 0);
      if ((letter == 'h' || letter == 'H' || letter == 'm' || letter == 's') && run <= 2) {
        const Field field = letter == 'h'   ? Field::Hour12
                            : letter == 'H' ? Field::Hour24
                            : letter == 'm' ? Field::Minute
                                            : Field::Second;
        shape.pieces_.push_back({field, run == 2 ? "2" : "1"});
        i += run;
        continue;
      }
      if ((letter == 'a' || letter == 'A') && run == 1) {
        const bool two = i + 1 < n && (format[i + 1] == u'p' || format[i + 1] == u'P');
        const QChar second = two ? format[i + 1] : c;
        QString am = locale.amText();
        QString pm = locale.pmText();
        if (second.isUpper() == c.isUpper()) {
          am = c.isUpper() ? am.toUpper() : am.toLower();
          pm = c.isUpper() ? pm.toUpper() : pm.toLower();
        }
        shape.am_ = am.toStdString();
        shape.pm_ = pm.toStdString();
        shape.twelve_hours_ = true;
        shape.pieces_.push_back({Field::AmPm, {}});
        i += two ? 2 : 1;
        continue;
      }
      return std::nullopt;
    }
    flush();
    return shape;
  }

  std::string text(int hour, int minute, int second) const {
    std::string out;
    const auto number = [&out](int value, bool two_digits) {
      if (two_digits || value >= 10) out += static_cast<char>('0' + value / 10);
      out += static_cast<char>('0' + value % 10);
    };
    for (const Piece& piece : pieces_) {
      const bool two = piece.text == "2";
      switch (piece.field) {
        case Field::Literal: out += piece.text; break;
        case Field::Hour12:
          number(twelve_hours_ ? (hour % 12 == 0 ? 12 : hour % 12) : hour, two);
          break;
        case Field::Hour24: number(hour, two); break;
        case Field::Minute: number(minute, two); break;
        case Field::Second: number(second, two); break;
        case Field::AmPm: out += hour < 12 ? am_ : pm_; break;
      }
    }
    return out;
  }

 private:
  enum class Field { Literal, Hour12, Hour24, Minute, Second, AmPm };
  struct Piece {
    Field field;
    std::string text;  // the literal, or "1"/"2" digits of a number
  };
  std::vector<Piece> pieces_;
  std::string am_, pm_;
  bool twelve_hours_ = false;
};

// What a journal time is shown with, read from one locale once. Asking the
// system locale for a format is a query of the system per call, and a list
// fills its rows by the thousand. The locale's long time format is kept
// without its time-zone name: a journal time is a wall-clock text of its own
// day, and the zone's name of today would be wrong beside a time of another
// season (asking for it also reads the system's zone at every call).
struct LocaleFormats {
  QLocale locale;
  QString short_date;
  QString long_time;
  std::optional<CompiledTime> compiled_time;
  int date_order = 0;
  // The last date shown: a journal's rows come by time, so neighbours
  // mostly share their day.
  qint64 last_day = std::numeric_limits<qint64>::min();
  std::string last_date_text;
};

LocaleFormats& formats_of(const QLocale& locale) {
  thread_local std::optional<LocaleFormats> kept;
  // Equal locales share their data; a new default locale is another one.
  if (!kept || !(kept->locale == locale)) {
    LocaleFormats formats;
    formats.locale = locale;
    formats.short_date = locale.dateFormat(QLocale::ShortFormat);
    formats.long_time = locale.timeFormat(QLocale::LongFormat);
    formats.date_order = locale_date_order(locale);
    formats.long_time.remove(QRegularExpression("\\s*t+\\s*$"));
    formats.long_time.remove(QRegularExpression("^\\s*t+\\s*"));
    formats.long_time.replace(QRegularExpression("\\s+t+\\s+"), " ");
    formats.compiled_time = CompiledTime::compile(locale, formats.long_time);
    kept = std::move(formats);
  }
  return *kept;
}

}  // namespace

std::string ChangeDateOrder(std::string_view journal_time, const QLocale& locale) {
  const std::string y(part(journal_time, 0, 2));
  const std::string m(part(journal_time, 3, 2));
  const std::string d(part(journal_time, 6, 2));
  std::string date;
  switch (formats_of(locale).date_order) {
    case 1: date = d + "/" + m + "/" + y; break;
    case 2: date = y + "/" + m + "/" + d; break;
    default: date = m + "/" + d + "/" + y; break;
  }
  return date + std::string(part(journal_time, 8, 9));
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
  LocaleFormats& formats = formats_of(locale);
  if (formats.last_day != date.toJulianDay()) {
    formats.last_date_text = locale.toString(date, formats.short_date).toStdString();
    formats.last_day = date.toJulianDay();
  }
  return formats.last_date_text + " " +
         (formats.compiled_time ? formats.compiled_time->text(parts[3], parts[4], parts[5])
                                : locale.toString(time, formats.long_time).toStdString());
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
  // The desktop's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs) when
  // it is there, else the home folder: a chooser given a folder that does not
  // exist would open in the program's folder or offer the folder's name as
  // the file name.
  std::string folder =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  if (folder.empty() || !is_folder(folder)) folder = QDir::homePath().toStdString();
  if (!is_folder(folder)) folder.clear();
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
