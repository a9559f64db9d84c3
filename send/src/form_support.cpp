// Services of the send program's windows (see form_support.h).
#include "zep/tollan/form_support.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <charconv>
#include <filesystem>

#include "zep/files.h"
#include "zep/form/common_procedures.h"
#include "zep/form/geometry.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// Gives the send program's windows their shared helpers: label texts and message boxes, file and
// free-space checks, and commands for edit boxes. Most messages go from a label key through
// ShowLabelMessage to ShowMessage, which adds the caption and the owner window. The edit helpers
// find the kind of box by a Qt cast and do nothing for other widgets. Several helpers read
// program_state(), and CheckFreeSpace changes the current directory of the whole process through
// EnterDirectoryPath.
constexpr int32_t kDefaultFreeSpaceLimit = 1000;

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The leading sign and digits of a text as a number (0 when none), as the
// settings' numeric texts are read.
int32_t leading_number(std::string_view text) {
  // from_chars leaves the 0 in place when it finds no number or one too large for 32 bits. It
  // skips neither blanks nor a plus sign: "12abc" gives 12, "+5" gives 0.
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string GetLanguageText(std::string_view key) { return form::GetLabelText(key); }

form::MessageAnswer ShowMessage(const std::string& text, std::string_view caption_key,
                                form::MessageIcon icon, form::MessageButtons buttons,
                                int default_button) {
  // activeWindow() is null when no window of the program is active, so the owner may be null.
  return form::show_message({.text = text,
                             .caption = GetLanguageText(caption_key),
                             .icon = icon,
                             .buttons = buttons,
                             .default_button = default_button,
                             .owner = QApplication::activeWindow()});
}

form::MessageAnswer ShowLabelMessage(std::string_view text_key, std::string_view caption_key,
                                     form::MessageIcon icon, form::MessageButtons buttons,
                                     int default_button) {
  return ShowMessage(GetLanguageText(text_key), caption_key, icon, buttons, default_button);
}

// Relative paths used afterwards start from this directory. An error is dropped and leaves the
// former directory in force.
void EnterDirectoryPath() {
  std::error_code ec;
  std::filesystem::current_path(form::GetDirectoryPath(), ec);
}

bool WriteOptionValue(std::string_view key, std::string_view value) {
  return profile::write_string(form::GetSettingFilePath(), "Option", key, value);
}

// Folders count only when kFileOrFolder is asked for, and a folder whose last name part starts
// with a dot is still reported as absent.
bool FileExists(const std::string& path, int16_t attributes) {
  if (path.empty()) return false;
  if (form::CheckFileExists(path)) return true;
  if (attributes != kFileOrFolder) return false;
  return !std::filesystem::path(path).filename().string().starts_with('.') && is_folder(path);
}

// A file that is not there counts as deleted; false is left for a deletion that failed.
bool DeleteFileIfExists(const std::string& path) {
  if (!FileExists(path)) return true;
  return files::delete_file(path).ok();
}

bool SetFileAttributeChecked(const std::string& path, uint16_t attributes) {
  // Every file has an attribute on the system this mirrors (new files carry
  // "archive"), so only a missing file or no attribute asked for stops here.
  if (attributes == 0 || !form::file_attributes(path)) return false;
  // Read-only is the one attribute that is set here; other requested bits are merely checked by
  // reading the attributes back. A bit that the file lacks therefore ends in the log line and the
  // message.
  if ((attributes & form::kAttributeReadOnly) != 0) files::set_read_only(path, true);
  if ((form::file_attributes(path).value_or(0) & attributes) == attributes) return true;
  form::WriteTraceLog("FAILURE- Change of the attribute of a file went wrong [FILE PATH]=" + path);
  ShowLabelMessage("Message79", "MessageCaption9", form::MessageIcon::Warning);
  return false;
}

bool CheckFreeSpace(const std::string& folder, int limit_number) {
  EnterDirectoryPath();
  // The folder itself stands for its drive; a network text keeps its own
  // separator.
  const char separator = paths::is_network_path(folder) ? '\\' : '/';
  // Adds the separator only when it is absent: "/data/fax" becomes "/data/fax/", and an empty
  // folder becomes "/".
  std::string drive = folder;
  if (drive.empty() || drive.back() != separator) drive += separator;
  const std::string limit_text = GetConfigurationValue("FreeSpace" + std::to_string(limit_number));
  // The limit is in kilobytes. An absent setting gives 1000, "500" gives 500, and a text without
  // leading digits gives 0, not the default.
  const int32_t limit = limit_text.empty() ? kDefaultFreeSpaceLimit : leading_number(limit_text);
  const int32_t result = GetSystemFreeSpace(drive, limit, kFreeSpaceKilobytes);
  switch (result) {
    case kFreeSpaceEnough:
      return true;
    case kFreeSpaceBelowLimit:
      ShowLabelMessage(limit_number == 3 ? "Message63" : "Message59", "MessageCaption13",
                       form::MessageIcon::Warning);
      return false;
    case kPathNotFound:
    case kNetworkPathNotFound:
    case kNetworkNameNotFound:
      ShowLabelMessage("Message60", "MessageCaption9", form::MessageIcon::None);
      return false;
    default:
      // Results with no message of their own leave only a trace line, but the caller still gets
      // false.
      form::WriteTraceLog("FAILURE- The free space could not be measured [PATH]=" + drive +
                          " [RESULT]=" + std::to_string(result));
      return false;
  }
}

// Rounds by the first decimal digit alone: "2.49" gives "2" and "2.5" gives "3". A text without a
// dot comes back unchanged, and "2." loses its dot.
std::string RoundNumberText(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::string(text);
  const std::string whole(text.substr(0, dot));
  if (dot + 1 >= text.size()) return whole;
  const char first = text[dot + 1];
  if (first < '5' || first > '9') return whole;
  // Widened before adding, since 2147483647 + 1 would overflow 32 bits.
  return std::to_string(static_cast<int64_t>(leading_number(whole)) + 1);
}

std::string LeftByteCount(std::string_view text, int bytes) {
  // A negative count becomes 0 first; cast directly to size_t it would turn into a huge length.
  return std::string(text::utf8_cut(text, static_cast<std::size_t>(std::max(bytes, 0))));
}

// The cursor shape is the state: an arrow turns into the wait cursor with the form disabled, and
// the next call reverses both. Calls must therefore come in pairs. A form with any other cursor is
// left alone.
void ToggleFormBusy(QWidget* form) {
  if (form == nullptr) return;
  const Qt::CursorShape shape = form->cursor().shape();
  if (shape == Qt::WaitCursor) {
    form->unsetCursor();
    form->setEnabled(true);
  } else if (shape == Qt::ArrowCursor) {
    form->setCursor(Qt::WaitCursor);
    form->setEnabled(false);
  }
}

// Mode 0 passes true to SwitchPreviewTimer and any other mode false; without an open preview
// window nothing is switched.
void SetPreviewTimer(int mode) {
  if (!program_state().g_WindowView.bPreviewWindow) return;
  SwitchPreviewTimer(mode == 0);
}

void SelectAllActiveText() {
  QWidget* focused = QApplication::focusWidget();
  // qobject_cast gives null for a null pointer, so having no focused widget needs no check of its
  // own.
  if (qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QPlainTextEdit*>(focused) ||
      qobject_cast<QTextEdit*>(focused))
    form::EditSelectAll(focused);
}

// Does nothing unless the country code is 81. There, number boxes prefer digits and Latin letters,
// and other boxes have their hints cleared.
void SetBoxInputMethod(QWidget* box, bool number_box) {
  constexpr int kJapan = 81;
  if (program_state().g_CountryCode != kJapan) return;
  box->setInputMethodHints(number_box ? Qt::ImhPreferNumbers | Qt::ImhLatinOnly : Qt::ImhNone);
}

// Counts UTF-16 units, not bytes or visible characters: an accented letter may be 1 here and 2
// bytes in UTF-8, so the result must not be held against a byte limit.
int32_t EditGetTextLength(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) return static_cast<int32_t>(line->text().size());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
    return static_cast<int32_t>(plain->toPlainText().size());
  if (auto* rich = qobject_cast<QTextEdit*>(edit))
    return static_cast<int32_t>(rich->toPlainText().size());
  return 0;
}

void EditCopy(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->copy();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->copy();
  if (auto* rich = qobject_cast<QTextEdit*>(edit)) rich->copy();
}

void EditCut(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->cut();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->cut();
  if (auto* rich = qobject_cast<QTextEdit*>(edit)) rich->cut();
}

void EditPaste(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->paste();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->paste();
  if (auto* rich = qobject_cast<QTextEdit*>(edit)) rich->paste();
}

// Allows a single step back: the history is emptied after each undo, so a second call without new
// typing changes nothing.
void EditUndo(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    line->undo();
    // Setting the text anew empties the undo history.
    const int cursor = line->cursorPosition();
    line->setText(line->text());
    // setText puts the cursor at the end, so the position saved above is restored.
    line->setCursorPosition(cursor);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
    plain->undo();
    plain->document()->clearUndoRedoStacks();
  } else if (auto* rich = qobject_cast<QTextEdit*>(edit)) {
    rich->undo();
    rich->document()->clearUndoRedoStacks();
  }
}

}  // namespace zep::tollan
