// The frame that the four property sheets share (local device 136, network
// device 133, server device 139, server settings 176): a modal dialog with
// the tab control 1023 holding two pages, a row of buttons, the Enter-key
// dispatch and the failure pattern of OK.
//
// Page change: the tab control shows the page of the selected tab and the
// focus goes to the tab control. A failed check shows its text in a box
// with an OK button, selects the page that holds the field, shows it and
// puts the focus on the field; the sheet stays open.
//
// Enter keys: each sheet says what Enter does on the focused control
// (EnterRuleFor); the frame's own rules, which run first, make Enter on the
// tab control act as Tab and Enter on a button of the sheet press it.
//
// The sheet's result is kSheetOk, kSheetCancel (also Escape and the close
// box) or kSheetRefresh (a device deleted from the sheet). Also the small
// widget makers the sheets and their pages build their controls with, each
// carrying the system's control number as its objectName.
#pragma once

#include "zep/dovrik/dovrik_messages.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

#include "zep/form/dialogs.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zep::devmgr {
class SettingsFiles;
}

namespace zep::dovrik {

// Texts of failures the sheets share.
inline constexpr int kTextFieldEmpty = 33;
inline constexpr int kTextAboveBound = 34;

enum class EnterAction {
  kPass,    // the dialog's ordinary handling (the default button)
  kTab,     // the focus moves on as with Tab
  kIgnore,  // the key does nothing
  kFocus,   // the focus goes to `target`, nothing more
  kPress,   // `target` (a button) is pressed
};
struct EnterRule {
  EnterAction action = EnterAction::kPass;
  QWidget* target = nullptr;
};

class SheetFrame : public QDialog {
  Q_OBJECT
 public:
  QTabWidget* tab_control() const { return tabs_; }
  int current_page() const;
  QWidget* page(int index) const;
  // Selects page `index` as a click on its tab does.
  void SelectPage(int index);
  // The failure pattern of OK (above), with text N or a text of its own.
  void Fail(int text, int page_index, QWidget* field);
  void FailWith(const std::string& text, int page_index, QWidget* field);
  // A box with an OK button owned by the sheet.
  void Tell(const std::string& text, form::MessageIcon icon = form::MessageIcon::Warning);
  // Text N of the language file.
  QString Text(int number) const;
  const devmgr::SettingsFiles& files() const { return files_; }

  void reject() override;
  // Shown centred on its owner's frame, its own frame (title bar included)
  // on the screen.
  void setVisible(bool visible) override;

 protected:
  SheetFrame(QWidget* parent, const devmgr::SettingsFiles& files, const char* dialog_id, int caption_text);

  // The two pages as tab items 0 and 1 with their texts.
  void AddPages(QWidget* first, int first_text, QWidget* second, int second_text);
  // A button appended to the row under the tab control, left to right.
  QPushButton* AddButton(const char* id, int text);
  // Installs the Enter dispatch on every control; called once the sheet and
  // its pages are built.
  void WatchEnter();
  // The sheet's own rule for Enter on `focus` (the frame's rules come first).
  virtual EnterRule EnterRuleFor(QWidget* focus);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const devmgr::SettingsFiles& files_;
  QTabWidget* tabs_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QWidget* button_row_ = nullptr;
};

// Text N of the language file as a Qt string.
QString TextOf(const devmgr::SettingsFiles& files, int number);

// Widget makers: each control gets `id` as its objectName.
QLabel* MakeLabel(QWidget* parent, const char* id, const QString& text);
// An edit taking at most `max_length` characters; digits only on request.
QLineEdit* MakeEdit(QWidget* parent, const char* id, int max_length, bool digits_only = false);
// Typing takes digits only (a text set by the program is not checked).
void SetDigitsOnly(QLineEdit* edit);
QLineEdit* MakePasswordEdit(QWidget* parent, const char* id, int max_length);
QCheckBox* MakeCheckBox(QWidget* parent, const char* id, const QString& text);
QGroupBox* MakeGroup(QWidget* parent, const char* id, const QString& text);
// Enables or disables each of `widgets`.
void SetEnabled(std::initializer_list<QWidget*> widgets, bool on);

}  // namespace zep::dovrik
