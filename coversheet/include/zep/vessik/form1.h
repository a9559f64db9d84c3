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
// The listed window also takes what the system posts to a main window:
// WM_CLOSE and SC_CLOSE close it as its close box does (QueryUnload, the
// unsaved-change question), SC_MAXIMIZE and SC_MINIMIZE change its state.
// While a modal dialog of the editor is open they are ignored, as the
// disabled window would not take them.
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

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "zep/cover_sheet_file.h"
#include "zep/vessik/sheet_page.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QScrollBar;

namespace zep::form {
class FormWindow;
}

namespace zep::vessik {

class CoverBox;
class FrameWidget;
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

  // ---- Edit menu (smenu2), context menu (menu66), line menu (ssmenu7) -------
  // SetEditMenuState: undo, cut, copy, paste and delete as the focused
  // control, the selection, slot 1 and the clipboard allow.
  void SetEditMenuState();
  // The Edit command of entry e: 0 undo, 1 cut, 2 copy, 3 paste, 4 delete,
  // 7 date frame, 8 free-text frame, 10 image frame, 13 comment, 14 subject.
  void EditMenu(int index);
  // A shortcut of entries 0-4: the enabling first, then the command when its
  // entry is enabled.
  void EditShortcut(int index);
  void ContextMenu(int index);     // menu66: hands over to Edit or Option
  void LineMenu(int index);        // ssmenu7: 0 ruled line, 1 rectangle
  void RecipientField(int field);  // ssmenu1
  void SenderField(int field);     // ssmenu2
  // ChooseBitmapFile: the chosen picture's absolute path, or "" (cancelled
  // or refused: a path of 100 bytes or more shows label 156).
  std::string ChooseBitmapFile();

  // ---- View and Option menus ---------------------------------------------------
  void PaperSize(int entry);       // ssmenu5
  void Alignment(int index);       // ssmenu3 (smenu66 hands over)
  void Zoom(int entry);            // ssmenu6
  void Grid(int entry);            // ssmenu4
  void ScaleUnit(int entry);       // ssmenu8
  void ToggleStatusBar();          // smenu3(2)
  void Preview();                  // smenu3(1): the snapshot and Form4
  void OptionMenu(int index);      // smenu4: 0 font, 1 line style, 3 date format
  void FontCommand();
  void LineStyleCommand();
  void DateFormatCommand();

  // ---- Page events (Picture1: index 0 the page box, 1 the cover box) ---------
  // Positions in displayed pixels of the box; buttons 1 left, 2 right, 4 middle.
  void PageMouseDown(int index, int button, double x, double y);
  void PageMouseMove(int index, int buttons, double x, double y);
  void PageMouseUp(int index, int button, double x, double y);
  void PageGotFocus();
  // The page's drag of a frame: 0 enter, 1 leave, 2 over; the drop.
  void PageDragOver(int index, double x, double y, int state);
  void PageDragDrop(int index, double x, double y);
  // Ends a drag under way as its leave: Escape or a lost grab.
  void CancelDrag();

