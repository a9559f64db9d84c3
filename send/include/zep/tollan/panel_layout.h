// The send panel's layout as pure twips arithmetic: the window's metrics and
// the controls' current places in, the controls' new places out. The panel
// (panel_resize.cpp) applies the result to its widgets; tests call these
// without a window.
//
// Areas of the client area (below the menu bar, twips): the icon pane at the
// left edge (width P), the tab strip with the direct-input and address
// frames, the vertical splitter imgSplitter, the send-list frame Frame3 at
// the right, the horizontal splitter imgSplitter2 with the separator line
// Label7, the cover-sheet frame Frame5 below, the status bar at the bottom.
// Inside the address frame the divider Label8 parts the tree from the list.
//
// Every place is a Rect relative to the control's parent (the client area,
// or the frame that holds the control). A step that would give a control a
// negative width or height is skipped and the control keeps what it had, as
// a control refuses such a size; every other step still runs.
//
// Clamps:
//   imgSplitter.Left  at least P + 1000, then at most W - (P + 1000) (the
//                     upper bound wins in a narrow window);
//   imgSplitter2.Top  below 1000 becomes 1000; one of at least 1000 is held
//                     to (Height - 1000) - status height (which may lie
//                     below 1000 in a very low window);
//   Label8.Left       at least 350, then at most Frame4(0).Width - 700;
//   drag bars         500 twips from the window's outer edges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zep/form/geometry.h"

namespace zep::tollan {

using form::Rect;

// The window as the layout reads it (twips).
struct PanelMetrics {
  int width = 0;          // Width: the window's outer width
  int height = 0;         // Height: its outer height
  int scale_height = 0;   // ScaleHeight: the client height below the menu bar
  int status_height = 0;  // StatusBar1.Height
  int pane_width = 980;   // P: Picture1.Width
};

// The places of the laid-out controls (twips, relative to their parents).
struct PanelGeometry {
  Rect picture1;                 // icon pane
  Rect tab_strip;                // TabStrip1
  std::array<Rect, 2> frame4;    // Frame4(0) direct input, Frame4(1) address book
  std::array<Rect, 4> text1;     // in Frame4(0)
  std::array<Rect, 4> label3;    // in Frame4(0)
  Rect frame1;                   // in Frame4(0): the call-type buttons
  Rect tree_view1;               // in Frame4(1)
  Rect label8;                   // in Frame4(1): the tree/list divider
  Rect list_view2;               // in Frame4(1)
  Rect img_splitter;
  Rect pic_splitter;
  Rect frame3;                   // send list
  Rect label2;                   // in Frame3: the destination count
  Rect label1;                   // in Frame3: Label1(0)
  std::array<Rect, 2> command2;  // in Frame3: add, delete
  Rect list_view1;               // in Frame3
  Rect img_splitter2;
  Rect label7;
  Rect pic_splitter2;
  Rect pic_splitter3;
  Rect frame5;                   // cover sheet
  Rect label6;                   // in Frame5 from here on
  Rect text2;
  Rect text3;
  Rect label11;
  Rect combo1;
  Rect label9;
  std::array<Rect, 2> label4;
  std::array<Rect, 2> label5;

  // The places of the form's design (window 9480 x 8220).
  static PanelGeometry design();
};

// ArrangePanelAreas: `left` is the wanted imgSplitter.Left, `top` the wanted
// imgSplitter2.Top; both are clamped and written back, and every area but
// the tree/list divider is placed.
void ArrangePanelAreas(int& left, int& top, const PanelMetrics& metrics, PanelGeometry& g);
// SizeControls2: `x` is the wanted Label8.Left inside the address frame; it
// is clamped and written back, and the tree and the list are sized around it.
void SizeControls2(int& x, PanelGeometry& g);

// The label defaults of the three stored splitter places (the labels
// "FromVertical", "FromHeight" and "FromWidth" of the label file), each a
// 16-bit whole number rounded half to even; nullopt when the label is
// missing or no such number, and that splitter's read is skipped.
std::optional<int16_t> label_twips(std::string_view text);
// "SplitterVertical": FromVertical.
std::optional<int16_t> splitter_vertical_default(std::string_view from_vertical);
// "SplitterSide": half of FromHeight below 3315, else 3315.
std::optional<int16_t> splitter_side_default(std::string_view from_height);
// "SplitterVertical2": 5400 when FromWidth is below 5400, else two fifths of
// imgSplitter.Left as just read.
std::optional<int16_t> splitter_vertical2_default(std::string_view from_width, int vertical_left);

// The drag bars. The press places the bar over its splitter; the move slides
// it to the splitter's place plus the mouse offset, 500 twips from the
// window's outer edges at most.
inline constexpr int kDragEdge = 500;
Rect vertical_drag_bar(const Rect& img_splitter);       // picSplitter at press
Rect horizontal_drag_bar(const Rect& img_splitter2);    // picSplitter2 at press
Rect divider_drag_bar(const Rect& frame4, const Rect& label8);  // picSplitter3 at press
int drag_position(int place, int offset, int window_extent);
// Where the release lays out: imgSplitter2's bar 60 twips above its top.
inline constexpr int kHorizontalReleaseLift = 60;

// Half of a size as the drag bars take it: rounded to whole twips, the
// remainder of the division dropped.
inline int half_twips(int size) { return size / 2; }

}  // namespace zep::tollan
