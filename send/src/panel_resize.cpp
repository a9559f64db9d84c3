// The send panel's resize, its three splitter drags, the first paint and the
// icon pane's hover rule (see frm_send_panel.h; the arithmetic is
// panel_layout.cpp's).
//
// A splitter place survives a resize only when it was stored: every resize
// starts from the stored places (or the label defaults), so a drag released
// while the window is maximised is applied but not kept.
//
// Drag states (one flag for all three):
//   idle --press--> moving (drag bar shown over the splitter)
//   moving --move--> moving (bar slides, 500 twips from the window's edges)
//   moving --release--> idle (laid out at the bar; the main splitters'
//                             places stored in the normal window state)
#include <QFrame>
#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include "zep/form/form_program.h"
#include "zep/form/icon_pane.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"

namespace zep::tollan {

namespace {

// A stored splitter place; the default's label decides whether it is read.
std::optional<int> stored_place(const char* name, std::optional<int16_t> def) {
  if (!def) return std::nullopt;
  return static_cast<int32_t>(
      form::GetUserRegistryDword(name, static_cast<uint32_t>(static_cast<int32_t>(*def))));
}

}  // namespace

void SendPanel::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The client area follows the window within the same event, so the layout
  // runs on the client's resize (eventFilter) and here only the place is
  // stored.
  if (!m_bLoading && !isMinimized() && !isMaximized() && loaded_) store_window_place();
}

void SendPanel::read_stored_splitters() {
  // 1-3. The stored places, or the label defaults; a default whose label is
  // missing skips that read.
  if (const std::optional<int> left =
          stored_place("SplitterVertical", splitter_vertical_default(GetLanguageText("FromVertical"))))
    geometry_.img_splitter.left = *left;
  if (const std::optional<int> top =
          stored_place("SplitterSide", splitter_side_default(GetLanguageText("FromHeight"))))
    geometry_.img_splitter2.top = *top;
  if (const std::optional<int> x = stored_place(
          "SplitterVertical2",
          splitter_vertical2_default(GetLanguageText("FromWidth"), geometry_.img_splitter.left)))
    geometry_.label8.left = *x;
}

void SendPanel::Form_Resize() {
  read_stored_splitters();
  // 4. The icon pane's height; the lower scroll button follows it.
  const PanelMetrics m = metrics();
  geometry_.picture1.height = m.scale_height - m.status_height;
  // 5-6. The areas and the address frame.
  int left = geometry_.img_splitter.left;
  int top = geometry_.img_splitter2.top;
  tollan::ArrangePanelAreas(left, top, m, geometry_);
  int x = geometry_.label8.left;
  tollan::SizeControls2(x, geometry_);
  apply_geometry();
  // 7. The icon pane's fitting and its down button.
  if (geometry_.picture1.height >= 0) icon_pane_->set_pane_height(geometry_.picture1.height);
  // 8-9: the status panels (apply_geometry) and the window place (resizeEvent).
}

void SendPanel::ArrangePanelAreas(int& left, int& top) {
  tollan::ArrangePanelAreas(left, top, metrics(), geometry_);
  apply_geometry();
}

void SendPanel::SizeControls2(int& x) {
  tollan::SizeControls2(x, geometry_);
  apply_geometry();
}

void SendPanel::splitter_press(Splitter splitter) {
  QFrame* bar = splitter == Splitter::Vertical     ? pic_splitter_
                : splitter == Splitter::Horizontal ? pic_splitter2_
                                                   : pic_splitter3_;
  const Rect r = splitter == Splitter::Vertical     ? vertical_drag_bar(geometry_.img_splitter)
                 : splitter == Splitter::Horizontal ? horizontal_drag_bar(geometry_.img_splitter2)
                                                    : divider_drag_bar(geometry_.frame4[0], geometry_.label8);
  (splitter == Splitter::Vertical     ? geometry_.pic_splitter
   : splitter == Splitter::Horizontal ? geometry_.pic_splitter2
                                      : geometry_.pic_splitter3) = r;
  bar->setGeometry(to_pixels_x(r.left), to_pixels_y(r.top), to_pixels_x(r.width), to_pixels_y(r.height));
  bar->show();
  bar->raise();
  m_bSplitterMoving = true;
}

void SendPanel::splitter_move(Splitter splitter, int offset) {
  if (!m_bSplitterMoving) return;
  const PanelMetrics m = metrics();
  switch (splitter) {
    case Splitter::Vertical:
      geometry_.pic_splitter.left = drag_position(geometry_.img_splitter.left, offset, m.width);
      pic_splitter_->move(to_pixels_x(geometry_.pic_splitter.left), pic_splitter_->y());
      break;
    case Splitter::Horizontal:
      geometry_.pic_splitter2.top = drag_position(geometry_.img_splitter2.top, offset, m.height);
      pic_splitter2_->move(pic_splitter2_->x(), to_pixels_y(geometry_.pic_splitter2.top));
      break;
    case Splitter::Divider:
      geometry_.pic_splitter3.left =
          drag_position(geometry_.label8.left + geometry_.frame4[0].left, offset, m.width);
      pic_splitter3_->move(to_pixels_x(geometry_.pic_splitter3.left), pic_splitter3_->y());
      break;
  }
}

void SendPanel::splitter_release(Splitter splitter) {
  if (splitter == Splitter::Divider) {
    int x = geometry_.pic_splitter3.left - geometry_.frame4[0].left;
    SizeControls2(x);
    tree_->update();
    pic_splitter3_->hide();
    m_bSplitterMoving = false;
    return;
  }
  int left = splitter == Splitter::Vertical ? geometry_.pic_splitter.left : geometry_.img_splitter.left;
  int top = splitter == Splitter::Vertical ? geometry_.img_splitter2.top
                                           : geometry_.pic_splitter2.top - kHorizontalReleaseLift;
  ArrangePanelAreas(left, top);
  (splitter == Splitter::Vertical ? pic_splitter_ : pic_splitter2_)->hide();
  m_bSplitterMoving = false;
  if (!isMinimized() && !isMaximized()) store_splitter_places();
}

bool SendPanel::splitter_event(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) {
    Form_Resize();
    return false;
  }
  Splitter splitter;
  if (watched == img_splitter_)
    splitter = Splitter::Vertical;
  else if (watched == img_splitter2_)
    splitter = Splitter::Horizontal;
  else if (watched == label8_)
    splitter = Splitter::Divider;
  else
    return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      splitter_press(splitter);
      return true;
    case QEvent::MouseMove: {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      splitter_move(splitter, splitter == Splitter::Horizontal ? to_twips_y(at.y()) : to_twips_x(at.x()));
      if (!m_bSplitterMoving) HideRaisedIcon();
      return true;
    }
    case QEvent::MouseButtonRelease:
      splitter_release(splitter);
      return true;
    default:
      return false;
  }
}

void SendPanel::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (m_bFirstPaint && frame4_[0]->isVisible()) text1_[0]->setFocus();
  m_bFirstPaint = false;
}

void SendPanel::HideRaisedIcon() { icon_pane_->hide_first_raised(); }

}  // namespace zep::tollan
