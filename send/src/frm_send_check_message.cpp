// The send confirmation (see frm_send_check_message.h).
#include "zep/tollan/frm_send_check_message.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "zep/form/pair_list.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

}  // namespace

// Builds the dialog and shows the first page. OK is the one path that clears g_bSendCancel, so
// closing the dialog another way leaves the send abandoned.
FrmSendCheckMessage::FrmSendCheckMessage(const form::PairListModel& send_list,
                                         std::vector<int> widths, QWidget* parent)
    : QDialog(parent), send_list_(send_list) {
  setObjectName("frmSendCheckMessage");
  // 1. The send is abandoned unless OK says otherwise.
  m_nTopIndex = 0;
  program_state().g_bSendCancel = true;
  // 3-4. The count and the up-down's range.
  m_nDestinationCount = send_list.size();
  const int last = m_nDestinationCount - 1;
  // The position counts downwards from 0, and this is the value of the last page. With 12
  // destinations and 5 rows a page, last is 11 and the minimum -(11 - 1) = -10, giving the
  // positions 0, -5 and -10. An empty list gives 0.
  minimum_ = -(last - last % kConfirmPageRows);
  value_ = 0;

  setWindowTitle(label("SendingFaxConfirmCaption"));
  auto* question = new QLabel(label("SendingFaxConfirmMsg"), this);
  question->setObjectName("Label1");
  question->setWordWrap(true);
  label2_ = new QLabel(label("SendingFaxConfirmMsg2"), this);
  label2_->setObjectName("Label2");
  label2_->setWordWrap(true);
  auto* count_caption = new QLabel(label("SendingFaxConfirmNumber"), this);
  count_caption->setObjectName("Label3");
  text1_ = new QLineEdit(QString::number(m_nDestinationCount), this);
  text1_->setObjectName("Text1");
  text1_->setReadOnly(true);
  text1_->setAlignment(Qt::AlignRight);
  text1_->setBackgroundRole(QPalette::Button);
  text1_->setMaximumWidth(80);

  // 2. The send list's first three column headers.
  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView1");
  list_->setRootIsDecorated(false);
  list_->setColumnCount(3);
  QStringList headers;
  for (int c = 0; c < 3; ++c) headers << send_list.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  list_->setHeaderLabels(headers);
  // The caller may pass fewer than three widths; the remaining columns keep Qt's default.
  for (int c = 0; c < 3 && c < static_cast<int>(widths.size()); ++c) list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::StrongFocus);
  // Key presses in the list reach eventFilter first, which turns the arrow keys into paging.
  list_->installEventFilter(this);

  auto* updown = new QWidget(this);
  updown->setObjectName("UpDown1");
  auto* updown_layout = new QVBoxLayout(updown);
  updown_layout->setContentsMargins(0, 0, 0, 0);
  updown_layout->setSpacing(0);
  up_ = new QToolButton(updown);
  up_->setObjectName("UpDown1Up");
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(updown);
  down_->setObjectName("UpDown1Down");
  down_->setArrowType(Qt::DownArrow);
  updown_layout->addWidget(up_, 1);
  updown_layout->addWidget(down_, 1);
  // The buttons send the same key codes as the keyboard, so the limits are checked in one place.
  connect(up_, &QToolButton::clicked, this, [this] { ListView1_UpDown(kVirtualKeyUp); });
  connect(down_, &QToolButton::clicked, this, [this] { ListView1_UpDown(kVirtualKeyDown); });

  ok_ = new QPushButton(label("SendingFaxOk"), this);
  ok_->setObjectName("Command1");
  ok_->setDefault(true);
  cancel_ = new QPushButton(label("SendingFaxCancel"), this);
  cancel_->setObjectName("Command2");
  connect(ok_, &QPushButton::clicked, this, [this] {
    program_state().g_bSendCancel = false;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // 5. Paging only with more than one page; OK waits for the last page.
  const bool paged = m_nDestinationCount > kConfirmPageRows;
  updown->setEnabled(paged);
  label2_->setVisible(paged);
  // Must come before ShowPage(), which enables the button again when the first page is also the
  // last.
  ok_->setEnabled(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(question, 0, 0, 1, 2);
  grid->addWidget(list_, 1, 0);
  grid->addWidget(updown, 1, 1);
  grid->addWidget(label2_, 2, 0, 1, 2);
  auto* count_row = new QHBoxLayout;
  count_row->addWidget(count_caption);
  count_row->addWidget(text1_);
  count_row->addStretch(1);
  grid->addLayout(count_row, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 4, 0, 1, 2);

  // 6. Exactly five rows; 8. the first page.
  size_list_to_page();
  ShowPage();
  setMinimumWidth(480);
}

// Measures a real row with a temporary item, because the row height depends on style and font.
// Before the list is laid out the rectangle can be empty, and the font height plus 4 is used
// instead.
void FrmSendCheckMessage::size_list_to_page() {
  auto* probe = new QTreeWidgetItem(list_, QStringList{"dummy"});
  const int row = list_->visualItemRect(probe).height() > 0 ? list_->visualItemRect(probe).height()
                                                           : list_->fontMetrics().height() + 4;
  delete probe;
  const int header = list_->header()->sizeHint().height();
  const int frame = 2 * list_->frameWidth();
  const int scrollbar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Room for a horizontal scroll bar is included, so that one appearing does not cover the last
  // row.
  list_->setFixedHeight(header + kConfirmPageRows * row + frame + scrollbar);
}

// Fills the list for the page at value_ and makes OK available once the end has been reached.
// Position -10 starts at row 10, and with 12 destinations the end is min(12, 15) = 12, so two rows
// appear.
void FrmSendCheckMessage::ShowPage() {
  m_nTopIndex = -value_;
  list_->clear();
  const int end = std::min(m_nDestinationCount, m_nTopIndex + kConfirmPageRows);
  for (int i = m_nTopIndex; i < end; ++i) {
    const form::PairRow& row = send_list_.row(i);
    const auto cell = [&](std::size_t c) {
      // A row with fewer than three texts gets empty cells.
      return QString::fromStdString(c < row.shown.size() ? row.shown[c] : std::string());
    };
    // The list owns the new item and deletes it at the next clear().
    new QTreeWidgetItem(list_, QStringList{cell(0), cell(1), cell(2)});
  }
  // Once the last page has been seen OK stays on.
  if (m_nTopIndex + kConfirmPageRows >= m_nDestinationCount) ok_->setEnabled(true);
  list_->clearSelection();
  list_->setCurrentItem(nullptr);
}

// Moves by a whole page and ignores a step past either end. With a minimum of -10, Down at -10
// would reach -15 and does nothing, while Up goes to -5; Up at 0 is ignored. Other key codes leave
// the page as it is.
void FrmSendCheckMessage::ListView1_UpDown(int key_ascii) {
  if (key_ascii == kVirtualKeyUp) {
    if (value_ + kConfirmPageRows > 0) return;
    value_ += kConfirmPageRows;
  } else if (key_ascii == kVirtualKeyDown) {
    if (value_ - kConfirmPageRows < minimum_) return;
    value_ -= kConfirmPageRows;
  } else {
    return;
  }
  ShowPage();
}

// Applies to key presses in the list. Up and Down change the page there and do not move a current
// row, since the list has no selection to move.
bool FrmSendCheckMessage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up) ListView1_UpDown(kVirtualKeyUp);
    if (key == Qt::Key_Down) ListView1_UpDown(kVirtualKeyDown);
    return true;  // the list itself reacts to no key
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zep::tollan
