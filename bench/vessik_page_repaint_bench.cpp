// The cover-sheet editor's page against a plain QPainter loop: a sheet at
// every limit (345 objects: 23 fields, 10 date frames, 10 free-text frames of
// 40 lines, the comment and the subject, 100 lines, 100 image frames, 100
// rectangles) loaded into the real main window (offscreen). At 1:1, 1/2 and
// 1/4 the editor side runs the zoom command and renders the page box with its
// frames into a QImage; the loop side draws the same lines, rectangles,
// scaled pictures and wrapped texts with QPainter into a QImage of the same
// size. The sides take turns; the median turn of each counts. Prints the raw
// figures and
//   BENCH vessik_page_repaint ratio=<editor/loop> target=2
#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cover_sheet_samples.h"
#include "temp_root.h"
#include "zep/cover_sheet_file.h"
#include "zep/form/form_program.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/vessik_state.h"

namespace {

namespace fs = std::filesystem;
namespace cs = zep::coversheet;
using zep::bench::Clock;
using zep::bench::seconds_since;
using zep::bench::write_file;

// Upper bound on turns; one turn covers all three zooms, so a full run draws the page up to 45
// times on each side.
constexpr int kMostTurns = 15;
constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

// Lays out the editor's program folder and settings under the temporary root, and points both the
// registry and BravCtrl.cfg at them. It must run before ReadSettingPaths and before the window is
// built.
void make_world(const zep::testing::TempRoot& root) {
  const fs::path bin = root / "bin";
  // copy_file does not create the target's folder, so bin has to exist first.
  fs::create_directories(bin);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini", bin / "VessikLabel.ini");
  write_file(bin / "BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
  zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, "Setting Path", (root / "settings").string());
  zep::registry::set_text(zep::registry::Root::LocalMachine, kFaxSubkey, "Directory Path", bin.string());
  write_file(root / "settings/Norbel.cfg", "[CoverSheet]\nGridSize=1\nDateFormat=21\n");
  // main saves the sheet into this folder. Creating it also guarantees that the settings folder is
  // there for the database tool below.
  fs::create_directories(root / "settings/common");
  zep::form::set_program_folder(bin);
  if (zep::process::run(zep::bench::library_path("zep-make-norbelnet-db"), {(root / "settings/NorbelNet.mdb").string()},
                        std::chrono::milliseconds(30000)) != 0)
    zep::bench::fail("no NorbelNet.mdb");
}

// Builds a 500 by 60 frame at the given place and replaces the sample's font, so every text frame
// has the same plain 14-point face.
cs::TextFrame frame_of(cs::FrameKind kind, int field, float left, float top) {
  cs::TextFrame frame = zep::testing::sample_frame(kind, field, left, top, 500, 60, 14);
  frame.font = {"Gothic", 14, false, false, false, false};
  return frame;
}

// Every kind at its limit, spread over an A4 page.
cs::CoverSheet full_sheet(const std::string& picture) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(frame_of(cs::FrameKind::Comment, 0, 40, 2100));
  sheet.objects.push_back(frame_of(cs::FrameKind::Subject, 0, 40, 20));
  // The 12 recipient and 11 sender fields make the 23 fields of the sheet. The columns start at 40
  // and 600, so frames 500 wide stay apart sideways, while a step of 40 under a height of 60 makes
  // vertical neighbours overlap by 20.
  for (int i = 0; i < 12; ++i) sheet.objects.push_back(frame_of(cs::FrameKind::Recipient, i, 40, 100 + 40.0f * i));
  for (int i = 0; i < 11; ++i) sheet.objects.push_back(frame_of(cs::FrameKind::Sender, i, 600, 100 + 40.0f * i));
  for (int i = 0; i < 10; ++i) {
    cs::TextFrame date = frame_of(cs::FrameKind::Date, 0, 1200, 100 + 40.0f * i);
    date.date_number = 21;
    sheet.objects.push_back(date);
  }
  for (int i = 0; i < 10; ++i) {
    // Ten columns, 160 apart and 150 wide, leave gaps of 10. They reach from 600 down to 1500,
    // just above the ruled lines that start at 1550.
    cs::TextFrame text = frame_of(cs::FrameKind::FreeText, 0, 40 + 160.0f * i, 600);
    text.width = 150;
    text.height = 900;
    for (int line = 0; line < 40; ++line) text.lines.push_back("Line " + std::to_string(line) + " of a note");
    sheet.objects.push_back(text);
  }
  using zep::testing::add_object;
  // Even lines are 4 wide and odd ones 1; every third has style 2, which draw_loop renders dashed.
  // The last lies at 1550 + 5 * 99 = 2045, above the comment frame at 2100.
  for (int i = 0; i < 100; ++i)
    add_object(sheet, cs::RuledLine{40, 1550 + 5.0f * i, 1680, 1550 + 5.0f * i, i % 2 == 0 ? 4.0f : 1.0f,
                                    i % 3 == 0 ? 2 : 1});
  // The integer division picks the row and the remainder the column: image 37 lands at left 2100 +
  // 7 * 20 = 2240 and top 600 + 3 * 100 = 900.
  for (int i = 0; i < 100; ++i)
    add_object(sheet, cs::ImageFrame{2100 + float(i % 10) * 20, 600 + float(i / 10) * 100, 90, 45, picture});
  // Here the tens choose the column and the units the row. (i % 3) * 2 cycles through 0, 2 and 4,
  // the shapes draw_loop tells apart, and every seventh rectangle gets fill style 0, a solid fill.
  for (int i = 0; i < 100; ++i)
    add_object(sheet, cs::Rectangle{1560 + float(i / 10) * 50, 40 + float(i % 10) * 160, 40, 150, (i % 3) * 2, 4, 1,
                                    i % 7 == 0 ? 0 : 1});
  return sheet;
}

