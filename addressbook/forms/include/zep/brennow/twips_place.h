// Placing the entry and group dialogs' controls where their designs put them:
// positions and sizes are twips (1440 per inch) at the widget's logical DPI.
// Inline helpers for the dialogs' constructors; no state.
#pragma once

#include <QWidget>

#include "zep/form/geometry.h"

namespace zep::brennow {

inline int twips_x(const QWidget* widget, int twips) {
  return form::twips_to_pixels(twips, widget->logicalDpiX());
}
inline int twips_y(const QWidget* widget, int twips) {
  return form::twips_to_pixels(twips, widget->logicalDpiY());
}

// Left, top, width and height in twips of the widget's parent.
inline void place_twips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(twips_x(widget, left), twips_y(widget, top), twips_x(widget, width),
                      twips_y(widget, height));
}

// A fixed dialog whose client area is width by height twips.
inline void fix_client_twips(QWidget* dialog, int width, int height) {
  dialog->setFixedSize(twips_x(dialog, width), twips_y(dialog, height));
}

}  // namespace zep::brennow
