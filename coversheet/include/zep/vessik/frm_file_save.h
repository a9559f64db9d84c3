// FrmFileSave, the save-as dialog: the library browser, the name box
// ("Text1(0)", the name without the extension), the kind box ("Text1(1)"),
// New folder ("Command2"), Save ("Command1(0)") and Cancel ("Command1(1)").
//
// It hands back, when Save is confirmed, g_strSheetName (the name trimmed,
// the extension of label 171 removed when typed, cut to 46 bytes, the
// extension appended), g_strSheetKind (the kind cut to 40 bytes) and
// g_SheetFolderId (the chosen folder), with g_DialogResult 0. It writes no
// file and no row: the File menu registers and saves.
//
// Save's state:
//   load, open sheet named but not registered      disabled
//   load, any other case                            enabled
//   name box emptied                                disabled
//   name box changed, a folder chosen by a click    enabled
//   click on the root / on another folder           disabled / enabled when named
//   after the new-folder dialog, a name typed       enabled
//
// CheckFileName asks before a name is used again: one registered in the
// chosen folder, or an unregistered file of that name in the cover-sheet
// folder (labels 166, 167), or one registered in another folder (label 178).
#pragma once

#include <string>

#include "zep/vessik/library_browser.h"

class QLabel;
class QLineEdit;

namespace zep::vessik {

class FrmFileSave : public LibraryBrowser {
  Q_OBJECT
 public:
  explicit FrmFileSave(QWidget* owner);
  bool load();
  // The File menu's fill of the name box after the load.
  void set_name(const std::string& name);
  bool CheckFileName();
  void Save();
  void NewFolder();
  // The name box and kind box get a listed sheet: its name without the
  // extension, an empty kind.
  void ShowChosenSheet(const std::string& item);
  bool folder_chosen() const { return m_bFolderChosen != 0; }

 protected:
  void NodeClick() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectSheetFolder();
  void name_changed();

  QLabel* labels_[3] = {nullptr, nullptr, nullptr};
  QLineEdit* name_ = nullptr;
  QLineEdit* kind_ = nullptr;
  QPushButton* new_folder_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int16_t m_bFolderChosen = 0;
};

}  // namespace zep::vessik
