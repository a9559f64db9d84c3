// The page's geometry rules (see page_geometry.h).
#include "zep/vessik/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zep::vessik::geometry {

namespace {

constexpr double kBand = 5;        // edge bands and line tolerances, displayed pixels
constexpr double kInner = 4;       // the inner area starts more than this inside
constexpr double kRightReach = 8;  // the right button's reach around a line

// Rounding goes through nearest(), so in the default rounding mode a half goes to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
long whole(double value) { return static_cast<long>(nearest(value)); }
// Truncating division and the remainder with the dividend's sign.
long div_toward_zero(long a, long b) { return b == 0 ? 0 : a / b; }
// A zero divisor gives 0 in both helpers, so a grid step that rounds to 0 does not stop the
// snapping with a division by zero.
long mod_of_dividend(long a, long b) { return b == 0 ? 0 : a % b; }

// The square around the end is open: a pointer 4.9 pixels away hits, one exactly 5 pixels away
// does not.
bool near_point(double px, double py, double x, double y) {
  return px - kBand < x && x < px + kBand && py - kBand < y && y < py + kBand;
}

// The line's ends may come in either order, so each side is taken with min and max. The limits
// themselves count as inside, unlike in near_point.
bool in_band(const ShownLine& l, double x, double y) {
  return std::min(l.x1, l.x2) - kBand <= x && x <= std::max(l.x1, l.x2) + kBand &&
         std::min(l.y1, l.y2) - kBand <= y && y <= std::max(l.y1, l.y2) + kBand;
}

bool in_box(const ShownLine& l, double x, double y) {
  return std::min(l.x1, l.x2) <= x && x <= std::max(l.x1, l.x2) && std::min(l.y1, l.y2) <= y &&
         y <= std::max(l.y1, l.y2);
}

// Both slopes are compared as rounded tenths of dx/dy, measured from the first end. For a line
// from (0,0) to (100,50) the value is 20: a pointer at (51,25) gives 20.4, rounded to 20, and
// hits; (52,25) gives 20.8, rounded to 21, and misses.
bool on_slope(const ShownLine& l, double x, double y) {
  const auto pointer = slope_quotient(x - l.x1, y - l.y1);
  const auto line = slope_quotient(l.x2 - l.x1, l.y2 - l.y1);
  return pointer && line && *pointer == *line && in_box(l, x, y);
}

// The slope test has no quotient when dy is 0, which happens for a level line and for a pointer at
// the height of the first end. Both cases use the band instead.
bool uses_band(const ShownLine& l, double y) { return l.y1 == l.y2 || y == l.y1; }

}  // namespace

double nearest(double value) { return std::nearbyint(value); }

EdgeHit edge_hit_test(double width, double height, double x, double y) {
  EdgeHit hit;
  // Outside the box the result keeps its default value, which callers tell apart from a hit by its
  // being negative.
  if (x < 0 || y < 0 || x > width || y > height) return hit;
  int vertical = 0;
  if (0 < y && y < kBand) vertical = 1;
  else if (height - kBand < y && y < height) vertical = 20;
  else if (kBand < y && y < height - kBand) vertical = 6;
  int horizontal = 0;
  if (0 < x && x < kBand) horizontal = 2;
  else if (width - kBand < x && x < width) horizontal = 10;
  else if (kBand < x && x < width - kBand) horizontal = 4;
  // The row values 1, 6, 20 and the column values 2, 4, 10 add up to a different sum for each
  // pair. Top left is 1 + 2 = 3, the right side 6 + 10 = 16, and the middle 6 + 4 = 10, which has
  // no edge pointer and so becomes edge code 0.
  const int code = vertical + horizontal;
  const int pointer = pointer_of_edge(code);
  hit.edge_code = pointer != 0 ? code : 0;
  hit.result = pointer;
  // The inner area overlaps the edge bands by a pixel. At x = 4.5 halfway down a tall box the edge
  // code stays 8 while the result becomes 100, so the two fields can name different things.
  if (kInner < x && x < width - kInner && kInner < y && y < height - kInner) hit.result = 100;
  return hit;
}

