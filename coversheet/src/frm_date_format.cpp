// Form6, the date-format dialog (see frm_date_format.h).
#include "zep/vessik/frm_date_format.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ctime>

#include "zep/vessik/date_formats.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

constexpr int kColumnShortfall = 21;  // 320 twips narrower than the list
// How many numbers past the row's own MakeSample may try. Both ends count, so number 1 can go
// through 1 to 11.
constexpr int kEraSearch = 10;

QString label(int n) { return QString::fromStdString(GetLabelName(n)); }

// One era: its first day, which already belongs to it, and the two spellings EraName can return.
struct Era {
  coversheet::CivilDate first;
  const char* name;
  const char* initial;
};
// Must stay in ascending order of the first day, because EraName keeps the last entry that has
// begun. A later era belongs at the end.
constexpr Era kEras[] = {{{1868, 1, 25}, "明治", "M"},
                         {{1912, 7, 30}, "大正", "T"},
                         {{1926, 12, 25}, "昭和", "S"},
                         {{1989, 1, 8}, "平成", "H"},
                         {{2019, 5, 1}, "令和", "R"}};

// Takes off leading and trailing spaces only; text of nothing but spaces becomes empty. The era
// comparison in load() is exact, so padding left on a column would make a row fail to match.
std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

coversheet::CivilDate today_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // tm counts years from 1900 and months from 0, so 124 and 4 become 2024 and 5.
  return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

}  // namespace

// Walks the whole table without stopping, so the last era that began on or before the date wins.
// 30 April 2019 gives 平成 or H, 1 May 2019 gives 令和 or R, and a date before 25 January 1868 gives
// an empty string.
std::string EraName(coversheet::CivilDate date, bool full) {
  const Era* found = nullptr;
  for (const Era& era : kEras)
    if (!(date < era.first)) found = &era;
  if (found == nullptr) return {};
  return full ? found->name : found->initial;
}

FrmDateFormat::FrmDateFormat(QWidget* owner) : QDialog(owner) {
  setObjectName("Form6");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(label(70));
  sample_ = new QLineEdit(this);
  sample_->setObjectName("Text1");
  sample_->setReadOnly(true);
  sample_->installEventFilter(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView1");
  list_->setColumnCount(1);
  list_->setHeaderLabels({QString()});
  list_->setRootIsDecorated(false);
  list_->header()->setStretchLastSection(false);
  list_->setMinimumSize(280, 180);
  list_->installEventFilter(this);
  // This signal covers mouse clicks only; moves by arrow key reach MakeSample through eventFilter.
  connect(list_, &QTreeWidget::itemClicked, this, [this] { MakeSample(); });
  // Never shown: it holds the format number of each list row, at the same index as in list_.
  numbers_ = new QComboBox(this);
  numbers_->setObjectName("Combo1");
  numbers_->hide();
  ok_ = new QPushButton(label(51), this);
  ok_->setObjectName("Command1");
  ok_->setDefault(true);
  auto* cancel = new QPushButton(label(52), this);
  cancel->setObjectName("Command2");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sample_);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  // Starts from the current format, so chosen_ has a value even when no row is ever sampled.
  chosen_ = g_DateFormatNo;
}

