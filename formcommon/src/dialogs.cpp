// The answerers of message boxes, folder and file choices (see dialogs.h).
#include "zep/form/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "zep/form/bound_libraries.h"

namespace zep::form {

namespace {

using SelectFolderFn = int32_t (*)(uint32_t, const char*, const char*, const char*, char*);
// The size counts the closing zero, so the longest folder path that fits is 259 bytes.
constexpr int kFolderBufferSize = 260;
constexpr int32_t kFolderChosen = 0;

// The order of each list matters: default_answer picks from it by index, and a screen box closed
// without a button takes the last entry. No list may be empty, since callers use front() and
// back() without a check. A value outside the enumerators gives Ok alone.
std::vector<MessageAnswer> answers_of(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return {MessageAnswer::Ok};
    case MessageButtons::OkCancel: return {MessageAnswer::Ok, MessageAnswer::Cancel};
    case MessageButtons::YesNo: return {MessageAnswer::Yes, MessageAnswer::No};
    case MessageButtons::YesNoCancel:
      return {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel};
    case MessageButtons::RetryCancel: return {MessageAnswer::Retry, MessageAnswer::Cancel};
  }
  return {MessageAnswer::Ok};
}

QMessageBox::StandardButton standard_button(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok: return QMessageBox::Ok;
    case MessageAnswer::Cancel: return QMessageBox::Cancel;
    case MessageAnswer::Yes: return QMessageBox::Yes;
    case MessageAnswer::No: return QMessageBox::No;
    case MessageAnswer::Retry: return QMessageBox::Retry;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon qt_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

class ScreenDialogs : public Dialogs {
 public:
  MessageAnswer message_box(const MessageRequest& request) override {
    const std::unique_ptr<QMessageBox> box = make_message_box(request);
    const std::vector<MessageAnswer> answers = answers_of(request.buttons);
    // For standard buttons exec() returns the button's own value, so it can be compared with
    // standard_button of each answer offered.
    const int clicked = box->exec();
    for (MessageAnswer answer : answers)
      if (clicked == standard_button(answer)) return answer;
    // Closed without a button: the box's escape answer, Cancel or No where offered.
    return answers.size() > 1 ? answers.back() : answers.front();
  }
  bool choose_folder(QWidget* owner, const std::string& start_folder, const std::string& caption,
                     const std::string& prompt, std::string& chosen) override {
    return store_choose_folder(owner, start_folder, caption, prompt, chosen);
  }
};

// The rows of a program chooser: folders, to walk through, and the files
// that may be run. The file dialog's own permission filter cannot say this:
// its model hides a readable or writable entry unless those bits are asked
// for too, which empties the list of every ordinary folder.
class ProgramsAndFolders : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Folders pass whatever their permission bits, so the user can still walk to a program below
  // them. A file needs an executable bit, and what is neither folder nor regular file is dropped.
  // Under a source model of another kind no file information can be had, and each row is kept.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || (info.isFile() && info.isExecutable());
  }
};

// Builds the filter text that Qt splits at ";;". The pairs "Text", "*.txt" and "All", "*" become
// "Text (*.txt);;All (*)". An empty list gives an empty string, which leaves the dialog without a
// filter.
QString qt_filters(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& filter : filters)
    parts << QString::fromStdString(filter.name + " (" + filter.pattern + ")");
  return parts.join(";;");
}

// Answers message, file and font choices without opening a window and appends a line for each to
// the file. Message boxes get their default answer, file and font choices are cancelled.
class LoggedDialogs : public Dialogs {
 public:
  explicit LoggedDialogs(std::string file) : file_(std::move(file)) {}
  MessageAnswer message_box(const MessageRequest& request) override {
    const MessageAnswer answer = default_answer(request);
    std::string text;
    // Line feeds become a backslash and an "n", and carriage returns are dropped, so the text adds
    // no line breaks to the log: "a", CR, LF, "b" is written as a\nb. The text is the last field,
    // so a bar inside it cannot shift the fields before it.
    for (char c : request.text) {
      if (c == '\r') continue;
      if (c == '\n')
        text += "\\n";
      else
        text += c;
    }
    // The stream lives for this one statement, so the line is flushed and the file closed before
    // the answer is returned. If the file cannot be opened the writes do nothing and the answer
    // stays the same.
    std::ofstream(file_, std::ios::app | std::ios::binary)
        << request.caption << '|' << icon_name(request.icon) << '|'
        << buttons_name(request.buttons) << '|' << answer_name(answer) << '|' << text << '\n';
    return answer;
  }
  // The folder choice is neither logged nor cancelled here: it goes to the same library call that
  // the screen answerer uses.
  bool choose_folder(QWidget* owner, const std::string& start_folder, const std::string& caption,
                     const std::string& prompt, std::string& chosen) override {
    return store_choose_folder(owner, start_folder, caption, prompt, chosen);
  }
  // The output parameter is unnamed because a cancelled choice leaves the caller's string as it
  // was.
  bool choose_file(FileChoice kind, const FileChoiceRequest& request, std::string&) override {
    std::ofstream(file_, std::ios::app | std::ios::binary)
        << request.caption << '|' << file_choice_name(kind) << '|' << request.start_folder
        << "|Cancel|" << request.file_name << '\n';
    return false;
  }
  bool choose_font(const FontChoiceRequest& request, FontChoice&) override {
    std::ofstream(file_, std::ios::app | std::ios::binary)
        << "Font|" << request.font.name << '|' << request.font.size << "|Cancel\n";
    return false;
  }

