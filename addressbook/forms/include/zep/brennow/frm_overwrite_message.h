// frmOverwriteMessage: the import run's question about a person that is
// already in the book (same name and fax number). Its three buttons answer
// kOverwriteThis (Enter), kOverwriteAll and kLeaveThis (Esc); closing it by
// its frame leaves the person too.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

namespace zep::brennow {

class FrmOverwriteMessage : public QDialog {
  Q_OBJECT
 public:
  FrmOverwriteMessage(const std::string& name, const std::string& fax_number,
                      QWidget* owner = nullptr);
  int16_t answer() const { return answer_; }

 private:
  int16_t answer_;
};

}  // namespace zep::brennow
