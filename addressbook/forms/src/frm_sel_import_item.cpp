// The import's field selection (see frm_sel_import_item.h).
//
// Load: the delimiter goes to the reader, the first line gives the items a
// line (N); each column's sample is its first non-empty value, read line by
// line until every column has one or the file ends; the reader is rewound so
// that the run starts at the first line. A file the reader cannot count,
// rewind, or that has fewer than two items a line gets label 336 and the
// empty display, in which only Cancel is left.
#include "zep/brennow/frm_sel_import_item.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "delvor.h"
#include "zep/addressbook/delimited_access.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/frm_assignment.h"
#include "zep/brennow/frm_import_message.h"
#include "zep/brennow/program_state.h"
#include "zep/form/dialogs.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

// Width in blanks of the buffer that load() prepares for each field before a line is read.
constexpr int kFieldBufferBlanks = 260;
// In the empty display the row number doubles as the field code, so the rows run through codes 1
// to 12.
constexpr int kEmptyDisplayRows = 12;

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

void warn(int text) {
  form::show_message({.text = addressbook::GetLabelName(text),
                      .caption = addressbook::GetLabelName(kLabelImportCaption),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
}

}  // namespace

// Builds and wires the window but reads nothing from the file: load() has to run before exec(), as
// in ImportEntries, or the list has no rows. The country code is taken once here, so the default
// rows, the field names and the empty display of one window follow the same country.
FrmSelImportItem::FrmSelImportItem(addressbook::DelimitedReader& reader, QWidget* owner)
    : QDialog(owner), reader_(reader), country_(addressbook::GetCountryCode()) {
  setObjectName("frmSelImportItem");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(label(kLabelSelectCaption));
  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView1");
  list_->setColumnCount(2);
  list_->setHeaderLabels({label(kLabelSample), label(kLabelField)});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The header reports sectionClicked for clickable sections, and the tick-all handler below
  // depends on that signal.
  list_->header()->setSectionsClickable(true);
  list_->setMinimumSize(420, 260);
  list_->setColumnWidth(0, 200);
  ok_ = new QPushButton(label(kLabelSelectOk), this);
  ok_->setObjectName("Command1(0)");
  ok_->setDefault(true);
  auto* cancel = new QPushButton(label(kLabelSelectCancel), this);
  cancel->setObjectName("Command1(1)");
  change_ = new QPushButton(label(kLabelSelectChange), this);
  change_->setObjectName("Command1(2)");
  auto* line = new QFrame(this);
  line->setObjectName("Frame1");
  line->setFrameShape(QFrame::HLine);
  auto* side = new QVBoxLayout;
  side->addWidget(change_);
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(list_);
  top->addLayout(side);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(line);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, [this] { ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // -1 reports that nothing was imported; ok() sets 0 instead.
    g_intCancelFlag = -1;
    reject();
  });
  connect(change_, &QPushButton::clicked, this, [this] { change_assignment(); });
  // A double-click does not pass through the button's enabled state, so change_assignment()
  // repeats the tests of update_change_button().
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { change_assignment(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_change_button(); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    // The first heading ticks every row, then clears them, in turn.
    if (section != 0) return;
    // check_all_ remembers the last heading click, not the ticks themselves: rows ticked by hand
    // or by change_assignment() do not alter which way the next click goes.
    check_all_ = !check_all_;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
      list_->topLevelItem(i)->setCheckState(0, check_all_ ? Qt::Checked : Qt::Unchecked);
  });
}

FrmSelImportItem::~FrmSelImportItem() = default;

// From here on list row i and table_[i] describe the same assignment. show_row(), assignment() and
// change_assignment() use one index for both, so sorting the list, or adding or removing rows in
// one of the two alone, would mix up the fields.
void FrmSelImportItem::load() {
  const std::string& delimiter = transfer_state().m_strDelimiter;
  // The cast keeps a byte above 127 from turning negative. The 0 avoids front() on an empty
  // string; ImportEntries has already returned in that case.
  reader_.set_delimiter(delimiter.empty() ? 0 : static_cast<unsigned char>(delimiter.front()));
  int32_t items = 0;
  int32_t lines = 0;
  // The tests run left to right: items is looked at once the count has succeeded, and the rewind
  // is tried for a file with at least two items.
  if (reader_.csv_info(items, lines) < 0 || items <= 1 || reader_.reset() < 0) {
    warn(kLabelFileUnreadable);
    empty_display();
    return;
  }
  samples_.assign(static_cast<std::size_t>(items), std::string());
  for (;;) {
    // Fresh buffers for each line, one for each column, so that no value of the previous line can
    // pass for one of this line.
    std::vector<std::string> fields(samples_.size(), std::string(kFieldBufferBlanks, ' '));
    const int32_t result = reader_.line_data(fields);
    if (result == kDelvorNoData) break;
    if (result < 0) {
      // Both lists stay empty; the buttons stay as they are.
      warn(kLabelFileUnreadable);
      samples_.clear();
      return;
    }
    bool complete = true;
    for (std::size_t k = 0; k < samples_.size(); ++k) {
      // A sample once found is kept. With the lines "a,,c" and "d,e,f" the samples become a, e and
      // c, and reading stops after the second line.
      if (samples_[k].empty()) samples_[k] = fields[k];
      complete = complete && !samples_[k].empty();
    }
    if (complete) break;
  }
  // The sampling has moved the reader forward; without this second rewind the run would miss the
  // lines read so far.
  if (reader_.reset() < 0) {
    warn(kLabelFileUnreadable);
    empty_display();
    return;
  }
  table_ = default_assignment(items, country_);
  for (std::size_t row = 0; row < table_.size(); ++row) {
    auto* item = new QTreeWidgetItem(list_);
    const int column = table_[row].source_column;
    // The table can name columns the file does not have: 3 items give 14 rows, of which those for
    // columns 2, 1 and 3 get a sample. The test also keeps the index inside samples_.
    if (column <= items) item->setText(0, QString::fromStdString(samples_[column - 1]));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    show_row(static_cast<int>(row));
  }
}

