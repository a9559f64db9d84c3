// The add-destination question (see frm_add_message.h).
#include "zep/tollan/frm_add_message.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

// Asks whether to add a destination and gives the answer both as the dialog result and as flags in
// program_state(). Button 0 accepts, button 1 sets g_bAddAll and accepts, and button 2 rejects.
// g_strAddMessageText and g_bAddMultiple are read in the constructor, so they must be set before
// it runs. The constructor clears g_bDialogCancel but leaves g_bAddAll as it was.
FrmAddMessage::FrmAddMessage(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddMessage");
  ProgramState& s = program_state();
  s.g_bDialogCancel = false;
  setWindowTitle(QString::fromStdString(GetLanguageText("AddMessageCaption")));
  auto* question = new QLabel(QString::fromStdString(GetLanguageText("AddMessage")), this);
  question->setObjectName("Label1(0)");
  question->setWordWrap(true);
  auto* number = new QLabel(QString::fromStdString(s.g_strAddMessageText), this);
  number->setObjectName("Label1(1)");
  auto* grid = new QGridLayout(this);
  grid->addWidget(question, 0, 0, 1, 3);
  grid->addWidget(number, 1, 0, 1, 3);
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new QPushButton(
        QString::fromStdString(GetLanguageText("AddCommand" + std::to_string(i))), this);
    buttons_[i]->setObjectName(QString("Command1(%1)").arg(i));
    // Without this, a focused button would become the default; now Enter goes to button 2
    // whichever button has the focus.
    buttons_[i]->setAutoDefault(false);
  }
  buttons_[2]->setDefault(true);
  connect(buttons_[0], &QPushButton::clicked, this, &QDialog::accept);
  connect(buttons_[1], &QPushButton::clicked, this, [this] {
    program_state().g_bAddAll = true;
    accept();
  });
  connect(buttons_[2], &QPushButton::clicked, this, &QDialog::reject);
  // A single destination: the add button stands where "add all" would.
  if (s.g_bAddMultiple) {
    grid->addWidget(buttons_[0], 2, 0);
    grid->addWidget(buttons_[1], 2, 1);
  } else {
    grid->addWidget(buttons_[0], 2, 1);
    buttons_[1]->hide();
  }
  grid->addWidget(buttons_[2], 2, 2);
  setMinimumWidth(380);
}

void FrmAddMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QApplication::beep();
  buttons_[2]->setFocus();
}

// Escape and closing the window also end here, so each way of giving up sets the flag.
void FrmAddMessage::reject() {
  program_state().g_bDialogCancel = true;
  QDialog::reject();
}

}  // namespace zep::tollan
