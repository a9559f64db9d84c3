// The preview's thumbnails and page view against Python with Pillow, side by
// side in one run: a fax document of 20 G4 pages at 200 x 100 dpi in a
// RAM-backed folder. The real preview window (offscreen) makes the
// thumbnails of views 1-7 (each page loaded, reduced to 600 pixels on its
// longer side with square pixels, written as a JPEG and shown) and shows
// pages 1-20 on its page tab (each loaded and stretched to its true
// proportions); the peer (preview_thumbnails_python.py) decodes the same
// pages, scales them to the same sizes and writes the same JPEGs. The sides
// take turns going first. Prints the medians and
//   BENCH preview_thumbnails ratio=<preview/pillow> target=1.5
#include <QApplication>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "box_recorder.h"
#include "temp_root.h"
#include "text_pages.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/norbelnet_schema.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/program_state.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::Clock;
using zep::bench::seconds_since;

constexpr int kPages = 20;
constexpr int kViews = 7;
constexpr int kMostTurns = 9;
constexpr uint32_t kHeight = 1143;

void make_world(const zep::testing::TempRoot& root) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language.ini", bin / "Language.ini");
  for (const char* library : {"Pixmont.so", "ImagingControl.so"})
    fs::copy_file(zep::bench::library_path(library), bin / library);
  zep::bench::set_form_paths(root.path(), "Software\\Zep\\Fax");
  root.write("settings/Norbel.cfg",
        "[Configuration]\nCountryCode=1\nOBJECT NAME=Preview Bench\nFreeSpace2=1\n"
        "[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n[Option]\nCoverSheetSetting=2\n");
  fs::create_directories(root / "settings/common");
  zep::norbelnet_schema::create_database(root / "settings/NorbelNet.mdb");
  zep::form::set_program_folder(bin);
  if (!zep::testing::write_text_pages(root / "settings/FaxTemp.tif", kPages)) zep::bench::fail("cannot write the document");
}

double preview_turn(zep::tollan::Preview& preview) {
  zep::tollan::ProgramState& s = zep::tollan::program_state();
  const auto start = Clock::now();
  for (int32_t view = 1; view <= kViews; ++view) {
    int32_t shown = view;
    preview.SetThumbnailView(shown);
  }
  preview.SelectTab(2);
  for (int32_t page = 1; page <= kPages; ++page) {
    s.g_lCurrentPage = page;
    preview.SetPreviewFile();
  }
  QApplication::processEvents();
  const double seconds = seconds_since(start);
  if (preview.thumbnail_view() != kViews || !preview.LEAD2()->holds_image() ||
      preview.LEAD2()->image().height() != static_cast<int>(2 * kHeight))
    zep::bench::fail("the preview did not show every page: view " + std::to_string(preview.thumbnail_view()) +
                     " page height " + std::to_string(preview.LEAD2()->image().height()));
  preview.SelectTab(3);
  return seconds;
}

double python_turn(const zep::testing::TempRoot& root) {
  const fs::path answer = root / "python/answer.txt";
  const fs::path script = fs::path(ZEP_SOURCE_DIR) / "bench/preview_thumbnails_python.py";
  // The script writes its own time; its start-up is not counted.
  if (zep::process::run("/usr/bin/python3",
                        {script.string(), (root / "settings/FaxTemp.tif").string(), (root / "python").string(),
                         answer.string()},
                        std::chrono::minutes(5)) != 0)
    zep::bench::fail("the python side failed (python3-pil installed?)");
  std::ifstream in(answer);
  double seconds = 0;
  int made = 0;
  in >> seconds >> made;
  if (made != kPages) zep::bench::fail("the python side lacks thumbnails");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "preview_thumbnails_bench";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The suite root and its files lie in RAM.
  ::setenv("TMPDIR", "/dev/shm", 1);
  QApplication app(argc, argv);
  zep::testing::TempRoot root;
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  make_world(root);
  fs::create_directories(root / "python");
  zep::testing::BoxRecorder boxes;
  zep::form::set_dialogs(&boxes);
  zep::tollan::CheckStartSettings();
  zep::tollan::ProgramState& s = zep::tollan::program_state();
  s.g_strCoverSheetPath = (root / "settings/common").string();
  s.g_lTotalPages = kPages;
  // Shown as the panel shows it, the document seen: its wait timer stays idle.
  s.g_TiffFileSize = static_cast<int32_t>(fs::file_size(root / "settings/FaxTemp.tif"));
  zep::tollan::ShowPreviewWindow();
  QApplication::processEvents();
  if (zep::tollan::current_preview() == nullptr) zep::bench::fail("the preview did not open");
  {
    zep::tollan::Preview& preview = *zep::tollan::current_preview();
    zep::bench::Turns turns({"preview", "pillow"}, kMostTurns);
    while (turns.next()) {
      for (int side : turns.taken() % 2 == 1 ? std::array{0, 1} : std::array{1, 0})
        turns.record(side, side == 0 ? preview_turn(preview) : python_turn(root));
    }
    turns.print(1000, "ms");
    if (!boxes.boxes.empty()) zep::bench::fail("a box was shown: " + boxes.boxes.front());
    zep::bench::result("preview_thumbnails", turns.median(0) / turns.median(1), 1.5);
    preview.close();
    QApplication::processEvents();
  }
  zep::form::set_dialogs(nullptr);
  return 0;
}
