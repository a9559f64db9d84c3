// frmRetryPage: asks where a retried send starts, from the first page or
// after the pages already sent (chosen at load). choice() is -1 when the
// dialog closed without OK.
#pragma once

#include <QDialog>

class QRadioButton;

namespace zep::journal {

inline constexpr int kRetryNoChoice = -1;
inline constexpr int kRetryFromFirstPage = 0;
inline constexpr int kRetryFromSentPages = 1;

class FrmRetryPage : public QDialog {
  Q_OBJECT
 public:
  explicit FrmRetryPage(QWidget* owner);
  int choice() const { return choice_; }

 private:
  int choice_ = kRetryNoChoice;
  QRadioButton* first_page_ = nullptr;
  QRadioButton* sent_pages_ = nullptr;
};

}  // namespace zep::journal
