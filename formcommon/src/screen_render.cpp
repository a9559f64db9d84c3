// Rendering a window to a PNG file (see screen_render.h).
#include "zep/form/screen_render.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace zep::form {

bool save_window_png(QWidget& widget, const QString& folder, const QString& name) {
  widget.show();
  QApplication::processEvents();
  const QString file = QDir(folder).filePath(name + ".png");
  const bool saved = widget.grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toUtf8().constData());
  widget.hide();
  return saved;
}

}  // namespace zep::form
