// Dialog 144, the IP range dialog (see range_dialogs.h). OK checks in this
// order: all empty (no range), an empty octet (127), an octet above 255
// (123), start above end by the three-digit padded keys (123), the same
// range already listed (128); the addresses are kept as typed.
#include <algorithm>

#include <QKeyEvent>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "search_dialog_support.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/range_dialogs.h"
#include "zep/form/dialogs.h"

namespace zep::dovrik {

namespace {

constexpr int kTextCaption = 130;
constexpr int kTextStart = 131;
constexpr int kTextEnd = 132;
constexpr int kTextClear = 133;
constexpr int kTextOk = 134;
constexpr int kTextCancel = 135;
constexpr int kTextBadValue = 123;
constexpr int kTextOctetMissing = 127;
constexpr int kTextDuplicate = 128;

constexpr const char* kOctetNames[] = {"1052", "1053", "1049", "1055", "1056", "1058", "1059", "1060"};
// The four octet boxes of a row, with room for a dot between two of them.
constexpr int kOctetX[] = {89, 116, 143, 170};
constexpr int kOctetWidth = 22;
constexpr int kOctetMax = 255;

// The text split at its first three dots; missing pieces stay empty.
std::vector<std::string> split_octets(const std::string& text) {
  std::vector<std::string> pieces(4);
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if (dot == std::string::npos) {
      pieces[i] = rest;
      return pieces;
    }
    pieces[i] = rest.substr(0, dot);
    rest = rest.substr(dot + 1);
  }
  pieces[3] = rest;
  return pieces;
}

// Decimal digits worth 0 to 255 (a field filled from the record may hold
// anything).
bool is_octet(const std::string& value) {
  if (value.empty() || value.size() > 3) return false;
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoi(value) <= kOctetMax;
}

}  // namespace

std::string PadOctet(const std::string& octet) {
  if (octet.size() >= 3) return octet;
  return std::string(3 - octet.size(), '0') + octet;
}

IpRangeDlg::IpRangeDlg(const zep::devmgr::SettingsFiles& files, const std::vector<IpRangeRow>& rows,
                       RangeEditRecord& record, int edited_row)
    : files_(files), rows_(rows), record_(record), edited_row_(edited_row) {
  setObjectName("144");
  setWindowTitle(QString::fromStdString(files_.GetText(kTextCaption)));
  size_dialog(*this, 211, 79);
  auto text = [&](int number) { return QString::fromStdString(files_.GetText(number)); };

  auto* start = new QLabel(text(kTextStart), this);
  start->setObjectName("1065");
  place(start, 17, 10, 64, 8);
  const std::vector<std::string> start_octets = split_octets(record_.first);
  const std::vector<std::string> end_octets = split_octets(record_.second);
  for (int i = 0; i < 8; ++i) {
    if (i == 4) {
      auto* end = new QLabel(text(kTextEnd), this);
      end->setObjectName("1067");
      place(end, 17, 33, 64, 8);
    }
    auto* edit = new QLineEdit(this);
    edit->setObjectName(kOctetNames[i]);
    edit->setMaxLength(3);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    edit->setText(QString::fromStdString(i < 4 ? start_octets[i] : end_octets[i - 4]));
    place(edit, kOctetX[i % 4], i < 4 ? 7 : 30, kOctetWidth, 14);
    edit->installEventFilter(this);
    octets_.push_back(edit);
    // A dot between two octets, as an address is written.
    if (i % 4 != 3) {
      auto* dot = new QLabel(".", this);
      dot->setObjectName(QString("Dot(%1)").arg(i));
      dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
      place(dot, kOctetX[i % 4] + kOctetWidth, i < 4 ? 7 : 30, kOctetX[i % 4 + 1] - kOctetX[i % 4] - kOctetWidth,
            12);
    }
  }
  auto* clear = new QPushButton(text(kTextClear), this);
  clear->setObjectName("1070");
  place(clear, 28, 58, 50, 14);
  auto* ok = new QPushButton(text(kTextOk), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  place(ok, 97, 58, 50, 14);
  auto* cancel = new QPushButton(text(kTextCancel), this);
  cancel->setObjectName("2");
  place(cancel, 154, 58, 50, 14);
  connect(clear, &QPushButton::clicked, this, &IpRangeDlg::Clear);
  connect(ok, &QPushButton::clicked, this, &IpRangeDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &IpRangeDlg::reject);
  for (std::size_t i = 1; i < octets_.size(); ++i) setTabOrder(octets_[i - 1], octets_[i]);
  setTabOrder(octets_.back(), clear);
  setTabOrder(clear, ok);
  setTabOrder(ok, cancel);
}

void IpRangeDlg::Clear() {
  for (QLineEdit* edit : octets_) edit->clear();
}

// Enter moves along the octets (the last back to the first) and never
// closes the dialog from an octet.
bool IpRangeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == octets_.back())
        octets_.front()->setFocus();
      else
        focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void IpRangeDlg::message(int number, QLineEdit* focus) { show_check_failed(*this, files_, number, focus); }

void IpRangeDlg::accept() {
  // 1. An IP range.
  record_.kind = 0;
  std::vector<std::string> values;
  for (QLineEdit* edit : octets_) values.push_back(edit->text().toStdString());
  // 2. Nothing typed: no range.
  if (std::all_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); })) {
    record_.first.clear();
    record_.second.clear();
    QDialog::accept();
    return;
  }
  // 3. Every octet is needed.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) return message(kTextOctetMissing, octets_[i]);
  }
  // 4. Each octet from 0 to 255.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!is_octet(values[i])) return message(kTextBadValue, octets_[i]);
  }
  // 5. The start may not lie above the end.
  std::string start_key;
  std::string end_key;
  for (int i = 0; i < 4; ++i) {
    start_key += PadOctet(values[i]);
    end_key += PadOctet(values[i + 4]);
  }
  if (start_key > end_key) return message(kTextBadValue, octets_.front());
  // 6. The addresses as typed.
  record_.first = values[0] + "." + values[1] + "." + values[2] + "." + values[3];
  record_.second = values[4] + "." + values[5] + "." + values[6] + "." + values[7];
  // 7. Not a second time.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (record_.editing != 0 && static_cast<int>(i) == edited_row_) continue;
    if (rows_[i].start == record_.first && rows_[i].end == record_.second) return message(kTextDuplicate, nullptr);
  }
  // 8. Taken.
  QDialog::accept();
}

int RunIpRangeDialog(const zep::devmgr::SettingsFiles& files, const std::vector<IpRangeRow>& rows,
                     RangeEditRecord& record, int edited_row) {
  IpRangeDlg dialog(files, rows, record, edited_row);
  return dialog.exec() == QDialog::Accepted ? kSheetOk : kSheetCancel;
}

}  // namespace zep::dovrik
