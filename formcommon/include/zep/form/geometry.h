// Twips and placement helpers of the form programs. Positions and sizes that
// the forms store (registry placement, label-file sizes) are twips: 1440 per
// inch at the screen's logical DPI. The arithmetic is pure so that tests call
// it without a window; the few widget helpers apply it.
#pragma once

#include <cstdint>
#include <vector>

class QAbstractItemView;
class QFrame;
class QHeaderView;
class QPushButton;
class QSize;
class QString;
class QTreeView;
class QWidget;

namespace zep::form {

inline constexpr int kTwipsPerInch = 1440;

int twips_to_pixels(int twips, double dpi);
int pixels_to_twips(int pixels, double dpi);

// Dialog templates count in dialog units of an 8-point font: a unit is a
// quarter of the font's average character width and an eighth of its height,
// 1.5 and 1.625 pixels at the logical DPI of 96.
int dialog_units_to_pixels_x(int units);
int dialog_units_to_pixels_y(int units);

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// Where a window's frame (title bar and borders included) opens: on the
// screen whose available area it overlaps most, or on the first area (the
// primary screen's) when it overlaps none, as a window saved on a screen that
// is gone; its size is cut to that area, then it is moved inside it, so that
// the whole frame is on the screen. An empty size takes `fallback`'s.
Rect fit_on_screens(Rect frame, const std::vector<Rect>& areas, const Rect& fallback);
// A frame of `width` x `height` with its centre on `owner`'s centre (an owner
// window's frame, or a screen's available area).
Rect centred_on(const Rect& owner, int width, int height);

// SetMinMaxHook: the window's track size stays within these pixel sizes.
void SetMinMaxHook(QWidget* window, int min_width, int min_height, int max_width, int max_height);

// The smallest size of a window: the size a label file or a setting asks
// for (`asked`), raised to the room the window's own controls need
// (`layout`), since a smaller window cuts them off or puts them outside it.
QSize raised_to_layout(const QSize& asked, const QSize& layout);
// The room the controls of a window laid out by Qt layouts need (for a main
// window its menu bar, central widget and status bar), by their texts and
// items as they are now.
QSize layout_minimum(QWidget& window);
// Raises `window`'s minimum size to `layout` (raised_to_layout of the
// minimum it has) and its size with it: a stored or label-file size smaller
// than the controls need opens at their minimum, a larger size is kept.
// Called once the window has its texts, before or after its placement.
void raise_to_layout_minimum(QWidget& window, const QSize& layout);

// The width a push button needs to show its whole text on one line: the
// text by the button's font metrics (and its icon), plus what its style
// keeps around the contents.
int button_width_needed(const QPushButton& button);

// Column widths (pixels, by the list's own style and fonts):
// the room a header section needs for its caption and, where it carries one,
// its sort mark;
int header_width_needed(const QHeaderView& header, int logical);
// the room a cell of `view` needs for `text`.
int cell_width_needed(const QAbstractItemView& view, const QString& text);
// Widens every shown column of `list` that is narrower than its caption or
// than the typical value given for it (by column; an empty text or a column
// past the end asks for its caption alone). A column keeps a width that is
// already enough, so widths a program sets stay where they fit.
void widen_columns_to_fit(QTreeView& list, const std::vector<QString>& typical = {});
// The same with the list's own rows as the typical values: each shown column
// is widened to its caption and its widest cell.
void widen_columns_to_rows(QTreeView& list);
// The device manager's fitting for any list, after it is filled: each shown
// column is widened to its caption and its widest row, and while the
// columns together are wider than the list, those wider than they need give
// up the difference (fit_column_widths).
void fit_columns_to_rows(QTreeView& list);
// Column widths that fit a list `room` pixels wide where they can: each
// column takes its starting width, widened to what it needs; while the
// columns together are wider than the room, the columns wider than they
// need give up the difference, in proportion to it and never below their
// need. When the needs alone exceed the room each column gets its need, and
// the list scrolls sideways. `need` has one entry per `start`.
std::vector<int> fit_column_widths(const std::vector<int>& start, const std::vector<int>& need, int room);
// A splitter's drag bar: a grey box without border, hidden until a drag
// shows it.
QFrame* make_drag_bar(QWidget* parent, const char* name);
// EditSelectAll: select the whole text of an edit control (line or text edit).
void EditSelectAll(QWidget* edit);
// GetListViewHitIndex: the 1-based position of the row under the mouse
// cursor, or -1 (also for a control that is no list).
int GetListViewHitIndex(QWidget* control);

}  // namespace zep::form
