// Form1, the cover-sheet editor's main window: the page box with its rulers
// and scroll bars, the status bar, the menus (QActions named as the menu
// arrays' elements, "smenu1(3)"), and the window's life: Load, the first
// Activate that opens the command-line sheet, QueryUnload and Unload, and
// the File menu with its change notice to the send program.
//
// The window's states:
//   starting   Load ran, no Activate yet (m_bStarting -1): the resize handler
//              stores no window place
//   open       the page shows m_strOpenSheetName, or an unnamed page; g_bSaved
//              tells whether it changed since it was loaded, saved or started
//   closing    QueryUnload (stores the settings), then Unload (asks about
//              unsaved changes; Cancel, a cancelled or failed save returns to
//              open)
//
// Caption rule: label 1, a blank and m_strOpenSheetName, always; the listed
// form window carries the same caption, so that a second start finds this
// window by it, and Norbel.cfg [CoverSheet] "OpenFileName" names the same
// sheet.
//
// Saving puts the sheet in place only as a whole: the registration and the
// file are one change (sheet_registration.h); a save that fails says so
// (label 156 and the path), keeps g_bSaved 0 and stops the command that asked
// for it (the close, New, Open).
//
// Every command that meets a database failure shows it and leaves the page
// and g_bSaved as they were.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "zep/cover_sheet_file.h"
#include "zep/vessik/sheet_page.h"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;

namespace zep::form {
class FormWindow;
}

namespace zep::vessik {

class PageBox;
class PageRuler;

class Form1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // Load: settings, page defaults, templates, menus, window place.
  void load();
  // SetFormCaptions: the window's and the menus' captions from labels; the
  // recipients' honorific only for country 81.
  void SetFormCaptions();
  // Activate: the command-line sheet is opened at the first one.
  void activate();

  // ---- File menu (smenu1) --------------------------------------------------
  void FileMenu(int index);
  void FileNew();
  void FileOpen();
  // Save and Save As answer whether the sheet is now saved.
  bool FileSave();
  bool FileSaveAs();
  void FileDelete();
  // The change notice to the send program (F7).
  void NotifySendPanel();

  // ---- The page's operations, as the menus and the loader call them ---------
  // Edit menu (smenu2): 7 date frame, 8 free-text frame, 13 comment, 14 subject.
  void EditMenu(int index);
  void RecipientField(int field);  // ssmenu1
  void SenderField(int field);     // ssmenu2
  void PaperSize(int entry);       // ssmenu5
  void Alignment(int index);       // ssmenu3
  void Zoom(int entry);            // ssmenu6
  void Grid(int entry);            // ssmenu4
  void ScaleUnit(int entry);       // ssmenu8
  void ToggleStatusBar();          // smenu3(2)
  void Preview();                  // smenu3(1): the snapshot for the preview

  // ---- The sheet file ---------------------------------------------------------
  // LoadSheetFile: clears the page and places the sheet at `path`; a file
  // that is no sheet (also a name that names no file) is told (label 152)
  // and leaves an empty, unnamed page.
  void LoadSheetFile(const std::string& path);
  // The page as the sheet file holds it (date parts read from mstDate).
  coversheet::CoverSheet SheetOfPage();
  // SaveSheetFile: the page into `path` (the preview snapshot); a failure is
  // told. Answers whether the file is in place.
  bool SaveSheetFile(const std::string& path);
  // Registers and writes the named sheet; answers whether both are done.
  bool SaveNamedSheet(const std::string& name);
  void RedrawPage();

  // ---- For the dialogs and tests ----------------------------------------------
  SheetPage& page() { return page_; }
  const std::string& open_sheet_name() const { return m_strOpenSheetName; }
  bool file_cancelled() const { return m_bFileCancelled != 0; }
  QAction* action(const QString& name) const;
  void set_caption();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build_menus();
  void read_view_settings();
  void lay_out();
  void sync_controls();
  void set_page_templates();
  bool ask_unsaved_changes();  // false: the command stops
  void query_unload();
  void store_placement();
  void write_open_file_name(const std::string& name);
  void after_page_change();
  void apply_text_frame_keys(PageElement& frame, const coversheet::TextFrame& keys);
  bool place_image(const coversheet::ImageFrame& image);
  bool report_file_failure(const std::string& path);

  SheetPage page_;
  PageBox* page_box_ = nullptr;
  QWidget* cover_box_ = nullptr;
  PageRuler* ruler_top_ = nullptr;
  PageRuler* ruler_left_ = nullptr;
  QScrollBar* hscroll_ = nullptr;
  QScrollBar* vscroll_ = nullptr;
  QLabel* status_panel_ = nullptr;
  QMenu* context_menu_ = nullptr;
  QMenu* preview_menu_ = nullptr;
  QMenu* background_menu_ = nullptr;
  std::unique_ptr<form::FormWindow> listed_;

  int16_t m_bStarting = -1;
  int16_t m_bCanRedraw = -1;
  int16_t m_bFileCancelled = 0;
  std::string m_strOpenSheetName;
  bool scroll_guard_ = false;
};

}  // namespace zep::vessik
