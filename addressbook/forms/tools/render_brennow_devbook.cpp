// zep-render-brennow-devbook <folder>: renders the device phone-book
// acquisition window to PNG files for review (scripts/screens runs it
// offscreen): as it opens, and with its progress bar part way. It runs in a
// throw-away suite root with the shipped label file (or the two labels it
// shows) and no registered device, so the run itself changes nothing.
#include <QApplication>
#include <QDir>
#include <QProgressBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "zep/brennow/frm_get_dev_message.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/pool_threads_end.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;

// The settings chain, the labels and no registered device.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  const fs::path labels = fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini";
  if (fs::exists(labels)) {
    fs::create_directories(bin);
    fs::copy_file(labels, bin / "VessikLabel.ini");
  } else {
    screen_root.write("bin/VessikLabel.ini",
                      "[PhoneLabelName]\nname1137=Device Phone Book\n"
                      "name1138=Reading the phone books of the devices...\n");
  }
  screen_root.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax", "Setting Path",
                          (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Fax",
                          "Directory Path", bin.string());
  screen_root.write("settings/Norbel.cfg",
                    "[Configuration]\nFax Data Path=" + (root / "faxdata").string() + "\n");
  screen_root.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\n");
  zep::form::set_program_folder(bin);
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-brennow-devbook <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  const zep::form::ScreenRoot root;
  fill_root(root);
  bool ok = true;
  {
    zep::brennow::FrmGetDevMessage opening;
    opening.set_final_pause_ms(0);
    ok = zep::form::save_window_png(opening, folder, "brennow-device-phone-book") && ok;
    zep::brennow::FrmGetDevMessage running;
    running.set_final_pause_ms(0);
    auto* bar = running.findChild<QProgressBar*>("ProgressBar1");
    bar->setMaximum(10);
    bar->setValue(4);
    bar->show();
    ok = zep::form::save_window_png(running, folder, "brennow-device-phone-book-running") && ok;
  }
  return ok ? 0 : 1;
}
