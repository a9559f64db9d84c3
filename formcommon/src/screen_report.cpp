// The screens report's inspection of one window (see screen_report.h).
//
// Each check asks the control's own style for the room its text has (the
// contents rectangle a style draws the text into) and the control's font
// metrics for the room the text needs, so that a finding is what a person
// sees: a text drawn into less room than it takes is clipped or elided.
#include "zep/form/screen_report.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "zep/form/geometry.h"

namespace zep::form {

namespace {

// Items of a list looked at: enough for every row a window shows at once.
constexpr int kMostItems = 200;

QString sizes(int need, int has) { return QString("needs %1 px, has %2").arg(need).arg(has); }

// The text as drawn: "&&" is one "&", a single "&" marks the mnemonic.
QString shown_text(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The character after an "&" is taken as it is, and an "&" at the very end stays because
    // nothing follows it: "A && &B&" becomes "A & B&".
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The widest line of a text of several lines.
int text_width(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

QString quoted(const QString& text) {
  // Collapsing the blanks also removes tabs and line breaks, which would split the report's
  // tab-separated lines.
  QString shown = text.simplified();
  // A text of 50 characters becomes its first 39 and an ellipsis, 40 in all.
  if (shown.size() > 40) shown = shown.left(39) + QChar(0x2026);
  return "'" + shown + "'";
}

// Names a widget within its parent: by its object name, or else by its class and its place among
// the sibling widgets of exactly that class, counted from 0. Named siblings count too, so an
// unnamed QLabel after one other QLabel is "QLabel#1".
QString segment(const QWidget& widget) {
  if (!widget.objectName().isEmpty()) return widget.objectName();
  const QString type = widget.metaObject()->className();
  int position = 0;
  if (const QObject* parent = widget.parent())
    for (const QObject* sibling : parent->children()) {
      if (sibling == &widget) break;
      if (sibling->isWidgetType() && type == sibling->metaObject()->className()) ++position;
    }
  return QString("%1#%2").arg(type).arg(position);
}

// Joins the names from below the window down to the widget, such as
// "Picture1/Frame6(0)/Frame7(0)". The window itself is left out, so its own path is empty.
QString control_path(const QWidget& widget, const QWidget& window) {
  QStringList names;
  for (const QWidget* w = &widget; w != nullptr && w != &window; w = w->parentWidget())
    names.prepend(segment(*w));
  return names.join('/');
}

// Whether a widget is the scrolled contents of a scroll area (or inside
// them): its place outside the visible part is the scrolling's.
bool scrolled_contents(const QWidget& widget, const QWidget& window) {
  for (const QWidget* w = &widget; w != nullptr && w != &window; w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    // The climb ends at the nearest viewport. The viewport itself is not scrolled contents, so its
    // own place is still checked; only what lies inside it is exempt.
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent))
      if (area->viewport() == w) return w != &widget;
  }
  return false;
}

// A label that shows a picture or no text has nothing to cut. The others are measured by the
// label's own size rules, which take its margins and frame into account.
std::optional<QString> label_cut(const QLabel& label) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return std::nullopt;
  // Wrapped text adapts to the width it gets, so only the height at that width is compared.
  if (label.wordWrap()) {
    const int need = label.heightForWidth(label.width());
    if (need > label.height())
      return quoted(label.text()) + " " + QString("needs %1 px high, has %2").arg(need).arg(label.height());
    return std::nullopt;
  }
  const QSize need = label.minimumSizeHint();
  if (need.width() > label.width()) return quoted(label.text()) + " " + sizes(need.width(), label.width());
  if (need.height() > label.height())
    return quoted(label.text()) + " " + QString("needs %1 px high, has %2").arg(need.height()).arg(label.height());
  return std::nullopt;
}

// Compares the text, plus an icon drawn beside it, with the room the style leaves inside the
// button. A text of 70 px beside a 16 px icon needs 70 + 16 + 4 = 90, so a room of 80 gives "needs
// 90 px, has 80".
std::optional<QString> button_cut(const QAbstractButton& button) {
  const QString text = shown_text(button.text());
  if (text.isEmpty()) return std::nullopt;
  const QFontMetrics metrics(button.font());
  QStyle* style = button.style();
  QRect room;
  int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return std::nullopt;
    // The icon takes width from the text only when it stands beside it; in the other arrangements
    // it is not counted.
    if (tool->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) icon = 0;
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool);
    room = tool->rect().adjusted(margin / 2, margin / 2, -margin / 2, -margin / 2);
  } else {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    // For check boxes and radio buttons the contents rectangle begins past the indicator, so the
    // indicator is already outside the room measured.
    if (qobject_cast<const QCheckBox*>(&button)) contents = QStyle::SE_CheckBoxContents, icon = 0;
    if (qobject_cast<const QRadioButton*>(&button)) contents = QStyle::SE_RadioButtonContents, icon = 0;
    room = style->subElementRect(contents, &option, &button);
  }
  const int need = text_width(metrics, text) + icon;
  if (need > room.width()) return quoted(text) + " " + sizes(need, room.width());
  // Asks for the height of a single line, even if the text has several.
  if (metrics.height() > room.height())
    return quoted(text) + " " + QString("needs %1 px high, has %2").arg(metrics.height()).arg(room.height());
  return std::nullopt;
}

