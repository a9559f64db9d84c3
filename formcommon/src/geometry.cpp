// Twips, placement and small widget helpers (see geometry.h).
#include "zep/form/geometry.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zep::form {

// Rounds to the nearest pixel with halves away from zero, so negative positions mirror positive
// ones.
int twips_to_pixels(int twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

// A resolution of zero or less gives 0 rather than a division by zero.
int pixels_to_twips(int pixels, double dpi) {
  return dpi <= 0 ? 0 : static_cast<int>(std::lround(pixels * kTwipsPerInch / dpi));
}

int dialog_units_to_pixels_x(int units) { return static_cast<int>(std::lround(units * 1.5)); }
int dialog_units_to_pixels_y(int units) { return static_cast<int>(std::lround(units * 1.625)); }

namespace {

// The shared area, or 0 when the rectangles are apart or merely touch. Spans 0 to 100 and 60 to
// 160 share 40. The edges are added in 64 bits so that large coordinates cannot overflow.
int64_t overlap(const Rect& a, const Rect& b) {
  const int64_t width = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width) -
                        std::max(a.left, b.left);
  const int64_t height = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height) -
                         std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

// Chooses the area that shares most with the frame, then shrinks and moves the frame into it. With
// areas at 0 and 1920, each 1920 wide, a frame at 1800 of width 400 shares 120 columns with the
// first and 280 with the second, so its left edge moves to 1920. On a tie, or with no overlap at
// all, the earlier area stays chosen.
Rect fit_on_screens(Rect frame, const std::vector<Rect>& areas, const Rect& fallback) {
  if (frame.width <= 0 || frame.height <= 0) {
    frame.width = fallback.width;
    frame.height = fallback.height;
  }
  if (areas.empty()) return frame;
  const Rect* area = &areas.front();
  int64_t most = overlap(frame, *area);
  for (const Rect& other : areas)
    if (const int64_t shared = overlap(frame, other); shared > most) {
      most = shared;
      area = &other;
    }
  // The size is cut before the position, because std::clamp needs an upper bound that is not below
  // the lower one.
  frame.width = std::min(frame.width, area->width);
  frame.height = std::min(frame.height, area->height);
  frame.left = std::clamp(frame.left, area->left, area->left + area->width - frame.width);
  frame.top = std::clamp(frame.top, area->top, area->top + area->height - frame.height);
  return frame;
}

// A window larger than its owner sticks out on both sides: width 300 on an owner at 100 of width
// 200 starts at 50.
Rect centred_on(const Rect& owner, int width, int height) {
  return {owner.left + (owner.width - width) / 2, owner.top + (owner.height - height) / 2, width, height};
}

void SetMinMaxHook(QWidget* window, int min_width, int min_height, int max_width, int max_height) {
  if (window == nullptr) return;
  window->setMinimumSize(min_width, min_height);
  window->setMaximumSize(max_width, max_height);
}

// Takes the larger value in each direction: 200 by 50 and 100 by 80 give 200 by 80.
QSize raised_to_layout(const QSize& asked, const QSize& layout) { return asked.expandedTo(layout); }

QSize layout_minimum(QWidget& window) {
  if (QLayout* layout = window.layout()) {
    // Texts and items set since the last layout pass count.
    layout->invalidate();
    layout->activate();
  }
  // Without a layout the hint may be an invalid size of -1 by -1, which is raised to zero here.
  return window.minimumSizeHint().expandedTo(QSize(0, 0));
}

void raise_to_layout_minimum(QWidget& window, const QSize& layout) {
  // Qt resizes a window that is smaller than its new minimum.
  window.setMinimumSize(raised_to_layout(window.minimumSize(), layout));
}

// Adds up the text, the icon and the style's margin. A button 80 wide with contents 72 wide has a
// margin of 8, so a text of 60 without an icon needs 68.
int button_width_needed(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  // What the style keeps between the button's edge and its contents, at the
  // size the button has.
  const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const int around = button.width() - contents.width();
  // The text as drawn: "&" marks the next character, "&&" shows one "&".
  QString shown;
  const QString text = button.text();
  // "&Save" is measured as "Save" and "A && B" as "A & B". A lone "&" at the very end has nothing
  // to mark and is measured itself.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  return QFontMetrics(button.font()).horizontalAdvance(shown) + icon + around;
}

// Lets the style size the heading from its text, icon and, on the sorted column alone, the sort
// arrow. Zero means the heading asks for no room, either for want of a model or because it is
// empty.
int header_width_needed(const QHeaderView& header, int logical) {
  const QAbstractItemModel* model = header.model();
  if (model == nullptr) return 0;
  QStyleOptionHeader option;
  option.initFrom(&header);
  option.section = logical;
  option.orientation = header.orientation();
  option.text = model->headerData(logical, header.orientation(), Qt::DisplayRole).toString();
  option.icon = qvariant_cast<QIcon>(model->headerData(logical, header.orientation(), Qt::DecorationRole));
  option.textAlignment = header.defaultAlignment();
  option.fontMetrics = QFontMetrics(header.font());
  if (header.isSortIndicatorShown() && header.sortIndicatorSection() == logical)
    option.sortIndicator = header.sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                            : QStyleOptionHeader::SortUp;
  if (option.text.isEmpty() && option.icon.isNull()) return 0;
  return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
}

int cell_width_needed(const QAbstractItemView& view, const QString& text) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.font = view.font();
  option.fontMetrics = QFontMetrics(view.font());
  option.text = text;
  option.features = QStyleOptionViewItem::HasDisplay;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

// Columns are widened, never narrowed. A column of 50 with a heading that needs 70 and a typical
// text that needs 90 becomes 90. Where the typical text is empty or the list is too short, the
// heading alone decides.
void widen_columns_to_fit(QTreeView& list, const std::vector<QString>& typical) {
  QHeaderView& header = *list.header();
  for (int column = 0; column < header.count(); ++column) {
    if (list.isColumnHidden(column)) continue;
    int need = header_width_needed(header, column);
    if (column < static_cast<int>(typical.size()) && !typical[static_cast<std::size_t>(column)].isEmpty())
      need = std::max(need, cell_width_needed(list, typical[static_cast<std::size_t>(column)]));
    if (header.sectionSize(column) < need) header.resizeSection(column, need);
  }
}

void widen_columns_to_rows(QTreeView& list) {
  QHeaderView& header = *list.header();
  for (int column = 0; column < header.count(); ++column) {
    if (list.isColumnHidden(column)) continue;
    const int before = header.sectionSize(column);
    list.resizeColumnToContents(column);
    // Fitting to contents can also shrink a column, so the earlier width is put back when it was
    // larger.
    if (header.sectionSize(column) < before) header.resizeSection(column, before);
  }
}

void fit_columns_to_rows(QTreeView& list) {
  // The rows are laid out first, so that the room is what they are drawn in.
  list.doItemsLayout();
  QHeaderView& header = *list.header();
  // The size hint is asked through the base class, where it is public.
  const QAbstractItemView& view = list;
  // These three lists run in parallel and leave out hidden columns, so an index into them is not a
  // column number; shown leads back to the real one.
  std::vector<int> shown;
  std::vector<int> start;
  std::vector<int> need;
  for (int column = 0; column < header.count(); ++column) {
    if (list.isColumnHidden(column)) continue;
    shown.push_back(column);
    start.push_back(header.sectionSize(column));
    need.push_back(std::max(header_width_needed(header, column), view.sizeHintForColumn(column)));
  }
  const std::vector<int> widths = fit_column_widths(start, need, list.viewport()->width());
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (header.sectionSize(shown[i]) != widths[i]) header.resizeSection(shown[i], widths[i]);
}

// Both lists must have the same length. Each column first gets the larger of its start and need;
// what exceeds the room is then taken from the spare above need. Starts of 50, 50, 50 with needs
// of 40 and a room of 140 exceed it by 10: each gives 3, the first gives one more, and the result
// is 46, 47, 47. Needs are never cut, so the total may stay wider than the room.
std::vector<int> fit_column_widths(const std::vector<int>& start, const std::vector<int>& need, int room) {
  std::vector<int> widths(start.size());
  int64_t total = 0;
  int64_t spare = 0;
  for (std::size_t c = 0; c < start.size(); ++c) {
    widths[c] = std::max(start[c], need[c]);
    total += widths[c];
    spare += widths[c] - need[c];
  }
  // Capping the excess at the spare lets the last loop below end, since some column can still
  // give. It also returns early when the spare is 0, before the division, and for empty lists,
  // before the modulo.
  const int64_t excess = std::min(total - room, spare);
  if (excess <= 0) return widths;
  // Each spare column gives its share, rounded down; the rest of the excess
  // comes one pixel at a time from the columns that still have spare.
  int64_t given = 0;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const int64_t share = excess * (widths[c] - need[c]) / spare;
    widths[c] -= static_cast<int>(share);
    given += share;
  }
  for (std::size_t c = 0; given < excess; c = (c + 1) % widths.size())
    if (widths[c] > need[c]) {
      --widths[c];
      ++given;
    }
  return widths;
}

void EditSelectAll(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  else if (auto* text = qobject_cast<QTextEdit*>(edit)) text->selectAll();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->selectAll();
}

QFrame* make_drag_bar(QWidget* parent, const char* name) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(name);
  bar->setFrameShape(QFrame::NoFrame);
  // A plain child widget does not paint its own background, so without this the grey would not
  // show.
  bar->setAutoFillBackground(true);
  QPalette grey = bar->palette();
  grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  bar->setPalette(grey);
  bar->hide();
  return bar;
}

// Rows count from 1, and -1 stands for no row or a control that is not an item view. The cursor is
// read at the time of the call and mapped to the viewport, whose coordinates indexAt expects.
int GetListViewHitIndex(QWidget* control) {
  auto* view = qobject_cast<QAbstractItemView*>(control);
  if (view == nullptr) return -1;
  const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QCursor::pos()));
  return index.isValid() ? index.row() + 1 : -1;
}

}  // namespace zep::form
