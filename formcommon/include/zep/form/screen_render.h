// Rendering a window to a PNG file for review: the screen renderers of
// scripts/screens show the widget, let Qt lay it out, grab it into
// <folder>/<name>.png, print "wrote <file>" (or "FAILED <file>"), append what
// it shows cut off or out of sight to the folder's screens report
// (screen_report.h) and hide it. A window is shown at the size its program
// gives it, so a renderer draws a first start without a stored placement.
//
// ScreenRoot is the throw-away suite root such a renderer runs in, so that a
// run reads only the files it wrote and changes nothing of a real install: a
// private folder "zepscreens.XXXXXX" under the temp folder, with ZEP_ROOT,
// ZEP_REGISTRY_MACHINE (<root>/machine.reg), ZEP_REGISTRY_USER
// (<root>/user.reg), ZEP_IPC_NAMESPACE (<root>/ipc, made 0700) and
// ZEP_MESSAGE_LOG (<root>/boxes.log: boxes take their default button)
// pointing into it. A renderer cannot run without it, so a root that cannot be made
// ends the program with exit code 2. The folder is removed with the object;
// whatever keeps a file in it open (a bound library, a database) must be
// released first.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

class QWidget;

namespace zep::form {

bool save_window_png(QWidget& widget, const QString& folder, const QString& name);

class ScreenRoot {
 public:
  ScreenRoot();
  ~ScreenRoot();
  ScreenRoot(const ScreenRoot&) = delete;
  ScreenRoot& operator=(const ScreenRoot&) = delete;

  const std::filesystem::path& path() const { return root_; }

  // Writes `text` as it is to <root>/<relative>, making the folders on the way.
  void write(const std::filesystem::path& relative, const std::string& text) const;

 private:
  std::filesystem::path root_;
};

}  // namespace zep::form
