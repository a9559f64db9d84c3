// The send panel's layout arithmetic (see panel_layout.h). The steps keep the
// order in which the panel takes them: a later step reads what an earlier
// one set, or what the control kept when an earlier step was refused.
#include "zep/tollan/panel_layout.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace zep::tollan {

namespace {

constexpr int kTabStripTop = 120;
constexpr int kSplitterMargin = 1000;   // from the pane and from the right edge
constexpr int kTopMinimum = 1000;
constexpr int kDividerMinimum = 350;
constexpr int kDividerRight = 700;
constexpr int kSideDefaultLimit = 3315;
constexpr int kVertical2Floor = 5400;

// A control refuses a negative width or height: the step is skipped.
void set_width(Rect& r, int width) {
  // Zero is accepted. After a refusal the rectangle keeps its earlier width, and later steps that
  // read the width calculate from that kept value.
  if (width >= 0) r.width = width;
}
void set_height(Rect& r, int height) {
  if (height >= 0) r.height = height;
}
int bottom(const Rect& r) { return r.top + r.height; }

// A whole number rounded half to even, as a 16-bit integer.
std::optional<int16_t> to_int16(double value) {
  // NaN has to be stopped here, since both range comparisons below are false for it. from_chars
  // can yield it, because it accepts "nan" and "inf".
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);  // the default rounding is to even
  // The range is tested after rounding: 32767.4 becomes 32767 and passes, while 32767.5 becomes
  // 32768 and gives nullopt. The cast below would be undefined for a value out of range.
  if (rounded < std::numeric_limits<int16_t>::min() || rounded > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(rounded);
}

}  // namespace

// The starting rectangles also supply values that the layout functions read but do not set, such
// as the top of text3 (420) and the left of label6 (0).
PanelGeometry PanelGeometry::design() {
  PanelGeometry g;
  g.picture1 = {0, 0, 980, 7880};
  g.tab_strip = {1080, 120, 4605, 3165};
  g.frame4 = {Rect{1120, 480, 4515, 2685}, Rect{1120, 480, 4515, 2715}};
  for (int i = 0; i < 4; ++i) {
    // Rows are 360 apart, so the tops are 120, 480, 840 and 1200; frame1 below starts level with
    // the last row.
    g.text1[static_cast<std::size_t>(i)] = {1620, 120 + 360 * i, 2775, 330};
    g.label3[static_cast<std::size_t>(i)] = {120, 165 + 360 * i, 1440, 255};
  }
  // The re-entry box and its caption lie over the top of the call-type
  // frame, whose buttons step down while they are shown.
  g.frame1 = {1620, 1200, 2775, 1140};
  g.tree_view1 = {0, 0, 2040, 2535};
  g.label8 = {2040, 0, 75, 2535};
  g.list_view2 = {2080, 0, 2335, 2535};
  g.img_splitter = {5660, 0, 120, 2850};
  g.pic_splitter = {9480, 0, 72, 6240};
  g.frame3 = {5860, 120, 3615, 3105};
  g.label2 = {420, 150, 600, 255};
  g.label1 = {1080, 150, 2400, 255};
  g.command2 = {Rect{0, 1080, 360, 480}, Rect{0, 1680, 360, 480}};
  g.list_view1 = {420, 480, 3195, 2575};
  g.img_splitter2 = {1080, 3270, 8295, 120};
  g.label7 = {960, 3270, 8415, 45};
  g.pic_splitter2 = {0, 6600, 9555, 120};
  g.pic_splitter3 = {9720, 0, 72, 6240};
  g.frame5 = {1080, 3435, 8360, 3015};
  g.label6 = {0, 60, 900, 255};
  g.text2 = {960, 0, 6440, 330};
  g.text3 = {0, 420, 8360, 2175};
  g.label11 = {0, 2695, 1260, 255};
  g.combo1 = {1320, 2635, 2800, 330};
  g.label9 = {4170, 2695, 1260, 255};
  g.label4 = {Rect{5500, 2760, 1000, 255}, Rect{6550, 2760, 500, 255}};
  g.label5 = {Rect{7100, 2760, 500, 255}, Rect{7650, 2760, 500, 255}};
  return g;
}

