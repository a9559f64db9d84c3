// The page's geometry rules as pure functions in displayed pixels (page
// pixels x zoom - scroll, relative to the page box): the edge test of boxes,
// the tests of ruled lines under the pointer, the pointer's position text,
// the live outlines of a resize, the grid snap of a finished move or resize
// with its edge rules, and the window layout around the page box. The page's
// handlers work out displayed values here and write them back into the page
// model in page pixels.
//
// Numbers. nearest() rounds halves to even; div truncates toward zero and
// mod takes the dividend's sign, as the grid rules need.
//
// No size that a resize, drop or commit leaves is below M = max(G, 10)
// displayed pixels (G the view grid step, 1 with the grid off): a smaller
// box would be lost on the page, so the live outlines stop at M too.
#pragma once

#include <optional>
#include <string>

namespace zep::vessik::geometry {

double nearest(double value);

// ---- Edge test -------------------------------------------------------------

// Edge codes: 3 upper-left, 5 top, 8 left, 11 upper-right, 16 right,
// 22 lower-left, 24 bottom, 30 lower-right; 0 none.
struct EdgeHit {
  int result = -1;    // -1 outside, 100 inner area, 6..9 an edge's pointer, 0 elsewhere inside
  int edge_code = 0;
};
// EdgeHitTest on a box of width x height with the pointer at (x, y) from its
// upper-left corner (pixels).
EdgeHit edge_hit_test(double width, double height, double x, double y);
// The pointer a hit shows: 5 for the inner area, 0 for 0 or less, else the
// result.
int pointer_of_hit(int result);
// The pointer of an edge code (the resize's own pointer), 0 for none.
int pointer_of_edge(int edge_code);

// ---- Ruled lines ------------------------------------------------------------

struct ShownLine {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

// S(dx, dy): dx / dy x 10 rounded, halves to even; nullopt when dy is 0.
std::optional<long> slope_quotient(double dx, double dy);

enum class LineHit { kNone, kFirstEnd, kSecondEnd, kBody };
// The press tests in their order: first end, second end, body (the band
// test when the line is level or the pointer on its first end's row, else
// the slope test).
LineHit line_hit(const ShownLine& line, double x, double y);
// The hover of one line (17.107): its three tests in order, each asking
// the line and then the line marker. The pointer and the hover flag it leaves
// (unset: unchanged) and whether the pass over the lines ends here. A level
// marker fails the slope check.
struct LineHover {
  std::optional<int> pointer;
  std::optional<bool> hover;
  bool ended = false;
};
LineHover line_hover(const ShownLine& line, const ShownLine& marker, double x, double y);
// The right button's reach: within 8 pixels around the line's box and the
// marker's box (each rounded to whole pixels).
bool within_right_reach(const ShownLine& line, const ShownLine& marker, double x, double y);

// ---- Status bar ----------------------------------------------------------------

// "X : Y 3.0 : 29.2": the page position (displayed + scroll) in centimetres
// with one decimal, truncated to whole millimetres.
std::string pointer_position_text(double x, double y, double zoom);

// ---- Outlines ------------------------------------------------------------------

struct ShownBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ShownBox&) const = default;
};

double minimum_size(double grid);  // M = max(G, 10)

// The rectangle marker of a resize by handle (drag state 13..40) with the
// pointer at (px, py) = pointer - anchor; `rect` is the rectangle. Values
// rounded; nullopt for a state that names no handle.
std::optional<ShownBox> rectangle_outline(int drag_state, const ShownBox& rect, double px, double py,
                                          const ShownBox& marker, double grid);
// The frame marker of a frame resize by edge code with the pointer at (x, y)
// and the grip (gx, gy), values rounded.
ShownBox frame_outline(int edge_code, const ShownBox& frame, double x, double y, double gx, double gy,
                       double grid);

// ---- Grid snap -------------------------------------------------------------------

struct ScrollAxis {
  int value = 0;    // S
  int maximum = 0;  // M
  double extent = 0;  // E: the page box's extent (scale width or height)
};

// A finished line's or rectangle's coordinate (17.106); `near_size` is the
// line coordinate's own value (lines) or the snapped size (rectangles).
double snap_coordinate(double v, const ScrollAxis& axis, double grid, double grid_zoomed, bool line,
                       double near_size);
// A finished rectangle's or dropped frame's size: to the nearer grid step
// (half a step up), at least M.
double snap_size(double w, double grid);
// A dropped frame's Top or Left (17.109) for its snapped size.
double snap_frame_place(double place, double size, const ScrollAxis& axis, double grid, double grid_zoomed);

// ---- Window layout ------------------------------------------------------------------

struct LayoutInput {
  int inner_width = 0;   // the window's inner area, status bar included
  int inner_height = 0;
  bool status_visible = false;
  int status_height = 0;
  double page_width = 0;   // Q x z
  double page_length = 0;  // P x z
};
struct Layout {
  bool laid_out = false;  // false: a window too small keeps its last layout
  int box_width = 0;
  int box_height = 0;
  int hmax = 0;
  int vmax = 0;
  int hlarge = 1;
  int vlarge = 1;
};
Layout lay_out_page(const LayoutInput& in);

}  // namespace zep::vessik::geometry
