// The import run (see frm_import_message.h).
//
// One line, in order:
//   read the items -> map them through the ticked assignment rows -> trim ->
//   ImportDataCheck (a line without name or fax number is dropped; the bar
//   does not move) -> free id (a database that cannot be opened gives the
//   line up) -> AddressMax (stops the run) -> index folder -> existence test
//   (same fax number and name; cannot be opened: the line is given up) ->
//   insert, or the overwrite question and the update -> the bar moves.
// The run ends at the end of the file (true), at the AddressMax stop (true)
// or at a read error (false; the persons written so far stay).
#include "zep/brennow/frm_import_message.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "delvor.h"
#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/frm_overwrite_message.h"
#include "zep/form/dialogs.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

constexpr int kFieldBufferBlanks = 260;
constexpr int kRunTimerMs = 100;

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

void trace(const std::string& text) { form::WriteTraceLog("[Import] " + text); }

void message(const std::string& text, form::MessageIcon icon) {
  form::show_message({.text = text,
                      .caption = addressbook::GetLabelName(kLabelImportCaption),
                      .icon = icon,
                      .buttons = form::MessageButtons::Ok});
}

}  // namespace

FrmImportMessage::FrmImportMessage(addressbook::DelimitedReader& reader,
                                   std::vector<AssignmentRow> assignment, QWidget* owner)
    : QDialog(owner), reader_(reader), assignment_(std::move(assignment)) {
  setObjectName("frmImportMessage");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(label(kLabelImportCaption));
  text_ = new QLabel(label(kLabelImportRunning), this);
  text_->setObjectName("Label1");
  text_->setAlignment(Qt::AlignCenter);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->setRange(0, 0);
  progress_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(progress_);
  setFixedSize(287, 79);  // 4305 x 1185 twips at 96 dpi
  // The run starts from the first tick once the window is on the screen; a
  // tick during the run (the question is open) does not start it again.
  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  timer_->setInterval(kRunTimerMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (started_ || !isVisible()) return;
    started_ = true;
    timer_->stop();
    repaint();
    ImportData();
    accept();
  });
  timer_->start();
}