// Fills the list with the formats for the current country, leaves out those of past eras, and
// selects the row of the current format. The result tells whether the database read went through,
// not whether rows were found.
bool FrmDateFormat::load() {
  const coversheet::CivilDate today = today_utc();
  const std::string era_name = EraName(today, true);
  const std::string era_initial = EraName(today, false);
  const bool read = WithDatabase(
      [&] {
        // Rows with country code 0 are taken in addition to those of the current country.
        std::optional<db::Recordset> rows =
            OpenSqlRecordset("SELECT * FROM mstDate WHERE countrycode=0 OR countrycode=?", {int32_t{g_CountryCode}});
        if (!rows) return;
        for (; !rows->eof(); rows->move_next()) {
          const int number = static_cast<int>(rows->get_int("dateno"));
          std::string parts[7];
          for (int i = 0; i < 4; ++i) parts[i] = trimmed(rows->get_text("st" + std::to_string(i + 1)));
          for (int i = 0; i < 3; ++i) parts[4 + i] = trimmed(rows->get_text("fmt" + std::to_string(i + 1)));
          // Numbers 1 to 9 carry the full era name in st1 and 11 to 19 the initial. Only rows of
          // today's era are kept: if that is 令和, a row 4 with 平成 and a row 14 with H are both
          // skipped.
          const bool full_era = number >= 1 && number <= 9;
          const bool initial_era = number >= 11 && number <= 19;
          if (full_era && parts[0] != era_name) continue;
          if (initial_era && parts[0] != era_initial) continue;
          // Patterns and literals alternate: fmt1, st2, fmt2, st3, fmt3, st4. What st1 holds goes
          // in front, in angle brackets when it is an era.
          const std::string patterns = parts[4] + parts[1] + parts[5] + parts[2] + parts[6] + parts[3];
          const std::string text = full_era || initial_era ? "<" + parts[0] + ">" + patterns : parts[0] + patterns;
          // Both adds must stay together and after the skips, since MakeSample uses the list row
          // as the index into numbers_.
          numbers_->addItem(QString::number(number));
          list_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(text)}));
        }
      },
      this);
  // A list 280 wide gets a column of 259; the floor of 20 keeps the column visible in a very
  // narrow list.
  list_->setColumnWidth(0, std::max(20, list_->width() - kColumnShortfall));
  // With no rows there is nothing to choose, and done() also checks the disabled button before it
  // changes the format.
  if (list_->topLevelItemCount() == 0) {
    ok_->setEnabled(false);
    return read;
  }
  // Row 0 is the fallback when no row carries the current number, which can happen because
  // MakeSample may choose a number that has no row.
  int highlight = 0;
  for (int i = 0; i < numbers_->count(); ++i)
    if (numbers_->itemText(i).toInt() == g_DateFormatNo) {
      highlight = i;
      break;
    }
  list_->setCurrentItem(list_->topLevelItem(highlight));
  // Selecting a row from code does not emit itemClicked, so the sample has to be made here.
  MakeSample();
  return read;
}

void FrmDateFormat::MakeSample() {
  QTreeWidgetItem* item = list_->currentItem();
  if (item == nullptr) return;
  const int row = list_->indexOfTopLevelItem(item);
  if (row < 0 || row >= numbers_->count()) return;
  const int number = numbers_->itemText(row).toInt();
  const coversheet::CivilDate today = Today();
  // Numbers from 20 up are used as they stand; the search below is for the era formats.
  if (number >= 20) {
    sample_->setText(QString::fromStdString(MakeDateText(today, number)));
    chosen_ = number;
    return;
  }
  // Tries the following numbers until one gives a date text. If 2 and 3 give kNoDateText and 4
  // gives a text, the sample shows 4 and chosen_ becomes 4. If none does, the last number tried
  // stays chosen.
  for (int k = number; k <= number + kEraSearch; ++k) {
    const std::string text = MakeDateText(today, k);
    sample_->setText(QString::fromStdString(text));
    chosen_ = k;
    if (text != coversheet::kNoDateText) break;
  }
}

void FrmDateFormat::done(int result) {
  // accept() and reject() both end in done(), so the result has to be tested before the shared
  // format number is changed.
  if (result == QDialog::Accepted && ok_->isEnabled()) g_DateFormatNo = static_cast<int16_t>(chosen_);
  StoreWindowSetting("DateFormat", chosen_);
  QDialog::done(result);
}

bool FrmDateFormat::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sample_ && event->type() == QEvent::FocusIn) sample_->selectAll();
  if (watched == list_ && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Handled on release, when the press has already moved the current row.
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) MakeSample();
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zep::vessik
