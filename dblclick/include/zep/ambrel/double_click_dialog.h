// Dialog 102 of the double-click settings program: which of scanner, fax
// side, exit and another program a double-click on the scheduler's tray icon
// starts. One class for the dialog; its widgets carry the control ids as
// objectName ("1000" to "1006", "1" OK, "2" Cancel) and the dialog itself
// "102".
//
//   set-up: texts from BravCtrl.cfg [DoubleClickMenu] of `folder`, the
//           instance property on its listed window, the choices the
//           installation has (double_click_settings.h), the stored mode moved
//           to a choice it has, the rows of missing choices taken away
//           (double_click_layout.h), the radio of the mode checked (none for
//           an unknown mode), the path and Browse enabled for mode 3 only
//   radio click -> mode of that radio; path and Browse enabled for mode 3
//   Browse -> the open-file chooser in the path's folder, offering the path's
//             file name; a chosen file replaces the path
//   OK -> mode 3 with an empty path: InputErrorMessage, the dialog stays;
//         else mode and path to Hestor.Cfg, accepted
//   Cancel -> rejected, nothing written
//
// Message boxes and the file chooser go through zep::form::dialogs(), so
// tests answer them.
#pragma once

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "zep/ambrel/double_click_layout.h"
#include "zep/ambrel/double_click_settings.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zep::form {
class FormWindow;
}

namespace zep::ambrel {

class DoubleClickDialog : public QDialog {
  Q_OBJECT
 public:
  // `folder` holds BravCtrl.cfg: the program's folder. The window is listed
  // with the instance property when the thread has a FormWindowHub.
  explicit DoubleClickDialog(const std::filesystem::path& folder, QWidget* parent = nullptr);
  ~DoubleClickDialog() override;

  const Availability& availability() const { return available_; }
  // The mode after set-up's adjustment; OK stores it when no radio is checked.
  int32_t setup_mode() const { return setup_mode_; }

 private:
  void CreateControls();
  void SetTexts();
  void ApplyLayout(const DoubleClickLayout& layout);
  void EnableProgramPath(bool enabled);
  QRadioButton* Radio(int32_t mode) const;
  void OnModeClicked(int32_t mode);
  void OnBrowse();
  void OnOk();

  MenuTexts texts_;
  SettingFiles files_;
  Availability available_;
  int32_t setup_mode_ = kModeScanner;
  QGroupBox* frame_ = nullptr;
  QRadioButton* radios_[4] = {};
  QLineEdit* app_name_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::unique_ptr<form::FormWindow> window_;
};

}  // namespace zep::ambrel
