// Placing the search dialogs' controls where their templates put them: the
// templates count in dialog units of an 8-point font (a unit is a quarter of
// the font's average character width and an eighth of its height, 1.5 and
// 1.625 pixels at the logical DPI of 96), and show every text in the
// system's default GUI font.
#pragma once

#include <QFontDatabase>
#include <QWidget>

#include <cmath>

namespace zep::dovrik {

inline int dialog_x(int units) { return static_cast<int>(std::lround(units * 1.5)); }
inline int dialog_y(int units) { return static_cast<int>(std::lround(units * 1.625)); }

inline void place(QWidget* widget, int x, int y, int width, int height) {
  widget->setGeometry(dialog_x(x), dialog_y(y), dialog_x(width), dialog_y(height));
}

inline void size_dialog(QWidget& dialog, int width, int height) {
  dialog.setFixedSize(dialog_x(width), dialog_y(height));
  dialog.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

}  // namespace zep::dovrik
