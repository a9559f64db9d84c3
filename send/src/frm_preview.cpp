// The preview window: its controls, load, layout, window place, buttons,
// wait timer and closing (see frm_preview.h). The page view is in
// preview_pages.cpp, the thumbnails and deletions in preview_thumbnails.cpp,
// the cover-sheet tab in cover_choice.cpp.
#include "zep/tollan/frm_preview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/form_program.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"
#include "zep/windows.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;
using form::trace_bool;

// Points at the live Preview. The constructor sets it and the destructor clears it, so
// current_preview() gives null between windows and load_preview() knows when to build a new one.
Preview* g_preview = nullptr;

constexpr int kTimerIntervalMs = 1000;
constexpr int kMaximumTrackPixels = 2048;
// The value of g_CoverSheetSetting at which Initialise hides the first thumbnail slot.
constexpr int kCoverSheetNone = 2;

// The design (twips): the window's inner size and the controls' places.
constexpr int kDesignWidth = 9120;
constexpr int kDesignHeight = 6210;
// Outer window size in twips, used when the registry holds no size and passed to place_frame as
// the default place.
constexpr int kStoredWidthDefault = 9240;
constexpr int kStoredHeightDefault = 6270;
struct Place {
  int left, top, width, height;
};
constexpr Place kTabStrip{30, 120, 9015, 5655};
// Shared by the three tab frames. They are children of the client area, not of the tab pages, so
// this place is in client coordinates, while the controls inside a frame use coordinates relative
// to it.
constexpr Place kFrame1{120, 480, 8895, 5175};
constexpr Place kLead3{0, 840, 8805, 3870};
constexpr Place kLead2{45, 840, 8805, 3870};
constexpr Place kCombo1{1820, 4800, 2175, 300};
// Label3 ends before the combo and inside its frame.
constexpr Place kLabel3{240, 4860, 1520, 300};
constexpr Place kLabel1{600, 360, 7935, 255};
constexpr Place kLabel2{600, 360, 3135, 255};
constexpr Place kCommand2[2] = {{120, 4800, 495, 320}, {720, 4800, 495, 320}};
constexpr Place kCommand3[2] = {{5760, 5280, 1455, 375}, {7320, 5280, 1455, 375}};
// The slots lie side by side in the third frame, and Form_Resize keeps these lefts and changes the
// height of the slots.
constexpr int kFrame2Lefts[kThumbnailSlots] = {45, 2400, 4400, 6400};
constexpr int kFrame2Top = 240;
constexpr int kFrame2Width = 1900;
constexpr int kFrame2Height = 4335;
constexpr int kLead1Inset = 105;
constexpr int kLead1Width = 1695;
// A thumbnail is drawn page-shaped, in the proportions of the slot's frame
// shape (1740 x 2444, a portrait A4 page).
constexpr int kPageShapeWidth = 1740;
constexpr int kPageShapeHeight = 2444;
constexpr Place kCommand4[4] = {{2100, 1000, 255, 495}, {8400, 1000, 255, 495}, {2100, 1520, 255, 495},
                                {8400, 1520, 255, 495}};
constexpr Place kLine1{2000, 200, 30, 3640};
// The slots end above the buttons below the tabs, by the design's gap: a
// slot from the thumbnail frame's top (the tab frame's 480 and the slot's
// 240) ends 225 above the buttons' top 5280.
constexpr int kSlotButtonGap = kCommand3[1].top - (kFrame1.top + kFrame2Top + kFrame2Height);

// The margins of the design layout, measured once as the window's size less
// the controls' (the Layout table).
struct Margins {
  // At the design size this is 6210 - 5655 = 555 twips. Form_Resize subtracts such a margin from
  // the current size, so the controls grow with the window while the space around them stays the
  // same.
  int tab_height = kDesignHeight - kTabStrip.height;
  int tab_width = kDesignWidth - kTabStrip.width;
  int frame_height = kDesignHeight - kFrame1.height;
  int frame_width = kDesignWidth - kFrame1.width;
  int view_height = kDesignHeight - kLead3.height;
  int view_width = kDesignWidth - kLead3.width;
  // The gap between the bottom of the page view and the page buttons: 4800 - (840 + 3870) = 90.
  int page_button = kCommand2[0].top - (kLead3.top + kLead3.height);
  // Distance from the bottom edge up to the top of the lower buttons: 6210 - 5280 = 930. The two
  // lefts below are likewise measured from the right edge, which keeps the buttons in the lower
  // right corner.
  int button_top = kDesignHeight - kCommand3[0].top;
  int toggle_left = kDesignWidth - kCommand3[0].left;
  int close_left = kDesignWidth - kCommand3[1].left;
};
constexpr Margins kMargins{};

