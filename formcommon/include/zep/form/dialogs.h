// Message boxes, the folder chooser and the open and save file choosers of
// the form programs, behind one interface so that tests can answer them.
//
// Three answerers:
// - the screen's: a QMessageBox, the store's folder dialog (ZepSelectFolder
//   of Smarel.so, bound by name) and Qt's file dialogs;
// - with ZEP_MESSAGE_LOG set (real-process tests, screenshots): each box is
//   appended as one line to that file and takes its default button; folder
//   choices still go to the store; a file or font chooser is logged and
//   cancelled, since nobody is there to choose;
// - a test's own, installed with set_dialogs().
// Log line: "<caption>|<icon>|<buttons>|<answer>|<text>", CR and LF of the
// text written as "\n"; a file chooser's line is
// "<caption>|OpenFile or SaveFile|<start folder>|Cancel|<file name>"; a font
// chooser's "Font|<face>|<size>|Cancel".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFontDialog;
class QMessageBox;
class QWidget;

namespace zep::form {

enum class MessageIcon { None, Error, Question, Warning, Information };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  int default_button = 0;  // 0 the first button, 1 the second, 2 the third
  QWidget* owner = nullptr;
};

// An open or save file chooser as the programs ask for it.
struct FileFilter {
  std::string name;     // "Address data (*.csv)"
  std::string pattern;  // "*.csv"
};
struct FileChoiceRequest {
  std::string caption{};
  std::vector<FileFilter> filters{};  // none: every file
  std::string default_extension{};    // ".csv": added to a name typed without one
  std::string start_folder{};
  std::string file_name{};            // proposed name
  bool confirm_overwrite = true;    // save: ask before an existing file is replaced
  bool executables_only = false;    // list only executable files (and the folders)
  QWidget* owner = nullptr;
};
enum class FileChoice { Open, Save };
const char* file_choice_name(FileChoice kind);

// The font chooser: a face, a size in points within [min_size, max_size],
// bold and italic (no effects: the choice keeps `underline` and
// `strikethrough` as the request had them).
struct FontChoice {
  std::string name;
  double size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};
struct FontChoiceRequest {
  FontChoice font{};
  bool fixed_pitch_only = false;
  int min_size = 8;
  int max_size = 99;
  QWidget* owner = nullptr;
};
// The screen's font dialog for a request, not yet shown.
std::unique_ptr<QFontDialog> make_font_dialog(const FontChoiceRequest& request);

// The screen's box of a request, not yet shown (the screen answerer runs it;
// the screen renderers draw it).
std::unique_ptr<QMessageBox> make_message_box(const MessageRequest& request);

// The answer of the request's default button.
MessageAnswer default_answer(const MessageRequest& request);
const char* icon_name(MessageIcon icon);
const char* buttons_name(MessageButtons buttons);
const char* answer_name(MessageAnswer answer);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual MessageAnswer message_box(const MessageRequest& request) = 0;
  // True with the chosen folder in `chosen`; false when cancelled (`chosen`
  // untouched).
  virtual bool choose_folder(QWidget* owner, const std::string& start_folder,
                             const std::string& caption, const std::string& prompt,
                             std::string& chosen) = 0;
  // True with the chosen file's full path in `chosen`; false when cancelled
  // (`chosen` untouched). The default asks Qt's file dialog.
  virtual bool choose_file(FileChoice kind, const FileChoiceRequest& request,
                           std::string& chosen);
  // True with the chosen font in `chosen`; false when cancelled (`chosen`
  // untouched). The default asks Qt's font dialog.
  virtual bool choose_font(const FontChoiceRequest& request, FontChoice& chosen);
};

// The answerer in use: a test's, else the message log's when ZEP_MESSAGE_LOG
// is set, else the screen's.
Dialogs& dialogs();
// Installs a test's answerer (not owned); null returns to the default.
void set_dialogs(Dialogs* answerer);

// Shortcuts over dialogs().
MessageAnswer show_message(const MessageRequest& request);
bool ChooseOpenFile(const FileChoiceRequest& request, std::string& chosen);
bool ChooseSaveFile(const FileChoiceRequest& request, std::string& chosen);
bool ChooseFont(const FontChoiceRequest& request, FontChoice& chosen);

// A chosen name with the default extension added when its last component
// has none ("list" -> "list.csv"; "list.txt" and "" stay).
std::string with_default_extension(const std::string& path, const std::string& extension);

// The store's folder dialog (ZepSelectFolder), as the default answerers use it.
bool store_choose_folder(QWidget* owner, const std::string& start_folder,
                         const std::string& caption, const std::string& prompt,
                         std::string& chosen);

}  // namespace zep::form
