// The retry start-page dialog (see frm_retry_page.h).
#include "zep/journal/frm_retry_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "zep/form/labels.h"

namespace zep::journal {

// Asks whether a retry starts from the first page or from the sent pages and keeps the answer in
// choice_. OK stores the answer and accepts, while cancel rejects and leaves choice_ as it was, so
// the dialog result tells whether an answer was given.
FrmRetryPage::FrmRetryPage(QWidget* owner) : QDialog(owner) {
  setObjectName("frmRetryPage");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  const auto text = [](const char* key) { return QString::fromStdString(form::GetLabelText(key)); };
  setWindowTitle(text("RetryStartPage"));
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(text("RetryFrame0"), this);
  frame->setObjectName("Frame1");
  auto* options = new QVBoxLayout(frame);
  sent_pages_ = new QRadioButton(text("RetryOption1"), frame);
  sent_pages_->setObjectName("Option1(1)");
  first_page_ = new QRadioButton(text("RetryOption0"), frame);
  first_page_->setObjectName("Option1(0)");
  options->addWidget(sent_pages_);
  options->addWidget(first_page_);
  // One button is checked from the start and the shared frame keeps them exclusive, so testing
  // first_page_ alone settles the choice.
  sent_pages_->setChecked(true);
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(text("RetryCommand0"), this);
  ok->setObjectName("Command1(0)");
  ok->setDefault(true);
  auto* cancel = new QPushButton(text("RetryCommand1"), this);
  cancel->setObjectName("Command1(1)");
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Stored before accept, so the choice is in place when the dialog reports its result.
    choice_ = first_page_->isChecked() ? kRetryFromFirstPage : kRetryFromSentPages;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace zep::journal