int pointer_of_hit(int result) {
  if (result == 100) return 5;
  if (result <= 0) return 0;
  return result;
}

int pointer_of_edge(int edge_code) {
  switch (edge_code) {
    case 3: case 30: return 8;
    case 5: case 24: return 7;
    case 8: case 16: return 9;
    case 11: case 22: return 6;
    default: return 0;
  }
}

// The quotient is dx over dy, not dy over dx: an upright line gives 0 and a level one gives
// nothing.
std::optional<long> slope_quotient(double dx, double dy) {
  if (dy == 0) return std::nullopt;
  return whole(dx / dy * 10);
}

// The ends are tested before the body, and the first end before the second, so on a line shorter
// than the tolerance the first end wins.
LineHit line_hit(const ShownLine& line, double x, double y) {
  if (near_point(line.x1, line.y1, x, y)) return LineHit::kFirstEnd;
  if (near_point(line.x2, line.y2, x, y)) return LineHit::kSecondEnd;
  const bool body = uses_band(line, y) ? in_band(line, x, y) : on_slope(line, x, y);
  return body ? LineHit::kBody : LineHit::kNone;
}

LineHover line_hover(const ShownLine& line, const ShownLine& marker, double x, double y) {
  LineHover outcome;
  // A step ends the search only when both the line and its marker pass. If the line fails, pointer
  // and hover are reset and the next step may still set them; if just the marker fails, the
  // outcome stays as the earlier steps left it.
  const auto step = [&](bool line_passes, bool marker_passes, int pointer, std::optional<bool> hover) {
    if (!line_passes) {
      outcome.pointer = 0;
      outcome.hover = false;
      return false;
    }
    if (!marker_passes) return false;
    outcome.pointer = pointer;
    if (hover) outcome.hover = hover;
    outcome.ended = true;
    return true;
  };
  if (step(near_point(line.x1, line.y1, x, y), near_point(marker.x1, marker.y1, x, y), 8, true)) return outcome;
  if (step(near_point(line.x2, line.y2, x, y), near_point(marker.x2, marker.y2, x, y), 8, true)) return outcome;
  if (uses_band(line, y)) {
    step(in_band(line, x, y), in_band(marker, x, y), 5, true);
  } else {
    // The marker's check takes the pointer's quotient from the line's first
    // end; a level marker has none and fails.
    const auto pointer = slope_quotient(x - line.x1, y - line.y1);
    const auto along = slope_quotient(marker.x2 - marker.x1, marker.y2 - marker.y1);
    const bool marker_passes = pointer && along && *pointer == *along && in_box(marker, x, y);
    // No hover value is passed for a sloped body, so the flag keeps what the two end steps left.
    step(on_slope(line, x, y), marker_passes, 5, std::nullopt);
  }
  return outcome;
}

// The marker has to lie near the pointer as well as the line, so a line away from the marker is
// not reached even when the pointer is on it.
bool within_right_reach(const ShownLine& line, const ShownLine& marker, double x, double y) {
  const auto reach = [&](const ShownLine& l) {
    const double left = nearest(std::min(l.x1, l.x2));
    const double right = nearest(std::max(l.x1, l.x2));
    const double top = nearest(std::min(l.y1, l.y2));
    const double bottom = nearest(std::max(l.y1, l.y2));
    return left - kRightReach < x && x < right + kRightReach && top - kRightReach < y && y < bottom + kRightReach;
  };
  return reach(line) && reach(marker);
}

