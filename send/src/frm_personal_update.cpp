// The destination edit dialog (see frm_personal_update.h).
#include "zep/tollan/frm_personal_update.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "zep/form/common_procedures.h"
#include "zep/form/geometry.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// Edits the number, name, company and prefix kind of one destination. The values come from the
// g_strEdit fields and g_nEditPrefixKind in program_state() and go back there only when Ok has
// passed its checks. While typing, eventFilter stops keys in a box that is full, and TextChanged
// puts back the last accepted text after a change that is refused. That text, g_strSavedText, is
// shared by the three boxes and reloaded when one gets the focus.
QString label(const std::string& key) { return QString::fromStdString(GetLanguageText(key)); }

// Limits are measured by GetByteLength on the UTF-8 text, not in QString characters, so text
// outside ASCII can reach them sooner.
int32_t byte_length(const QString& text) {
  return form::GetByteLength(text.toStdString());
}

}  // namespace

FrmPersonalUpdate::FrmPersonalUpdate(std::vector<std::string> numbers, QWidget* parent)
    : QDialog(parent), numbers_(std::move(numbers)) {
  setObjectName("frmPersonalUpdate");
  ProgramState& s = program_state();
  // The boxes are connected before they are filled. Without this flag, each setText below would
  // run TextChanged, with its number check, and overwrite g_strSavedText.
  loading_ = true;
  // 1. Texts and limits.
  setWindowTitle(label("UpdateFromCaption"));
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 3; ++i) {
    auto* caption = new QLabel(label("DesignateLabel" + std::to_string(i)), this);
    caption->setObjectName(QString("Label1(%1)").arg(i));
    text1_[static_cast<std::size_t>(i)] = new QLineEdit(this);
    QLineEdit* box = text1_[static_cast<std::size_t>(i)];
    box->setObjectName(QString("Text1(%1)").arg(i));
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this, i] { TextChanged(i); });
    grid->addWidget(caption, i, 0);
    grid->addWidget(box, i, 1);
  }
  auto* kinds = new QVBoxLayout;
  for (int k = 0; k < 4; ++k) {
    option1_[static_cast<std::size_t>(k)] = new QRadioButton(label("CallType" + std::to_string(k)), this);
    option1_[static_cast<std::size_t>(k)]->setObjectName(QString("Option1(%1)").arg(k));
    kinds->addWidget(option1_[static_cast<std::size_t>(k)]);
  }
  grid->addLayout(kinds, 3, 1);
  ok_ = new QPushButton(label("Command2"), this);
  ok_->setObjectName("Command1(0)");
  ok_->setDefault(true);
  cancel_ = new QPushButton(label("Command3"), this);
  cancel_->setObjectName("Command1(1)");
  connect(ok_, &QPushButton::clicked, this, &FrmPersonalUpdate::Ok);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 4, 0, 1, 2);
  setMinimumWidth(420);
  // 2. The destination.
  text1_[0]->setText(QString::fromStdString(s.g_strEditNumber));
  text1_[1]->setText(QString::fromStdString(s.g_strEditName));
  text1_[2]->setText(QString::fromStdString(s.g_strEditCompany));
  // A kind outside 0 to 3 falls back to 0, since it is used as an index into the four radio
  // buttons.
  const int kind = s.g_nEditPrefixKind >= 0 && s.g_nEditPrefixKind <= 3 ? s.g_nEditPrefixKind : 0;
  option1_[static_cast<std::size_t>(kind)]->setChecked(true);
  // 3. Abandoned unless OK succeeds.
  s.g_bDialogCancel = true;
  loading_ = false;
}

// Catches what the key filter cannot, such as a paste. An empty number is accepted here so that
// the box can be cleared; Ok refuses it later.
void FrmPersonalUpdate::TextChanged(int index) {
  if (loading_) return;
  ProgramState& s = program_state();
  QLineEdit* box = text1_[static_cast<std::size_t>(index)];
  if (index == 0) {
    // The number check puts the last accepted text back itself.
    if (!box->text().isEmpty() && !CheckActiveControlFaxNumber()) return;
  } else if (byte_length(box->text()) > kByteLimits[static_cast<std::size_t>(index)]) {
    // setText fires textChanged again; the flag keeps that nested call from checking the restored
    // text.
    loading_ = true;
    box->setText(QString::fromStdString(s.g_strSavedText));
    loading_ = false;
    return;
  }
  // Reached only by accepted text, so this is always a value that may be put back.
  s.g_strSavedText = box->text().toStdString();
}

