// zep-render-ambrel <folder>: renders the double-click settings dialog to PNG
// files for review (scripts/screens runs it offscreen) in its three layouts:
// every choice offered, no scanner (one row shorter), and neither scanner nor
// fax (two rows shorter). It runs in a throw-away suite root holding the
// shipped BravCtrl.cfg, with the scheduler's Setting Path in it.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <string>

#include "zep/ambrel/double_click_dialog.h"
#include "zep/form/screen_render.h"
#include "zep/pool_threads_end.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"

namespace {

namespace fs = std::filesystem;

// bin/BravCtrl.cfg as shipped, and the registry's Setting Path of its
// zep_subkey pointing at <root>/settings.
void fill_root(const zep::form::ScreenRoot& root) {
  fs::create_directories(root.path() / "bin");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/BravCtrl.cfg", root.path() / "bin/BravCtrl.cfg",
                fs::copy_options::overwrite_existing);
  const std::string subkey =
      zep::profile::get_string(root.path() / "bin/BravCtrl.cfg", zep::settings::kInitializationSection,
                               zep::settings::kSchedulerSubkey, "");
  root.write("machine.reg", "[" + subkey + "]\n\"Setting Path\"=\"" + (root.path() / "settings").string() + "\"\n");
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-ambrel <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const zep::form::ScreenRoot root;
  fill_root(root);
  const struct {
    const char* switches;
    const char* name;
  } layouts[] = {
      {"Cfp Push Scanner=1\nCfp Norbel=1\nDoubleClick Mode=1\n", "ambrel-all-choices"},
      {"Network Norbel=1\nDoubleClick Mode=0\n", "ambrel-no-scanner"},
      {"DoubleClick Mode=3\nDoubleClick AppName=/usr/bin/xdg-open\n", "ambrel-no-scanner-no-fax"},
  };
  bool ok = true;
  for (const auto& layout : layouts) {
    root.write("settings/Hestor.Cfg", std::string("[ZEP Control]\n") + layout.switches);
    zep::ambrel::DoubleClickDialog dialog(root.path() / "bin");
    ok = zep::form::save_window_png(dialog, folder, layout.name) && ok;
  }
  return ok ? 0 : 1;
}
