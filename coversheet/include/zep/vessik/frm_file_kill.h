// FrmFileKill, the delete dialog: the library browser and Delete / Close.
// Delete (also Enter, or a double click on a sheet) asks (label 157 and the
// name) and on OK removes every datVessik row of the name together with the
// file in the cover-sheet folder, then refills the list; the dialog stays
// open. g_strSheetName holds the last sheet chosen for deletion.
//
// The rows and the file go together: the rows are deleted in a write
// transaction that commits only once the file is gone (or was never there).
// A file that cannot be deleted (write-protected, or a folder) keeps its rows
// and is told (label 156 and its path). A name that names no file of the
// folder ("../x.kqt") loses its rows only.
#pragma once

#include <string>

#include "zep/vessik/library_browser.h"

namespace zep::vessik {

class FrmFileKill : public LibraryBrowser {
  Q_OBJECT
 public:
  explicit FrmFileKill(QWidget* owner);
  bool load();
  void Delete();
  // DeleteSheet: the rows and the file of one sheet; false after a failure
  // (told).
  bool DeleteSheet(const std::string& name);

 protected:
  void sheet_list_loaded(int count) override;

 private:
  QPushButton* delete_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace zep::vessik
