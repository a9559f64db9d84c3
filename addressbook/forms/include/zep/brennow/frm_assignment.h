// frmAssignment: the field of one column of the import file. Shows the
// column's sample and a list of the field names offered under the country
// (code order, "not imported" first); OK answers the chosen code, Cancel,
// Esc and the close box answer nothing.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QComboBox;

namespace zep::brennow {

class FrmAssignment : public QDialog {
  Q_OBJECT
 public:
  FrmAssignment(const std::string& sample, int current_code, int32_t country,
                QWidget* owner = nullptr);
  // The chosen field code (g_lngAssignType): the entry's position in Combo1.
  int chosen_code() const;

 private:
  QComboBox* combo_ = nullptr;
};

}  // namespace zep::brennow