// Passes over an empty box and one whose echo mode draws something other than the text itself.
std::optional<QString> line_edit_cut(const QLineEdit& edit) {
  if (edit.text().isEmpty() || edit.echoMode() != QLineEdit::Normal) return std::nullopt;
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  // A box without a frame gives the style a frame width of 0, which leaves more room for the text.
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  room = room.marginsRemoved(edit.textMargins());
  constexpr int kHorizontalMargin = 2;  // the line edit's own, on either side
  // A room of 100 px leaves 96 for the text; a text of 96 px needs 97 with the cursor and is
  // reported.
  const int has = room.width() - 2 * kHorizontalMargin;
  const int need = QFontMetrics(edit.font()).horizontalAdvance(edit.text()) + 1;  // + the cursor
  if (need > has) return quoted(edit.text()) + " " + sizes(need, has);
  return std::nullopt;
}

std::optional<QString> combo_cut(const QComboBox& combo) {
  // An editable combo box shows its text in a line edit, a child widget that the inspection
  // reaches on its own.
  if (combo.isEditable() || combo.currentText().isEmpty()) return std::nullopt;
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = false;
  option.frame = combo.hasFrame();
  option.currentText = combo.currentText();
  option.currentIcon = combo.itemIcon(combo.currentIndex());
  option.iconSize = combo.iconSize();
  // The edit field is the part left beside the drop-down arrow, so the arrow's width is already
  // taken off.
  const QRect room =
      combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
  const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  const int need = QFontMetrics(combo.font()).horizontalAdvance(combo.currentText()) + icon;
  if (need > room.width()) return quoted(combo.currentText()) + " " + sizes(need, room.width());
  return std::nullopt;
}