std::string pointer_position_text(double x, double y, double zoom) {
  const auto part = [zoom](double c) {
    // At zoom 1, 80 pixels read as 1.0: c = 100 gives 12.5 tenths, cut to 12, shown as 1.2. Adding
    // 1000 before truncating keeps small negative positions from being cut towards zero; they are
    // then limited to 0 below.
    const long n = static_cast<long>(std::trunc(c / 80 / zoom * 10 + 1000));
    const long millimetres = std::max(0L, n - 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%ld", millimetres / 10, millimetres % 10);
    return std::string(text);
  };
  return "X : Y " + part(x) + " : " + part(y);
}

// A grid finer than 10 does not let a box shrink below 10.
double minimum_size(double grid) { return std::max(grid, 10.0); }

std::optional<ShownBox> rectangle_outline(int drag_state, const ShownBox& rect, double px, double py,
                                          const ShownBox& marker, double grid) {
  // The drag state is the edge code plus 10, and px and py are where the rectangle's left and top
  // would be had the whole box followed the pointer.
  const double m = minimum_size(grid);
  const double right = rect.left + rect.width;
  const double bottom = rect.top + rect.height;
  ShownBox out = marker;
  const auto left_rule = [&] {
    // The right side stays put. With left 100, width 50 and a minimum of 10, px = 120 gives left
    // 120 and width 30, while px = 145 stops at left 140 and width 10.
    out.left = std::min(px, right - m);
    out.width = std::max(m, right - px);
  };
  const auto top_rule = [&] {
    out.top = std::min(py, bottom - m);
    out.height = std::max(m, bottom - py);
  };
  // The distance dragged is px minus the old left, so it is added to the old width: left 100,
  // width 50 and px = 120 give 70.
  const auto right_rule = [&] { out.width = std::max(m, px + rect.width - rect.left); };
  const auto bottom_rule = [&] { out.height = std::max(m, py + rect.height - rect.top); };
  switch (drag_state) {
    case 13: left_rule(); top_rule(); break;
    case 15: top_rule(); out.width = rect.width; out.left = rect.left; break;
    case 18: left_rule(); out.height = rect.height; out.top = rect.top; break;
    case 21: top_rule(); right_rule(); out.left = rect.left; break;
    case 26: right_rule(); out.height = rect.height; out.left = rect.left; out.top = rect.top; break;
    case 32: left_rule(); bottom_rule(); out.top = rect.top; break;
    case 34: bottom_rule(); out.left = rect.left; out.top = rect.top; break;
    case 40: right_rule(); bottom_rule(); out.left = rect.left; out.top = rect.top; break;
    // State 10, a plain move, ends up here too; the caller handles it without an outline.
    default: return std::nullopt;
  }
  return ShownBox{nearest(out.left), nearest(out.top), nearest(out.width), nearest(out.height)};
}

ShownBox frame_outline(int edge_code, const ShownBox& frame, double x, double y, double gx, double gy,
                       double grid) {
  const double m = minimum_size(grid);
  const double l = frame.left;
  const double t = frame.top;
  const double w = frame.width;
  const double h = frame.height;
  ShownBox out = frame;
  const auto left_rule = [&] {
    // Here gx is the grab point inside the frame, so x - gx is the new left side. It stops one
    // minimum size short of the right side, which does not move.
    out.left = x - gx > l + w - m ? l + w - m : x - gx;
    out.width = std::max(m, (l + w) - (x - gx));
  };
  const auto right_rule = [&] {
    out.left = l;
    out.width = std::max(m, x + (w - gx) - l);
  };
  const auto top_rule = [&] {
    out.top = y - gy > t + h - m ? t + h - m : y - gy;
    out.height = std::max(m, (t + h) - (y - gy));
  };
  const auto bottom_rule = [&] {
    out.top = t;
    out.height = std::max(m, y + (h - gy) - t);
  };
  switch (edge_code) {
    case 3: left_rule(); top_rule(); break;
    case 5: top_rule(); break;
    case 8: left_rule(); break;
    case 11: right_rule(); top_rule(); break;
    case 16: right_rule(); break;
    case 22: left_rule(); bottom_rule(); break;
    case 24: bottom_rule(); break;
    case 30: right_rule(); bottom_rule(); break;
    default: break;
  }
  return {nearest(out.left), nearest(out.top), nearest(out.width), nearest(out.height)};
}

double snap_coordinate(double v, const ScrollAxis& axis, double grid, double grid_zoomed, bool line,
                       double near_size) {
  const long m = whole(grid_zoomed);
  // Snapping has to happen in page terms, so the scroll offset's remainder is added before and
  // taken off after. With scroll 23, both grid steps 10 and v = 44, r is 3, a is 47, n is 50 and p
  // is 47, which puts s + p at 70.
  const long r = mod_of_dividend(axis.value, m);
  const long a = whole(v + static_cast<double>(r));
  const long k = whole(grid);
  const double down = grid * static_cast<double>(div_toward_zero(a, k));
  const double up = grid * static_cast<double>(div_toward_zero(a, k) + 1);
  // An exact half goes up, as 45 does to 50 with grid 10. A negative a has a negative remainder
  // and takes the truncated value, so -17 becomes -10.
  const double n = grid / 2 > static_cast<double>(mod_of_dividend(a, k)) ? down : up;
  const double p = nearest(n - static_cast<double>(r));
  const double s = axis.value;
  // Past the last grid step of the scrolled page the place becomes one step before the view's far
  // side. With maximum 300, extent 500 and grid 10, s + p = 800 exceeds 790 and gives 490.
  const double candidate = axis.maximum + axis.extent - grid < s + p ? axis.extent - grid : p;
  if (line) return s + p + near_size - grid <= 0 ? p + grid : candidate;
  return s + p + near_size - grid < 0 ? p + grid : candidate;
}

double snap_size(double w, double grid) {
  const long a = whole(w);
  const long k = whole(grid);
  const double down = grid * static_cast<double>(div_toward_zero(a, k));
  // With grid 10, 44 becomes 40 and 45 becomes 50; 3 becomes 0 and is lifted to the minimum size
  // by the next line.
  const double snapped = grid / 2 > static_cast<double>(mod_of_dividend(a, k)) ? down : down + grid;
  return std::max(snapped, minimum_size(grid));
}

double snap_frame_place(double place, double size, const ScrollAxis& axis, double grid, double grid_zoomed) {
  const long s = axis.value;
  const long e = whole(grid_zoomed);
  const long r = mod_of_dividend(s, e);
  const long t = whole(place + static_cast<double>(r));
  const long g = whole(grid);
  const double down = grid * static_cast<double>(div_toward_zero(t, g));
  const double snapped = static_cast<double>(mod_of_dividend(t, g)) < grid / 2 ? down : down + grid;
  const double placed = nearest(snapped - static_cast<double>(r));
  // The near limit comes first and returns at once, so a place moved in by one step is not checked
  // against the far limit.
  if (static_cast<double>(s) + placed + size <= grid) return placed + grid;
  if (static_cast<double>(s) + placed > axis.maximum + axis.extent - grid) return axis.extent - grid;
  return placed;
}

Layout lay_out_page(const LayoutInput& in) {
  Layout out;
  const int aw = in.inner_width - 48;
  const int ah = in.inner_height - 44;
  // Without at least one pixel left in both directions the sizes stay at their defaults and
  // laid_out is not set, so callers have to look at that flag first.
  if (ah < 1 || aw < 1) return out;
  out.laid_out = true;
  // The box takes the smaller of page and available width plus 12. An inner width of 848 leaves
  // 800, so a page 1000 wide gets a box of 812 and hmax 188, while a page 600 wide gets 612 and
  // hmax 0.
  out.box_width = static_cast<int>(nearest(in.page_width < aw ? in.page_width : aw)) + 12;
  if (in.page_length < ah) {
    out.box_height = static_cast<int>(nearest(in.page_length)) + 14;
  } else {
    const int a = ah > 6 ? ah : 6;
    // The status bar's height counts just for a page at least as long as the area. With inner
    // height 644 and a visible bar of 20, a is 600, s is 26 and the box is 588 high.
    const int s = in.status_visible ? in.status_height + 6 : 6;
    out.box_height = std::max(0, a - s + 14);
  }
  out.hmax = std::max(0, static_cast<int>(nearest(in.page_width)) - out.box_width);
  out.vmax = std::max(0, static_cast<int>(nearest(in.page_length)) - out.box_height);
  out.hlarge = std::max(1, out.box_width / 2);
  out.vlarge = std::max(1, out.box_height / 2);
  return out;
}

}  // namespace zep::vessik::geometry