 private:
  std::string file_;
};

// Not owned. While it is set it goes before both the log and the screen answerer, so whoever sets
// it must keep the object alive until another pointer or null is set.
Dialogs* g_answerer = nullptr;

}  // namespace

// Only builds the box and leaves exec() to the caller, so its buttons and texts can be looked at
// without showing it.
std::unique_ptr<QMessageBox> make_message_box(const MessageRequest& request) {
  auto box = std::make_unique<QMessageBox>(qt_icon(request.icon), QString::fromStdString(request.caption),
                                           QString::fromStdString(request.text), QMessageBox::NoButton,
                                           request.owner);
  box->setObjectName("ZepMessageBox");
  for (MessageAnswer answer : answers_of(request.buttons)) box->addButton(standard_button(answer));
  // This must follow the addButton calls: Qt looks the default up among the buttons already in the
  // box.
  box->setDefaultButton(standard_button(default_answer(request)));
  return box;
}

// The shared implementation, which ScreenDialogs inherits and LoggedDialogs replaces. The caller's
// string is written only after the dialog was accepted with a file selected; otherwise it keeps
// its value and the result is false.
bool Dialogs::choose_file(FileChoice kind, const FileChoiceRequest& request,
                          std::string& chosen) {
  QFileDialog dialog(request.owner, QString::fromStdString(request.caption),
                     QString::fromStdString(request.start_folder), qt_filters(request.filters));
  dialog.setObjectName(kind == FileChoice::Open ? "ZepOpenFileDialog" : "ZepSaveFileDialog");
  dialog.setAcceptMode(kind == FileChoice::Open ? QFileDialog::AcceptOpen
                                                : QFileDialog::AcceptSave);
  // Opening demands a file that exists, while saving must also take a name that does not exist
  // yet.
  dialog.setFileMode(kind == FileChoice::Open ? QFileDialog::ExistingFile
                                              : QFileDialog::AnyFile);
  if (!request.confirm_overwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // Programs carry no extension here: the executable bit is what marks them.
  // The filter model needs Qt's own dialog, not a desktop's.
  if (request.executables_only) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The option above has to be set first, because the proxy has no effect on a native dialog.
    // The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new ProgramsAndFolders(&dialog));
  }
  if (!request.file_name.empty()) dialog.selectFile(QString::fromStdString(request.file_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // The dialog returns a list, but both file modes used here select a single file, so the first
  // entry is the choice.
  chosen = with_default_extension(dialog.selectedFiles().front().toStdString(),
                                  request.default_extension);
  return true;
}

std::unique_ptr<QFontDialog> make_font_dialog(const FontChoiceRequest& request) {
  QFont font(QString::fromStdString(request.font.name));
  // Qt refuses a point size of zero or less, so a request without a usable size starts at the
  // smallest size allowed.
  font.setPointSizeF(request.font.size > 0 ? request.font.size : request.min_size);
  font.setBold(request.font.bold);
  font.setItalic(request.font.italic);
  auto dialog = std::make_unique<QFontDialog>(request.owner);
  dialog->setObjectName("ZepFontDialog");
  // setOptions replaces the whole set of options, so they are gathered here and set in one call.
  QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
  if (request.fixed_pitch_only) options |= QFontDialog::MonospacedFonts;
  dialog->setOptions(options);
  // The families are listed again (under the options) when the font is set.
  dialog->setCurrentFont(font);
  return dialog;
}

// Starts from the requested font, so that fields the dialog does not deal with keep their values,
// then overwrites name, size, bold and italic. On cancel the caller's font is left alone.
bool Dialogs::choose_font(const FontChoiceRequest& request, FontChoice& chosen) {
  const std::unique_ptr<QFontDialog> dialog = make_font_dialog(request);
  if (dialog->exec() != QDialog::Accepted) return false;
  const QFont font = dialog->selectedFont();
  chosen = request.font;
  chosen.name = font.family().toStdString();
  // The dialog itself is not given the limits, so they are applied to its result: with limits 8
  // and 20 a chosen 72 comes back as 20. The minimum must not exceed the maximum, or std::clamp is
  // undefined. A font sized in pixels reports -1 points and ends at the minimum.
  chosen.size = std::clamp<double>(font.pointSizeF(), request.min_size, request.max_size);
  chosen.bold = font.bold();
  chosen.italic = font.italic();
  return true;
}

const char* file_choice_name(FileChoice kind) {
  return kind == FileChoice::Open ? "OpenFile" : "SaveFile";
}

// The dot is sought only behind the last slash, so "/data/v1.2/notes" with "txt" becomes
// "/data/v1.2/notes.txt". A name with a dot anywhere, even a leading one, counts as having an
// extension and is kept. A path that is empty or ends in a slash has no name to extend. The
// extension may be given with or without its dot.
std::string with_default_extension(const std::string& path, const std::string& extension) {
  const std::size_t name_start = path.find_last_of('/') + 1;  // npos + 1 is 0
  if (path.size() == name_start || extension.empty()) return path;
  if (path.find('.', name_start) != std::string::npos) return path;
  return path + (extension.front() == '.' ? extension : "." + extension);
}

// Takes the default button's value as an index into the offered answers: value 1 means No for
// YesNo and Cancel for RetryCancel. An index past the end, such as 1 for a box with Ok alone,
// falls back to the first answer. The screen box and the log both use this, so they agree on the
// default.
MessageAnswer default_answer(const MessageRequest& request) {
  const std::vector<MessageAnswer> answers = answers_of(request.buttons);
  const auto index = static_cast<std::size_t>(request.default_button);
  return index < answers.size() ? answers[index] : answers.front();
}

const char* icon_name(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return "None";
    case MessageIcon::Error: return "Error";
    case MessageIcon::Question: return "Question";
    case MessageIcon::Warning: return "Warning";
    case MessageIcon::Information: return "Information";
  }
  return "None";
}

const char* buttons_name(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return "OK";
    case MessageButtons::OkCancel: return "OKCancel";
    case MessageButtons::YesNo: return "YesNo";
    case MessageButtons::YesNoCancel: return "YesNoCancel";
    case MessageButtons::RetryCancel: return "RetryCancel";
  }
  return "OK";
}

