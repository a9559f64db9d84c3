// zep-render-vessik <folder>: renders the cover-sheet editor's windows to PNG
// files for review (scripts/screens runs it offscreen): the main window empty
// and with a sheet of every kind of object, the open, delete, save-as and
// new-folder dialogs over a small library, and each of the editor's message
// boxes. It runs in a throw-away suite root with the shipped label file and
// a NorbelNet.mdb made by the install step's tool.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "zep/cover_sheet_file.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_ch_folda.h"
#include "zep/vessik/frm_file_kill.h"
#include "zep/vessik/frm_file_open.h"
#include "zep/vessik/frm_file_save.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"
#include "vessik_screen_root.h"

namespace {

namespace fs = std::filesystem;
namespace cs = zep::coversheet;

// Runs before main reads the setting paths, since it puts the settings text and the folder and
// sheet rows in place. prepare_root comes first because the database opened next lies under the
// root it prepares.
void fill_root(const zep::form::ScreenRoot& screen_root) {
  zep::vessik::screens::prepare_root(screen_root, "[CoverSheet]\nDateFormat=21\nGridSize=1\n");
  const fs::path database = screen_root.path() / "settings/NorbelNet.mdb";
  zep::db::Database db = zep::db::Database::open(database);
  // Covers all six inserts below, so they take effect together at the commit; a new insert belongs
  // before that call.
  zep::db::Transaction transaction(db);
  db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (1, 'Customers', 1)");
  db.execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (2, 'Suppliers', 1)");
  // Sheet numbers follow the list order: Orders.kqt gets 0 and Plain.kqt gets 3. Plain.kqt has
  // folder 0, for which no datFolda row is added here.
  int number = 0;
  for (const auto& [name, folder] : {std::pair{"Orders.kqt", 1}, std::pair{"Invoices.kqt", 1},
                                     std::pair{"Price list.kqt", 2}, std::pair{"Plain.kqt", 0}})
    db.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (?, ?, ?, ?)",
               {number++, folder, name, "Letters"});
  transaction.commit();
}

// A logo for the sheet's image frame.
void write_logo(const fs::path& file) {
  QImage logo(240, 120, QImage::Format_RGB32);
  logo.fill(Qt::white);
  QPainter p(&logo);
  p.setPen(QPen(Qt::darkBlue, 6));
  // The outline keeps 10 pixels from each edge of the 240 by 120 image; the 6 pixel pen spreads 3
  // of them outward, leaving about 7 white.
  p.drawEllipse(10, 10, 220, 100);
  p.setFont(QFont("DejaVu Sans", 28, QFont::Bold));
  p.drawText(logo.rect(), Qt::AlignCenter, "ZEP");
  // Painting has to be finished before the image is saved, while the painter is still in scope.
  p.end();
  logo.save(QString::fromStdString(file.string()), "BMP");
}

