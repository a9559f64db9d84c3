// Rendering a window to a PNG file, and the renderers' throw-away suite root
// (see screen_render.h).
#include "zep/form/screen_render.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "zep/form/screen_report.h"

namespace zep::form {

namespace fs = std::filesystem;

bool save_window_png(QWidget& widget, const QString& folder, const QString& name) {
  widget.show();
  QApplication::processEvents();
  const QString file = QDir(folder).filePath(name + ".png");
  const bool saved = widget.grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toUtf8().constData());
  // What the picture shows cut off joins the folder's report, and the run's
  // output, so that a person sees it beside the file.
  QFile report(QDir(folder).filePath(kScreensReportFile));
  const bool reported = report.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  for (const ScreenFinding& finding : inspect_window(widget, name)) {
    const QByteArray line = report_line(finding).toUtf8();
    std::printf("  %s\n", line.constData());
    if (reported) report.write(line + '\n');
  }
  widget.hide();
  return saved && reported;
}

ScreenRoot::ScreenRoot() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "zepscreens.XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    std::perror("no throw-away suite root");
    std::exit(2);
  }
  root_ = pattern;
  ::setenv("ZEP_ROOT", root_.c_str(), 1);
  ::setenv("ZEP_REGISTRY_MACHINE", (root_ / "machine.reg").c_str(), 1);
  ::setenv("ZEP_REGISTRY_USER", (root_ / "user.reg").c_str(), 1);
  ::setenv("ZEP_IPC_NAMESPACE", (root_ / "ipc").c_str(), 1);
  // A box a window raises while it is drawn takes its default button and is
  // written here, so that no renderer waits for a person.
  ::setenv("ZEP_MESSAGE_LOG", (root_ / "boxes.log").c_str(), 1);
  // The namespace folder is the process's own, as the platform's default one.
  fs::create_directories(root_ / "ipc");
  fs::permissions(root_ / "ipc", fs::perms::owner_all, fs::perm_options::replace);
}

ScreenRoot::~ScreenRoot() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ScreenRoot::write(const fs::path& relative, const std::string& text) const {
  const fs::path file = root_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace zep::form