// The style sizes a title's room by the title itself, so only a group
// narrower than its title cuts it; blanks around a title are padding.
std::optional<QString> group_title_cut(const QGroupBox& group) {
  const QString title = shown_text(group.title()).trimmed();
  if (title.isEmpty()) return std::nullopt;
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  // The style gets the title as it is set, padding included, so that it places the label where it
  // is drawn; only the width needed is measured on the trimmed title.
  option.text = group.title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (group.isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
  option.textAlignment = group.alignment();
  const QRect label =
      group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
  // The label's rectangle may reach past the group's edge, and the part beyond it is not seen.
  const QRect visible = label.intersected(group.rect());
  const int need = QFontMetrics(group.font()).horizontalAdvance(title);
  if (need > visible.width()) return quoted(title) + " " + sizes(need, visible.width());
  return std::nullopt;
}

// Looks for text that cannot be reached: overflow counts only when the matching scroll bar is not
// visible. The icon pane's captions are such boxes, read-only with the vertical bar switched off.
std::optional<QString> text_box_cut(const QAbstractScrollArea& area, const QTextDocument& document,
                                    bool read_only, bool wraps) {
  // An editable box scrolls its text; a read-only one is a display.
  if (!read_only || document.isEmpty()) return std::nullopt;
  const QWidget* viewport = area.viewport();
  // Unwrapped text can only be too wide; its height is not examined.
  if (!wraps) {
    const int need = static_cast<int>(document.idealWidth());
    if (need > viewport->width() && !area.horizontalScrollBar()->isVisible())
      return quoted(document.toPlainText()) + " " + sizes(need, viewport->width());
    return std::nullopt;
  }
  // The text is laid out again in a document of its own, because a plain text edit's layout counts
  // its height in lines, not pixels. The copy takes the box's font and margin and leaves the shown
  // document untouched.
  QTextDocument copy;
  copy.setDefaultFont(area.font());
  copy.setDocumentMargin(document.documentMargin());
  copy.setPlainText(document.toPlainText());
  // The width is set before measuring, because the height depends on where the lines break.
  copy.setTextWidth(viewport->width());
  // A word longer than the line runs past the box's edge.
  const int widest = static_cast<int>(std::ceil(copy.idealWidth()));
  if (widest > viewport->width() && !area.horizontalScrollBar()->isVisible())
    return quoted(document.toPlainText()) + " " + sizes(widest, viewport->width());
  const int need = static_cast<int>(copy.size().height());
  if (need > viewport->height() && !area.verticalScrollBar()->isVisible())
    return quoted(document.toPlainText()) + " " +
           QString("needs %1 px high, has %2").arg(need).arg(viewport->height());
  return std::nullopt;
}

// A tab needs its text, the style's horizontal space and any icon: 50 px of text with 24 of space
// in a tab of 70 is reported as "needs 74 px, has 70".
void tab_findings(const QTabBar& bar, const QString& path, const QString& screen,
                  std::vector<ScreenFinding>& out) {
  const QFontMetrics metrics(bar.font());
  const int space = bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &bar);
  for (int i = 0; i < bar.count(); ++i) {
    if (!bar.isTabVisible(i)) continue;
    const QString text = shown_text(bar.tabText(i));
    const int icon = bar.tabIcon(i).isNull() ? 0 : bar.iconSize().width() + 4;
    const int need = metrics.horizontalAdvance(text) + space + icon;
    const int has = bar.tabRect(i).width();
    if (need > has) out.push_back({screen, path + "/tab " + quoted(text), "cut", sizes(need, has)});
  }
}

// Sections that are hidden or squeezed to nothing are passed over, since no part of their caption
// is on show.
void header_findings(const QHeaderView& header, const QString& path, const QString& screen,
                     std::vector<ScreenFinding>& out) {
  const QAbstractItemModel* model = header.model();
  if (model == nullptr || header.isHidden()) return;
  for (int logical = 0; logical < header.count(); ++logical) {
    if (header.isSectionHidden(logical) || header.sectionSize(logical) == 0) continue;
    const int need = header_width_needed(header, logical);
    const int has = header.sectionSize(logical);
    const QString caption = model->headerData(logical, header.orientation(), Qt::DisplayRole).toString();
    if (need > has) out.push_back({screen, path + "/header " + quoted(caption), "cut", sizes(need, has)});
  }
}

// The indexes of a view's items, in display order: the rows of a flat
// list, or the expanded tree walked from its first item.
std::vector<QModelIndex> shown_items(const QAbstractItemView& view) {
  // Gives the first column's index for each row; cell_findings() goes on to the other columns. An
  // empty model yields an invalid first index and so an empty list. Both ways of walking stop at
  // kMostItems.
  std::vector<QModelIndex> items;
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return items;
  if (const auto* tree = qobject_cast<const QTreeView*>(&view)) {
    for (QModelIndex index = model->index(0, 0, view.rootIndex());
         index.isValid() && static_cast<int>(items.size()) < kMostItems; index = tree->indexBelow(index))
      items.push_back(index);
    return items;
  }
  for (int row = 0; row < model->rowCount(view.rootIndex()) && row < kMostItems; ++row)
    items.push_back(model->index(row, 0, view.rootIndex()));
  return items;
}

