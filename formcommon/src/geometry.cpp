// Twips, placement and small widget helpers (see geometry.h).
#include "zep/form/geometry.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace zep::form {

int twips_to_pixels(int twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

int pixels_to_twips(int pixels, double dpi) {
  return dpi <= 0 ? 0 : static_cast<int>(std::lround(pixels * kTwipsPerInch / dpi));
}

int dialog_units_to_pixels_x(int units) { return static_cast<int>(std::lround(units * 1.5)); }
int dialog_units_to_pixels_y(int units) { return static_cast<int>(std::lround(units * 1.625)); }

Rect fit_placement(Rect saved, const Rect& available, const Rect& fallback) {
  if (saved.width <= 0 || saved.height <= 0) {
    saved.width = fallback.width;
    saved.height = fallback.height;
  }
  saved.width = std::min(saved.width, available.width);
  saved.height = std::min(saved.height, available.height);
  saved.left = std::clamp(saved.left, available.left, available.left + available.width - saved.width);
  saved.top = std::clamp(saved.top, available.top, available.top + available.height - saved.height);
  return saved;
}

void SetMinMaxHook(QWidget* window, int min_width, int min_height, int max_width, int max_height) {
  if (window == nullptr) return;
  window->setMinimumSize(min_width, min_height);
  window->setMaximumSize(max_width, max_height);
}

void EditSelectAll(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  else if (auto* text = qobject_cast<QTextEdit*>(edit)) text->selectAll();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->selectAll();
}

int GetListViewHitIndex(QWidget* control) {
  auto* view = qobject_cast<QAbstractItemView*>(control);
  if (view == nullptr) return -1;
  const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QCursor::pos()));
  return index.isValid() ? index.row() : -1;
}

}  // namespace zep::form
