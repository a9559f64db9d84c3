// The up-down control (see up_down.h).
#include "zep/dovrik/up_down.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <string>

namespace zep::dovrik {

namespace {

// Lets two arrow buttons count the number in a line edit up and down. The edit's text is the only
// record of the position: step reads it through Pos, moves it by one and writes it back with
// SetPos. Range bounds are cut to signed 16 bits, so 40000 becomes -25536.
int32_t as_16_bit(int32_t value) { return static_cast<int16_t>(value); }

}  // namespace

UpDown::UpDown(QLineEdit* buddy, const char* object_name, QWidget* parent) : QWidget(parent), buddy_(buddy) {
  setObjectName(object_name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* down = new QToolButton(this);
  down->setArrowType(Qt::DownArrow);
  auto* up = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  row->addWidget(up);
  row->addWidget(down);
  connect(up, &QToolButton::clicked, this, [this] { step(1); });
  connect(down, &QToolButton::clicked, this, [this] { step(-1); });
}

void UpDown::SetRange(int32_t low, int32_t high) {
  low_ = as_16_bit(low);
  high_ = as_16_bit(high);
}

void UpDown::SetPos(int32_t position) { buddy_->setText(QString::number(position)); }

// Blanks around the number are allowed, but the rest must be digits with at most a leading minus:
// "12a", "+5", an empty text and a number too big for 32 bits all give nullopt, as does a value
// outside the range.
std::optional<int32_t> UpDown::Pos() const {
  const std::string text = buddy_->text().trimmed().toStdString();
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low_ || value > high_) return std::nullopt;
  return value;
}

void UpDown::step(int by) {
  // std::clamp needs low_ <= high_, so a reversed range must stop here.
  if (low_ > high_ || !isEnabled()) return;
  // Without a valid position the count starts just outside the range: for 1 to 10, up gives 0 + 1
  // = 1 and down gives 11 - 1 = 10.
  const int32_t now = Pos().value_or(by > 0 ? low_ - 1 : high_ + 1);
  SetPos(std::clamp(now + by, low_, high_));
}

}  // namespace zep::dovrik
