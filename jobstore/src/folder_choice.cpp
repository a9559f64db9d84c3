// The folder chooser (see folder_choice.h).
#include "folder_choice.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <system_error>

#include "smarel_log.h"

namespace zep::smarel {
namespace {

namespace fs = std::filesystem;

// Puts the current directory back when the call ends, on every path.
class CurrentDirectoryGuard {
 public:
  // The error_code overload does not throw. If the directory cannot be read, error_ stays set and
  // saved() is an empty path.
  CurrentDirectoryGuard() { saved_ = fs::current_path(error_); }
  ~CurrentDirectoryGuard() {
    if (error_) return;
    // A destructor must not throw, so a directory that has since vanished is left unrestored
    // without a report.
    std::error_code ignored;
    fs::current_path(saved_, ignored);
  }
  // A copy would restore the directory a second time, when its own scope ends.
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;
  const fs::path& saved() const { return saved_; }

 private:
  std::error_code error_;
  fs::path saved_;
};

QString from_bytes(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int32_t select_folder(std::string_view start_folder, std::string_view caption, std::string_view prompt,
                      std::string& chosen) {
  // Widgets live only in a QApplication's GUI thread.
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The cast also gives null for an application object that is not a QApplication, since widgets
  // cannot run on it.
  if (application == nullptr) {
    log_line("[ZepSelectFolder] No Qt application: the folder dialog is not shown");
    return kFolderNotChosen;
  }
  if (QThread::currentThread() != application->thread()) {
    log_line("[ZepSelectFolder] Not the GUI thread: the folder dialog is not shown");
    return kFolderNotChosen;
  }

  // Declared before the dialog, so it is destroyed after it and restores the directory once the
  // dialog is gone, on the early returns too.
  const CurrentDirectoryGuard directory;
  std::error_code error;
  const std::string start(start_folder);
  // With the error_code overload, a missing or unreadable start folder counts as no folder and the
  // current directory is opened.
  const fs::path opened = !start.empty() && fs::is_directory(start, error) ? fs::path(start) : directory.saved();

  QFileDialog dialog(QApplication::activeWindow(), from_bytes(caption), QString::fromStdString(opened.string()));
  dialog.setObjectName(kFolderDialogName);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // An empty prompt keeps Qt's own label.
  if (!prompt.empty()) dialog.setLabelText(QFileDialog::LookIn, from_bytes(prompt));
  if (dialog.exec() != QDialog::Accepted) return kFolderNotChosen;
  const QStringList selected = dialog.selectedFiles();
  if (selected.isEmpty()) return kFolderNotChosen;
  const QByteArray path = QDir::cleanPath(selected.front()).toUtf8();
  chosen.assign(path.constData(), static_cast<std::size_t>(path.size()));
  return kFolderChosen;
}

}  // namespace zep::smarel
