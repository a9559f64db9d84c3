// The import run's overwrite question (see frm_overwrite_message.h).
#include "zep/brennow/frm_overwrite_message.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"

namespace zep::brennow {

namespace {

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

QLabel* text(QWidget* parent, const char* name, const QString& shown) {
  auto* widget = new QLabel(shown, parent);
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// The dialog writes nothing itself. The import run calls exec() and then reads answer(), which
// starts as kLeaveThis so that closing without a button changes no person.
FrmOverwriteMessage::FrmOverwriteMessage(const std::string& name, const std::string& fax_number,
                                         QWidget* owner)
    : QDialog(owner), answer_(kLeaveThis) {
  setObjectName("frmOverwriteMessage");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(label(kLabelOverwriteCaption));
  auto* grid = new QGridLayout(this);
  grid->addWidget(text(this, "Label1", label(kLabelOverwriteQuestion)), 0, 0, 1, 2);
  grid->addWidget(text(this, "Label2(0)", label(kLabelName)), 1, 0);
  grid->addWidget(text(this, "Label3(0)", QString::fromStdString(name)), 1, 1);
  grid->addWidget(text(this, "Label2(1)", label(kLabelFaxNumber)), 2, 0);
  grid->addWidget(text(this, "Label3(1)", QString::fromStdString(fax_number)), 2, 1);
  auto* buttons = new QHBoxLayout;
  // The position in this array is the answer: a click stores the index, and the run compares it
  // with kOverwriteThis, kOverwriteAll and kLeaveThis. Reordering the captions without those
  // constants would make a button do another one's work.
  const int captions[] = {kLabelOverwriteThis, kLabelOverwriteAll, kLabelLeaveThis};
  for (int16_t i = 0; i < 3; ++i) {
    auto* button = new QPushButton(label(captions[i]), this);
    button->setObjectName(QString("Command1(%1)").arg(i));
    button->setDefault(i == kOverwriteThis);
    buttons->addWidget(button);
    // The index is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, i] {
      answer_ = i;
      // Leaving the person accepts too, so exec()'s result does not tell the answers apart.
      accept();
    });
  }
  grid->addLayout(buttons, 3, 0, 1, 2);
  // Esc, like the frame's close box, leaves the person: answer_ stays
  // kLeaveThis.
}

}  // namespace zep::brennow