QString label(const std::string& key) { return QString::fromStdString(GetLanguageText(key)); }

// A label that holds pixels: "LOSS" and any text that is no whole number
// give 0.
int label_pixels(const char* key) {
  // The text is kept in a local because from_chars works on pointers into it. The whole text must
  // be consumed, so "640" gives 640, while "640px", "-5", an empty text or a number too large for
  // int gives 0.
  const std::string text = GetLanguageText(key);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

std::string placement_key() {
  return form::GetBravCtrlInitValue("fax_subkey") + "\\" + form::form_program().name;
}

// The registry holds unsigned 32-bit values, but a window left of or above the main screen has
// negative coordinates. Casting through int32_t brings them back: -120 is written as 4294967176
// and read as -120.
int stored_twips(const char* name, int def) {
  return static_cast<int32_t>(form::GetUserRegistryDword(name, static_cast<uint32_t>(def)));
}

void store_twips(const char* name, int value) {
  form::SetRegistryDword(placement_key(), name, static_cast<uint32_t>(value), registry::Root::CurrentUser);
}

// A negative result means the window is smaller than the margin, and the whole size is used
// instead. With h = 500 and a margin of 555 the difference is -55, so 500 is returned; a
// difference of 0 is kept.
int positive_or_whole(int value, int whole) { return value >= 0 ? value : whole; }

}  // namespace

// ---- ImageView -------------------------------------------------------------------

ImageView::ImageView(QWidget* parent) : QScrollArea(parent) {
  canvas_ = new QLabel(this);
  canvas_->setAlignment(Qt::AlignCenter);
  canvas_->setBackgroundRole(QPalette::Base);
  setWidget(canvas_);
  setAlignment(Qt::AlignCenter);
  setWidgetResizable(true);
  // The canvas covers the viewport, so mouse events arrive at either of the two widgets and not at
  // the scroll area itself. Filtering both lets eventFilter treat them alike, and the viewport
  // also reports its size changes there.
  viewport()->installEventFilter(this);
  canvas_->installEventFilter(this);
}

void ImageView::set_image(QImage image) {
  // The image is kept at full size. refit() scales from this copy, so repeated resizing does not
  // add up scaling losses.
  image_ = std::move(image);
  refit();
}

void ImageView::clear() {
  image_ = QImage();
  canvas_->clear();
}

void ImageView::set_display_mode(int mode) {
  mode_ = mode;
  refit();
}

