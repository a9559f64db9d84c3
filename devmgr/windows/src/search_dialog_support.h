// What the search dialogs share: placing their controls where their
// templates put them (the templates count in dialog units of an 8-point
// font: a unit is a quarter of the font's average character width and an
// eighth of its height, 1.5 and 1.625 pixels at the logical DPI of 96, and
// show every text in the system's default GUI font), and the OK box of a
// check that failed.
#pragma once

#include <QDialog>
#include <QFontDatabase>
#include <QWidget>

#include <cmath>

#include "zep/devmgr/settings_files.h"
#include "zep/form/dialogs.h"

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

// Text `number` in an OK box over `dialog`, then the focus on `focus`
// (none: where it was).
inline void show_check_failed(QDialog& dialog, const zep::devmgr::SettingsFiles& files, int number, QWidget* focus) {
  zep::form::MessageRequest request;
  request.text = files.GetText(number);
  request.caption = dialog.windowTitle().toStdString();
  request.owner = &dialog;
  zep::form::show_message(request);
  if (focus != nullptr) focus->setFocus();
}

}  // namespace zep::dovrik