cs::CoverSheet sample_sheet() {
  cs::CoverSheet sheet;
  cs::TextFrame frame;
  frame.font = {"ＭＳ Ｐゴシック", 20, false, true, false, false};
  frame.left = 80;
  frame.width = 700;
  frame.height = 60;
  // Each call changes a copy of the template frame, so later edits to one object do not reach the
  // others. Top comes before left in the arguments.
  const auto at = [&](cs::FrameKind kind, int field, float top, float left) {
    cs::TextFrame f = frame;
    f.kind = kind;
    f.field = field;
    f.top = top;
    f.left = left;
    return f;
  };
  // The objects share a right edge at 1640: the subject is 80 + 1560, the senders 940 + 700 and
  // the date 1240 + 400.
  cs::TextFrame subject = at(cs::FrameKind::Subject, 0, 60, 80);
  subject.width = 1560;
  sheet.objects.push_back(subject);
  sheet.objects.push_back(at(cs::FrameKind::Recipient, 1, 300, 80));
  sheet.objects.push_back(at(cs::FrameKind::Recipient, 0, 380, 80));
  sheet.objects.push_back(at(cs::FrameKind::Sender, 1, 300, 940));
  sheet.objects.push_back(at(cs::FrameKind::Sender, 0, 380, 940));
  cs::TextFrame date = at(cs::FrameKind::Date, 0, 180, 1240);
  date.width = 400;
  // The same format number as DateFormat in the settings text of fill_root.
  date.date_number = 21;
  sheet.objects.push_back(date);
  cs::TextFrame note = at(cs::FrameKind::FreeText, 0, 560, 80);
  note.width = 1560;
  note.height = 180;
  note.lines = {"Please find the pages of this fax attached.", "Call us with any question."};
  note.font.bold = false;
  sheet.objects.push_back(note);
  sheet.objects.push_back(cs::RuledLine{80, 280, 1640, 280, 4, 1});
  sheet.objects.push_back(cs::RuledLine{80, 520, 1640, 520, 1, 2});
  // The picture is named without a folder; main writes logo.bmp into the settings folder. 400 by
  // 200 keeps the 2:1 shape of the 240 by 120 logo.
  sheet.objects.push_back(cs::ImageFrame{1300, 1240, 400, 200, "logo.bmp"});
  sheet.objects.push_back(cs::Rectangle{800, 80, 400, 1560, 4, 4, 1, 1});
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  // Checked after the application is built, because QApplication takes the options it knows, such
  // as -platform, out of argc and argv.
  if (argc < 2) {
    std::fprintf(stderr, "usage: zep-render-vessik <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  zep::form::set_form_program(zep::form::FormProgram::cover_sheet_editor());
  const zep::form::ScreenRoot root;
  fill_root(root);
  using namespace zep::vessik;
  // These fill program-wide state from the settings, so they follow fill_root and precede the
  // first window.
  ReadSettingPaths();
  ReadCountryCode();
  write_logo(root.path() / "settings/logo.bmp");
  cs::write_cover_sheet(root.path() / "settings/common/Orders.kqt", sample_sheet());
  bool ok = true;
  {
    Form1 window;
    window.load();
    // The save stands left of && so that it runs even after an earlier failure; one bad picture
    // does not stop the rest.
    ok = zep::form::save_window_png(window, folder, "vessik-main") && ok;
    // Set before activate(), which is the only step between the empty picture and the one with the
    // sheet.
    g_strCommandFile = "Orders.kqt";
    window.activate();
    ok = zep::form::save_window_png(window, folder, "vessik-main-sheet") && ok;
    window.Zoom(2);
    ok = zep::form::save_window_png(window, folder, "vessik-main-sheet-quarter") && ok;

    // The dialogs are loaded and drawn without exec(), so no modal loop waits for input. Declared
    // after the window they point to, they are destroyed before it.
    FrmFileOpen open(&window);
    open.load();
    ok = zep::form::save_window_png(open, folder, "vessik-open") && ok;
    FrmFileKill kill(&window);
    kill.load();
    ok = zep::form::save_window_png(kill, folder, "vessik-delete") && ok;
    g_strSheetName = "Orders.kqt";
    FrmFileSave save(&window);
    save.load();
    save.set_name("Orders");
    ok = zep::form::save_window_png(save, folder, "vessik-save-as") && ok;
    FrmChFolda new_folder(&save);
    new_folder.load();
    // The lookup goes by Qt object name, so the dialog's edit field must keep the name Text1.
    new_folder.findChild<QLineEdit*>("Text1")->setText("Price lists");
    ok = zep::form::save_window_png(new_folder, folder, "vessik-new-folder") && ok;
  }
  // Each name becomes part of a file name, so two equal names would write to the same picture.
  for (const auto& [name, request] : messages::all_for_review()) {
    const std::unique_ptr<QMessageBox> box = zep::form::make_message_box(request);
    ok = zep::form::save_window_png(*box, folder, QString::fromStdString("vessik-message-" + name)) && ok;
  }
  return ok ? 0 : 1;
}