bool FrmImportMessage::ImportData() {
  trace("ImportData→Start");
  trace("GetCsvInfoCsv call");
  trace("GetCsvInfoCsv g_lngIns=" + std::to_string(reader_.instance()));
  trace("GetCsvInfoCsv lngDataCount=0");
  int32_t field_count = 0;
  int32_t line_count = 0;
  const int32_t info = reader_.csv_info(field_count, line_count);
  trace("GetCsvInfoCsv=" + std::to_string(info));
  if (info < 0) {
    trace("Data Worng");
    trace("ImportData→Return=False");
    return false;
  }
  progress_->setRange(0, line_count);
  progress_->setValue(0);
  const std::vector<RegisteredDevice> devices = registered_devices();
  bool overwrite_all = false;
  for (;;) {
    ImportFields fields;
    std::vector<std::string> items(static_cast<std::size_t>(field_count),
                                   std::string(kFieldBufferBlanks, ' '));
    trace("lngFieldCnt" + std::to_string(field_count));
    trace("GetLineDataCsv call");
    trace("GetLineDataCsv g_lngIns=" + std::to_string(reader_.instance()));
    const int32_t read = reader_.line_data(items);
    trace("GetLineDataCsv=" + std::to_string(read));
    if (read == kDelvorNoData) return finish(false, "[Import] Data End");
    if (read < 0) return finish(true, "[Import] Data Worng");

    // Each ticked row copies its column into its field; a later row for the
    // same field wins. Every item is trimmed, whatever its length.
    trace("frmSelImportItem.ListView2.ListItems.Count=" + std::to_string(assignment_.size()));
    for (std::size_t i = 0; i < assignment_.size(); ++i) {
      const AssignmentRow& row = assignment_[i];
      trace("DATA " + std::to_string(i + 1));
      trace(std::to_string(i + 1) + " " + std::to_string(row.source_column) + " " +
            std::to_string(row.field_code));
      if (row.source_column < 1 || row.source_column > field_count ||
          row.field_code == kFieldNone || row.field_code >= kFieldCount)
        continue;
      std::string& field = fields[row.field_code - 1];
      if (row.ticked) {
        field = trimmed_blanks(items[row.source_column - 1]);
        trace("ImportData=" + field);
      } else {
        field.clear();
        trace("ImportData=NonData");
      }
    }
    trace("UBound(strInputData)=" + std::to_string(kImportedFields));
    trace("ImportDataCheck call");
    if (!ImportDataCheck(fields, devices, m_bDeviceUnmatched)) continue;

    form::OpenedRecordset query;
    if (addressbook::OpenRecordsetWithMessage(query, kFreeIdQuery, {}, true)) {
      const int32_t id = static_cast<int32_t>(query.recordset->get_int(0, 1));
      query = {};
      trace("InsertDataMaxOverCheck call");
      if (addressbook::InsertDataMaxOverCheck()) {
        message(addressbook::GetLabelName(kLabelBookFullImport), form::MessageIcon::Warning);
        return finish(false, "[Import] Max Address Over");
      }
      trace("AutoDistributionFilder call");
      const int32_t country = addressbook::GetCountryCode();
      const int16_t folder = AutoDistributionFilder(
          field_of(fields, reading_fields_offered(country) ? kFieldReading : kFieldName));
      if (addressbook::OpenRecordsetWithMessage(
              query, "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ? AND name = ?",
              {field_of(fields, kFieldFaxNumber), field_of(fields, kFieldName)}, true)) {
        if (query.recordset->eof()) {
          query = {};
          store(Write::Insert, fields, folder, id);
        } else {
          const int32_t existing = static_cast<int32_t>(query.recordset->get_int(0));
          query = {};
          trace(std::string("bOverwrites") + form::trace_bool(overwrite_all));
          int16_t answer = kOverwriteThis;
          if (!overwrite_all) {
            QApplication::beep();
            FrmOverwriteMessage prompt(field_of(fields, kFieldName),
                                       field_of(fields, kFieldFaxNumber), this);
            prompt.exec();
            answer = prompt.answer();
            transfer_state().g_intOverwritesFlag = answer;
            repaint();
            trace("g_intOverwritesFlag=" + std::to_string(answer));
          }
          if (answer == kOverwriteAll) overwrite_all = true;
          if (answer != kLeaveThis) store(Write::Update, fields, folder, existing);
        }
      }
    }
    progress_->setValue(std::min(progress_->value() + 1, progress_->maximum()));
    progress_->repaint();
  }
}

bool FrmImportMessage::store(Write kind, const ImportFields& fields, int16_t folder, int32_t id) {
  trace("GetDataBaseUpdate call");
  const bool written = kind == Write::Insert ? InsertImportedPerson(fields, folder, id)
                                             : UpdateImportedPerson(fields, folder, id);
  if (!written) ++failed_writes_;
  return written;
}

bool FrmImportMessage::finish(bool read_error, const char* reason) {
  form::WriteTraceLog(reason);
  trace(std::string("ImportData→Return=") + form::trace_bool(!read_error));
  if (failed_writes_ > 0)
    message(addressbook::GetLabelName(addressbook::kLabelDatabaseUnusable),
            form::MessageIcon::Warning);
  if (m_bDeviceUnmatched)
    message(addressbook::GetLabelName(kLabelDeviceUnmatched) + "\r\n" +
                addressbook::GetLabelName(read_error ? kLabelDeviceUnmatchedError
                                                     : kLabelDeviceUnmatchedEnd),
            read_error ? form::MessageIcon::None : form::MessageIcon::Warning);
  return !read_error;
}

}  // namespace zep::brennow