// An empty table_ is what marks this state: update_change_button() and change_assignment() return
// on it, so selecting or double-clicking one of these rows neither enables the button nor opens
// the dialog.
void FrmSelImportItem::empty_display() {
  list_->clear();
  table_.clear();
  const bool offered = reading_fields_offered(country_);
  for (int row = 1; row <= kEmptyDisplayRows; ++row) {
    auto* item = new QTreeWidgetItem(list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // Without this test the rows past kFieldDevice would show the "not imported" label in
    // countries without those fields; they stay blank instead.
    if (row <= kFieldDevice || offered) item->setText(1, label(field_name_label(row, country_)));
  }
  ok_->setEnabled(false);
  change_->setEnabled(false);
}

void FrmSelImportItem::show_row(int row) {
  list_->topLevelItem(row)->setText(1, label(field_name_label(table_[row].field_code, country_)));
}

void FrmSelImportItem::update_change_button() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty() || table_.empty()) return;
  // A column without a sample cannot be reassigned. When the selection is empty the button keeps
  // its last state.
  change_->setEnabled(!selected.front()->text(0).isEmpty());
}

// The ticks live in the list alone until this call copies them into the rows returned; table_
// itself is not changed. The loop follows table_, so the rows of the empty display yield nothing.
std::vector<AssignmentRow> FrmSelImportItem::assignment() const {
  std::vector<AssignmentRow> rows = table_;
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i].ticked = list_->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
  return rows;
}

void FrmSelImportItem::change_assignment() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  // No row selected, or a row without a sample: nothing to assign.
  if (selected.isEmpty() || table_.empty() || selected.front()->text(0).isEmpty()) return;
  const int row = list_->indexOfTopLevelItem(selected.front());
  // The flag stands at -1 while the dialog is open; both ways out put it back to 0.
  g_intCancelFlag = -1;
  FrmAssignment dialog(selected.front()->text(0).toStdString(), table_[row].field_code, country_,
                       this);
  if (dialog.exec() != QDialog::Accepted) {
    g_intCancelFlag = 0;
    return;
  }
  g_intCancelFlag = 0;
  const int code = dialog.chosen_code();
  // A field is held by one row at most: another row that had it gives it up.
  if (code != kFieldNone) {
    // If row 0 holds the name and row 2 is now given it, row 0 falls back to kFieldNone and loses
    // its tick. kFieldNone is exempt, as several rows may hold it.
    for (std::size_t other = 0; other < table_.size(); ++other) {
      if (static_cast<int>(other) == row || table_[other].field_code != code) continue;
      table_[other].field_code = kFieldNone;
      show_row(static_cast<int>(other));
      list_->topLevelItem(static_cast<int>(other))->setCheckState(0, Qt::Unchecked);
    }
  }
  table_[row].field_code = code;
  show_row(row);
  list_->topLevelItem(row)->setCheckState(0, Qt::Checked);
}

// Needs at least one ticked row; otherwise the window stays open for another try. The result of
// the run is not looked at: however it ends, the flag becomes 0 and the window closes as accepted.
void FrmSelImportItem::ok() {
  const std::vector<AssignmentRow> rows = assignment();
  bool any = false;
  for (const AssignmentRow& row : rows) any = any || row.ticked;
  if (!any) {
    warn(kLabelNoFieldTicked);
    return;
  }
  form::WriteTraceLog("Address Import Start");
  {
    // The inner block destroys the run's dialog before accept(), which leads to done() and so
    // gives up the reader the dialog works with.
    FrmImportMessage run(reader_, rows, this);
    run.exec();
  }
  form::WriteTraceLog("Address Import End");
  g_intCancelFlag = 0;
  accept();
}

// QDialog's accept() and reject() both end here, so one place covers OK, Cancel and the close
// button. The reader cannot be used after this call.
void FrmSelImportItem::done(int result) {
  // Whatever closes the window closes the file and frees the reader.
  reader_ = addressbook::DelimitedReader();
  QDialog::done(result);
}

}  // namespace zep::brennow
