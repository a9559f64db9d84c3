// The name box of the new-folder dialogs (frmChFolda) of the cover-sheet
// editor and the send program: a line edit that holds at most 32 bytes of
// UTF-8 and enables its dialog's create button exactly while it holds more
// than blanks.
//
//   change     a text longer than the limit is cut to the limit (between
//              characters); otherwise the create button follows the text
//   focus in   the whole text is selected
//   Ctrl+A     selects the whole text
//   a key      that would type text is refused once the text less its
//              selection has the limit's bytes; Backspace and keys that type
//              nothing always pass
// A paste or a programmatic text longer than the limit goes through the
// change rule, so the box never holds more than the limit.
#pragma once

#include <QLineEdit>
#include <QPointer>

class QAbstractButton;

namespace zep::form {

class FolderNameBox : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxBytes = 32;

  explicit FolderNameBox(QWidget* parent = nullptr);
  // The button enabled while the text holds more than blanks (not owned).
  void set_create_button(QAbstractButton* button);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void on_change(const QString& text);
  QPointer<QAbstractButton> create_;
};

}  // namespace zep::form