const char* answer_name(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok: return "OK";
    case MessageAnswer::Cancel: return "Cancel";
    case MessageAnswer::Yes: return "Yes";
    case MessageAnswer::No: return "No";
    case MessageAnswer::Retry: return "Retry";
  }
  return "OK";
}

// The first match wins: the answerer set by set_dialogs, then the log file named in the
// environment, then the screen. An empty variable counts as unset. Don't keep the returned
// reference across calls, since a later call may choose another answerer.
Dialogs& dialogs() {
  if (g_answerer != nullptr) return *g_answerer;
  const char* log = std::getenv("ZEP_MESSAGE_LOG");
  if (log != nullptr && *log != '\0') {
    // One answerer per log file named; the variable is read at every box.
    static std::string current;
    static std::unique_ptr<LoggedDialogs> logged;
    // A changed file name replaces the old answerer, which ends the life of the object that
    // earlier calls returned.
    if (!logged || current != log) {
      current = log;
      logged = std::make_unique<LoggedDialogs>(current);
    }
    return *logged;
  }
  static ScreenDialogs screen;
  return screen;
}

// Passing null goes back to choosing by the environment variable.
void set_dialogs(Dialogs* answerer) { g_answerer = answerer; }

MessageAnswer show_message(const MessageRequest& request) {
  return dialogs().message_box(request);
}

bool ChooseOpenFile(const FileChoiceRequest& request, std::string& chosen) {
  return dialogs().choose_file(FileChoice::Open, request, chosen);
}

bool ChooseSaveFile(const FileChoiceRequest& request, std::string& chosen) {
  return dialogs().choose_file(FileChoice::Save, request, chosen);
}

bool ChooseFont(const FontChoiceRequest& request, FontChoice& chosen) {
  return dialogs().choose_font(request, chosen);
}

// Success is the result 0 alone; with any other result the caller's string is not touched. The
// owner is not passed on to the library.
bool store_choose_folder(QWidget* /*owner*/, const std::string& start_folder,
                         const std::string& caption, const std::string& prompt,
                         std::string& chosen) {
  // The library gets a proper C string of 259 blanks, closed by a zero in the last byte.
  std::vector<char> buffer(kFolderBufferSize, ' ');
  buffer.back() = '\0';
  const int32_t result = call_store<SelectFolderFn>("ZepSelectFolder", uint32_t{0},
                                                    start_folder.c_str(), caption.c_str(),
                                                    prompt.c_str(), buffer.data());
  if (result != kFolderChosen) return false;
  // strnlen stops at the first zero or at the buffer's end, so the read stays inside the buffer
  // even if the call has overwritten the closing zero.
  chosen.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

}  // namespace zep::form
