// frmPreview, the preview window: the fax document before it is sent, on
// three tabs of TabStrip1: the rendered cover sheet (Frame1(0): LEAD3, the
// cover-sheet combo Combo1, Label1(0), Label3), one page at a time
// (Frame1(1): LEAD2, the page buttons Command2(0) and (1), the page label
// Label2) and a row of thumbnails (Frame1(2): the cover slot LEAD1(0) and
// the page slots LEAD1(1) to (3) in Frame2(0) to (3), the arrows
// Command4(0) to (3)). Command3(0) switches the views between fitting the
// page (display mode 2) and one to one (0); Command3(1) and Esc close. It is
// listed as a "ZepForm" window captioned "CommentCmd0".
//
// Pages are loaded, converted and reduced on the hidden worker LEAD5 (an
// imaging control of ImagingControl.so) and handed to the views as images;
// a bilevel page is worked as 8-bit grey (what a 24-bit load would hold
// three times over), a colour page in colour.
// Every read and change of the fax document happens under the fax-document
// lock, which the printer driver holds while it writes the document; the
// lock admits its holder again, so the nested takes here (a deletion that
// refreshes the thumbnails) do not wait for themselves.
//
// Work files, in the cover-sheet folder: PreviewCoverSheet.tif (the cover
// sheet rendered for the preview), Prefile.tif, PreviewResize.tif and
// Preview.tif (the current page converted to the send resolution, only with
// PreviewInResolution), Thumbnail0000.jpg to Thumbnail0003.jpg.
//
// The wait timer Timer1 (1 s) runs from the load on: it tries the lock once
// per tick and, when the fax document has a new length, refreshes the shown
// preview, shows the window (AutoPreview), or unloads a window loaded only
// for the timer and brings the send panel forward.
//
// States: not loaded -> loaded hidden (timer only) -> shown <-> minimised ->
// closing (QueryUnload, Unload) -> not loaded. The window deletes itself
// when it is unloaded; current_preview() is null then.
//
// UI thread only. Control names are the design's, with their index.
#pragma once

#include <QMainWindow>
#include <QScrollArea>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "zep/tollan/page_control.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;

namespace zep::form {
class FormWindow;
}

namespace zep::tollan {

// An imaging view: shows one image fitted into the box (display mode 2)
// or one to one with scroll bars (mode 0). Its double click is the open
// event, a mouse press the button event.
class ImageView : public QScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  void set_image(QImage image);
  // Frees the image.
  void clear();
  bool holds_image() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }
  int display_mode() const { return mode_; }
  void set_display_mode(int mode);

 signals:
  void opened();
  void buttonPressed(int button, QPoint global);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refit();
  QImage image_;
  QLabel* canvas_ = nullptr;
  int mode_ = 2;
};

inline constexpr int kThumbnailSlots = 4;   // the cover slot and three pages
inline constexpr int kPagesPerView = 3;
inline constexpr int kThumbnailSide = 600;  // pixels of a thumbnail's longer side
inline constexpr int kThumbnailJpegFactor = 16;
inline constexpr const char* kPreviewCoverSheetFile = "PreviewCoverSheet.tif";
inline constexpr const char* kPreviewPageFile = "Preview.tif";
inline constexpr const char* kPreviewResizeFile = "PreviewResize.tif";
inline constexpr const char* kPreviewSourceFile = "Prefile.tif";
// The thumbnail file of a slot (0 the cover sheet): "Thumbnail0001.jpg".
std::string thumbnail_file_name(int slot);

// The thumbnail size of a page (longer side 600, square pixels), as single
// precision values.
struct ThumbnailSize {
  float width = 0;
  float height = 0;
};
ThumbnailSize thumbnail_size(double width, double height, double x_dpi, double y_dpi);
// The view that shows the last page: 1 without pages.
int32_t last_thumbnail_view(int32_t total_pages);

class Preview : public QMainWindow {
  Q_OBJECT
 public:
  explicit Preview(QWidget* parent = nullptr);
  ~Preview() override;