// Reports at most one finding per column, the cell that overflows most, so that a narrow column
// does not fill the report. In a column of 60 px, cells that need 70 and 95 give one line: "needs
// 95 px, has 60".
void cell_findings(const QAbstractItemView& view, const QString& path, const QString& screen,
                   std::vector<ScreenFinding>& out) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  struct Widest {
    int over = 0;
    int need = 0;
    int has = 0;
    QString text;
  };
  // The map keeps the columns in ascending order, and so the findings too.
  std::map<int, Widest> widest;  // by column
  // Filled by hand because nothing is being painted: the delegate's size hint takes the font and
  // the icon's size from this option.
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.font = view.font();
  option.fontMetrics = QFontMetrics(view.font());
  const int small_icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
  // A view without an icon size of its own uses the style's small icon.
  option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(small_icon, small_icon);
  option.decorationPosition = QStyleOptionViewItem::Left;
  option.decorationAlignment = Qt::AlignCenter;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.textElideMode = view.textElideMode();
  for (const QModelIndex& first : shown_items(view)) {
    for (int column = 0; column < model->columnCount(first.parent()); ++column) {
      if (tree != nullptr && tree->isColumnHidden(column)) continue;
      // The walk gives only the first column's index; the sibling is the cell of the same row in
      // this column.
      const QModelIndex index = first.sibling(first.row(), column);
      const QString text = index.data(Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      const QRect rect = view.visualRect(index);
      // An empty rectangle means that the view does not show the cell.
      if (rect.width() <= 0) continue;
      option.rect = rect;
      const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
      const int need = delegate->sizeHint(option, index).width();
      if (need <= rect.width()) continue;
      // A new entry starts with over at 0, and a cell that gets here overflows by at least 1, so
      // the first one is always taken. On a tie the earlier cell stays.
      Widest& w = widest[column];
      if (need - rect.width() > w.over) w = {need - rect.width(), need, rect.width(), text};
    }
  }
  for (const auto& [column, w] : widest) {
    const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // A column without a caption is named by its position, counted from 1.
    const QString name = caption.isEmpty() ? QString("column %1").arg(column + 1) : "column " + quoted(caption);
    out.push_back({screen, path + "/" + name, "cut", quoted(w.text) + " " + sizes(w.need, w.has)});
  }
}

// Picks the check by the control's class. The classes tested do not derive from one another, so
// their order does not affect the result. A widget of another kind has no finding here; tab bars,
// headers and item views are examined apart because each can yield several.
std::optional<QString> cut_text(QWidget& widget) {
  if (const auto* label = qobject_cast<QLabel*>(&widget)) return label_cut(*label);
  if (const auto* button = qobject_cast<QAbstractButton*>(&widget)) return button_cut(*button);
  if (const auto* edit = qobject_cast<QLineEdit*>(&widget)) return line_edit_cut(*edit);
  if (const auto* combo = qobject_cast<QComboBox*>(&widget)) return combo_cut(*combo);
  if (const auto* group = qobject_cast<QGroupBox*>(&widget)) return group_title_cut(*group);
  if (const auto* plain = qobject_cast<QPlainTextEdit*>(&widget))
    return text_box_cut(*plain, *plain->document(), plain->isReadOnly(),
                        plain->lineWrapMode() != QPlainTextEdit::NoWrap);
  if (const auto* rich = qobject_cast<QTextEdit*>(&widget))
    return text_box_cut(*rich, *rich->document(), rich->isReadOnly(), rich->lineWrapMode() != QTextEdit::NoWrap);
  return std::nullopt;
}

// Where a text control draws its text, in its own coordinates.
std::optional<QRect> text_rect(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return std::nullopt;
    // For a label only the part that holds text counts, clipped to its contents, so a sibling
    // lying over its blank end is no finding.
    const QRect room = label->contentsRect();
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return QFontMetrics(label->font()).boundingRect(room, flags, shown_text(label->text())).intersected(room);
  }
  // For these controls the whole widget stands for the text, so a sibling over any part of one is
  // reported.
  if (qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
      qobject_cast<const QComboBox*>(&widget))
    return widget.rect();
  return std::nullopt;
}