// left and top are in-out: the caller gets back the limited splitter places. Those limits can
// conflict in a small window, and the one applied last wins.
void ArrangePanelAreas(int& left, int& top, const PanelMetrics& m, PanelGeometry& g) {
  const int p = m.pane_width;
  const int w = m.width;
  const int s = m.status_height;
  // 1. The tab strip's corner.
  g.tab_strip.top = kTabStripTop;
  g.tab_strip.left = p + 100;
  // 2-3. The vertical splitter, held between the pane and the right edge.
  if (p + kSplitterMargin > left) left = p + kSplitterMargin;
  // With p = 980 and w = 10000, left is held between 1980 and 8020. With w = 3000 this upper limit
  // wins and gives 1020, so the tab strip's width below would be -80 and is refused.
  if (w - (p + kSplitterMargin) < left) left = w - (p + kSplitterMargin);
  g.img_splitter.left = left;
  // The strip starts at p + 100, so its right edge ends 20 short of the splitter.
  set_width(g.tab_strip, left - (p + 120));
  // 4. The horizontal splitter; only a top of at least 1000 meets the upper bound.
  if (top < kTopMinimum)
    top = kTopMinimum;
  else if ((m.height - kTopMinimum) - s < top)
    top = (m.height - kTopMinimum) - s;
  // 5. The areas, line by line.
  g.img_splitter2.top = top;
  g.label7.top = top;
  g.frame5.top = top + 150;
  g.frame5.left = g.tab_strip.left;
  set_width(g.frame5, w - (p + 280));
  // Needs the new frame5.top: the frame's bottom then meets the top of the status area.
  set_height(g.frame5, m.scale_height - g.frame5.top - s);
  // The 840 covers text3's own top of 420 and another 420 beneath it for the row of labels and the
  // combo, which is placed from the bottom of text3.
  set_height(g.text3, g.frame5.height - 840);
  g.label11.top = bottom(g.text3) + 100;
  g.label11.left = g.label6.left;
  g.combo1.top = bottom(g.text3) + 40;
  g.label9.top = g.combo1.top + 60;
  g.label9.left = g.combo1.left + g.combo1.width + 50;
  g.label4[0].top = bottom(g.text3) + 165;
  g.label4[1].top = g.label4[0].top;
  g.label5[0].top = g.label4[0].top;
  g.label5[1].top = g.label4[0].top;
  set_width(g.text3, g.frame5.width);
  set_width(g.text2, g.frame5.width - 1920);
  // With top = 3270, frame5.top is 3420 and the height 3120; from its top of 120 the strip ends at
  // 3240, 30 above the horizontal splitter.
  set_height(g.tab_strip, g.frame5.top - 300);
  set_height(g.frame3, g.frame5.top - 300);
  set_height(g.list_view1, g.frame3.height - 530);
  g.command2[1].top = g.command2[0].top + 600;
  for (Rect& frame : g.frame4) set_width(frame, g.tab_strip.width - 125);
  for (Rect& frame : g.frame4) frame.left = g.tab_strip.left + 40;
  // Uses the tree's present width, so when a main splitter is released the tree keeps its width
  // and the list takes up the change. In a resize, SizeControls2 recalculates this afterwards.
  set_width(g.list_view2, g.frame4[0].width - (g.tree_view1.width + 140));
  set_width(g.text1[0], g.frame4[0].width - 1740);
  // Copying the first box's width keeps the four equal even when its own step was refused.
  for (int i = 1; i < 4; ++i) set_width(g.text1[static_cast<std::size_t>(i)], g.text1[0].width);
  set_width(g.frame1, g.text1[0].width);
  set_height(g.frame4[0], g.tab_strip.height - 500);
  set_height(g.frame4[1], g.frame4[0].height + 20);
  set_height(g.tree_view1, g.frame4[0].height - 50);
  set_height(g.list_view2, g.frame4[0].height - 50);
  // Built from the strip's actual width, not from left, so frame3 still clears the strip when that
  // width was refused. Otherwise it comes to left + 100 with a splitter 120 wide.
  g.frame3.left = g.tab_strip.left + g.tab_strip.width + g.img_splitter.width;
  set_width(g.frame3, w - g.frame3.left - 100);
  set_width(g.list_view1, g.frame3.width - 420);
  g.pic_splitter.top = g.tab_strip.top;
  set_height(g.pic_splitter, g.tab_strip.height);
  g.img_splitter.top = g.tab_strip.top;
  set_height(g.img_splitter, g.tab_strip.height);
  g.pic_splitter2.left = g.frame5.left;
  set_width(g.pic_splitter2, g.frame5.width);
  g.img_splitter2.left = g.frame5.left + 80;
  set_width(g.img_splitter2, g.frame5.width - 80);
  g.label7.left = g.frame5.left + 80;
  set_width(g.label7, g.frame5.width - 100);
  set_height(g.label8, g.tree_view1.height);
}