  // The Load event (once, before the window is first shown).
  void load();
  bool loading() const { return m_bLoading; }

  // ---- Controls --------------------------------------------------------------
  QTabWidget* TabStrip1() const { return tab_strip_; }
  int selected_tab() const;   // 1-3
  void SelectTab(int tab);    // with the tab change's handling
  QFrame* Frame1(int index) const { return frame1_[static_cast<std::size_t>(index)]; }
  ImageView* LEAD1(int slot) const { return lead1_[static_cast<std::size_t>(slot)]; }
  ImageView* LEAD2() const { return lead2_; }
  ImageView* LEAD3() const { return lead3_; }
  PageControl& LEAD5() { return lead5_; }
  QComboBox* Combo1() const { return combo1_; }
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  QPushButton* Command2(int index) const { return command2_[static_cast<std::size_t>(index)]; }
  QPushButton* Command3(int index) const { return command3_[static_cast<std::size_t>(index)]; }
  QPushButton* Command4(int index) const { return command4_[static_cast<std::size_t>(index)]; }
  QLabel* StatusBarPanel() const { return status_panel_; }
  QTimer* Timer1() const { return timer1_; }
  QMenu* menu1() const { return menu1_; }
  int32_t thumbnail_view() const { return m_lThumbnailViewNumber; }
  const std::string& preview_file() const { return m_strPreviewFile; }

  // ---- Page view ---------------------------------------------------------------
  bool ChangeResolutionForPreviewFile();
  void SetPreview();
  void SetPreviewFile();
  void PageSendCommand();
  void Command2_Click(int index);
  void Command3_Click(int index);

  // ---- Thumbnails and deletion --------------------------------------------
  void SetThumbnailView(int32_t& view);
  void DeleteSendTiffFile();
  void SetStatusBarString(const std::string& text);
  void TabStrip1_Click();
  void Command4_Click(int index);
  // The open event and the button event of LEAD1(slot).
  void LEAD1_Open(int slot);
  void LEAD1_Button(int slot, int button, QPoint global);
  void menu11_Click(int index);

  // ---- Cover sheet ---------------------------------------------------------------
  void SetSelectKqtNamePreview();
  void CoverSheetView(int set);
  void Combo1_Click();

  // ---- Timer ---------------------------------------------------------------------
  void Timer1_Timer();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build_controls();
  void Initialise();
  void Form_Activate();
  void Form_Resize();
  void QueryUnload();
  void Unload();
  void apply_stored_place();
  void store_window_place();
  void make_thumbnail(int32_t view, int slot, bool cover);
  void hide_page_slot(int slot);
  void delete_one_page();
  void apply_choice();
  void select_choice(int index);
  void refresh_from_timer();
  bool cover_status_applies() const;
  void set_status_by_tab();
  int px(int twips) const;
  int twips(int pixels) const;

  std::unique_ptr<form::FormWindow> form_window_;
  QTabWidget* tab_strip_ = nullptr;
  std::array<QFrame*, 3> frame1_{};
  std::array<QFrame*, kThumbnailSlots> frame2_{};
  std::array<ImageView*, kThumbnailSlots> lead1_{};
  ImageView* lead2_ = nullptr;
  ImageView* lead3_ = nullptr;
  PageControl lead5_;
  QComboBox* combo1_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QFrame* line1_ = nullptr;
  std::array<QPushButton*, 2> command2_{};
  std::array<QPushButton*, 2> command3_{};
  std::array<QPushButton*, 4> command4_{};
  QLabel* status_panel_ = nullptr;
  QTimer* timer1_ = nullptr;
  QMenu* menu1_ = nullptr;
  std::array<QAction*, 2> menu11_{};

  int32_t m_lThumbnailViewNumber = 1;
  bool m_bLoading = false;
  std::string m_strResizeFile;
  std::string m_strPreviewFile;
  bool loaded_ = false;
  bool unloading_ = false;
};

// The preview of the run while it is loaded; null otherwise.
Preview* current_preview();
// Loads the preview (hidden) when it is not loaded; the window.
Preview& load_preview();

}  // namespace zep::tollan