// Brings the canvas in line with image_ and mode_, and must run after either of them changes. Mode
// 0 shows the image pixel for pixel; other modes fit it into the viewport with its proportions
// kept, so a 1000 x 2000 image in a 500 x 500 viewport is drawn 250 x 500.
void ImageView::refit() {
  if (image_.isNull()) {
    canvas_->clear();
    return;
  }
  if (mode_ == 0) {
    // With automatic resizing off the canvas may be larger than the viewport, which is what makes
    // the scroll bars appear. The canvas then has to be given the image's size by hand.
    setWidgetResizable(false);
    canvas_->setPixmap(QPixmap::fromImage(image_));
    canvas_->resize(image_.size());
    return;
  }
  setWidgetResizable(true);
  const QSize box = viewport()->size();
  // Before the first layout the viewport may have next to no size. Scaling waits for the resize
  // event that eventFilter turns into another refit().
  if (box.width() < 2 || box.height() < 2) return;
  canvas_->setPixmap(QPixmap::fromImage(image_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  emit opened();
  event->accept();
}

// The signal carries 2 for the right button and 1 for other buttons. The position is global, so a
// receiver can open a menu there without knowing which widget was hit.
void ImageView::mousePressEvent(QMouseEvent* event) {
  emit buttonPressed(event->button() == Qt::RightButton ? 2 : 1, event->globalPosition().toPoint());
  event->accept();
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
  // Mode 0 does not depend on the viewport's size, so a resize needs no new pixmap there.
  if (event->type() == QEvent::Resize && watched == viewport() && mode_ != 0) refit();
  if (event->type() == QEvent::MouseButtonDblClick) {
    mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
    // Returning true ends the event here, so the watched widget does not handle it a second time.
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    mousePressEvent(static_cast<QMouseEvent*>(event));
    return true;
  }
  return QScrollArea::eventFilter(watched, event);
}

// ---- Helpers ---------------------------------------------------------------------

std::string thumbnail_file_name(int slot) {
  char name[32];
  // The slot number is padded to four digits, so slot 3 gives "Thumbnail0003.jpg".
  std::snprintf(name, sizeof name, "Thumbnail%04d.jpg", slot);
  return name;
}

// Fits a page into a square of kThumbnailSide by its physical shape, since horizontal and vertical
// resolution may differ. The pixel sides are compared in inches and one is converted to the
// other's resolution. For 1600 x 1000 pixels at 200 x 100 dpi the page is 8 x 10 inches: m = 1600
// * 100 / 200 = 800, base = 1000, so the result is 0.8 of the side wide and the full side high.
// Both resolutions are divisors and must not be zero.
ThumbnailSize thumbnail_size(double width, double height, double x_dpi, double y_dpi) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  const auto xr = static_cast<float>(x_dpi);
  const auto yr = static_cast<float>(y_dpi);
  const auto side = static_cast<float>(kThumbnailSide);
  if (h / yr >= w / xr) {
    const float m = w * yr / xr;
    const float base = std::max(m, h);
    return {m * side / base, h * side / base};
  }
  // The page is wider than high, so the height is converted to the horizontal resolution and the
  // width becomes the full side.
  const float m = h * xr / yr;
  const float base = std::max(w, m);
  return {w * side / base, m * side / base};
}

// Rounds up, so a last view that is partly filled still counts: kPagesPerView pages give 1 and one
// page more gives 2. Without pages the answer is 1, because view numbers start there.
int32_t last_thumbnail_view(int32_t total_pages) {
  if (total_pages <= 0) return 1;
  return total_pages % kPagesPerView == 0 ? total_pages / kPagesPerView : total_pages / kPagesPerView + 1;
}

Preview* current_preview() { return g_preview; }

// Builds and loads the window on first use, without showing it. The constructor stores the new
// object in g_preview, which is why the local pointer is not kept; the window deletes itself when
// closed.
Preview& load_preview() {
  if (g_preview == nullptr) {
    auto* preview = new Preview();
    preview->load();
  }
  return *g_preview;
}

// ---- The window --------------------------------------------------------------------

Preview::Preview(QWidget* parent) : QMainWindow(parent) {
  g_preview = this;
  setObjectName("frmPreview");
  // close() therefore also destroys the object. Pointers to it must not be kept past a close;
  // current_preview() gives the state at the time.
  setAttribute(Qt::WA_DeleteOnClose);
  build_controls();
  // Created with the same caption text that Timer1_Timer later passes to find_window when it
  // brings the preview to the front.
  form_window_ = form::FormWindow::create(GetLanguageText("CommentCmd0"), this);
}

Preview::~Preview() {
  // The check keeps the destructor from wiping the pointer when another Preview has taken it over
  // in the meantime.
  if (g_preview == this) g_preview = nullptr;
}

// The design is in twips, 1440 to the inch, so at 96 dpi the design width of 9120 becomes 608
// pixels. The horizontal resolution serves both directions.
int Preview::px(int value) const { return form::twips_to_pixels(value, logicalDpiX()); }
int Preview::twips(int pixels) const { return form::pixels_to_twips(pixels, logicalDpiX()); }

// Creates the controls at their design places, without texts; load() fills those in. Qt parents
// own the widgets, and the member pointers and arrays are there to reach them.
void Preview::build_controls() {
  auto* client = new QWidget(this);
  client->setObjectName("ClientArea");
  setCentralWidget(client);
  const auto place = [this](QWidget* w, const Place& p) { w->setGeometry(px(p.left), px(p.top), px(p.width), px(p.height)); };

  tab_strip_ = new QTabWidget(client);
  tab_strip_->setObjectName("TabStrip1");
  // The tab pages stay empty and supply just the tabs. The visible contents are the Frame1 frames,
  // created after the tab strip under the same parent and so stacked above it.
  for (int i = 0; i < 3; ++i) tab_strip_->addTab(new QWidget(), QString());
  place(tab_strip_, kTabStrip);
  for (int i = 0; i < 3; ++i) {
    auto* frame = new QFrame(client);
    frame->setObjectName(QString("Frame1(%1)").arg(i));
    frame->setFrameShape(QFrame::NoFrame);
    place(frame, kFrame1);
    frame1_[static_cast<std::size_t>(i)] = frame;
  }
  // The cover-sheet tab.
  QFrame* cover = frame1_[0];
  lead3_ = new ImageView(cover);
  lead3_->setObjectName("LEAD3");
  place(lead3_, kLead3);
  combo1_ = new QComboBox(cover);
  combo1_->setObjectName("Combo1");
  place(combo1_, kCombo1);
  label3_ = new QLabel(cover);
  label3_->setObjectName("Label3");
  place(label3_, kLabel3);
  label1_ = new QLabel(cover);
  label1_->setObjectName("Label1(0)");
  place(label1_, kLabel1);
  // The activated signal comes from a choice by the user, so filling the list or setting its index
  // in code does not run Combo1_Click.
  connect(combo1_, &QComboBox::activated, this, [this] { Combo1_Click(); });
  // The one-page tab.
  QFrame* page = frame1_[1];
  lead2_ = new ImageView(page);
  lead2_->setObjectName("LEAD2");
  place(lead2_, kLead2);
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(i == 0 ? "<" : ">", page);
    button->setObjectName(QString("Command2(%1)").arg(i));
    place(button, kCommand2[i]);
    connect(button, &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    command2_[static_cast<std::size_t>(i)] = button;
  }
  label2_ = new QLabel(page);
  label2_->setObjectName("Label2");
  place(label2_, kLabel2);
  // The thumbnail tab.
  QFrame* thumbs = frame1_[2];
  for (int k = 0; k < kThumbnailSlots; ++k) {
    auto* slot = new QFrame(thumbs);
    slot->setObjectName(QString("Frame2(%1)").arg(k));
    slot->setFrameShape(QFrame::NoFrame);
    slot->setGeometry(px(kFrame2Lefts[k]), px(kFrame2Top), px(kFrame2Width), px(kFrame2Height));
    auto* view = new ImageView(slot);
    view->setObjectName(QString("LEAD1(%1)").arg(k));
    // Scroll bars would take room from a slot that is sized to the page's shape.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(view, &ImageView::opened, this, [this, k] { LEAD1_Open(k); });
    connect(view, &ImageView::buttonPressed, this, [this, k](int button, QPoint at) { LEAD1_Button(k, button, at); });
    frame2_[static_cast<std::size_t>(k)] = slot;
    lead1_[static_cast<std::size_t>(k)] = view;
  }
  line1_ = new QFrame(thumbs);
  line1_->setObjectName("Line1");
  line1_->setFrameShape(QFrame::VLine);
  place(line1_, kLine1);
  const char* arrows[4] = {"<", ">", "|<", ">|"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(arrows[i], thumbs);
    button->setObjectName(QString("Command4(%1)").arg(i));
    place(button, kCommand4[i]);
    connect(button, &QPushButton::clicked, this, [this, i] { Command4_Click(i); });
    command4_[static_cast<std::size_t>(i)] = button;
  }
  // The buttons below the tabs.
  for (int i = 0; i < 2; ++i) {
    auto* button = new QPushButton(client);
    button->setObjectName(QString("Command3(%1)").arg(i));
    place(button, kCommand3[i]);
    connect(button, &QPushButton::clicked, this, [this, i] { Command3_Click(i); });
    command3_[static_cast<std::size_t>(i)] = button;
  }
  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  status_panel_ = new QLabel(bar);
  status_panel_->setObjectName("Panel1");
  status_panel_->setMinimumWidth(1);
  bar->addWidget(status_panel_, 1);
  setStatusBar(bar);
  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(kTimerIntervalMs);
  connect(timer1_, &QTimer::timeout, this, &Preview::Timer1_Timer);
  menu1_ = new QMenu(this);
  menu1_->setObjectName("menu1");
  for (int i = 0; i < 2; ++i) {
    QAction* action = menu1_->addAction(QString());
    action->setObjectName(QString("menu11(%1)").arg(i));
    connect(action, &QAction::triggered, this, [this, i] { menu11_Click(i); });
    menu11_[static_cast<std::size_t>(i)] = action;
  }
  // Listens for clicks and not for index changes, so that SelectTab, which sets the index itself,
  // does not run TabStrip1_Click twice. The index is -1 for a click beside the tabs; otherwise it
  // is set here first so that the selection is settled when TabStrip1_Click runs.
  connect(tab_strip_, &QTabWidget::tabBarClicked, this, [this](int index) {
    if (index >= 0) {
      tab_strip_->setCurrentIndex(index);
      TabStrip1_Click();
    }
  });
  // Matches the tab strip, whose first tab is current at the start.
  for (int i = 0; i < 3; ++i) frame1_[static_cast<std::size_t>(i)]->setVisible(i == 0);
  // The design height is for the area above the status bar, so the bar's own height is added.
  resize(px(kDesignWidth), px(kDesignHeight) + bar->sizeHint().height());
}

// Tab numbers start at 1 while Qt's index starts at 0, so the thumbnail tab is number 3.
int Preview::selected_tab() const { return tab_strip_->currentIndex() + 1; }

// Changing the index alone would leave the old frame in view, because index changes are not
// connected to anything; hence the explicit call of TabStrip1_Click.
void Preview::SelectTab(int tab) {
  tab_strip_->setCurrentIndex(tab - 1);
  TabStrip1_Click();
}

// Does its work once per window and ignores later calls. m_bLoading is set while the texts, the
// document and the place are prepared, which keeps Form_Resize from storing a half-finished place.
void Preview::load() {
  if (loaded_) return;
  loaded_ = true;
  // 1. The track sizes unless in debug mode.
  if (!form::IsDebugMode())
    form::SetMinMaxHook(this, label_pixels("PreviewWindowMinWidth"), label_pixels("PreviewWindowMinHeght"),
                        kMaximumTrackPixels, kMaximumTrackPixels);
  // 2-3. Loading; the texts.
  m_bLoading = true;
  setWindowTitle(label("CommentCmd0"));
  for (int i = 0; i < 3; ++i) tab_strip_->setTabText(i, label("Tag" + std::to_string(i)));
  // This caption belongs to display mode 2; Command3_Click switches between it and "Command6".
  command3_[0]->setText(label("Command5"));
  command3_[1]->setText(label("Command7"));
  label3_->setText(label("Tag0"));
  menu11_[0]->setText(label("MenuPop0"));
  menu11_[1]->setText(label("MenuPop1"));
  label1_->clear();
  label2_->clear();
  // 4. The initialisation; 5. the stored place.
  Initialise();
  apply_stored_place();
  // 6.
  m_bLoading = false;
}

// Fills the cover-sheet list and then the views. The views and the status text depend on
// ChangeResolutionForPreviewFile; the timer starts even when that fails, so a document arriving
// later is still picked up.
void Preview::Initialise() {
  ProgramState& s = program_state();
  // 2. The window's own cover-sheet list; 3. the first thumbnail view.
  SetCoverSheetList(combo1_, nullptr, s.g_strCoverSheetName, 0);
  m_lThumbnailViewNumber = 1;
  // 4-5. The views, when the document could be prepared.
  if (ChangeResolutionForPreviewFile()) {
    SetThumbnailView(m_lThumbnailViewNumber);
    PageSendCommand();
    SetSelectKqtNamePreview();
    SetPreviewFile();
    // 6-9.
    status_panel_->setMinimumWidth(0);
    // A start with a document opens on the thumbnails. Both flags are cleared afterwards, so the
    // next window loaded does not jump there again.
    if (s.g_bCommandTiff || s.g_bStartFromOtherApp) SelectTab(3);
    s.g_bCommandTiff = false;
    s.g_bStartFromOtherApp = false;
    lead1_[0]->setVisible(s.g_CoverSheetSetting != kCoverSheetNone);
    SetStatusBarString(cover_status_applies() ? GetLanguageText("PreviewUpdateStatusText") : "");
  }
  // 10. The wait timer runs from the load on.
  timer1_->start();
}

// The stored outer place, made to fit this screen; the defaults when
// nothing is stored.
void Preview::apply_stored_place() {
  const form::Rect saved{stored_twips("PreviewLeft", 0), stored_twips("PreviewTop", 0),
                         stored_twips("PreviewWidth", kStoredWidthDefault),
                         stored_twips("PreviewHeight", kStoredHeightDefault)};
  // The saved place was stored in twips and is turned into pixels at the present resolution.
  form::place_frame(*this, {px(saved.left), px(saved.top), px(saved.width), px(saved.height)},
                    {0, 0, px(kStoredWidthDefault), px(kStoredHeightDefault)});
  // Qt holds back the resize event of a hidden window until it is shown, so the layout is brought
  // up to date here.
  Form_Resize();
}

// Stores the outer frame, title bar and borders included, to match what apply_stored_place hands
// to place_frame.
void Preview::store_window_place() {
  const form::Rect outer = form::frame_of(*this);
  store_twips("PreviewLeft", twips(outer.left));
  store_twips("PreviewTop", twips(outer.top));
  store_twips("PreviewWidth", twips(outer.width));
  store_twips("PreviewHeight", twips(outer.height));
}

// Runs when the window becomes active. If the cover sheet was changed in the meantime and the list
// is not at its first entry, the preview sheet is made again for the panel's destinations and
// shown; clearing the flag stops this from repeating on the next activation.
void Preview::Form_Activate() {
  ProgramState& s = program_state();
  m_bLoading = false;
  s.g_bCoverSheetSelecting = false;
  if (combo1_->currentIndex() != 0 && s.g_bCoverSheetChanged) {
    if (SendPanel* panel = current_send_panel())
      MakeCoverSheetTiff(destinations_of(panel->send_list()), 0,
                         paths::join(s.g_strCoverSheetPath, kPreviewCoverSheetFile), 0);
    CoverSheetView(1);
    s.g_bCoverSheetChanged = false;
  }
  SetWindowEnable(1);
}

void Preview::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Qt sends this event on losing the activation as well, hence the isActiveWindow() test. While
  // closing, Unload may shift the activation, and unloading_ keeps that from starting cover-sheet
  // work.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !unloading_) Form_Activate();
}

