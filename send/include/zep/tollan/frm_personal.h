// frmPersonal: the borderless card in tool-tip colours that shows one
// address-book entry where the send panel's address list was right-clicked.
// It reads the datBrennow row of g_lPersonalId (a bound value) and places
// itself at g_sngPersonalLeft / g_sngPersonalTop (twips on the screen).
//
// The card text: the name, the fax number, the separator label
// "LabelCaption0", then company, address and telephone when not empty, then
// the mail address; lines end with CR. An empty mail address drops the line
// break before it; a Null one leaves the text as it is.
#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace zep::tollan {

class FrmPersonal : public QWidget {
  Q_OBJECT
 public:
  explicit FrmPersonal(QWidget* parent = nullptr);
  // The text as built, lines ending with CR.
  const std::string& card_text() const { return text_; }
  QLabel* Label1() const { return label1_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* label1_ = nullptr;
  std::string text_;
};

}  // namespace zep::tollan
