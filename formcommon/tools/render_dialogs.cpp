// zep-render-dialogs <folder>: renders the shared dialogs of the form
// programs to PNG files for review (scripts/screens runs it offscreen): one
// message box per icon and the icon pane, unscrolled and scrolled.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>

#include <cstdio>
#include <string>

#include "zep/form/screen_render.h"
#include "zep/form/dialogs.h"
#include "zep/form/icon_pane.h"
#include "zep/pool_threads_end.h"

// Builds each widget on the stack, passes it to save_window_png and gathers the results in one
// flag: exit code 0 means every save succeeded, 1 that at least one failed, 2 that no folder was
// given.
int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  // Checked after QApplication is built, because Qt removes the options it knows from argc and
  // argv.
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-dialogs <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  bool ok = true;
  using zep::form::MessageIcon;
  const struct {
    MessageIcon icon;
    QMessageBox::Icon qt;
  } icons[] = {{MessageIcon::None, QMessageBox::NoIcon},
               {MessageIcon::Error, QMessageBox::Critical},
               {MessageIcon::Question, QMessageBox::Question},
               {MessageIcon::Warning, QMessageBox::Warning},
               {MessageIcon::Information, QMessageBox::Information}};
  for (const auto& entry : icons) {
    const QString name = QString("messagebox-%1").arg(zep::form::icon_name(entry.icon)).toLower();
    QMessageBox box(entry.qt, "Journal", "The journal database could not be opened.",
                    QMessageBox::Ok);
    box.setObjectName("ZepMessageBox");
    // The save stands left of && so that it still runs after an earlier failure.
    ok = zep::form::save_window_png(box, folder, name) && ok;
  }
  QWidget window;
  window.resize(200, 480);
  // Declared after its parent window, so it is destroyed first and the window never deletes a
  // stack object.
  zep::form::IconPane pane(zep::form::IconPaneSpec::send_panel(), &window);
  for (int k = 0; k < 7; ++k)
    pane.set_icon(k, app.style()->standardPixmap(QStyle::SP_FileIcon));
  pane.set_pane_height(6000);
  ok = zep::form::save_window_png(window, folder, "iconpane") && ok;
  // Called by name because QWidget has no click(); on the same thread it runs at once, before the
  // next save.
  QMetaObject::invokeMethod(pane.findChild<QWidget*>("Command3(1)"), "click");
  ok = zep::form::save_window_png(window, folder, "iconpane-scrolled") && ok;
  return ok ? 0 : 1;
}
