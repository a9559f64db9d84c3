// Dialog 171: the workgroup chooser. A tree (1104) holds one root item
// (text 177) with the workgroups at the top of the network as its children,
// in the order the network gives them; OK (1) is enabled only while a
// workgroup is selected. The network is read once, while the dialog is made.
// Caller: the server range dialog's browse button (1102), on the window
// thread.
#pragma once

#include <QDialog>

#include <string>

#include "zep/devmgr/shared_services.h"

class QPushButton;
class QTreeWidget;

namespace zep::devmgr {
class SettingsFiles;
}

namespace zep::dovrik {

class WorkgroupSelectDlg : public QDialog {
  Q_OBJECT
 public:
  // `buffer` receives the chosen workgroup on OK, and only then.
  WorkgroupSelectDlg(const zep::devmgr::SettingsFiles& files, std::string& buffer,
                     const zep::devmgr::WorkgroupSource& source = {});

  void accept() override;
  const std::string& chosen() const { return chosen_; }

 private:
  void selection_changed();

  std::string& buffer_;
  std::string chosen_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Runs the chooser modally: kSheetOk with the workgroup in `buffer`, or
// kSheetCancel (`buffer` untouched).
int RunWorkgroupSelect(const zep::devmgr::SettingsFiles& files, std::string& buffer,
                       const zep::devmgr::WorkgroupSource& source = {});

}  // namespace zep::dovrik
