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

// A saved placement made to fit the available area: the size is cut to the
// area, then the rectangle is moved inside it (a window saved on a screen
// that is gone comes back onto this one). An empty size takes `fallback`'s.
Rect fit_placement(Rect saved, const Rect& available, const Rect& fallback);

// SetMinMaxHook: the window's track size stays within these pixel sizes.
void SetMinMaxHook(QWidget* window, int min_width, int min_height, int max_width, int max_height);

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
// A splitter's drag bar: a grey box without border, hidden until a drag
// shows it.
QFrame* make_drag_bar(QWidget* parent, const char* name);
// EditSelectAll: select the whole text of an edit control (line or text edit).
void EditSelectAll(QWidget* edit);
// GetListViewHitIndex: the 1-based position of the row under the mouse
// cursor, or -1 (also for a control that is no list).
int GetListViewHitIndex(QWidget* control);

}  // namespace zep::form
