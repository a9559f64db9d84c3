// zep-render-vessik-page <folder>: renders the cover-sheet editor's page and
// its dialogs to PNG files for review (scripts/screens runs it offscreen): a
// sheet with every kind of object (tests/fixtures/cover_sheet_samples.h) at
// 1:1, 1/2 and 1/4, with the grid on and
// off, the centimetre and inch rulers, the three selection markers, a frame's
// resize outline in the middle of a drag, the Edit and context menus as the
// page pops them up, the style dialog Form2, the date-format dialog Form6,
// the font dialog, and the preview Form4 in its reduced and full-size views.
// It runs in a throw-away suite root with the shipped label file, a
// NorbelNet.mdb made by the install step's tool, and the image library and
// imaging control of the build.
#include <QApplication>
#include <QDir>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

#include "cover_sheet_samples.h"
#include "zep/cover_sheet_file.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_date_format.h"
#include "zep/vessik/frm_line_style.h"
#include "zep/vessik/frm_preview.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/vessik_state.h"
#include "vessik_screen_root.h"

namespace {

namespace fs = std::filesystem;
namespace cs = zep::coversheet;
using zep::vessik::ElementRef;
using zep::vessik::ObjectSet;

void write_logo(const fs::path& file) {
  QImage logo(240, 120, QImage::Format_RGB32);
  logo.fill(Qt::white);
  QPainter p(&logo);
  p.setPen(QPen(Qt::black, 8));
  p.drawEllipse(10, 10, 220, 100);
  p.setFont(QFont("DejaVu Sans", 28, QFont::Bold));
  p.drawText(logo.rect(), Qt::AlignCenter, "ZEP");
  p.end();
  logo.save(QString::fromStdString(file.string()), "BMP");
}

bool save(QWidget& widget, const QString& folder, const char* name) {
  return zep::form::save_window_png(widget, folder, name);
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-vessik-page <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::cover_sheet_editor());
  const zep::form::ScreenRoot root;
  zep::vessik::screens::prepare_root(
      root, "[Configuration]\nCountryCode=81\n[CoverSheet]\nDateFormat=21\nGridSize=1\n");
  using namespace zep::vessik;
  ReadSettingPaths();
  ReadCountryCode();
  const fs::path logo = root.path() / "settings/logo.bmp";
  write_logo(logo);
  cs::write_cover_sheet(root.path() / "settings/common/Every kind.kqt", zep::testing::every_kind_sample(logo.string()));
  bool ok = true;
  {
    Form1 window;
    window.load();
    window.resize(960, 760);
    g_strCommandFile = "Every kind.kqt";
    window.show();
    window.activate();
    const char* zooms[] = {"vessik-page-zoom-1", "vessik-page-zoom-half", "vessik-page-zoom-quarter"};
    for (int zoom = 0; zoom < 3; ++zoom) {
      window.Zoom(zoom);
      ok = save(window, folder, zooms[zoom]) && ok;
    }
    window.Grid(3);
    ok = save(window, folder, "vessik-page-grid-off") && ok;
    window.Grid(1);
    window.Zoom(1);
    window.ScaleUnit(1);
    ok = save(window, folder, "vessik-page-inch-rulers") && ok;
    window.ScaleUnit(0);
    // The three markers: a line's, a rectangle's and a frame's.
    SheetPage& page = window.page();
    const PageElement& line = *page.element({ObjectSet::Line1, 100});
    page.line_marker = {true, line.x1, line.y1, line.x2, line.y2};
    page.rect_marker = {true, page.element({ObjectSet::Shape3, 100})->box()};
    page.frame_marker = {true, page.element({ObjectSet::Image1, 100})->box()};
    window.sync_controls();
    ok = save(window, folder, "vessik-page-markers") && ok;
    // A frame's resize by its lower-right corner, in the middle of the drag.
    window.PageMouseDown(0, 1, 700, 600);
    const ElementRef note{ObjectSet::Text4, 100};
    window.FrameMouseDown(note, 1, 50, 20);
    FrameWidget* widget = window.frame_widget(note);
    window.FrameMouseMove(note, 0, widget->width() - 2, widget->height() - 2);
    window.FrameMouseDown(note, 1, widget->width() - 2, widget->height() - 2);
    window.PageDragOver(0, widget->x() + widget->width() + 60, widget->y() + widget->height() + 40, 2);
    ok = save(window, folder, "vessik-page-resize-outline") && ok;
    window.CancelDrag();
    // The menus the page pops up: the Edit menu on an empty place, the
    // context menu on a line.
    window.PageMouseDown(0, 1, static_cast<int>(page.shown_x(800)), static_cast<int>(page.shown_y(280)));
    window.PageMouseUp(0, 1, static_cast<int>(page.shown_x(800)), static_cast<int>(page.shown_y(280)));
    window.SetEditMenuState();
    for (const char* name : {"menu2", "menu6"}) {
      QMenu* menu = window.findChild<QMenu*>(name);
      menu->popup(window.mapToGlobal(QPoint(200, 200)));
      ok = save(*menu, folder, name[4] == '2' ? "vessik-page-edit-menu" : "vessik-page-context-menu") && ok;
      menu->close();
    }
    FrmLineStyle style({1, 4, 2, true}, &window);
    ok = save(style, folder, "vessik-line-style") && ok;
    FrmLineStyle line_style({2, -1, 1, false}, &window);
    ok = save(line_style, folder, "vessik-line-style-of-a-line") && ok;
    FrmDateFormat dates(&window);
    dates.load();
    ok = save(dates, folder, "vessik-date-format") && ok;
    zep::form::FontChoiceRequest font_request;
    font_request.font = {"DejaVu Sans Mono", 14, true, false, false, false};
    font_request.fixed_pitch_only = true;
    font_request.owner = &window;
    const std::unique_ptr<QFontDialog> fonts = zep::form::make_font_dialog(font_request);
    ok = save(*fonts, folder, "vessik-font") && ok;
    window.SaveSheetFile(SheetFilePath(std::string(cs::kPreviewFileName)));
    FrmPreview preview(true, &window);
    preview.load();
    preview.resize(560, 720);
    ok = save(preview, folder, "vessik-preview-reduced") && ok;
    preview.SwitchView();
    ok = save(preview, folder, "vessik-preview-full") && ok;
    preview.reject();
    FrmPreview failed(false, &window);
    failed.load();
    ok = save(failed, folder, "vessik-preview-not-written") && ok;
    failed.reject();
    // The ruler pictures at four times their size.
    for (int unit = 0; unit < 2; ++unit) {
      const QImage picture = PageRuler::ruler_picture(unit, true);
      QLabel shown;
      shown.setPixmap(QPixmap::fromImage(picture.scaled(picture.size() * 2)));
      ok = save(shown, folder, unit == 0 ? "vessik-ruler-centimetres" : "vessik-ruler-inches") && ok;
    }
  }
  return ok ? 0 : 1;
}