void Preview::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Form_Resize();
}

void Preview::Form_Resize() {
  // Every step runs whatever an earlier one met.
  const int h = twips(centralWidget()->height() + statusBar()->height());
  const int w = twips(width());
  const auto set = [this](QWidget* widget, int left, int top, int width, int height) {
    // A very small window can make a width or height negative, which is cut to 0.
    widget->setGeometry(px(left), px(top), px(std::max(width, 0)), px(std::max(height, 0)));
  };
  set(tab_strip_, kTabStrip.left, kTabStrip.top, w - kMargins.tab_width,
      positive_or_whole(h - kMargins.tab_height, h));
  // At the design height this gives 6210 - 1035 = 5175, the height in kFrame1.
  const int frame_height = positive_or_whole(h - kMargins.frame_height, h);
  for (QFrame* frame : frame1_) set(frame, kFrame1.left, kFrame1.top, w - kMargins.frame_width, frame_height);
  // The buttons keep their distance from the bottom edge but do not rise above 600 twips.
  const int button_top = std::max(h - kMargins.button_top, 600);
  // At the design size this is 5280 - 225 - 480 - 240 = 4335, the value of kFrame2Height.
  const int slot_height = std::max(button_top - kSlotButtonGap - kFrame1.top - kFrame2Top, 0);
  // Page-shaped: as wide as the design's control, lower when the slot is
  // too low for that, and narrower in proportion then.
  const int thumb_height = std::clamp(slot_height - 2 * kLead1Inset, 0,
                                      kLead1Width * kPageShapeHeight / kPageShapeWidth);
  // With a slot of 4335 the height is capped at 1695 * 2444 / 1740 = 2380 and the width becomes
  // 1694. A slot of 1432 leaves 1222 after both insets, and the width shrinks to 1222 * 1740 /
  // 2444 = 870.
  const int thumb_width = std::min(kLead1Width, thumb_height * kPageShapeWidth / kPageShapeHeight);
  for (int k = 0; k < kThumbnailSlots; ++k) {
    set(frame2_[static_cast<std::size_t>(k)], kFrame2Lefts[k], kFrame2Top, kFrame2Width, slot_height);
    set(lead1_[static_cast<std::size_t>(k)], kLead1Inset, kLead1Inset, thumb_width, thumb_height);
  }
  const int view_height = positive_or_whole(h - kMargins.view_height, h);
  set(lead3_, kLead3.left, kLead3.top, w - kMargins.view_width, view_height);
  set(lead2_, kLead2.left, kLead2.top, w - kMargins.view_width, view_height);
  // The page buttons follow the lower edge of the view: 840 + 3870 + 90 = 4800 at the design size.
  const int page_top = kLead3.top + view_height + kMargins.page_button;
  for (int i = 0; i < 2; ++i) set(command2_[static_cast<std::size_t>(i)], kCommand2[i].left, page_top, kCommand2[i].width, kCommand2[i].height);
  set(command3_[0], std::max(w - kMargins.toggle_left, 800), button_top, kCommand3[0].width, kCommand3[0].height);
  set(command3_[1], std::max(w - kMargins.close_left, 800), button_top, kCommand3[1].width, kCommand3[1].height);
  // The combo and its caption ride on the buttons' line (frame coordinates).
  set(combo1_, kCombo1.left, button_top - 480, kCombo1.width, kCombo1.height);
  set(label3_, kLabel3.left, button_top - 420, kLabel3.width, kLabel3.height);
  status_panel_->setMinimumWidth(0);
  // A maximised or minimised size must not replace the normal one in the registry, and changes
  // during loading or while hidden are not the user's.
  if (!m_bLoading && windowState() == Qt::WindowNoState && isVisible()) store_window_place();
}

