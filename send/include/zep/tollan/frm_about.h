// frmAbout: the send program's version window, opened modal from the Help
// menu. Every text is a label text; OK (default and cancel button) closes it.
#pragma once

#include <QDialog>

namespace zep::tollan {

class FrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit FrmAbout(QWidget* parent = nullptr);
};

}  // namespace zep::tollan
