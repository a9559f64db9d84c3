// The geometry of the address book's main window, in twips, as pure
// functions so that tests check it without a window: where the tree, the
// splitter handle, the list and the button bar stand for a splitter at x,
// the limits of the splitter's drag bar, and the window's smallest width.
//
// The layout: the tree fills the left pane from the top down to the button
// bar, the handle stands at the tree's right edge, the list starts 40 twips
// right of the handle and reaches to 140 twips short of the window's outer
// width; the button bar lies on the status bar, or on the bottom edge when
// the status bar is hidden. The splitter is kept 1400 twips from either
// edge (the right limit wins on a narrow window); while dragging, its bar
// is kept only 500 twips from the edges.
#pragma once

#include "zep/form/geometry.h"

namespace zep::brennow {

inline constexpr int kSplitterMargin = 1400;  // the layout's limit
inline constexpr int kDragBarMargin = 500;    // the drag bar's limit
inline constexpr int kListGap = 40;           // list left = splitter + 40
inline constexpr int kListRightAllowance = 140;
inline constexpr int kSplitterHandleWidth = 150;
inline constexpr int kMinimumWindowWidth = 3000;
inline constexpr int kMaximumTrackPixels = 2048;

// Twips of the window the layout needs.
struct PanelMetrics {
  int outer_width = 0;    // W
  int inner_width = 0;    // SW
  int inner_height = 0;   // SH
  int frame_height = 0;   // F, the button bar
  int status_height = 0;  // S: the status bar's height while it shows, else 0
};

struct PanelLayout {
  int splitter = 0;  // x after the clamps
  form::Rect tree;
  form::Rect handle;
  form::Rect list;
  int frame_top = 0;
  int panel_width = 0;  // each of the two status-bar panels
};

// SizeControls for a splitter at x.
PanelLayout layout_panel(int x, const PanelMetrics& metrics);

// The drag bar's left for the pointer at `pointer_x` within a handle whose
// left is `handle_left`, on a window `outer_width` wide.
int drag_bar_left(int handle_left, int pointer_x, int outer_width);

}  // namespace zep::brennow
