// What the search dialogs share: placing their controls where their
// templates put them (in dialog units, see zep/form/geometry.h; every text
// in the system's default GUI font), and the OK box of a check that failed.
#pragma once

#include <QDialog>
#include <QFontDatabase>
#include <QWidget>

#include "zep/devmgr/settings_files.h"
#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"

namespace zep::dovrik {

inline int dialog_x(int units) { return zep::form::dialog_units_to_pixels_x(units); }
inline int dialog_y(int units) { return zep::form::dialog_units_to_pixels_y(units); }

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
