// The page's geometry rules as tables: the edge test, the line tests under
// the pointer and the right button, the status text, the live outlines with
// their smallest size, the grid snap with its edge rules (scrolled or not),
// and the window layout around the page box.
#include <gtest/gtest.h>

#include <vector>

#include "zep/vessik/page_geometry.h"

namespace zep::vessik::geometry {
namespace {

struct EdgeCase {
  double x, y;
  int result, code;
};

TEST(PageGeometry, EdgeHitTestOnARectangle100By50) {
  const std::vector<EdgeCase> cases = {
      {2, 2, 8, 3},    {50, 2, 7, 5},   {2, 25, 9, 8},    {98, 48, 8, 30}, {97, 2, 6, 11},
      {50, 25, 100, 0}, {0, 25, 0, 0},  {5, 2, 0, 0},     {101, 25, -1, 0}, {98, 25, 9, 16},
      {2, 48, 6, 22},  {50, 48, 7, 24}, {100, 50, 0, 0},  {-1, 0, -1, 0},
      // Between 4 and 5 pixels inside an edge: the band and the inner area at once.
      {4.5, 25, 100, 8}};
  for (const EdgeCase& c : cases) {
    const EdgeHit hit = edge_hit_test(100, 50, c.x, c.y);
    EXPECT_EQ(hit.result, c.result) << c.x << "," << c.y;
    EXPECT_EQ(hit.edge_code, c.code) << c.x << "," << c.y;
  }
  // Eight pixels wide: no inner area, and the left band wins at x = 4.
  EXPECT_EQ(edge_hit_test(8, 50, 4, 25).result, 9);
  EXPECT_EQ(edge_hit_test(8, 50, 4, 25).edge_code, 8);
  EXPECT_EQ(pointer_of_hit(100), 5);
  EXPECT_EQ(pointer_of_hit(-1), 0);
  EXPECT_EQ(pointer_of_hit(6), 6);
}

struct LineCase {
  ShownLine line;
  double x, y;
  LineHit hit;
};

TEST(PageGeometry, LinePressTests) {
  const ShownLine level{100, 100, 200, 100};
  const ShownLine upright{100, 100, 100, 200};
  const ShownLine slope{100, 100, 200, 200};
  const std::vector<LineCase> cases = {
      {level, 104, 104, LineHit::kFirstEnd},
      {level, 105, 100, LineHit::kBody},     // 5 pixels from the end: the band takes it
      {level, 196, 100, LineHit::kSecondEnd},
      {level, 205, 100, LineHit::kBody},     // up to 5 beyond the end
      {level, 206, 100, LineHit::kNone},
      {level, 150, 105, LineHit::kBody},
      {level, 150, 106, LineHit::kNone},
      {upright, 100, 150, LineHit::kBody},   // its own column only
      {upright, 101, 150, LineHit::kNone},
      {upright, 105, 100, LineHit::kBody},   // the first end's row takes the band test
      {upright, 130, 100, LineHit::kNone},
      {slope, 150, 150, LineHit::kBody},
      {slope, 150, 152, LineHit::kBody},     // the quotient rounds alike
      {slope, 150, 160, LineHit::kNone},
      {slope, 210, 210, LineHit::kNone},     // no margin beyond the box
  };
  for (const LineCase& c : cases) EXPECT_EQ(line_hit(c.line, c.x, c.y), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(slope_quotient(1, 0), std::nullopt);
  EXPECT_EQ(*slope_quotient(5, 20), 2);   // 2.5 to even
  EXPECT_EQ(*slope_quotient(7, 20), 4);   // 3.5 to even
}

TEST(PageGeometry, LineHoverAsksTheMarkerToo) {
  const ShownLine line{100, 100, 200, 100};
  // The selected line under the marker: end pointer, hover set, pass ended.
  LineHover hover = line_hover(line, line, 102, 101);
  EXPECT_EQ(hover.pointer, 8);
  EXPECT_EQ(hover.hover, true);
  EXPECT_TRUE(hover.ended);
  // Another line's end, the marker elsewhere: the later tests fail and give
  // the default pointer.
  hover = line_hover(line, {500, 500, 600, 500}, 102, 101);
  EXPECT_FALSE(hover.ended);
  EXPECT_EQ(hover.pointer, 0);
  // A sloped line: the failing end tests clear the flag, the slope test
  // leaves it so.
  const ShownLine slope{100, 100, 200, 200};
  hover = line_hover(slope, slope, 150, 150);
  EXPECT_EQ(hover.pointer, 5);
  EXPECT_EQ(hover.hover, false);
  EXPECT_TRUE(hover.ended);
  // A level marker fails the slope check: the pass goes on with the end
  // tests' default pointer.
  hover = line_hover(slope, {100, 150, 200, 150}, 150, 150);
  EXPECT_FALSE(hover.ended);
  EXPECT_EQ(hover.pointer, 0);
}

TEST(PageGeometry, RightButtonReachesAroundLineAndMarker) {
  const ShownLine line{100, 100, 200, 100};
  EXPECT_TRUE(within_right_reach(line, line, 207, 107));
  EXPECT_FALSE(within_right_reach(line, line, 208, 100));
  EXPECT_FALSE(within_right_reach(line, {400, 400, 500, 400}, 150, 100));
}

TEST(PageGeometry, PointerPositionText) {
  EXPECT_EQ(pointer_position_text(123, 0, 0.5), "X : Y 3.0 : 0.0");
  EXPECT_EQ(pointer_position_text(0, 2339, 1), "X : Y 0.0 : 29.2");
  EXPECT_EQ(pointer_position_text(432, 585, 0.25), "X : Y 21.6 : 29.2");
}

TEST(PageGeometry, RectangleOutlinesStopAtTheSmallestSize) {
  const ShownBox rect{100, 100, 100, 50};
  // Top edge dragged past the bottom edge: the height stops at M above the
  // bottom (M = 20 with G 20).
  auto outline = rectangle_outline(15, rect, 100, 400, rect, 20);
  ASSERT_TRUE(outline);
  EXPECT_EQ(*outline, (ShownBox{100, 130, 100, 20}));
  // Right edge past the left edge, grid off: width 10.
  outline = rectangle_outline(26, rect, 0, 100, rect, 1);
  EXPECT_EQ(*outline, (ShownBox{100, 100, 10, 50}));
  // Lower-right corner: both grow with the pointer.
  outline = rectangle_outline(40, rect, 130, 120, rect, 20);
  EXPECT_EQ(*outline, (ShownBox{100, 100, 130, 70}));
  // The bottom edge writes no width.
  outline = rectangle_outline(34, rect, 100, 110, ShownBox{100, 100, 77, 50}, 20);
  EXPECT_EQ(outline->width, 77);
  EXPECT_FALSE(rectangle_outline(10, rect, 0, 0, rect, 20));
}

TEST(PageGeometry, FrameOutlines) {
  const ShownBox frame{100, 100, 200, 60};
  // Left edge past the right edge stops M short of it.
  EXPECT_EQ(frame_outline(8, frame, 400, 130, 4, 30, 10), (ShownBox{290, 100, 10, 60}));
  // The moving edge stands 2 pixels off the grip point.
  EXPECT_EQ(frame_outline(16, frame, 320, 130, 202, 30, 10), (ShownBox{100, 100, 218, 60}));
  EXPECT_EQ(frame_outline(24, frame, 150, 200, 50, 62, 20), (ShownBox{100, 100, 200, 98}));
}

struct SnapCase {
  double v;
  int scroll;
  double grid;
  double expected;
};

TEST(PageGeometry, LineEndsSnapWithTheirEdgeRules) {
  const std::vector<SnapCase> cases = {
      {29, 0, 20, 20}, {30, 0, 20, 40}, {41, 0, 20, 40},
      {9, 0, 20, 20},  {3, 0, 20, 20},   // near edge: moved onto the first grid line
      {5, 30, 20, 10},                   // scrolled by 30: page position 40
      {33.4, 0, 1, 33}, {33.5, 0, 1, 34}, {34.5, 0, 1, 34},
  };
  for (const SnapCase& c : cases) {
    const ScrollAxis axis{c.scroll, 1000, 400};
    EXPECT_EQ(snap_coordinate(c.v, axis, c.grid, 20, true, c.v), c.expected) << c.v << " s" << c.scroll;
  }
  // Far edge: beyond the last grid step of the scroll range the end goes to E - G.
  EXPECT_EQ(snap_coordinate(395, ScrollAxis{0, 0, 400}, 20, 20, true, 395), 380);
}

TEST(PageGeometry, SizesNeverEndBelowTheSmallestSize) {
  EXPECT_EQ(snap_size(9, 20), 20);   // a rectangle of height 9 is no longer lost
  EXPECT_EQ(snap_size(10, 20), 20);
  EXPECT_EQ(snap_size(31, 20), 40);
  EXPECT_EQ(snap_size(3, 1), 10);
  EXPECT_EQ(snap_size(24, 10), 20);
  EXPECT_EQ(snap_size(25, 10), 30);
  EXPECT_EQ(snap_size(4, 10), 10);
  EXPECT_EQ(snap_size(4, 5), 10);
}

TEST(PageGeometry, DroppedFramePlaces) {
  const ScrollAxis axis{0, 100, 500};
  // Height 10 at top 3 lies above the first grid line: one step down.
  EXPECT_EQ(snap_frame_place(3, 10, axis, 10, 10), 10);
  EXPECT_EQ(snap_frame_place(3, 20, axis, 10, 10), 0);
  // Negative places truncate toward zero (the page clamp follows).
  EXPECT_EQ(snap_frame_place(-7, 30, axis, 10, 10), 0);
  EXPECT_EQ(snap_frame_place(-13, 30, axis, 10, 10), -10);
  // Within the last grid step of the scroll range: E - G.
  EXPECT_EQ(snap_frame_place(595, 30, axis, 10, 10), 490);
  // Grid off keeps whole pixels.
  EXPECT_EQ(snap_frame_place(77, 30, axis, 1, 20), 77);
}

TEST(PageGeometry, WindowLayout) {
  // A4 at 1/4 in a 700 x 700 inner area: 444 x 599, nothing to scroll.
  Layout layout = lay_out_page({700, 700, false, 0, 432, 585});
  EXPECT_TRUE(layout.laid_out);
  EXPECT_EQ(layout.box_width, 444);
  EXPECT_EQ(layout.box_height, 599);
  EXPECT_EQ(layout.hmax, 0);
  EXPECT_EQ(layout.vmax, 0);
  // 500 high: 464, and 121 to scroll; with a status bar of 20, 20 less.
  layout = lay_out_page({700, 500, false, 0, 432, 585});
  EXPECT_EQ(layout.box_height, 464);
  EXPECT_EQ(layout.vmax, 121);
  layout = lay_out_page({700, 500, true, 20, 432, 585});
  EXPECT_EQ(layout.box_height, 444);
  EXPECT_EQ(layout.vmax, 141);
  EXPECT_EQ(layout.vlarge, 222);
  // Too small a window is not laid out.
  EXPECT_FALSE(lay_out_page({48, 500, false, 0, 432, 585}).laid_out);
}

}  // namespace
}  // namespace zep::vessik::geometry