bool FrmPersonalUpdate::eventFilter(QObject* watched, QEvent* event) {
  const auto found = std::find(text1_.begin(), text1_.end(), watched);
  if (found == text1_.end()) return QDialog::eventFilter(watched, event);
  const int index = static_cast<int>(found - text1_.begin());
  QLineEdit* box = *found;
  // Each box starts its edit from its own text (a refused change of the name
  // box must not bring back the number typed before it).
  if (event->type() == QEvent::FocusIn) program_state().g_strSavedText = box->text().toStdString();
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Backspace carries a character in text(), so it must pass before the length check or a full box
  // could not be shortened with it.
  if (key->key() == Qt::Key_Backspace) return false;
  if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
    box->selectAll();
    return true;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Enter moves round the boxes, from 2 back to 0. Returning true keeps the key from the dialog,
    // where it would press the default OK button.
    text1_[static_cast<std::size_t>((index + 1) % 3)]->setFocus();
    return true;
  }
  if (key->text().isEmpty()) return false;  // moves, shortcuts: no character typed
  // Selected text will be replaced by the typed character, so it does not count. With a limit of
  // 20, a box of 20 bytes with 3 selected keeps 17 and takes the key. One free byte is enough
  // here; a longer character that overshoots is left to TextChanged.
  const int32_t kept = byte_length(box->text()) - byte_length(box->selectedText());
  if (kept >= kByteLimits[static_cast<std::size_t>(index)]) {
    QApplication::beep();
    return true;
  }
  return false;
}

// All checks come before the first write, so a refused OK leaves the stored destination as it was
// and the dialog open.
void FrmPersonalUpdate::Ok() {
  ProgramState& s = program_state();
  const std::string number = text1_[0]->text().toStdString();
  const std::string name = text1_[1]->text().toStdString();
  const std::string company = text1_[2]->text().toStdString();
  // 1. A number is needed.
  if (number.empty()) {
    ShowLabelMessage("Message2", "MessageCaption1", form::MessageIcon::Warning);
    text1_[0]->setFocus();
    return;
  }
  // 2. Another destination with the same number text.
  for (std::size_t p = 0; p < numbers_.size(); ++p) {
    // g_nEditIndex counts from 1 and p from 0: when entry 2 is edited, numbers_[1] is skipped, as
    // it would match itself. Numbers are compared as exact text, so a different hyphen makes them
    // different.
    if (static_cast<int>(p) + 1 == s.g_nEditIndex || numbers_[p] != number) continue;
    ShowMessage(GetLanguageText("Message3") + "\r\n\r\n" + GetLanguageText("ListColumn0") + ": " +
                    number + "\r\n" + GetLanguageText("ListColumn1") + ": " + name + "\r\n" +
                    GetLanguageText("ListColumn2") + ": " + company,
                "MessageCaption4", form::MessageIcon::Information);
    text1_[0]->setFocus();
    return;
  }
  // 3. The edited values.
  int16_t kind = 0;
  for (int k = 0; k < 4; ++k)
    if (option1_[static_cast<std::size_t>(k)]->isChecked()) kind = static_cast<int16_t>(k);
  s.g_strEditNumber = number;
  s.g_strEditName = name;
  s.g_strEditCompany = company;
  s.g_nEditPrefixKind = kind;
  // Cleared only here, just before accept(), so callers can tell a finished edit from an abandoned
  // one by the flag.
  s.g_bDialogCancel = false;
  accept();
}

// Escape and closing the window also come through here; the edit values in program_state() stay
// untouched.
void FrmPersonalUpdate::reject() {
  program_state().g_bDialogCancel = true;
  QDialog::reject();
}

}  // namespace zep::tollan
