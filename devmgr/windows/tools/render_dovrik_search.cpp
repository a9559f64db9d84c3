// zep-render-dovrik-search <folder>: renders the device manager's search
// windows to PNG files for review (scripts/screens runs it offscreen): the
// search progress dialog as a network-direct search shows it, the IP range
// dialog, the server range dialog for a workgroup and for a PC, and the
// workgroup chooser. It runs in a throw-away suite root holding the shipped
// Dovrik.ini (or, before that file ships, a few texts of its own).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "render_host.h"
#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/range_dialogs.h"
#include "zep/dovrik/search_progress_dlg.h"
#include "zep/dovrik/workgroup_select_dlg.h"
#include "zep/form/screen_render.h"
#include "zep/pool_threads_end.h"

// Qt after the core's headers: its "slots" keyword would break them.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

namespace fs = std::filesystem;

// The suite root's program folder holds the texts.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  const fs::path& root = screen_root.path();
  ::setenv("ZEP_NETWORK_ROOT", (root / "net").c_str(), 1);
  const fs::path shipped = fs::path(ZEP_SOURCE_DIR) / "dist/bin/Dovrik.ini";
  if (fs::exists(shipped)) {
    fs::create_directories(root / "bin");
    fs::copy_file(shipped, root / "bin/Dovrik.ini");
  } else {
    screen_root.write("bin/Dovrik.ini",
          "[NORBEL]\nname130=Network-direct search range\nname131=Start address:\nname132=End address:\n"
          "name133=Clear\nname134=OK\nname135=Cancel\nname136=Account:\nname137=Password:\n"
          "name138=Search range: devices of fax servers\nname139=Search range: devices at fax servers\n"
          "name140=Device search\nname141=Searching the network for fax devices...\nname144=Cancel\n"
          "name152=Search the fax servers in\nname153=Workgroup\nname154=Computer\nname175=Select a workgroup\n"
          "name176=Workgroups of the network:\nname177=Entire network\nname178=OK\nname179=Cancel\nname203=Browse...\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-dovrik-search <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const zep::form::ScreenRoot root;
  fill_root(root);
  const zep::devmgr::SettingsFiles files(root.path() / "bin");
  auto text = [&](int number) { return QString::fromStdString(files.GetText(number)); };
  bool ok = true;
  {
    // The texts a network-direct search puts in, a third of the way through.
    RenderHost host(root.path() / "bin");
    zep::dovrik::SearchProgressDlg dialog(nullptr, host);
    dialog.setWindowTitle(text(140));
    dialog.findChild<QPlainTextEdit*>("1108")->setPlainText(text(141));
    dialog.findChild<QPushButton*>("1081")->setText(text(144));
    dialog.findChild<QProgressBar*>("1082")->setRange(0, 3);
    dialog.findChild<QProgressBar*>("1082")->setValue(1);
    ok = zep::form::save_window_png(dialog, folder, "dovrik-search-progress") && ok;
  }
  {
    zep::dovrik::RangeEditRecord record;
    record.first = "192.168.1.1";
    record.second = "192.168.1.254";
    zep::dovrik::IpRangeDlg dialog(files, {}, record, -1);
    ok = zep::form::save_window_png(dialog, folder, "dovrik-range-ip") && ok;
  }
  for (const auto& [kind, name_kind, name, file] :
       {std::tuple{zep::dovrik::kServerRangeDirect, 0, "WORKGROUP", "dovrik-range-server-workgroup"},
        std::tuple{zep::dovrik::kServerRangeLocal, 1, "FAXSERVER1", "dovrik-range-server-pc"}}) {
    zep::dovrik::RangeEditRecord record;
    record.first = "faxshare";
    record.second = "SECRET";
    record.name_kind = name_kind;
    record.name = name;
    zep::dovrik::ServerRangeDlg dialog(files, {}, kind, record, -1);
    ok = zep::form::save_window_png(dialog, folder, file) && ok;
  }
  {
    std::string chosen;
    zep::devmgr::WorkgroupSource source;
    source.program = (root.path() / "no-testparm").string();
    zep::dovrik::WorkgroupSelectDlg dialog(files, chosen, source);
    ok = zep::form::save_window_png(dialog, folder, "dovrik-workgroup-select") && ok;
  }
  return ok ? 0 : 1;
}