  // ---- Frame events (positions in pixels of the frame) -------------------------
  void FrameGotFocus(ElementRef frame);
  void FrameLostFocus(ElementRef frame);
  void FrameKeyDown(ElementRef frame);
  // KeyPress with its character code; answers whether the key is taken.
  bool FrameKeyPress(ElementRef frame, int character);
  void FrameMouseMove(ElementRef frame, int buttons, double x, double y);
  void FrameMouseDown(ElementRef frame, int button, double x, double y);
  void ImageMouseMove(ElementRef frame, int buttons, double x, double y);
  void ImageMouseDown(ElementRef frame, int button, double x, double y);
  // The free-text frame's edit box changed its text.
  void FrameTextEdited(ElementRef frame, const std::string& text);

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
  PageBox* page_box() const { return page_box_; }
  FrameWidget* frame_widget(ElementRef frame) const;
  // The page's state the handlers keep between events.
  int drag_state() const { return m_DragState; }
  int drag_mode() const { return m_DragMode; }
  int edge_code() const { return m_EdgeCode; }
  bool frames_enabled() const { return frames_enabled_; }
  bool grabbing() const { return grabbing_; }
  QString status_text() const;
  // Lays the widgets out for the page and the window (18.102).
  void lay_out();
  // Brings the frame widgets, markers, menus and scroll bars in line with
  // the page model, and repaints.
  void sync_controls();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build_menus();
  void read_view_settings();
  void set_page_templates();
  bool ask_unsaved_changes();  // false: the command stops
  // New's and Open's first steps: the new-frame entries on, then the
  // unsaved-change question; false (the entries as they were) when the
  // command stops.
  bool begin_page_command();
  void query_unload();
  void take_system_message(uint32_t message, uint64_t wparam);
  void store_placement();
  void write_open_file_name(const std::string& name);
  void after_page_change();
  void apply_text_frame_keys(PageElement& frame, const coversheet::TextFrame& keys);
  bool place_image(const coversheet::ImageFrame& image);
  bool report_file_failure(const std::string& path);
  // Editing helpers.
  void full_kind();                   // beep and label 159 in the status bar
  void insert_image_frame();          // Edit entry 10
  void toggle_single_frame(ObjectSet set);  // Edit entries 13, 14
  void toggle_field(ObjectSet set, int field, const std::string& sample);
  void begin_frame_drag(ElementRef frame, int pointer, double x, double y);
  void set_option_entries_for_text(bool date_frame);
  void set_option_entries_for_line();
  void disable_option_entries();
  void move_focus(std::optional<ElementRef> frame);  // the real focus, after the model's
  // After a page operation that may have moved the focus: the lost and
  // gained focus handlers as that move raises them, then the real focus.
  void follow_focus(std::optional<ElementRef> before);
  // PreviewFile.cvr written quietly (a free-text frame's focus): a failure
  // is only traced.
  void write_snapshot();
  bool focused_free_text() const;
  void show_pointer_position(double x, double y, int mode);
  void set_scroll(int h, int v);      // as the bars' Change handlers
  void begin_grab();
  void end_grab();
  void finish_frame_drag();
  void commit_line_or_rectangle(double x, double y);
  void mark_frame(ElementRef frame);  // Shape1 on the frame, brought to the front
  bool focused_edit_box_has_selection() const;
  QWidget* focused_widget() const;
  void reapply_alignment_of_focus();
  void sync_frames();
  void sync_scroll_bars();

  SheetPage page_;
  PageBox* page_box_ = nullptr;
  CoverBox* cover_box_ = nullptr;
  PageRuler* ruler_top_ = nullptr;
  PageRuler* ruler_left_ = nullptr;
  QScrollBar* hscroll_ = nullptr;
  QScrollBar* vscroll_ = nullptr;
  QLabel* status_panel_ = nullptr;
  QMenu* edit_menu_ = nullptr;
  QMenu* context_menu_ = nullptr;
  QMenu* preview_menu_ = nullptr;
  QMenu* background_menu_ = nullptr;
  std::unique_ptr<form::FormWindow> listed_;
  std::map<std::pair<int, int>, FrameWidget*> frames_;
  QMetaObject::Connection focus_watch_;

  int16_t m_bStarting = -1;
  int16_t m_bCanRedraw = -1;
  int16_t m_bFileCancelled = 0;
  std::string m_strOpenSheetName;
  bool scroll_guard_ = false;
  // The page's mouse work (17.104 - 17.111).
  int m_DragState = -1;
  double m_AnchorX = 0;
  double m_AnchorY = 0;
  int m_EdgeCode = 0;
  int m_DragMode = -1;
  double m_GrabX = 0;
  double m_GrabY = 0;
  bool m_bLineHover = false;
  bool m_bFocusGuard = false;
  std::optional<ElementRef> drag_source_;
  bool frames_enabled_ = true;
  bool grabbing_ = false;
  bool band_drag_ = false;
  bool drag_entered_ = false;
  bool loading_ = false;
  bool syncing_focus_ = false;
  // The alignment entry (ssmenu3) with the check mark; -1 none.
  int alignment_mark_ = -1;
  // Form2's exchange values (18.103).
  int g_LineStyle = 1;
  int g_ShapeKind = 0;
  int g_LineWidth = 1;
  bool g_bFillShape = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zep::vessik