// The loop side: the same objects drawn by QPainter at the zoom.
void draw_loop(QImage& image, const cs::CoverSheet& sheet, const QImage& picture, double zoom) {
  // A QImage made from a size and format starts with undefined pixels, so it is cleared before the
  // painter opens on it.
  image.fill(Qt::white);
  QPainter p(&image);
  // Scales sheet units to pixels: at zoom 0.5 the comment frame at 40, 2100 sized 500 by 60
  // becomes 20, 1050 sized 250 by 30.
  const auto box = [zoom](float left, float top, float width, float height) {
    return QRectF(left * zoom, top * zoom, width * zoom, height * zoom);
  };
  // One pass per kind fixes the stacking whatever the order in the sheet: rectangles lowest, then
  // lines, pictures and texts.
  for (const cs::SheetObject& object : sheet.objects)
    if (const auto* r = std::get_if<cs::Rectangle>(&object)) {
      p.setPen(QPen(Qt::black, std::max(1.0, r->line_width * zoom)));
      p.setBrush(r->fill_style == 0 ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
      const QRectF at = box(r->left, r->top, r->width, r->height);
      if (r->shape == 2)
        p.drawEllipse(at);
      else if (r->shape == 4)
        p.drawRoundedRect(at, 8, 8);
      else
        p.drawRect(at);
    }
  p.setBrush(Qt::NoBrush);
  for (const cs::SheetObject& object : sheet.objects)
    if (const auto* l = std::get_if<cs::RuledLine>(&object)) {
      p.setPen(QPen(Qt::black, std::max(1.0, l->width * zoom), l->style == 2 ? Qt::DashLine : Qt::SolidLine));
      p.drawLine(QPointF(l->x1 * zoom, l->y1 * zoom), QPointF(l->x2 * zoom, l->y2 * zoom));
    }
  // The 200 by 100 picture is scaled on every draw, to 90 by 45 at 1:1, which keeps its 2:1 shape.
  for (const cs::SheetObject& object : sheet.objects)
    if (const auto* i = std::get_if<cs::ImageFrame>(&object)) p.drawImage(box(i->left, i->top, i->width, i->height), picture);
  p.setPen(Qt::black);
  for (const cs::SheetObject& object : sheet.objects)
    if (const auto* f = std::get_if<cs::TextFrame>(&object)) {
      const QRectF at = box(f->left, f->top, f->width, f->height);
      p.fillRect(at, QColor(0, 255, 0));
      QFont font("DejaVu Sans");
      // Converts points to pixels at 96 dpi: size 14 gives 18, 9 and 4 pixels at the three zooms
      // after truncation. The lower bound matters because Qt rejects a pixel size of 0.
      font.setPixelSize(std::max(1, int(f->font.size * 96 / 72 * zoom)));
      p.setFont(font);
      QString text;
      for (const std::string& line : f->lines) text += QString::fromStdString(line) + "\n";
      // A frame without lines still gets some text, so it goes through font setup and word
      // wrapping too.
      if (text.isEmpty()) text = "Sample text of the frame";
      p.drawText(at, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
}

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "vessik_page_repaint_bench";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Declared before the window, so the folder outlives it.
  zep::testing::TempRoot root;
  zep::form::set_form_program(zep::form::FormProgram::cover_sheet_editor());
  make_world(root);
  using namespace zep::vessik;
  // These read what make_world has just written, so they come after it and before Form1 loads.
  ReadSettingPaths();
  ReadCountryCode();
  QImage picture(200, 100, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  const fs::path picture_file = root / "settings/logo.bmp";
  // The editor gets the picture through this file, named in each image frame; the loop side draws
  // the QImage in memory.
  picture.save(QString::fromStdString(picture_file.string()), "BMP");
  const cs::CoverSheet sheet = full_sheet(picture_file.string());
  if (cs::write_cover_sheet(root / "settings/common/full.kqt", sheet) != cs::WriteError::kNone)
    zep::bench::fail("the sheet was not written");
  Form1 window;
  window.load();
  window.resize(1900, 2500);
  window.show();
  // Delivers the pending show and resize events before the sheet is loaded.
  QApplication::processEvents();
  window.LoadSheetFile((root / "settings/common/full.kqt").string());
  // Stops the run if objects were dropped on loading, since a partly filled page would make the
  // editor look faster than it is.
  if (window.page().line_count != 100 || window.page().image_count != 100 || window.page().rect_count != 100 ||
      window.page().free_text_count != 10)
    zep::bench::fail("the sheet did not load whole");
  // Indexed by the same entry that is passed to Zoom, so the order must match the editor's zoom
  // entries.
  const double zooms[] = {1.0, 0.5, 0.25};
  zep::bench::Turns turns({"editor", "loop"}, kMostTurns);
  while (turns.next()) {
    for (int entry = 0; entry < 3; ++entry) {
      QImage drawn;
      turns.time(0, [&] {
        window.Zoom(entry);
        // The page box's size depends on the zoom, so the image is made only after the zoom
        // command.
        drawn = QImage(window.page_box()->size(), QImage::Format_ARGB32_Premultiplied);
        window.page_box()->render(&drawn);
      });
      if (drawn.width() < 400 || drawn.height() < 400) zep::bench::fail("the page box was not laid out");
      // Taking the size from the editor's image makes both sides paint the same number of pixels.
      QImage loop(drawn.size(), QImage::Format_ARGB32_Premultiplied);
      turns.time(1, [&] { draw_loop(loop, sheet, picture, zooms[entry]); });
    }
  }
  std::printf("vessik_page_repaint objects=345 zooms 1, 1/2, 1/4 per turn\n");
  turns.print(1000, "ms");
  // A ratio above 1 means the editor is slower than the loop; 2 is the target.
  zep::bench::result("vessik_page_repaint", turns.median(0) / turns.median(1), 2);
  return 0;
}
