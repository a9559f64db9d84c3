// What the search dialogs share: placing their controls where their
// templates put them (in dialog units, see zep/form/geometry.h; every text
// in the system's default GUI font), and the OK box of a check that failed.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>

#include "zep/devmgr/settings_files.h"
#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"

namespace zep::dovrik {

inline int dialog_x(int units) { return zep::form::dialog_units_to_pixels_x(units); }
inline int dialog_y(int units) { return zep::form::dialog_units_to_pixels_y(units); }

// A template's text (a label, a radio button, a check box) is as high as a line of the 8-point font it was made
// for; a text in a larger font gets the height of its own line, so that it
// is never cut at the bottom.
inline void place(QWidget* widget, int x, int y, int width, int height) {
  int pixels = dialog_y(height);
  if (qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr ||
      qobject_cast<QCheckBox*>(widget) != nullptr)
    pixels = std::max(pixels, QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height());
  widget->setGeometry(dialog_x(x), dialog_y(y), dialog_x(width), pixels);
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