// Index 0 goes one page back and index 1 one page on. The shared page number changes first because
// the two calls after it work for the new page.
void Preview::Command2_Click(int index) {
  program_state().g_lCurrentPage += index == 0 ? -1 : 1;
  SetPreviewFile();
  PageSendCommand();
}

// Index 1 closes the window; index 0 switches the display. The mode of the cover-sheet view
// decides for both large views, so they stay in step, and modes other than 0 and 2 are left as
// they are.
void Preview::Command3_Click(int index) {
  if (index == 1) {
    close();
    return;
  }
  const int mode = lead3_->display_mode();
  if (mode == 2) {
    lead3_->set_display_mode(0);
    lead2_->set_display_mode(0);
    command3_[0]->setText(label("Command6"));
  } else if (mode == 0) {
    lead3_->set_display_mode(2);
    lead2_->set_display_mode(2);
    command3_[0]->setText(label("Command5"));
  }
}

void Preview::keyPressEvent(QKeyEvent* event) {
  // Escape takes the same way as the close button, including the cleanup in closeEvent.
  if (event->key() == Qt::Key_Escape) {
    Command3_Click(1);
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// The refresh of a shown preview; a window loaded for the timer alone has
// no preview file yet and prepares it first.
void Preview::refresh_from_timer() {
  if (m_strPreviewFile.empty()) ChangeResolutionForPreviewFile();
  SetThumbnailView(m_lThumbnailViewNumber);
  SetPreviewFile();
  PageSendCommand();
}

// Watches for a new fax document by its length. The timer is stopped on entry, so a tick cannot
// start while the previous one is still at work, and a path that leaves the window open must start
// it again. The path that closes the window returns without doing so.
void Preview::Timer1_Timer() {
  ProgramState& s = program_state();
  WriteTraceLog("[Preview Timer] On Timer Event");
  timer1_->stop();
  // 2. One try of the lock.
  const int32_t handle = ImgCreateObject(GetConfigurationValue("OBJECT NAME"), 0);
  // Someone else holds the document. The window is enabled and the next tick tries again, so
  // nothing waits here.
  if (handle == kLockError || handle == kLockHeldElsewhere) {
    timer1_->start();
    SetWindowEnable(1);
    return;
  }
  TiffLock lock(handle);
  WriteTraceLog("[Preview Timer] Get Object");
  const std::string document = GetFaxDocumentPath();
  const bool there = FileExists(document);
  WriteTraceLog("[Preview Timer] Dir=" + (there ? std::filesystem::path(document).filename().string() : std::string()));
  // 4-5. No document, or the length seen before.
  if (!there) {
    // With the length reset, the next document with a length other than 0 counts as new, even if
    // it is as long as the last one.
    s.g_TiffFileSize = 0;
    lock.release();
    timer1_->start();
    return;
  }
  // The error_code form is used so that a file that cannot be measured does not throw out of the
  // timer.
  std::error_code ec;
  const auto length = static_cast<int32_t>(std::filesystem::file_size(document, ec));
  // An unchanged length means there is nothing new to show. The lock covers the look at the file
  // and is released before the views are refreshed.
  if (length == s.g_TiffFileSize) {
    lock.release();
    timer1_->start();
    return;
  }
  // 6. The print has finished.
  s.g_TiffFileSize = length;
  WriteTraceLog("[Preview Timer] g_TiffFileSize=" + std::to_string(length));
  lock.release();
  WriteTraceLog("[Preview Timer] Print finisied");
  WriteTraceLog(std::string("[Preview Timer] g_AutoPreview=") + trace_bool(s.g_AutoPreview));
  WriteTraceLog(std::string("[Preview Timer] g_WindowView.bPreviewWindow=") + trace_bool(s.g_WindowView.bPreviewWindow));
  // Selects the thumbnails, then raises the window if one with its caption can be found.
  const auto to_front = [this] {
    SelectTab(3);
    if (windows::find_window(form::kFormWindowClass, GetLanguageText("CommentCmd0"))) ForceForegroundWindow(this);
  };
  // With automatic preview on, a window already in use is refreshed and one loaded for the timer
  // alone is shown. With it off, a window in use is refreshed and the other is closed.
  if (s.g_AutoPreview) {
    if (s.g_WindowView.bPreviewWindow)
      refresh_from_timer();
    else
      show();
    to_front();
  } else {
    SetStatusBar();
    SetWindowEnable(1);
    if (!s.g_WindowView.bPreviewWindow) {
      WriteTraceLog("[Preview Timer] Preview OFF");
      // Qt deletes the closed window later, from the event loop, so the lines up to the return may
      // still run. The timer stays stopped.
      close();
      if (windows::find_window(form::kFormWindowClass, GetLanguageText("FormCaption")))
        ForceForegroundWindow(current_send_panel());
      WriteTraceLog("[Preview Timer] Preview OK");
      return;
    }
    WriteTraceLog("[Preview Timer] Preview ON");
    refresh_from_timer();
    to_front();
  }
  WriteTraceLog("[Preview Timer] Preview OK");
  timer1_->start();
}

// The cleanup runs once even if a second close event arrives. unloading_ is set before it, so that
// activation changes during the cleanup are ignored, and closing is not refused.
void Preview::closeEvent(QCloseEvent* event) {
  if (!unloading_) {
    unloading_ = true;
    QueryUnload();
    Unload();
  }
  event->accept();
}

void Preview::QueryUnload() {
  ProgramState& s = program_state();
  // The two files are deleted when g_PreviewInResolution is set; otherwise they stay on disk.
  if (s.g_PreviewInResolution) {
    DeleteFileIfExists(m_strResizeFile);
    DeleteFileIfExists(m_strPreviewFile);
  }
  DeleteFileIfExists(paths::join(s.g_strCoverSheetPath, kPreviewCoverSheetFile));
  DeleteFileIfExists(paths::join(s.g_strCoverSheetPath, "VessikKqtTmp.Kqt"));
  lead3_->clear();
  lead2_->clear();
  // Timer1_Timer reads this flag to tell a preview in use from one loaded just for the timer.
  s.g_WindowView.bPreviewWindow = false;
  timer1_->stop();
  for (ImageView* view : lead1_) view->clear();
  lead5_.clear();
}

// Runs before the close event is accepted, while the window is still visible and its frame can be
// read. The send panel is then activated if it is enabled and its window is found.
void Preview::Unload() {
  if (windowState() == Qt::WindowNoState && isVisible()) store_window_place();
  SendPanel* panel = current_send_panel();
  if (panel != nullptr && panel->isEnabled() &&
      windows::find_window(form::kFormWindowClass, GetLanguageText("FormCaption")))
    panel->activateWindow();
}

}  // namespace zep::tollan
