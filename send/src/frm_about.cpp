// The version window (see frm_about.h).
#include "zep/tollan/frm_about.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "zep/tollan/form_support.h"

namespace zep::tollan {

namespace {

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

// The parent owns the new label and deletes it, so callers keep the pointer only for layout and
// font changes.
QLabel* text_label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  return l;
}

}  // namespace

FrmAbout::FrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle(label("VerCaption"));
  auto* picture = new QLabel(this);
  picture->setObjectName("Picture1");
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* title = text_label(this, "lblTitle", label("FormCaption"));
  QFont bigger = title->font();
  // Scales from the label's own font, so the title follows the system setting: 10 points become
  // 14.
  bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
  bigger.setBold(true);
  title->setFont(bigger);
  auto* version = text_label(this, "lblVersion", label("VerLabel0") + " " + label("Version"));
  auto* label1 = text_label(this, "Label1", label("VerLabel1") + " " + label("VerLabel2"));
  auto* line = new QFrame(this);
  line->setObjectName("Line1");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* label2 = text_label(this, "Label2", label("VerCopyright1") + "\n" + label("VerCopyright2"));
  auto* label3 = text_label(this, "Label3", label("VerCopyright3") + "\n" + label("VerCopyright4"));
  auto* ok = new QPushButton(label("Command2"), this);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(title, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(label1, 2, 1);
  grid->addWidget(line, 3, 0, 1, 2);
  grid->addWidget(label2, 4, 0, 1, 2);
  grid->addWidget(label3, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  grid->addLayout(buttons, 6, 0, 1, 2);
  setMinimumWidth(420);
}

}  // namespace zep::tollan
