// Form2, the line and rectangle style dialog: the line style (solid, dash,
// dot, dash-dot, dash-dot-dot; the transparent style has a hidden button),
// the width in units of 0.5 mm (1 to 9, for the solid style only), and for a
// rectangle its kind (rectangle, oval, rounded) and whether it is filled.
//
// The dialog edits the exchange values it is given and hands them back when
// it closes: OK writes the choice, Cancel, Esc and the close box answer a
// line style of -1 and change nothing else. With a shape kind below 0 (a
// line) the rectangle's part is disabled.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace zep::vessik {

struct LineStyleValues {
  int line_style = 1;  // 0..5; -1 after Cancel
  int shape_kind = 0;  // 0, 2 or 4; -1 for a line
  int line_width = 1;  // units of 0.5 mm
  bool fill = false;
};

class FrmLineStyle : public QDialog {
  Q_OBJECT
 public:
  FrmLineStyle(const LineStyleValues& values, QWidget* owner);
  const LineStyleValues& values() const { return values_; }

  void StyleChosen(int style);  // Option1 Click
  void SpinUp();
  void SpinDown();
  void Confirm();  // Command1
  void Cancel();   // Command2
  void reject() override;  // Esc and the close box as Cancel

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int chosen_style() const;
  LineStyleValues values_;
  QRadioButton* styles_[6] = {};
  QRadioButton* kinds_[3] = {};
  QLineEdit* width_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QGroupBox* shape_group_ = nullptr;
  QCheckBox* fill_ = nullptr;
};

}  // namespace zep::vessik
