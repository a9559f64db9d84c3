// The up-down control beside a number edit (the "buddy"): its arrows step
// the number shown in the edit within the control's range, and its position
// is read back from the edit's text, as the sheets read it at OK.
//
// The range may be given with its low end above its high end (a missing
// upper bound reads -1); such a range holds no position. Owned by the page
// that holds it; the buddy edit belongs to the same page.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace zep::dovrik {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(QLineEdit* buddy, const char* object_name, QWidget* parent);

  // Both ends as 16-bit values, as the control keeps them.
  void SetRange(int32_t low, int32_t high);
  // Writes the position into the buddy as a decimal text.
  void SetPos(int32_t position);
  // The buddy's text as a number inside the range; nullopt when the text is
  // not a number or lies outside the range.
  std::optional<int32_t> Pos() const;
  int32_t low() const { return low_; }
  int32_t high() const { return high_; }

 private:
  void step(int by);

  QLineEdit* buddy_;
  int32_t low_ = 0;
  int32_t high_ = 100;
};

}  // namespace zep::dovrik
