// Form2, the line and rectangle style dialog (see frm_line_style.h).
#include "zep/vessik/frm_line_style.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// Lets the user choose a line style, a width from 1 to 9 and, for a rectangle, its kind and fill.
// The constructor builds the controls and loads values_ into them; from then on the controls hold
// the state, and StyleChosen keeps the width box in step with the chosen style. Confirm reads the
// controls back into values_ before it accepts. Dismissing the dialog goes through reject, which
// leaves a negative line_style in values_ as the sign for the caller to change nothing.
QString label(int n) { return QString::fromStdString(GetLabelName(n)); }

// Styles 0 and 1, and numbers outside the table, come out solid, so a sample can be painted for
// whatever number it is given.
Qt::PenStyle pen_of(int style) {
  switch (style) {
    case 2: return Qt::DashLine;
    case 3: return Qt::DotLine;
    case 4: return Qt::DashDotLine;
    case 5: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// A sample of a line style or a rectangle kind beside its button.
class Sample : public QWidget {
 public:
  // A negative kind makes the sample a plain line in the given style; otherwise 2 is an ellipse, 4
  // a rounded rectangle and other numbers a plain rectangle.
  Sample(int style, int kind, const QString& name, QWidget* parent)
      : QWidget(parent), style_(style), kind_(kind) {
    setObjectName(name);
    setMinimumSize(70, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1, pen_of(style_)));
    // A one-pixel outline reaches one pixel past the box at the right and bottom, so those sides
    // give up 5 instead of 4. In a sample 70 wide the outline runs from 4 to 65, which leaves 4
    // pixels free on both sides.
    const QRect box = rect().adjusted(4, 4, -5, -5);
    if (kind_ < 0) {
      p.drawLine(box.left(), height() / 2, box.right(), height() / 2);
    } else if (kind_ == 2) {
      p.drawEllipse(box);
    } else if (kind_ == 4) {
      p.drawRoundedRect(box, 5, 5);
    } else {
      p.drawRect(box);
    }
  }

 private:
  int style_;
  int kind_;
};

// Empty or non-numeric text gives no value rather than 0, so callers can tell a cleared box from a
// number.
std::optional<int> number_in(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

FrmLineStyle::FrmLineStyle(const LineStyleValues& values, QWidget* owner) : QDialog(owner), values_(values) {
  setObjectName("Form2");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(label(50));

  auto* line_group = new QGroupBox(label(50), this);
  line_group->setObjectName("Frame1");
  auto* line_layout = new QGridLayout(line_group);
  // The index is the style number itself, and chosen_style() returns it. Style 0 gets a button
  // too, though hidden, so that a given 0 can be checked and handed back unchanged.
  for (int i = 0; i <= 5; ++i) {
    styles_[i] = new QRadioButton(line_group);
    styles_[i]->setObjectName(QString("Option1(%1)").arg(i));
    auto* sample = new Sample(i, -1, QString("Line1(%1)").arg(i), line_group);
    connect(styles_[i], &QRadioButton::clicked, this, [this, i] { StyleChosen(i); });
    if (i == 0) {
      // The transparent style is chosen only through the values given.
      styles_[i]->hide();
      sample->hide();
      continue;
    }
    // The style number is also the grid row: styles 1 to 5 fill rows 1 to 5, and the width
    // controls follow in row 6.
    line_layout->addWidget(styles_[i], i, 0);
    line_layout->addWidget(sample, i, 1);
  }
  auto* width_row = new QHBoxLayout;
  auto* width_label = new QLabel(label(87), line_group);
  width_label->setObjectName("Label1");
  width_ = new QLineEdit(line_group);
  width_->setObjectName("Text1");
  width_->setAlignment(Qt::AlignRight);
  // With room for one character, a digit can be typed only into an empty box or over selected
  // text, which is why eventFilter selects the text on focus.
  width_->setMaxLength(1);
  width_->setFixedWidth(32);
  width_->installEventFilter(this);
  auto* spin = new QWidget(line_group);
  spin->setObjectName("SpinButton1");
  auto* spin_layout = new QVBoxLayout(spin);
  spin_layout->setContentsMargins(0, 0, 0, 0);
  spin_layout->setSpacing(0);
  up_ = new QToolButton(spin);
  up_->setObjectName("SpinButton1Up");
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(spin);
  down_->setObjectName("SpinButton1Down");
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    button->setFixedSize(18, 11);
    spin_layout->addWidget(button);
  }
  connect(up_, &QToolButton::clicked, this, [this] { SpinUp(); });
  connect(down_, &QToolButton::clicked, this, [this] { SpinDown(); });
  width_row->addWidget(width_label);
  width_row->addWidget(width_);
  width_row->addWidget(spin);
  width_row->addStretch();
  line_layout->addLayout(width_row, 6, 0, 1, 2);

  // Radio buttons exclude each other within one parent, so the kinds need a group box apart from
  // the styles; under a shared parent, picking a kind would uncheck the style.
  shape_group_ = new QGroupBox(label(86), this);
  shape_group_->setObjectName("Frame2");
  auto* shape_layout = new QGridLayout(shape_group_);
  for (int i = 0; i < 3; ++i) {
    kinds_[i] = new QRadioButton(shape_group_);
    kinds_[i]->setObjectName(QString("Option3(%1)").arg(i));
    shape_layout->addWidget(kinds_[i], i, 0);
    // Kinds are the even numbers 0, 2 and 4, twice the button's index. Loading halves the number
    // and Confirm doubles it again, so the three places must change together.
    shape_layout->addWidget(new Sample(1, 2 * i, QString("Shape1(%1)").arg(i), shape_group_), i, 1);
  }
  fill_ = new QCheckBox(shape_group_);
  fill_->setObjectName("Check1");
  auto* fill_label = new QLabel(label(127), shape_group_);
  fill_label->setObjectName("Label2");
  auto* fill_row = new QHBoxLayout;
  fill_row->addWidget(fill_);
  fill_row->addWidget(fill_label);
  fill_row->addStretch();
  shape_layout->addLayout(fill_row, 3, 0, 1, 2);
  shape_layout->setRowStretch(4, 1);

  auto* ok = new QPushButton(label(51), this);
  ok->setObjectName("Command1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(label(52), this);
  cancel->setObjectName("Command2");
  connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });

  auto* groups = new QHBoxLayout;
  groups->addWidget(line_group);
  groups->addWidget(shape_group_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(buttons);

  // Load: the values given.
  if (values_.shape_kind < 0) {
    // A negative kind means a plain line is being edited. Confirm tests whether this group is
    // enabled, so disabling it also carries the negative kind through unchanged.
    shape_group_->setEnabled(false);
    for (QRadioButton* kind : kinds_) kind->setEnabled(false);
    fill_->setEnabled(false);
  }
  // A style outside 0 to 5 is loaded as 1, which keeps the index within styles_.
  const int style = values_.line_style >= 0 && values_.line_style <= 5 ? values_.line_style : 1;
  styles_[style]->setChecked(true);
  // setChecked does not emit clicked, so the width controls have to be brought in step by hand.
  StyleChosen(style);
  // Kind 4 gives button 2. A kind of -1 divides to 0 and 6 gives 3, which is out of range, so both
  // check the first button.
  const int kind = values_.shape_kind / 2;
  kinds_[kind >= 0 && kind <= 2 ? kind : 0]->setChecked(true);
  fill_->setChecked(values_.fill);
  // Comes after StyleChosen, which has just put "1" into the still empty box; the other styles
  // keep that 1.
  if (style == 1) width_->setText(QString::number(values_.line_width));
  setFixedSize(sizeHint());
}

// Only the solid style has a width to choose. Going from solid with width 5 to a dashed style
// writes 1 and locks the box and its arrows; going back to solid unlocks them but the 1 stays.
void FrmLineStyle::StyleChosen(int style) {
  const bool solid = style == 1;
  if (solid) {
    const std::optional<int> width = number_in(width_->text());
    if (!width || *width <= 0) width_->setText("1");
  } else {
    width_->setText("1");
  }
  width_->setEnabled(solid);
  QPalette palette = width_->palette();
  palette.setColor(QPalette::Base, solid ? QColor(Qt::white) : QColor(192, 192, 192));
  width_->setPalette(palette);
  up_->setEnabled(solid);
  down_->setEnabled(solid);
}

int FrmLineStyle::chosen_style() const {
  for (int i = 0; i <= 5; ++i)
    if (styles_[i]->isChecked()) return i;
  // Reached only if no button is checked; solid is then assumed, as for an unknown style on
  // loading.
  return 1;
}

// Stops at 9, the largest number the one-character box can hold, and does nothing while the box is
// empty.
void FrmLineStyle::SpinUp() {
  const std::optional<int> width = number_in(width_->text());
  if (width && *width < 9 && chosen_style() == 1) width_->setText(QString::number(*width + 1));
}

void FrmLineStyle::SpinDown() {
  const std::optional<int> width = number_in(width_->text());
  if (width && *width > 1 && chosen_style() == 1) width_->setText(QString::number(*width - 1));
}

void FrmLineStyle::Confirm() {
  values_.line_style = chosen_style();
  // An emptied box leaves the width the dialog was opened with. The other styles give 1 whatever
  // the box holds.
  if (const std::optional<int> width = number_in(width_->text()))
    values_.line_width = values_.line_style == 1 ? *width : 1;
  if (shape_group_->isEnabled())
    for (int i = 0; i < 3; ++i)
      if (kinds_[i]->isChecked()) {
        values_.shape_kind = 2 * i;
        break;
      }
  values_.fill = fill_->isChecked();
  accept();
}

void FrmLineStyle::Cancel() { reject(); }

// Esc and the close box reject too: the values the dialog was opened with
// are not applied again.
void FrmLineStyle::reject() {
  // Style 0 is a real style, so the mark has to be negative. It is set before the base call ends
  // exec(), after which the caller reads the values.
  values_.line_style = -1;
  QDialog::reject();
}

// The width box takes one digit 1-9, Backspace, and Ctrl+A for the whole
// text; its focus selects its text.
bool FrmLineStyle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == width_ && event->type() == QEvent::FocusIn) width_->selectAll();
  if (watched == width_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Has to come before the character test, which would refuse the control character that Ctrl+A
    // can carry.
    if (key->matches(QKeySequence::SelectAll)) {
      width_->selectAll();
      return true;
    }
    // Characters are refused but for the digits; the editing and moving
    // keys (Home, End, Delete, the arrows, Backspace) and the dialog's keys
    // type none and pass.
    switch (key->key()) {
      case Qt::Key_Backspace:
      case Qt::Key_Delete:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape: return false;
      default: break;
    }
    const QString text = key->text();
    if (text.isEmpty()) return false;
    // Returning true swallows the key. 0 is refused with the letters, since a width starts at 1.
    return !(text.size() == 1 && text[0] >= '1' && text[0] <= '9' && width_->text().trimmed().size() < 3);
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zep::vessik
