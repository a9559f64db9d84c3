// zep-render-tollan-preview <folder>: renders the send program's preview for
// review (scripts/screens runs it offscreen): its three tabs on a 7-page fax
// document with the fixture cover sheet of every object kind chosen and
// rendered (Japanese and Latin text), and the empty preview with no document
// and no cover sheet; besides the windows, the rendered cover sheet, the
// page view's page and the four thumbnails as PNG images of their own. It
// runs in a throw-away suite root with the shipped label file, the image
// library and the imaging control of the build, and an address database with
// the sheet registered and a sender.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "cover_sheet_samples.h"
#include "text_pages.h"
#include "zep/cover_sheet_file.h"
#include "zep/db.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::tollan;

constexpr const char* kFaxKey = "Software\\Zep\\FaxPreview";
constexpr const char* kSheet = "Welcome.kqt";

bool fill_root(const zep::form::ScreenRoot& screen_root, bool with_document) {
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  const fs::path settings = root / "settings";
  fs::create_directories(bin);
  fs::create_directories(settings / "common");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Language.ini", bin / "Language.ini",
                fs::copy_options::overwrite_existing);
  const fs::path build_bin = zep::paths::program_path().parent_path();
  for (const char* library : {"Pixmont.so", "ImagingControl.so"})
    if (!fs::exists(bin / library)) fs::copy_file(build_bin / library, bin / library);
  screen_root.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxKey + "\n");
  for (const auto& [value, folder] : {std::pair{"Setting Path", settings}, {"Directory Path", bin},
                                      {"Fax Data Path", root / "faxdata"}, {"Debug Log Path", root / "log"}})
    zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxKey, value, folder.string());
  screen_root.write("settings/Norbel.cfg", "[Configuration]\nCountryCode=1\nOBJECT NAME=Preview Screens\n"
                                           "FreeSpace2=1\n[Option]\nCoverSheetSetting=0\n");
  screen_root.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=1\nDevice=1\n"
                                       "[Device01]\nType=1\nPriority=1\nResolution=7\nPaperSize=8\n");
  zep::form::set_program_folder(bin);
  const fs::path database = settings / "NorbelNet.mdb";
  if (!fs::exists(database)) {
    if (zep::process::run((build_bin / "zep-make-norbelnet-db").string(), {database.string()},
                          std::chrono::seconds(30)) != 0)
      return false;
    zep::db::Database db = zep::db::Database::open(database);
    db.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (1, 0, ?, 'Welcome sheet')",
               {kSheet});
    db.execute("INSERT INTO datBrennow (tourokuid, foldaid, Name, CompanyName, gaisenfax, gaisentel, keisyou) "
               "VALUES (0, 101, '佐藤 健', 'Harbour Trading 株式会社', '03-1234-5678', '03-1234-0000', '様')");
    QImage picture(256, 128, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x)
        if ((x / 32 + y / 32) % 2 == 0) picture.setPixel(x, y, qRgb(x, 80, 255 - x));
    picture.save(QString::fromStdString((settings / "logo.bmp").string()), "BMP");
    if (zep::coversheet::write_cover_sheet(settings / "common" / kSheet,
                                           zep::testing::every_kind_sample((settings / "logo.bmp").string())) !=
        zep::coversheet::WriteError::kNone)
      return false;
  }
  fs::remove(settings / "FaxTemp.tif");
  return !with_document || zep::testing::write_text_pages(settings / "FaxTemp.tif", 7);
}

// A TIFF page as a PNG image.
bool save_page_png(const fs::path& tiff, const QString& folder, const QString& name) {
  PageControl control;
  const QImage page = control.load(tiff.string(), 1, kViewDepth) ? control.image() : QImage();
  const QString file = folder + "/" + name + ".png";
  const bool ok = !page.isNull() && page.save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toLocal8Bit().constData());
  return ok;
}

bool save_image_png(const QImage& image, const QString& folder, const QString& name) {
  const QString file = folder + "/" + name + ".png";
  const bool ok = !image.isNull() && image.save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-tollan-preview <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  const zep::form::ScreenRoot root;
  if (!fill_root(root, true)) return 2;
  bool ok = true;
  const fs::path cover_folder = root.path() / "settings" / "common";
  {
    // A 7-page document, the fixture sheet chosen with a subject and a
    // comment: the three tabs.
    CheckStartSettings();
    SendPanel panel;
    panel.load();
    panel.show();
    QApplication::processEvents();
    panel.Combo1()->setCurrentIndex(panel.Combo1()->findText(kSheet));
    panel.Combo1_Click();
    panel.Text2()->setText("お見積りの件 / Our quotation");
    panel.Text3()->setPlainText("Please find our quotation attached.\nご確認をお願いいたします。");
    Destination d;
    d.name = "Bob Carter";
    d.number = "0455566677";
    d.company = "Northwind";
    panel.AddSendListItem(d);
    ShowPreviewWindow();
    QApplication::processEvents();
    Preview* preview = current_preview();
    if (preview == nullptr) return 2;
    // The cover sheet as it stands now (the list, the subject and comment).
    program_state().g_bCoverSheetChanged = true;
    preview->SetSelectKqtNamePreview();
    preview->SelectTab(1);
    ok = zep::form::save_window_png(*preview, folder, "tollan-preview-cover") && ok;
    preview->show();
    preview->SelectTab(2);
    ok = zep::form::save_window_png(*preview, folder, "tollan-preview-page") && ok;
    ok = save_image_png(preview->LEAD2()->image(), folder, "tollan-preview-page-image") && ok;
    preview->show();
    preview->SelectTab(3);
    ok = zep::form::save_window_png(*preview, folder, "tollan-preview-thumbnails") && ok;
    for (int slot = 0; slot < kThumbnailSlots; ++slot) {
      const QImage thumbnail(QString::fromStdString((cover_folder / thumbnail_file_name(slot)).string()));
      ok = save_image_png(thumbnail, folder, QString("tollan-preview-thumbnail%1").arg(slot)) && ok;
    }
    ok = save_page_png(cover_folder / kPreviewCoverSheetFile, folder, "tollan-cover-sheet") && ok;
    preview->close();
    QApplication::processEvents();
    panel.close();
    QApplication::processEvents();
  }
  {
    // No document, no cover sheet.
    reset_program_state();
    if (!fill_root(root, false)) return 2;
    CheckStartSettings();
    SendPanel panel;
    panel.load();
    panel.show();
    QApplication::processEvents();
    ShowPreviewWindow();
    QApplication::processEvents();
    if (Preview* preview = current_preview()) {
      ok = zep::form::save_window_png(*preview, folder, "tollan-preview-empty") && ok;
      preview->close();
      QApplication::processEvents();
    } else {
      ok = false;
    }
    panel.close();
    QApplication::processEvents();
  }
  return ok ? 0 : 1;
}
