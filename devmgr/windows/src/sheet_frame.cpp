// The property sheets' shared frame (see sheet_frame.h).
#include "zep/dovrik/sheet_frame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/form/window_place.h"

namespace zep::dovrik {

// Builds the tabbed dialog that a property sheet fills: a tab control above a row of buttons, with
// captions looked up by number in the settings files. A sheet hands over its two pages with
// AddPages, makes its buttons with AddButton and then calls WatchEnter, which reaches only the
// widgets that exist by then. From there Enter is decided centrally in eventFilter, with
// EnterRuleFor as the hook for a sheet's own controls. A failed check goes through Fail or
// FailWith, which tells the user and leads back to the page and field concerned. The free
// functions at the end make the named controls.
SheetFrame::SheetFrame(QWidget* parent, const devmgr::SettingsFiles& files, const char* dialog_id,
                       int caption_text)
    : QDialog(parent), files_(files) {
  setObjectName(dialog_id);
  setWindowTitle(Text(caption_text));
  auto* column = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("1023");
  column->addWidget(tabs_);
  button_row_ = new QWidget(this);
  auto* row = new QHBoxLayout(button_row_);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch comes first in the row, so buttons added later line up at the right edge in the
  // order of their AddButton calls.
  row->addStretch(1);
  column->addWidget(button_row_);
  // A page change leaves the focus on the tab control.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { tabs_->tabBar()->setFocus(); });
}

int SheetFrame::current_page() const { return tabs_->currentIndex(); }

QWidget* SheetFrame::page(int index) const { return tabs_->widget(index); }

void SheetFrame::SelectPage(int index) { tabs_->setCurrentIndex(index); }

QString SheetFrame::Text(int number) const { return TextOf(files_, number); }

QString TextOf(const devmgr::SettingsFiles& files, int number) {
  return QString::fromStdString(files.GetText(number));
}

void SheetFrame::Fail(int text, int page_index, QWidget* field) { FailWith(files_.GetText(text), page_index, field); }

// The page is selected before the field gets the focus: a page change moves the focus to the tab
// bar, which would take it away from the field again. With a null field the focus stays where the
// page change left it.
void SheetFrame::FailWith(const std::string& text, int page_index, QWidget* field) {
  Tell(text);
  SelectPage(page_index);
  if (field != nullptr) field->setFocus();
}

void SheetFrame::Tell(const std::string& text, form::MessageIcon icon) {
  form::show_message({.text = text,
                      .caption = windowTitle().toStdString(),
                      .icon = icon,
                      .buttons = form::MessageButtons::Ok,
                      .owner = this});
}

// QDialog sends Esc and the window's close button here, so both end the sheet with kSheetCancel as
// its result.
void SheetFrame::reject() { done(kSheetCancel); }

void SheetFrame::setVisible(bool visible) {
  // Only the change from hidden to shown sizes and centres the sheet; a repeated show leaves it
  // where the user moved it. The size is settled first because the centring depends on it.
  if (visible && !isVisible()) {
    adjustSize();
    form::centre_frame(*this, parentWidget());
  }
  QDialog::setVisible(visible);
}

void SheetFrame::AddPages(QWidget* first, int first_text, QWidget* second, int second_text) {
  tabs_->addTab(first, Text(first_text));
  tabs_->addTab(second, Text(second_text));
  tabs_->setCurrentIndex(0);
}

QPushButton* SheetFrame::AddButton(const char* id, int text) {
  auto* button = new QPushButton(Text(text), button_row_);
  button->setObjectName(id);
  button_row_->layout()->addWidget(button);
  // Remembered so that eventFilter can tell the row's own buttons, which Enter clicks, from a
  // page's controls.
  buttons_.push_back(button);
  return button;
}

// The search goes through all levels below the dialog, pages included. A widget created after this
// call is not watched, so call it once the sheet is complete.
void SheetFrame::WatchEnter() {
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

EnterRule SheetFrame::EnterRuleFor(QWidget*) { return {}; }

bool SheetFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return QDialog::eventFilter(watched, event);
  // A key that a control leaves unused travels up through its parents, which
  // are watched too: only the focused control's own event is looked at.
  auto* focus = qobject_cast<QWidget*>(watched);
  if (focus == nullptr || focus != focusWidget()) return QDialog::eventFilter(watched, event);
  EnterRule rule;
  if (focus == tabs_ || focus == tabs_->tabBar()) {
    // The tab control and the row's buttons are settled here, so an override of EnterRuleFor is
    // asked only about the other controls.
    rule = {EnterAction::kTab, nullptr};
  } else if (std::find(buttons_.begin(), buttons_.end(), focus) != buttons_.end()) {
    rule = {EnterAction::kPress, focus};
  } else {
    rule = EnterRuleFor(focus);
  }
  // Returning true uses the key up, so it never reaches QDialog, which would otherwise click the
  // default button on Enter.
  switch (rule.action) {
    case EnterAction::kPass: return QDialog::eventFilter(watched, event);
    case EnterAction::kTab: focusNextChild(); return true;
    case EnterAction::kIgnore: return true;
    // A rule with kFocus must carry a target, as it is used unchecked; kPress accepts a null
    // target or one that is no button, and then just swallows the key.
    case EnterAction::kFocus: rule.target->setFocus(); return true;
    case EnterAction::kPress:
      if (auto* button = qobject_cast<QAbstractButton*>(rule.target)) button->click();
      return true;
  }
  return true;
}

QLabel* MakeLabel(QWidget* parent, const char* id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(id);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* id, int max_length, bool digits_only) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  edit->setMaxLength(max_length);
  if (digits_only) SetDigitsOnly(edit);
  return edit;
}

// The pattern also admits an empty field, so a reader of the text must still handle that. It
// restrains typing and pasting, not setText from code. The edit owns the validator.
void SetDigitsOnly(QLineEdit* edit) {
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
}

QLineEdit* MakePasswordEdit(QWidget* parent, const char* id, int max_length) {
  QLineEdit* edit = MakeEdit(parent, id, max_length);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* id, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(id);
  return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* id, const QString& text) {
  auto* group = new QGroupBox(text, parent);
  group->setObjectName(id);
  return group;
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool on) {
  for (QWidget* widget : widgets) widget->setEnabled(on);
}

}  // namespace zep::dovrik
