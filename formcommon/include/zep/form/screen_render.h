// Rendering a window to a PNG file for review: the screen renderers of
// scripts/screens show the widget, let Qt lay it out, grab it into
// <folder>/<name>.png, print "wrote <file>" (or "FAILED <file>") and hide it.
#pragma once

#include <QString>

class QWidget;

namespace zep::form {

bool save_window_png(QWidget& widget, const QString& folder, const QString& name);

}  // namespace zep::form