void SizeControls2(int& x, PanelGeometry& g) {
  if (x < kDividerMinimum) x = kDividerMinimum;
  // The upper limit comes last and wins: a frame 4515 wide allows x up to 3815, but one 900 wide
  // forces x to 200, below the minimum. ArrangePanelAreas must have set the frame's width first.
  if (g.frame4[0].width - kDividerRight < x) x = g.frame4[0].width - kDividerRight;
  set_width(g.tree_view1, x);
  // Takes x even if it is negative and the tree refused it as a width.
  g.label8.left = x;
  g.list_view2.left = x + 40;
  set_width(g.list_view2, g.frame4[0].width - (g.tree_view1.width + 140));
  g.label8.top = g.tree_view1.top;
  set_height(g.label8, g.tree_view1.height);
}

std::optional<int16_t> label_twips(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // Only spaces are trimmed; a tab or other stray character makes the parse fail.
  const std::string_view trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole text must be a number: "5400" passes, "5400 x" gives nullopt.
  if (error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return to_int16(value);
}

std::optional<int16_t> splitter_vertical_default(std::string_view from_vertical) {
  return label_twips(from_vertical);
}

std::optional<int16_t> splitter_side_default(std::string_view from_height) {
  const std::optional<int16_t> height = label_twips(from_height);
  if (!height) return std::nullopt;
  // A height of 3000 gives 1500, and 3003 gives 1502 by rounding to even. From 3315 upwards the
  // result stays at 3315.
  if (*height < kSideDefaultLimit) return to_int16(*height / 2.0);
  return static_cast<int16_t>(kSideDefaultLimit);
}

std::optional<int16_t> splitter_vertical2_default(std::string_view from_width, int vertical_left) {
  const std::optional<int16_t> width = label_twips(from_width);
  if (!width) return std::nullopt;
  if (*width < kVertical2Floor) return static_cast<int16_t>(kVertical2Floor);
  // The width only selects the case; the value is two fifths of the vertical splitter's place, so
  // 5660 gives 2264. The caller must therefore settle that place first. Multiplying by 2.0 keeps
  // the sum in floating point, clear of int overflow.
  return to_int16(vertical_left * 2.0 / 5.0);
}

Rect vertical_drag_bar(const Rect& s) {
  return {s.left, s.top, half_twips(s.width), s.height - 20};
}

Rect horizontal_drag_bar(const Rect& s) {
  return {s.left, s.top, s.width - 20, half_twips(s.height)};
}

Rect divider_drag_bar(const Rect& frame4, const Rect& label8) {
  // label8 is placed relative to frame4, so the frame's corner is added: 1120 + 2040 gives 3160.
  // The release subtracts frame4's left again to recover x.
  return {frame4.left + label8.left, frame4.top + label8.top, label8.width - 20, label8.height};
}

int drag_position(int place, int offset, int window_extent) {
  // place is the splitter's resting position, which stays put during the drag, so offsets from
  // successive moves do not add up.
  int p = place + offset;
  if (p < kDragEdge)
    p = kDragEdge;
  else if (p > window_extent - kDragEdge)
    p = window_extent - kDragEdge;
  return p;
}

}  // namespace zep::tollan
