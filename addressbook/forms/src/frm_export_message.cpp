// The export run (see frm_export_message.h).
//
// Steps: open the persons -> none: done, no file touched -> writer instance
// -> temporary file beside the target (made exclusively, with the mode the
// target has or a new file would get) -> 14 items a line -> close -> on
// success flush and rename over the target, else delete the temporary file.
// A process killed in between leaves the target untouched and at most a
// hidden ".<name>.XXXXXX" file beside it.
#include "zep/brennow/frm_export_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "delvor.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/strarray.h"

namespace zep::brennow {

namespace {

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

void warn_database(const std::string& text) {
  form::show_message({.text = text,
                      .caption = addressbook::GetLabelName(addressbook::kLabelCaption),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
}

// A Delvor writer instance, freed when it goes.
class DelimitedWriter {
 public:
  DelimitedWriter()
      : instance_(form::delvor_library().call<DelvorCreateInsFn, int32_t>(
            "CreateIns", form::kDelimitedNotBound, int32_t{kDelvorWriter})) {}
  ~DelimitedWriter() {
    if (file_open_) close();
    if (instance_ == 0) return;
    if (auto free_instance =
            reinterpret_cast<DelvorDeleteInsFn>(form::delvor_library().find("DeleteIns"))) {
      int32_t flag = 1;
      free_instance(instance_, &flag);
    }
  }
  DelimitedWriter(const DelimitedWriter&) = delete;
  DelimitedWriter& operator=(const DelimitedWriter&) = delete;

  bool valid() const { return instance_ != 0; }
  int32_t create(const std::string& path) {
    const char* text = path.c_str();
    const int32_t result = call<DelvorExCreateFileFn>("ExCreateFile", &text);
    file_open_ = result == kDelvorOk;
    return result;
  }
  int32_t set_item_count(int32_t count) {
    return call<DelvorExSetItemCntFn>("ExSetItemCnt", count);
  }
  int32_t write_line(const std::vector<std::string>& items, const std::string& delimiter) {
    std::unique_ptr<ZepStrArray, void (*)(ZepStrArray*)> array(
        zep_strarray_create(static_cast<int32_t>(items.size())), zep_strarray_destroy);
    if (!array) return kDelvorWriteFailed;
    for (std::size_t i = 0; i < items.size(); ++i)
      zep_strarray_put(array.get(), static_cast<int32_t>(i), items[i].data(),
                       static_cast<int32_t>(items[i].size()));
    ZepStrArray* passed = array.get();
    const char* text = delimiter.c_str();
    return call<DelvorExSetLineDataFn>("ExSetLineData", &passed, &text);
  }
  int32_t close() {
    file_open_ = false;
    return call<DelvorExFileCloseFn>("ExFileClose");
  }

 private:
  template <typename Fn, typename... Args>
  int32_t call(const char* name, Args... args) {
    return form::delvor_library().call<Fn, int32_t>(name, kDelvorNoOpenFile, instance_, args...);
  }
  int32_t instance_;
  bool file_open_ = false;
};

// A temporary file beside `target`, made exclusively, with the target's
// mode (or a new file's); removed when it goes unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  // Flushes the written file and renames it over the target.
  bool replace(const std::string& target) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

FrmExportMessage::FrmExportMessage(QWidget* owner) : QDialog(owner) {
  setObjectName("frmExportMessage");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(label(kLabelExportCaption));
  auto* text = new QLabel(label(kLabelExportRunning), this);
  text->setObjectName("Label1");
  text->setAlignment(Qt::AlignCenter);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->setRange(0, std::max(transfer_state().g_lngExportCount, 0));
  progress_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(progress_);
  setFixedSize(287, 79);  // 4305 x 1185 twips at 96 dpi
}

void FrmExportMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  // The export runs once the window is on the screen.
  QTimer::singleShot(0, this, [this] {
    repaint();
    if (!ExportData())
      form::show_message({.text = addressbook::GetLabelName(kLabelExportFailed),
                          .caption = addressbook::GetLabelName(kLabelExportRunning),
                          .icon = form::MessageIcon::Error,
                          .buttons = form::MessageButtons::Ok,
                          .owner = this});
    accept();
  });
}

bool FrmExportMessage::ExportData() {
  form::OpenedRecordset persons;
  const int16_t opened =
      addressbook::OpenRecordsetRetry(persons, "SELECT * FROM datBrennow WHERE tourokuid <> 0");
  if (opened == addressbook::kQueryNotOpened) {
    warn_database(addressbook::GetLabelName(addressbook::kLabelDatabaseUnusable));
    return false;
  }
  if (opened == addressbook::kNoDatabaseFile) {
    warn_database(addressbook::GetLabelName(addressbook::kLabelNoDatabase) + "\r\n" +
                  addressbook::GetLabelName(addressbook::kLabelNoDatabaseMore));
    return false;
  }
  db::Recordset& rows = *persons.recordset;
  if (rows.eof()) return true;
  const int64_t count = rows.record_count();
  progress_->setRange(0, static_cast<int>(count));
  progress_->setValue(0);

  DelimitedWriter writer;
  if (!writer.valid()) return false;
  const std::string target = transfer_state().g_strCsvFilePath;
  TemporaryFile temporary(target);
  if (temporary.path().empty() || writer.create(temporary.path()) < 0) return false;
  bool result = writer.set_item_count(kExportItems) >= 0;
  const std::string delimiter = transfer_state().m_strDelimiter;
  const char delimiter_byte = delimiter.empty() ? ',' : delimiter.front();
  for (int written = 0; result && !rows.eof(); rows.move_next()) {
    if (writer.write_line(export_items(rows, delimiter_byte), delimiter) < 0) result = false;
    ++written;
    progress_->setValue(std::min(written, progress_->maximum()));
    progress_->repaint();
  }
  writer.close();
  // Only a complete file takes the chosen name; the temporary file of a
  // failed run goes with `temporary`.
  return result && temporary.replace(target);
}

}  // namespace zep::brennow
