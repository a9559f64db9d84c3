// Form6, the date-format dialog: the date formats of mstDate valid for the
// country (country 0 and g_CountryCode; an era format only in today's era),
// each shown as its patterns, and a sample of today in the highlighted
// format. The chosen number is the number whose sample was made last: for an
// era format the first of it and the ten numbers after it that is valid
// today. OK stores it in g_DateFormatNo; every close writes it as the window
// setting "DateFormat". With no format listed the dialog keeps
// g_DateFormatNo, shows an empty sample and greys OK.
#pragma once

#include <QDialog>

#include <string>

#include "zep/cover_sheet_file.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zep::vessik {

// Today's era (Japanese calendar): its full name ("ggg") or its initial ("g").
std::string EraName(coversheet::CivilDate date, bool full);

class FrmDateFormat : public QDialog {
  Q_OBJECT
 public:
  explicit FrmDateFormat(QWidget* owner);
  // Fills the list from the database; false when it failed (shown).
  bool load();
  int chosen() const { return chosen_; }
  // The sample of the highlighted row.
  void MakeSample();

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* sample_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QComboBox* numbers_ = nullptr;
  QPushButton* ok_ = nullptr;
  int chosen_ = 0;
};

}  // namespace zep::vessik
