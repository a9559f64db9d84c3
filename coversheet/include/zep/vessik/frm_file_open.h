// FrmFileOpen, the open dialog: the library browser and Open / Cancel. Open
// (also Enter, or a double click on a sheet) hands the chosen sheet's name
// back in g_strSheetName with g_DialogResult 0; Cancel, Esc and the close box
// leave g_DialogResult -1.
#pragma once

#include "zep/vessik/library_browser.h"

namespace zep::vessik {

class FrmFileOpen : public LibraryBrowser {
  Q_OBJECT
 public:
  explicit FrmFileOpen(QWidget* owner);
  // Load: the tree and every sheet; false when the database failed.
  bool load();
  void Open();

 protected:
  void sheet_list_loaded(int count) override;

 private:
  QPushButton* open_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zep::vessik