// Finds visible siblings drawn over the widget's text. Qt paints a parent's children in list
// order, so only those after the widget can cover it. Child windows are left out because they do
// not lie within the parent.
void covered_findings(const QWidget& widget, const QWidget& window, const QString& screen,
                      std::vector<ScreenFinding>& out) {
  const std::optional<QRect> own = text_rect(widget);
  const QWidget* parent = widget.parentWidget();
  if (!own || own->isEmpty() || parent == nullptr) return;
  // Moves the rectangle into the parent's coordinates, those of the siblings' geometry. Text of
  // 80x16 in a label at 10,10 spans x 10 to 90; a sibling of 50x30 at 70,0 covers 20x16 of it.
  const QRect text = own->translated(widget.pos());
  bool above = false;  // siblings after this one are drawn over it
  for (const QObject* child : parent->children()) {
    if (child == &widget) {
      above = true;
      continue;
    }
    const auto* sibling = qobject_cast<const QWidget*>(child);
    if (!above || sibling == nullptr || sibling->isWindow() || !sibling->isVisibleTo(&window)) continue;
    const QRect overlap = sibling->geometry().intersected(text);
    if (!overlap.isEmpty())
      out.push_back({screen, control_path(widget, window), "covered",
                     "by " + control_path(*sibling, window) +
                         QString(" over %1x%2 px").arg(overlap.width()).arg(overlap.height())});
  }
}

}  // namespace

// Walks the window's widgets, each parent before its children, and gathers findings of kind
// "outside", "cut" and "covered". It measures the sizes as they stand, so the layout has to be
// settled first; save_window_png() shows the window and processes events before calling it.
std::vector<ScreenFinding> inspect_window(QWidget& window, const QString& screen) {
  std::vector<ScreenFinding> out;
  const QRect window_rect = window.rect();
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->isWindow() || !widget->isVisibleTo(&window) || widget->size().isEmpty()) continue;
    const QString path = control_path(*widget, window);
    // Scrolled contents are exempt from the place check alone; their texts are still examined
    // below.
    if (!scrolled_contents(*widget, window)) {
      const QWidget* parent = widget->parentWidget();
      // When an ancestor has been reported as outside, its contents are not reported again. This
      // relies on the parent coming first in the walk. The added "/" keeps "Frame1" from matching
      // "Frame10".
      const bool parent_reported = std::any_of(out.begin(), out.end(), [&](const ScreenFinding& f) {
        return f.kind == "outside" && path.startsWith(f.control + "/");
      });
      const QRect in_window(widget->mapTo(&window, QPoint(0, 0)), widget->size());
      // Overrunning the parent takes precedence in the wording: the finding then gives the
      // parent's size, otherwise the window's. The position is relative to the parent in both
      // cases.
      const bool past_parent = parent != nullptr && !parent->rect().contains(widget->geometry());
      if (!parent_reported && (past_parent || !window_rect.contains(in_window)))
        out.push_back({screen, path, "outside",
                       QString("at %1,%2 %3x%4 in %5 %6x%7")
                           .arg(widget->x()).arg(widget->y()).arg(widget->width()).arg(widget->height())
                           .arg(past_parent ? "its parent" : "the window")
                           .arg(past_parent ? parent->width() : window.width())
                           .arg(past_parent ? parent->height() : window.height())});
    }
    if (const std::optional<QString> cut = cut_text(*widget)) out.push_back({screen, path, "cut", *cut});
    if (const auto* bar = qobject_cast<const QTabBar*>(widget)) tab_findings(*bar, path, screen, out);
    if (const auto* header = qobject_cast<const QHeaderView*>(widget)) header_findings(*header, path, screen, out);
    // A header is an item view as well, but header_findings() has already dealt with it.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        view != nullptr && qobject_cast<const QHeaderView*>(widget) == nullptr)
      cell_findings(*view, path, screen, out);
    covered_findings(*widget, window, screen, out);
  }
  return out;
}

// Four fields joined by tabs, without a line end; save_window_png() adds that when it writes the
// line.
QString report_line(const ScreenFinding& finding) {
  return finding.screen + '\t' + finding.control + '\t' + finding.kind + '\t' + finding.detail;
}

}  // namespace zep::form
