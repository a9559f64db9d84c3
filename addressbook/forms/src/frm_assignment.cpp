// The field choice of one import column (see frm_assignment.h).
#include "zep/brennow/frm_assignment.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "zep/addressbook/services.h"
#include "zep/brennow/import_export.h"

namespace zep::brennow {

namespace {

QString label(int number) { return QString::fromStdString(addressbook::GetLabelName(number)); }

}  // namespace

// Fields are added in code order from 0, so a field's place in the combo is its code and no lookup
// table is kept. Adding, sorting or leaving out an entry in the middle would break chosen_code.
FrmAssignment::FrmAssignment(const std::string& sample, int current_code, int32_t country,
                             QWidget* owner)
    : QDialog(owner) {
  setObjectName("frmAssignment");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(label(kLabelAssignCaption));
  auto* sample_caption = new QLabel(label(kLabelSample), this);
  sample_caption->setObjectName("Label2");
  auto* sample_text = new QLabel(QString::fromStdString(sample), this);
  sample_text->setObjectName("Label1");
  auto* field_caption = new QLabel(label(kLabelField), this);
  field_caption->setObjectName("Label3");
  combo_ = new QComboBox(this);
  combo_->setObjectName("Combo1");
  combo_->setEditable(false);
  // Where the country offers no reading fields the loop stops before kFieldReading, and the codes
  // below it keep their index.
  const int offered = reading_fields_offered(country) ? kFieldCount : kFieldReading;
  for (int code = 0; code < offered; ++code)
    combo_->addItem(label(field_name_label(code, country)));
  // A code that is negative or not offered, such as a reading field for a country without them,
  // falls back to entry 0.
  combo_->setCurrentIndex(current_code >= 0 && current_code < offered ? current_code : 0);
  auto* ok = new QPushButton(label(kLabelAssignOk), this);
  ok->setObjectName("Command1(0)");
  ok->setDefault(true);
  auto* cancel = new QPushButton(label(kLabelAssignCancel), this);
  cancel->setObjectName("Command1(1)");
  auto* grid = new QGridLayout(this);
  grid->addWidget(sample_caption, 0, 0);
  grid->addWidget(sample_text, 0, 1, 1, 2);
  grid->addWidget(field_caption, 1, 0);
  grid->addWidget(combo_, 1, 1, 1, 2);
  grid->addWidget(ok, 2, 1);
  grid->addWidget(cancel, 2, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Read live from the combo, so it also holds a value after Cancel: the caller has to look at the
// dialog's result first.
int FrmAssignment::chosen_code() const { return combo_->currentIndex(); }

}  // namespace zep::brennow
