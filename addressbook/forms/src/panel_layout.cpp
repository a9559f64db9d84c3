// The main window's geometry in twips (see panel_layout.h).
#include "zep/brennow/panel_layout.h"

namespace zep::brennow {

PanelLayout layout_panel(int x, const PanelMetrics& m) {
  PanelLayout out;
  // The lower limit first, then the upper one, so a window narrower than
  // both margins puts the splitter at W - 1400.
  if (x < kSplitterMargin) x = kSplitterMargin;
  if (x > m.outer_width - kSplitterMargin) x = m.outer_width - kSplitterMargin;
  out.splitter = x;
  const int pane_height = m.inner_height - m.frame_height - m.status_height;
  out.tree = {.left = 0, .top = 0, .width = x, .height = pane_height};
  out.handle = {.left = x, .top = 0, .width = kSplitterHandleWidth, .height = pane_height};
  out.list = {.left = x + kListGap, .top = 0,
              .width = m.outer_width - (x + kListRightAllowance), .height = pane_height};
  out.frame_top = pane_height;
  out.panel_width = m.inner_width / 2;
  return out;
}

int drag_bar_left(int handle_left, int pointer_x, int outer_width) {
  const int p = handle_left + pointer_x;
  if (p < kDragBarMargin) return kDragBarMargin;
  if (p > outer_width - kDragBarMargin) return outer_width - kDragBarMargin;
  return p;
}

}  // namespace zep::brennow
