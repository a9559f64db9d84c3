// The send-option dialog (see frm_sending_fax.h).
#include "zep/tollan/frm_sending_fax.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// Asks, before a fax is sent, for its resolution and whether to ask again next time. The
// constructor fills the controls from the program state, Ok writes the choices back there and to
// the settings, and reject marks the send as abandoned. The caller learns the outcome from the
// dialog result and from g_bSendCancel, which is reset on each construction. The visible
// resolution list and the hidden combo3_ run in step, row by row, the second holding the code
// behind each text.
QString label(const std::string& key) { return QString::fromStdString(GetLanguageText(key)); }

constexpr int kResolutionCodes = 6;

}  // namespace

FrmSendingFax::FrmSendingFax(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSendingFax");
  ProgramState& s = program_state();
  // 1. The send goes on unless Cancel says otherwise.
  s.g_bSendCancel = false;
  // 2. Texts.
  setWindowTitle(label("SendingFaxCaption"));
  auto* message = new QLabel(label("SendingFaxMsg"), this);
  message->setObjectName("Label1");
  message->setWordWrap(true);
  auto* resolution_caption = new QLabel(label("SendingFaxResolution"), this);
  resolution_caption->setObjectName("Label2(0)");
  auto* quality_caption = new QLabel(label("SendingFaxQuality"), this);
  quality_caption->setObjectName("Label2(1)");
  combo1_ = new QComboBox(this);
  combo1_->setObjectName("Combo1");
  combo2_ = new QComboBox(this);
  combo2_->setObjectName("Combo2");
  combo3_ = new QComboBox(this);
  combo3_->setObjectName("Combo3");
  combo3_->hide();
  check1_ = new QCheckBox(label("SendingFaxMsgFlag"), this);
  check1_->setObjectName("Check1");
  ok_ = new QPushButton(label("SendingFaxOk"), this);
  ok_->setObjectName("Command1(0)");
  ok_->setDefault(true);
  cancel_ = new QPushButton(label("SendingFaxCancel"), this);
  cancel_->setObjectName("Command1(1)");

  // 3. The resolutions some registered device offers, with their codes; the
  //    two qualities (the quality row stays hidden).
  for (int code = 0; code < kResolutionCodes; ++code) {
    if (s.g_DeviceCapability.Resolution[code] == 0) continue;
    // Both lists must get a row together. If only codes 0 and 2 are offered, row 1 shows the text
    // for 2 and combo3_ holds "2" there.
    combo1_->addItem(label(resolution_label_key(code)));
    combo3_->addItem(QString::number(code));
  }
  combo2_->addItem(label("Quality0"));
  combo2_->addItem(label("Quality1"));
  quality_caption->hide();
  combo2_->hide();
  // 4. The options' resolution and quality, when offered.
  const int offered = combo3_->findText(QString::number(s.g_nResolution));
  combo1_->setCurrentIndex(offered);
  combo3_->setCurrentIndex(offered);
  combo2_->setCurrentIndex(s.g_nQuality == 0 ? 0 : 1);
  // 5. The check box says "do not show again".
  check1_->setChecked(s.g_bSendingFax == 0);

  // Set once by hand, since the connection below is made after the index was chosen and reports
  // later changes only.
  ok_->setEnabled(combo1_->currentIndex() >= 0);
  connect(combo1_, &QComboBox::currentIndexChanged, this,
          [this](int index) { ok_->setEnabled(index >= 0); });
  connect(ok_, &QPushButton::clicked, this, &FrmSendingFax::Ok);
  // reject is virtual, so this runs the override below and sets the cancel flag.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(message, 0, 0, 1, 2);
  grid->addWidget(resolution_caption, 1, 0);
  grid->addWidget(combo1_, 1, 1);
  grid->addWidget(quality_caption, 2, 0);
  grid->addWidget(combo2_, 2, 1);
  grid->addWidget(check1_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 4, 0, 1, 2);
  setMinimumWidth(400);
}

void FrmSendingFax::Ok() {
  ProgramState& s = program_state();
  // 1. The dialog for later sends.
  s.g_bSendingFax = check1_->isChecked() ? 0 : 1;
  WriteOptionValue("SendingFax", s.g_bSendingFax == 1 ? "1" : "0");
  // 2. This send's resolution and quality.
  combo3_->setCurrentIndex(combo1_->currentIndex());
  // The code is read from the hidden list, after its row has been matched to the visible one. OK
  // is enabled only with a row chosen, so the text is a number.
  s.g_SendOption.Resolution = static_cast<int16_t>(combo3_->currentText().toInt());
  // The quality row is hidden, so this is the value the constructor took from the options.
  s.g_SendOption.Quality = static_cast<int16_t>(combo2_->currentIndex());
  accept();
}

void FrmSendingFax::reject() {
  // Cancel, Esc and the close box abandon the send.
  program_state().g_bSendCancel = true;
  QDialog::reject();
}

}  // namespace zep::tollan
