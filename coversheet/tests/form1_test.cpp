// Tests of the editor's main window Form1 as a person meets it: the settings
// it starts with and stores at close, the captions from distinct labels for
// countries 1 and 81, clearing the page, loading sheets (the loader's cases
// as a table, missing pictures answered Yes and No, the fuzz seeds), saving
// the same bytes at the three zooms, the File menu's commands with the F7
// notices the send program's window counts, and the saves that fail: a
// write-protected file, a database that fails, a commit that another
// program's read holds off, each keeping the page, the file, the rows and
// g_bSaved; and the library dialogs, which stay open as they were after a
// database failure.
#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

#include "child_process.h"
#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/form/form_windows.h"
#include "zep/form/send_panel_notice.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_ch_folda.h"
#include "zep/vessik/frm_file_kill.h"
#include "zep/vessik/frm_file_open.h"
#include "zep/vessik/frm_file_save.h"
#include "zep/vessik/page_box.h"

namespace zep::vessik::testing {
namespace {

namespace cs = coversheet;
using zep::testing::ChildProcess;

// The fixture runs one Form1 beside a window named as the send program's, and counts the F7 keys
// posted to that window. Files, settings, database and message answers come from VessikWorld.
class Form1Test : public VessikWorld {
 protected:
  void SetUp() override {
    VessikWorld::SetUp();
    // The caption here and the name of the window created next are the same text; change both
    // together, or the notices no longer reach the window that counts them.
    root_.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Fax Send\n");
    send_panel_ = form::FormWindow::create("Fax Send");
    ASSERT_NE(send_panel_, nullptr);
    // The handler keeps a pointer to the fixture, so TearDown drops the window while the fixture
    // still stands.
    QObject::connect(send_panel_.get(), &form::FormWindow::keyPosted, [this](uint32_t key, int64_t) {
      if (key == form::kVirtualKeyF7) ++notices_;
    });
  }
  void TearDown() override {
    // The form goes first, while the window it notifies and the folders and database of the base
    // class are still there.
    form_.reset();
    send_panel_.reset();
    VessikWorld::TearDown();
  }
  Form1& open_form() {
    // The new form is built before the old one is destroyed by the assignment. A reference from an
    // earlier call dangles afterwards, so tests must go on with the latest one.
    form_ = std::make_unique<Form1>();
    form_->load();
    return *form_;
  }
  // The F7 keys that reached the send program's window.
  int notices() {
    // Posted keys arrive through the event loop, so it has to run before the count is read. The
    // count is never set back within a test: expected values are running totals.
    pump(50);
    return notices_;
  }
  void write_sheet(const std::string& name, const cs::CoverSheet& sheet) {
    // An ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(cs::write_cover_sheet(sheet_folder() / name, sheet), cs::WriteError::kNone);
  }
  std::string sheet_of(const std::string& name) const { return sheet(name).string(); }
  std::size_t placed(ObjectSet set) {
    std::size_t n = 0;
    // Templates lie below kFirstPlaced and are left out. So are the comment and subject frames,
    // which have index 0 even when shown.
    for (const PageElement* e : form_->page().page_order()) n += e->set == set && e->index >= kFirstPlaced;
    return n;
  }
  void close_form(bool expect_closed) {
    QCloseEvent event;
    // Sending the event directly leaves the form object alive, so a test can refuse one close and
    // try another on the same form.
    QApplication::sendEvent(form_.get(), &event);
    EXPECT_EQ(event.isAccepted(), expect_closed);
  }

  // Declared before the windows so that it is destroyed after them.
  form::FormWindowHub hub_;
  std::unique_ptr<form::FormWindow> send_panel_;
  std::unique_ptr<Form1> form_;
  int notices_ = 0;
};

// A sheet with every kind, in whole page pixels and widths that every zoom
// keeps (multiples of 4).
cs::CoverSheet every_kind_sheet() {
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;
  sheet.page_length = 2600;
  cs::TextFrame comment;
  comment.kind = cs::FrameKind::Comment;
  comment.top = 40;
  comment.left = 80;
  comment.width = 800;
  comment.height = 120;
  comment.alignment = 2;
  comment.font = {"Gothic", 20, false, true, false, false};
  // The frames are copied from one another, so a value set early travels on: size, left edge and
  // font start at the comment frame. Only the sender is italic, because the date and the free text
  // are copied from the recipient.
  cs::TextFrame recipient = comment;
  recipient.kind = cs::FrameKind::Recipient;
  recipient.field = 11;
  recipient.top = 200;
  recipient.alignment = 1;
  cs::TextFrame sender = recipient;
  sender.kind = cs::FrameKind::Sender;
  sender.field = 3;
  sender.top = 360;
  sender.font.italic = true;
  cs::TextFrame date = recipient;
  date.kind = cs::FrameKind::Date;
  date.top = 520;
  date.date_number = 21;
  date.date_parts = {{"", "/", "/", ""}, {"yyyy", "mm", "dd"}, "1900/1/1"};
  cs::TextFrame free_text = recipient;
  free_text.kind = cs::FrameKind::FreeText;
  free_text.top = 680;
  free_text.height = 400;
  free_text.alignment = 0;
  free_text.lines = {"First line", "", "Third"};
  // The order is the one SheetOfPage writes, which the byte comparisons rely on. Tests reach the
  // image as objects[7], so nothing may be inserted before it. The second line has style 3 and
  // therefore width 1: a broken style is written as 1, and another width would not come back the
  // same.
  sheet.objects = {comment, sender, recipient, date, free_text,
                   cs::RuledLine{100, 1200, 1600, 1200, 8, 1},
                   cs::RuledLine{100, 1300, 1600, 1300, 1, 3},
                   cs::ImageFrame{1400, 100, 400, 200, ""},
                   cs::Rectangle{1700, 100, 300, 800, 4, 4, 1, 1}};
  return sheet;
}

// ---- Start-up settings and captions ------------------------------------------

struct SettingsCase {
  const char* norbel;
  // Values stored in the registry before the form opens; they win over the settings file text in
  // `norbel`.
  std::vector<std::pair<const char*, uint32_t>> registry;
  int grid_entry;
  float view_grid_step;
  int scale_checked;  // -1 none
  bool status_bar;
};

// Grid entries 0 to 3 give steps of 10, 20, 40 and 1. An unknown entry 9 falls back to entry 1,
// while an unknown scale unit 2 leaves both units unchecked. In the last case the file asks for
// grid 2, but the stored 0 wins and the step is 10.
TEST_F(Form1Test, StartsWithItsSettings) {
  const std::vector<SettingsCase> cases = {
      {"", {}, 0, 10, 0, true},
      {"[CoverSheet]\nGridSize=1\nScaleUnit=1\n", {}, 1, 20, 1, true},
      {"[CoverSheet]\nGridSize=2\n", {}, 2, 40, 0, true},
      {"[CoverSheet]\nGridSize=3\n", {}, 3, 1, 0, true},
      {"[CoverSheet]\nGridSize=9\nScaleUnit=2\n", {}, 1, 20, -1, true},
      {"[CoverSheet]\nGridSize=2\n", {{"GridSize", 0}, {"StatusBar", 0}}, 0, 10, 0, false},
  };
  for (const SettingsCase& c : cases) {
    write_settings(c.norbel);
    // A value left from the case before would win over this case's settings file, so the whole key
    // goes first.
    registry::delete_key(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Vessik");
    for (const auto& [name, value] : c.registry) store(name, value);
    Form1& f = open_form();
    EXPECT_EQ(f.page().grid_entry(), c.grid_entry) << c.norbel;
    EXPECT_EQ(f.page().view_grid_step, c.view_grid_step) << c.norbel;
    EXPECT_EQ(f.action("ssmenu8(0)")->isChecked(), c.scale_checked == 0) << c.norbel;
    EXPECT_EQ(f.action("ssmenu8(1)")->isChecked(), c.scale_checked == 1) << c.norbel;
    EXPECT_EQ(f.action("smenu3(2)")->isChecked(), c.status_bar) << c.norbel;
    EXPECT_EQ(f.statusBar()->isVisibleTo(&f), c.status_bar) << c.norbel;
    // The line template runs from (g, g) to (6 g, g).
    const PageElement line = f.page().shown(f.page().template_of(ObjectSet::Line1));
    // With a step of 20, for example, the template line ends at 120.
    EXPECT_EQ(line.x2, 6 * c.view_grid_step);
  }
}

TEST_F(Form1Test, DefaultPageAndDateTemplate) {
  write_settings("[CoverSheet]\nDateFormat=21\n");
  Form1& f = open_form();
  EXPECT_EQ(f.page().zoom, 0.5f);
  // The length stays in page pixels, while band_top is a place in the view: 2340 x 0.5 = 1170.
  EXPECT_EQ(f.page().page_length, 2340);
  EXPECT_EQ(f.page().band_top(), 1170);
  EXPECT_TRUE(f.action("ssmenu5(0)")->isChecked());
  EXPECT_TRUE(f.action("ssmenu6(1)")->isChecked());
  EXPECT_EQ(g_DateFormatNo, 21);
  EXPECT_EQ(f.page().template_of(ObjectSet::Text3).text, MakeDateText(Today(), 21));
  // Labels in this test world read as "L" and their number, so the text shows which label was
  // used.
  EXPECT_EQ(f.page().template_of(ObjectSet::Text5).text, "L73");
  for (const char* entry : {"smenu4(0)", "smenu4(3)", "menu66(6)", "menu66(9)"})
    EXPECT_FALSE(f.action(entry)->isEnabled()) << entry;
  EXPECT_EQ(g_bSaved, kTrue);
}

TEST_F(Form1Test, CaptionsFromLabelsByCountry) {
  for (int country : {1, 81}) {
    write_settings("[Configuration]\nCountryCode=" + std::to_string(country) + "\n");
    // write_settings changes only the file; the country code reaches g_CountryCode through this
    // read, which must come before the form is built.
    ReadCountryCode();
    Form1& f = open_form();
    EXPECT_EQ(f.windowTitle().toStdString(), "L1");
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"smenu1(0)", "L68"},   {"smenu1(3)", "L8"},    {"smenu1(8)", "L62"},  {"smenu2(13)", "L12"},
        {"smenu2(14)", "L701"}, {"ssmenu1(4)", "L64"},  {"ssmenu1(8)", "L63"}, {"ssmenu2(4)", "L274"},
        {"ssmenu5(3)", "L94"},  {"ssmenu4(3)", "L79"},  {"ssmenu6(2)", "L44"}, {"menu66(9)", "L15"},
        {"smenu66(1)", "L55"},  {"backldpop(1)", "L97"}, {"Prvsmenu1(1)", "L75"}};
    for (const auto& [entry, text] : captions)
      EXPECT_EQ(f.action(entry)->text().toStdString(), text) << entry;
    EXPECT_EQ(f.findChild<QMenu*>("menu2")->title().toStdString(), "L16");
    // This entry shows for country 81 only, but its caption is set for both, as the next check
    // demands.
    EXPECT_EQ(f.action("ssmenu1(11)")->isVisible(), country == 81);
    EXPECT_EQ(f.action("ssmenu1(11)")->text().toStdString(), "L25");
    for (const char* hidden : {"ssmenu1(7)", "ssmenu1(9)", "ssmenu1(10)", "ssmenu2(9)", "smenu1(5)"})
      EXPECT_FALSE(f.action(hidden)->isVisible()) << hidden;
    EXPECT_TRUE(f.action("ssmenu2(4)")->isVisible());
  }
}

TEST_F(Form1Test, ClosingStoresTheSettings) {
  // Two of these values are out of range on purpose. Grid 9 is stored as 1, the entry the form
  // fell back to; unit 2 checks no entry, so no unit is stored at all.
  write_settings("[CoverSheet]\nGridSize=9\nScaleUnit=2\nDateFormat=22\nOpenFileName=x.kqt\n");
  // A preview file left in the sheet folder, which closing has to remove.
  root_.write("settings/common/PreviewFile.cvr", "[FILEINFO]\n");
  Form1& f = open_form();
  f.show();
  pump(20);
  f.ToggleStatusBar();
  close_form(true);
  EXPECT_EQ(stored("GridSize"), 1u);
  EXPECT_EQ(stored("ScaleUnit"), std::nullopt);
  EXPECT_EQ(stored("StatusBar"), 0u);
  EXPECT_EQ(stored("DateFormat"), 22u);
  EXPECT_TRUE(stored("MainWidth").has_value());
  EXPECT_EQ(open_file_name(), "");
  EXPECT_FALSE(fs::exists(sheet("PreviewFile.cvr")));
  // A maximised window keeps the place stored before.
  store("MainWidth", 12345);
  Form1& again = open_form();
  again.showMaximized();
  pump(20);
  close_form(true);
  // The value stored above is still there, so closing the maximised window wrote no width of its
  // own.
  EXPECT_EQ(stored("MainWidth"), 12345u);
}

// ---- The page -------------------------------------------------------------------

TEST_F(Form1Test, ClearPageEmptiesTheModelOnly) {
  // The page is filled through the menu operations first, so that clearing has frames, counts and
  // undo slots to reset.
  Form1& f = open_form();
  SheetPage& page = f.page();
  f.EditMenu(13);
  f.EditMenu(7);
  f.EditMenu(8);
  f.RecipientField(5);
  f.RecipientField(5);  // taken off into the undo slot
  f.SenderField(0);
  // Made directly on the page, so the count must be set by hand, as the loader does after creating
  // a rectangle.
  page.create(ObjectSet::Shape3, kFirstPlaced).visible = true;
  page.rect_count = 1;
  EXPECT_EQ(page.slot_kind[1], "");  // the sender field emptied the slots
  // Chosen before the clear, to show that clearing keeps the paper: the length afterwards is that
  // of entry 3, 2848.
  f.PaperSize(3);
  page.clear();
  // After a clear the page order holds templates only. The comment and subject frames remain among
  // them, hidden and back at their starting box.
  for (const PageElement* placed : page.page_order()) {
    const PageElement shown = page.shown(*placed);
    const PageElement* e = &shown;
    const bool single = e->set == ObjectSet::Text5 || e->set == ObjectSet::Text6;
    EXPECT_TRUE(e->index == kTemplate) << set_name(e->set) << e->index;
    if (single || is_text_set(e->set)) {
      EXPECT_EQ(e->left, 0);
      EXPECT_EQ(e->width, 150);
      EXPECT_EQ(e->height, 30);
    }
    if (single) {
      EXPECT_FALSE(e->visible);
    }
  }
  // One sum stands for five checks; it serves because counts do not go below zero.
  EXPECT_EQ(page.date_count + page.free_text_count + page.rect_count + page.line_count + page.image_count, 0);
  EXPECT_EQ(page.selection_code, -1);
  EXPECT_EQ(page.slot_kind, (std::array<std::string, 2>{"", ""}));
  EXPECT_EQ(page.band_top(), 2848 * 0.5f);
  EXPECT_EQ(page.paper_entry, 3);
}

TEST_F(Form1Test, InsertsAndTogglesAsTheMenusDo) {
  write_settings("[CoverSheet]\nDateFormat=21\n");
  Form1& f = open_form();
  // One insert more than the ten dates a page takes: the eleventh adds nothing, and the menu entry
  // is off by then.
  for (int i = 0; i < 11; ++i) f.EditMenu(7);
  EXPECT_EQ(f.page().date_count, 10);
  EXPECT_FALSE(f.action("smenu2(7)")->isEnabled());
  // Placed elements are numbered from 100, so the tenth date is 109.
  const PageElement* date = f.page().element({ObjectSet::Text3, 109});
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->link_item, "21");
  // Sizes are checked as shown, not as stored. A page font of 28 fits both checks: 28 x 0.5 = 14
  // here, and 28 x 0.25 = 7 after Zoom(2).
  EXPECT_EQ(f.page().shown(*date).font.size, 14);
  EXPECT_EQ(date->text, MakeDateText(Today(), 21));
  f.Zoom(2);
  f.EditMenu(8);
  EXPECT_EQ(f.page().shown(*f.page().element({ObjectSet::Text4, 100})).font.size, 7);
  f.RecipientField(0);
  EXPECT_TRUE(f.action("ssmenu1(0)")->isChecked());
  EXPECT_EQ(f.page().element({ObjectSet::Text1, 100})->text, "L250");
  // The same command again takes the field off. The slot then names the set it came from, and
  // element 2 of that set holds the index the field had, "100".
  f.RecipientField(0);
  EXPECT_FALSE(f.action("ssmenu1(0)")->isChecked());
  EXPECT_EQ(f.page().slot_kind[1], "Text1");
  EXPECT_EQ(f.page().element({ObjectSet::Text1, 2})->link_item, "100");
  f.EditMenu(14);
  EXPECT_TRUE(f.action("smenu2(14)")->isChecked());
  EXPECT_EQ(f.page().element({ObjectSet::Text6, 0})->text, "L700");
  EXPECT_EQ(g_bSaved, kFalse);
}

// ---- Loading ---------------------------------------------------------------------

struct LoadCase {
  const char* name;
  // Raw file text instead of a written CoverSheet, so a case can leave out keys, repeat them or
  // give values that the writer would not produce.
  std::string file;
  int zoom_entry;
  // Runs on a fresh form after the load.
  std::function<void(Form1&)> check;
};

TEST_F(Form1Test, LoaderCases) {
  const std::string counts = "[OBJCOUNT]\nLinect=3\nShapect=1\nDateselct=2\n";
  const std::vector<LoadCase> cases = {
      {"A4 at 1:1", "[FILEINFO]\nSize=02340\n", 0,
       [](Form1& f) {
         // The first digit of Size is the paper and the rest is the length: 02340 is paper 0 with
         // length 2340.
         EXPECT_EQ(f.page().paper_entry, 0);
         EXPECT_EQ(f.page().band_top(), 2340);
         // The page has its full length here, and the band below it still keeps a height of 1.
         EXPECT_EQ(f.page().band_height(), 1);
       }},
      {"Legal 2000 at 1:2", "[FILEINFO]\nSize=32000\n", 1,
       [](Form1& f) {
         EXPECT_EQ(f.page().paper_entry, 3);
         EXPECT_EQ(f.page().band_top(), 1000);
         // What is left of the paper below the page: (2848 - 2000) x 0.5 = 424.
         EXPECT_EQ(f.page().band_height(), 424);
         // PaperSize has set the flag to kFalse before and during the load, so kTrue can only come
         // from the load having completed.
         EXPECT_EQ(g_bSaved, kTrue);
       }},
      {"paper digit 7 keeps the paper", "[FILEINFO]\nSize=72000\n", 1,
       [](Form1& f) {
         // Digit 7 names no paper, so entry 2, chosen by the loop before the load, stays. The
         // length is still taken from the file: 2000 x 0.5 = 1000.
         EXPECT_EQ(f.page().paper_entry, 2);
         EXPECT_EQ(f.page().band_top(), 1000);
       }},
      {"values by zoom",
       "[FILEINFO]\nSize=02340\n[LINESEL]\nSTARTX0=8\nWIDTH0=3\nALIGN0=1\nSTARTX1=8\nWIDTH0=3\n"
       "STARTX2=8\nWIDTH2=5\nALIGN2=2\n[SHAPE]\nTop0=40\n[H_Sel]\nTOP0=8\nFONTSIZE0=14.25\nALIGN0=2\n"
       "[COMMENT]\nTOP0=4\n[DATESEL]\nTOP0=1\nDATENO0=21\nTOP1=1\nDATENO1=99\n" + counts,
       1,
       [](Form1& f) {
         const SheetPage& p = f.page();
         EXPECT_EQ(p.shown_border_width(*p.element({ObjectSet::Line1, 100})), 2);  // 3 x 0.5 = 1.5 to even
         EXPECT_EQ(p.shown(*p.element({ObjectSet::Line1, 100})).x1, 4);
         EXPECT_EQ(p.shown_border_width(*p.element({ObjectSet::Line1, 101})), 1);  // style 0
         EXPECT_EQ(p.shown_border_width(*p.element({ObjectSet::Line1, 102})), 1);  // dashed
         // The file gives this rectangle no fill key, so 1 is the value that a missing key reads
         // as.
         EXPECT_EQ(p.element({ObjectSet::Shape3, 100})->fill_style, 1);
         EXPECT_EQ(p.shown(*p.element({ObjectSet::Shape3, 100})).top, 20);
         const PageElement sender = p.shown(*p.element({ObjectSet::Text2, 100}));
         // The stored 14.25 would be 7.125 at this zoom; the shown size is the whole number 7.
         EXPECT_EQ(sender.font.size, 7);
         // The tag of a text frame holds its alignment as a digit, here ALIGN0=2.
         EXPECT_EQ(sender.tag, "2");
         EXPECT_TRUE(f.action("ssmenu2(0)")->isChecked());
         const PageElement comment = p.shown(*p.element({ObjectSet::Text5, 0}));
         EXPECT_TRUE(comment.visible);
         // A frame without a font in the file gets this name and a page size of 1, shown as 0.5 at
         // 1:2.
         EXPECT_EQ(comment.font.name, "@@@@@@");
         EXPECT_EQ(comment.font.size, 0.5f);
         EXPECT_EQ(comment.top, 2);
         EXPECT_EQ(p.element({ObjectSet::Text3, 100})->text, MakeDateText(Today(), 21));
         // Format 99 does not exist: the text becomes "False", but the number stays in link_item,
         // which is where a save reads it.
         EXPECT_EQ(p.element({ObjectSet::Text3, 101})->text, "False");
         EXPECT_EQ(p.element({ObjectSet::Text3, 101})->link_item, "99");
       }},
      {"a solid width 1 at 1:4", "[FILEINFO]\nSize=02340\n[LINESEL]\nSTARTX0=8\nALIGN0=1\n" + counts, 2,
       [](Form1& f) { EXPECT_EQ(f.page().shown_border_width(*f.page().element({ObjectSet::Line1, 100})), 1); }},
      {"free text lines",
       "[FILEINFO]\nSize=02340\n[FREESEL]\nTOP0=1\nTEXTCOUNT0=3\nTEXT00=abc\nTEXT02=end\nTOP1=1\n"
       "TEXTCOUNT1=2\nTEXT10=x\n[OBJCOUNT]\nFreeselct=2\n",
       1,
       [](Form1& f) {
         // The middle line has no key in the file and becomes an empty line, so the line count is
         // kept. The second frame ends in a line break for the same reason: two lines are
         // announced and one is given.
         EXPECT_EQ(f.page().element({ObjectSet::Text4, 100})->text, "abc\r\n\r\nend");
         EXPECT_EQ(f.page().element({ObjectSet::Text4, 101})->text, "x\r\n");
         EXPECT_FALSE(f.page().element({ObjectSet::Text4, 100})->locked);
       }},
      {"fields beyond their menus", "[FILEINFO]\nSize=02340\n[H_Sel]\nTOP11=1\nTOP10=1\n[S_Sel]\nTOP12=1\nTOP11=1\n",
       1,
       [](Form1& f) {
         // The two menus end at different fields: 10 for the sender, 11 for the recipient. A
         // sender field 11 would be element 111, which must not be made.
         EXPECT_TRUE(f.page().field_on(ObjectSet::Text2, 10));
         EXPECT_TRUE(f.page().field_on(ObjectSet::Text1, 11));
         EXPECT_FALSE(f.page().exists({ObjectSet::Text2, 111}));
       }},
  };
  for (const LoadCase& c : cases) {
    root_.write("settings/common/case.kqt", c.file);
    Form1& f = open_form();
    // Sets a paper other than the files', so that a case can tell a paper taken from the file from
    // one that was kept.
    f.PaperSize(2);
    f.Zoom(c.zoom_entry);
    f.LoadSheetFile(sheet("case.kqt").string());
    EXPECT_TRUE(boxes_.boxes.empty()) << c.name;
    SCOPED_TRACE(c.name);
    c.check(f);
  }
}

TEST_F(Form1Test, AFileWithoutPageSizeLeavesAnEmptyUntitledPage) {
  QImage background(20, 20, QImage::Format_RGB32);
  background.fill(Qt::black);
  background.save(QString::fromStdString((root_ / "settings/bg.bmp").string()));
  // The background is named relative to the settings folder, and the page keeps it as written. An
  // image frame differs: it keeps the full path it was found under.
  write_sheet("with.kqt", cs::CoverSheet{2, 2232, "bg.bmp", {}});
  root_.write("settings/common/without.kqt", "[FILEINFO]\ntifffile=bg.bmp\n[SHAPE]\nTop0=1\n");
  Form1& f = open_form();
  f.LoadSheetFile(sheet("with.kqt").string());
  // The load must really have set a background, or the checks below that it is gone would prove
  // nothing.
  ASSERT_NE(f.page().background, nullptr);
  EXPECT_EQ(f.page().background_path, "bg.bmp");
  // A file without a page size, a file that does not exist and an empty path all end the same way:
  // one warning, then an empty page without a name or background.
  for (const std::string& path : {sheet("without.kqt").string(), sheet("none.kqt").string(), std::string()}) {
    boxes_.boxes.clear();
    f.LoadSheetFile(path);
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L152"}) << path;
    EXPECT_EQ(f.page().background, nullptr);
    EXPECT_EQ(f.page().background_path, "");
    EXPECT_EQ(f.page().paper_entry, 2);  // the paper of the page before
    EXPECT_EQ(f.open_sheet_name(), "");
  }
}

TEST_F(Form1Test, MissingPicturesAreAskedAbout) {
  cs::CoverSheet kinds = every_kind_sheet();
  // A missing background is passed over in silence; the single expected box is the one for the
  // image.
  kinds.background = "missing-background.bmp";
  std::get<cs::ImageFrame>(kinds.objects[7]).picture = "missing.bmp";
  write_sheet("pictures.kqt", kinds);
  const std::string box =
      "L3|L-196\nL160\n" + (root_ / "settings" / "missing.bmp").string();
  // Yes: an empty frame, and the rest is loaded.
  boxes_.answers = {form::MessageAnswer::Yes};
  Form1& f = open_form();
  f.LoadSheetFile(sheet_of("pictures.kqt"));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{box});
  // The empty tag is what a save writes as the picture, so the missing file's name is not carried
  // on.
  EXPECT_EQ(f.page().element({ObjectSet::Image1, 100})->tag, "");
  // The rectangle comes after the image in the file, so finding it shows that loading went on.
  EXPECT_EQ(placed(ObjectSet::Shape3), 1u);
  EXPECT_EQ(g_bSaved, kTrue);
  // No: the page is cleared again; paper and length of the page end stay as
  // the file's paper has it.
  boxes_.boxes.clear();
  boxes_.answers = {form::MessageAnswer::No};
  Form1& g = open_form();
  // An answer of No must leave the flag unset; it starts as kFalse so that a kTrue could only come
  // from the load.
  g_bSaved = kFalse;
  g.LoadSheetFile(sheet_of("pictures.kqt"));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{box});
  // The recipient and the lines were placed before the image was reached, so zero shows that they
  // were taken off again.
  EXPECT_EQ(placed(ObjectSet::Text1) + placed(ObjectSet::Line1) + placed(ObjectSet::Shape3), 0u);
  EXPECT_EQ(g.page().paper_entry, 1);
  // The file's length is 2600, but clearing the page goes back to the full length of paper 1: 2780
  // x 0.5 = 1390.
  EXPECT_EQ(g.page().band_top(), 2780 * 0.5f);
  EXPECT_EQ(g_bSaved, kFalse);  // the caller sets it
}

// A sheet saved at each zoom gives the same bytes: geometry, fonts and widths
// are page values, whatever the view.
TEST_F(Form1Test, SavesTheSameBytesAtEveryZoom) {
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  logo.save(QString::fromStdString((root_ / "settings/logo.bmp").string()));
  cs::CoverSheet kinds = every_kind_sheet();
  std::get<cs::ImageFrame>(kinds.objects[7]).picture = "logo.bmp";
  write_sheet("zoom.kqt", kinds);
  Form1& first = open_form();
  first.LoadSheetFile(sheet_of("zoom.kqt"));
  ASSERT_TRUE(first.SaveSheetFile(sheet_of("reference.kqt")));
  const std::string reference = read_all(sheet("reference.kqt"));
  // The loaded sheet is the file's, but for the picture's full path.
  cs::CoverSheet expected = kinds;
  // The loader puts the path it found into the frame's tag, and the save writes that tag, so the
  // short name comes back as a full path.
  std::get<cs::ImageFrame>(expected.objects[7]).picture = (root_ / "settings/logo.bmp").string();
  EXPECT_EQ(reference, cs::format_cover_sheet(expected));
  for (int zoom : {0, 1, 2}) {
    Form1& f = open_form();
    f.Zoom(zoom);
    // Loads the reference instead of the first file, because its picture path is already the full
    // one and a further save leaves it as it is.
    f.LoadSheetFile(sheet_of("reference.kqt"));
    const std::string out = "zoom" + std::to_string(zoom) + ".kqt";
    ASSERT_TRUE(f.SaveSheetFile(sheet_of(out)));
    EXPECT_EQ(read_all(sheet(out)), reference) << zoom;
    // Zooming a loaded page and saving again changes nothing either.
    f.Zoom((zoom + 1) % 3);
    // The first save covers a zoom chosen before loading, this one a zoom changed afterwards: 0
    // goes to 1, 1 to 2 and 2 back to 0.
    ASSERT_TRUE(f.SaveSheetFile(sheet_of(out)));
    EXPECT_EQ(read_all(sheet(out)), reference) << zoom;
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Scrolling moves what is shown, never what is stored: a frame shown at top
// 10 on a page scrolled down by 400 at 1:2 is at 820.
TEST_F(Form1Test, AScrolledPageSavesPageValues) {
  cs::CoverSheet one;
  cs::TextFrame frame;
  frame.kind = cs::FrameKind::Recipient;
  frame.top = 820;
  frame.left = 100;
  frame.width = 400;
  frame.height = 60;
  // The frame keeps the default font name and no style, so the comparison at the end also covers
  // the defaults.
  frame.font.size = 14;
  one.objects.push_back(frame);
  one.objects.push_back(cs::RuledLine{100, 900, 500, 900, 2, 1});
  write_sheet("scroll.kqt", one);
  Form1& f = open_form();
  f.LoadSheetFile(sheet_of("scroll.kqt"));
  auto* bar = f.findChild<QScrollBar*>("VScroll1");
  // A scroll bar holds a value within its range; if it ended before 400, the places checked below
  // would be wrong for another reason.
  ASSERT_GE(bar->maximum(), 400);
  bar->setValue(400);
  EXPECT_EQ(f.page().shown(*f.page().element({ObjectSet::Text1, 100})).top, 10);
  // The line moves with the frame: 900 x 0.5 - 400 = 50.
  EXPECT_EQ(f.page().shown(*f.page().element({ObjectSet::Line1, 100})).y1, 50);
  ASSERT_TRUE(f.SaveSheetFile(sheet_of("scrolled.kqt")));
  EXPECT_EQ(read_all(sheet("scrolled.kqt")), cs::format_cover_sheet(one));
}

TEST_F(Form1Test, TheFuzzSeedsLoad) {
  // One form takes all the seeds in turn, so a load must also cope with what the seed before it
  // left on the page.
  Form1& f = open_form();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(ZEP_SOURCE_DIR) / "common/fuzz/corpus")) {
    fs::copy_file(entry.path(), sheet("seed.kqt"), fs::copy_options::overwrite_existing);
    f.LoadSheetFile(sheet_of("seed.kqt"));
    // Only the success of the save is checked, not what was written, because the seeds may hold
    // damaged sheets.
    ASSERT_TRUE(f.SaveSheetFile(sheet_of("out.kqt"))) << entry.path();
    ++files;
  }
  // Without this, an empty folder would let the test pass with nothing loaded.
  EXPECT_GT(files, 5);
}

// ---- The File menu ---------------------------------------------------------------

TEST_F(Form1Test, SaveWithANameRegistersWritesAndNotifiesOnce) {
  // The row number, the folder, the file name and the kind; registrations() gives them back in
  // this order, joined by bars.
  register_sheet(0, 4, "Orders.kqt", "Invoices");
  write_sheet("Orders.kqt", every_kind_sheet());
  // Must be set before activate, which is what opens the sheet named on the command line.
  g_strCommandFile = "Orders.kqt";
  Form1& f = open_form();
  f.activate();
  EXPECT_EQ(f.windowTitle().toStdString(), "L1 - Orders.kqt");
  EXPECT_EQ(open_file_name(), "Orders.kqt");
  EXPECT_EQ(g_SheetFolderId, 4);
  f.EditMenu(7);
  EXPECT_EQ(g_bSaved, kFalse);
  EXPECT_TRUE(f.FileSave());
  EXPECT_EQ(g_bSaved, kTrue);
  EXPECT_EQ(notices(), 1);
  // Saving a registered sheet keeps its one row, with the same number, folder and kind.
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|4|Orders.kqt|Invoices"});
  const auto back = cs::read_cover_sheet(sheet("Orders.kqt"));
  ASSERT_TRUE(back.has_value());
  std::size_t dates = 0;
  for (const auto& o : back->objects)
    if (const auto* t = std::get_if<cs::TextFrame>(&o)) dates += t->kind == cs::FrameKind::Date;
  // One date came with the sheet and one was added by EditMenu(7).
  EXPECT_EQ(dates, 2u);
}

TEST_F(Form1Test, NoticesOfSaveAsAndDelete) {
  add_folder(1, "Letters");
  Form1& f = open_form();
  f.EditMenu(13);
  // A page never saved: Save runs Save As; confirmed, two notices.
  when_shown<FrmFileSave>([](FrmFileSave& d) {
    // This code runs while the dialog is open. It is handed over before the command, because the
    // command does not return until the dialog has closed.
    auto* tree = d.findChild<QTreeWidget*>("TreeView1");
    QTreeWidgetItem* letters = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(letters);
    // Setting the current item does not send the click signal in Qt, so the test sends it for the
    // dialog to take the folder.
    emit tree->itemClicked(letters, 0);
    // The blanks around the name are dropped and the ending is added, so the sheet becomes
    // "Memo.kqt".
    d.findChild<QLineEdit*>("Text1(0)")->setText("  Memo  ");
    d.findChild<QLineEdit*>("Text1(1)")->setText("Internal");
    d.findChild<QPushButton*>("Command1(0)")->click();
  });
  EXPECT_TRUE(f.FileSave());
  // Save and Save As both notify here. A Save that ends in a cancelled Save As still sends its
  // own, as the later step from 2 to 3 shows.
  EXPECT_EQ(notices(), 2);
  EXPECT_EQ(f.open_sheet_name(), "Memo.kqt");
  EXPECT_EQ(f.windowTitle().toStdString(), "L1 - Memo.kqt");
  EXPECT_EQ(open_file_name(), "Memo.kqt");
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|1|Memo.kqt|Internal"});
  EXPECT_TRUE(fs::exists(sheet("Memo.kqt")));
  // Save As cancelled: no notice; a new page's Save cancelled: one.
  when_shown<FrmFileSave>([](FrmFileSave& d) { d.reject(); });
  EXPECT_FALSE(f.FileSaveAs());
  EXPECT_TRUE(f.file_cancelled());
  EXPECT_EQ(notices(), 2);
  // The page was just saved, so no question about changes comes up and no answer is needed.
  f.FileNew();
  f.EditMenu(14);
  when_shown<FrmFileSave>([](FrmFileSave& d) { d.reject(); });
  EXPECT_FALSE(f.FileSave());
  EXPECT_EQ(notices(), 3);
  EXPECT_EQ(g_bSaved, kFalse);
  // Delete: one notice, whatever was deleted; the page keeps its name.
  when_shown<FrmFileKill>([](FrmFileKill& d) { d.reject(); });
  f.FileDelete();
  EXPECT_EQ(notices(), 4);
  // New and Open send none.
  boxes_.answers = {form::MessageAnswer::No};
  // The subject frame added above is still unsaved, so the question appears and takes the prepared
  // No. The page is unchanged afterwards, and FileOpen asks nothing.
  f.FileNew();
  when_shown<FrmFileOpen>([](FrmFileOpen& d) { d.reject(); });
  f.FileOpen();
  EXPECT_EQ(notices(), 4);
}

TEST_F(Form1Test, OpenLoadsTheChosenSheetWithItsRegistration) {
  register_sheet(0, 2, "A.kqt", "kind A");
  write_sheet("A.kqt", every_kind_sheet());
  Form1& f = open_form();
  when_shown<FrmFileOpen>([](FrmFileOpen& d) {
    auto* list = d.findChild<QListWidget*>("ListView1");
    list->setCurrentRow(0);
    d.findChild<QPushButton*>("Command1(0)")->click();
  });
  f.FileOpen();
  EXPECT_EQ(f.open_sheet_name(), "A.kqt");
  // Folder and kind come from the sheet's row in the database; the sheet file holds neither.
  EXPECT_EQ(g_SheetFolderId, 2);
  EXPECT_EQ(g_strSheetKind, "kind A");
  EXPECT_EQ(open_file_name(), "A.kqt");
  EXPECT_EQ(placed(ObjectSet::Line1), 2u);
  EXPECT_EQ(g_bSaved, kTrue);
}

// The unsaved-change question: Cancel stops, No goes on, Yes saves first.
TEST_F(Form1Test, TheUnsavedChangeQuestion) {
  // The sheet has a file but no row, so a row found later shows that a save took place.
  write_sheet("Kept.kqt", every_kind_sheet());
  g_strCommandFile = "Kept.kqt";
  Form1& f = open_form();
  f.activate();
  f.EditMenu(8);
  boxes_.answers = {form::MessageAnswer::Cancel};
  f.FileNew();
  // After Cancel the sheet is still open with its name, and the unsaved frame is still there for
  // the next question.
  EXPECT_EQ(f.open_sheet_name(), "Kept.kqt");
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L151"});
  boxes_.answers = {form::MessageAnswer::Yes};
  f.FileNew();
  EXPECT_EQ(f.open_sheet_name(), "");
  EXPECT_EQ(registrations().size(), 1u);  // saved first
  EXPECT_EQ(notices(), 1);
  const auto saved_sheet = cs::read_cover_sheet(sheet("Kept.kqt"));
  ASSERT_TRUE(saved_sheet.has_value());
  // The added object is the free-text frame from EditMenu(8).
  EXPECT_EQ(saved_sheet->objects.size(), every_kind_sheet().objects.size() + 1);
  // Closing: Cancel keeps the window; No closes.
  f.EditMenu(8);
  boxes_.answers = {form::MessageAnswer::Cancel};
  close_form(false);
  boxes_.answers = {form::MessageAnswer::No};
  close_form(true);
}

// ---- Saves that fail --------------------------------------------------------------

// A write-protected sheet file: told (label 156, two blanks, the path), the
// file and the rows as they were, g_bSaved 0, and the close that asked for
// the save does not happen.
TEST_F(Form1Test, ASaveThatFailsKeepsEverything) {
  write_sheet("Locked.kqt", every_kind_sheet());
  // Kept to compare whole contents afterwards; a file that merely still exists could have been cut
  // short.
  const std::string before = read_all(sheet("Locked.kqt"));
  g_strCommandFile = "Locked.kqt";
  Form1& f = open_form();
  f.activate();
  ::chmod(sheet("Locked.kqt").c_str(), 0444);
  f.EditMenu(7);
  const std::string box = "L1|L156  " + sheet("Locked.kqt").string();
  EXPECT_FALSE(f.FileSave());
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{box});
  EXPECT_EQ(read_all(sheet("Locked.kqt")), before);
  // The row is given up together with the file: a sheet that could not be written must not appear
  // in the library.
  EXPECT_TRUE(registrations().empty());
  EXPECT_EQ(g_bSaved, kFalse);
  boxes_.boxes.clear();
  boxes_.answers = {form::MessageAnswer::Yes};
  close_form(false);
  // The question comes first and the failure second. The failed save then refuses the close.
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"L1|L151", box}));
  boxes_.answers = {form::MessageAnswer::Yes};
  f.FileNew();
  // The failed save also stops FileNew, so the page keeps its name and both dates, the loaded one
  // and the added one.
  EXPECT_EQ(f.open_sheet_name(), "Locked.kqt");
  EXPECT_EQ(f.page().date_count, 2);
}

// A database that fails a save: label -196 and the database's path; nothing
// written, the page and g_bSaved kept.
TEST_F(Form1Test, ADatabaseFailureIsToldAndChangesNothing) {
  write_sheet("Db.kqt", every_kind_sheet());
  const std::string before = read_all(sheet("Db.kqt"));
  g_strCommandFile = "Db.kqt";
  Form1& f = open_form();
  f.activate();
  f.EditMenu(7);
  // Moving the file away makes the database fail after the form has opened with it. SaveNamedSheet
  // needs the database to gather the page, before it writes anything.
  fs::rename(database_file(), root_ / "settings" / "moved.mdb");
  EXPECT_FALSE(f.FileSave());
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L-196\n" + database_file().string()});
  EXPECT_EQ(read_all(sheet("Db.kqt")), before);
  EXPECT_EQ(g_bSaved, kFalse);
  EXPECT_EQ(f.page().date_count, 2);
  EXPECT_EQ(f.open_sheet_name(), "Db.kqt");
}

// Another program reading the database past the wait when the save commits:
// the save fails as a database failure, and the file at the name is as it
// was (the old sheet, or none) beside the rows as they were. Once the reader
// is done, the same save goes through.
TEST_F(Form1Test, ACommitThatFailsTakesTheFileBack) {
  struct Case {
    const char* name;
    // `file` says whether a sheet stands at the name before the save, and `row` whether it is
    // registered. Together they decide what the failed commit must leave behind.
    bool file;
    bool row;
  };
  const std::vector<Case> cases = {
      {"Registered.kqt", true, true}, {"Unregistered.kqt", true, false}, {"New.kqt", false, false}};
  add_folder(1, "Letters");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) write_sheet(c.name, every_kind_sheet());
    if (c.row) register_sheet(number++, 1, c.name, "kind");
    const std::string before = c.file ? read_all(sheet(c.name)) : std::string();
    // Earlier cases end in a save that goes through, so their rows remain; the comparison is with
    // this list and not with a fixed number.
    const std::vector<std::string> rows = registrations();
    g_strCommandFile = c.file ? c.name : "";
    Form1& f = open_form();
    f.activate();
    f.EditMenu(7);
    // A page without a name is saved as c.name through the save dialog.
    const auto save = [&] {
      // Handed over at each call of save, because the failed attempt and the later one each open a
      // dialog of their own.
      if (!c.file)
        when_shown<FrmFileSave>([&](FrmFileSave& d) {
          auto* tree = d.findChild<QTreeWidget*>("TreeView1");
          QTreeWidgetItem* letters = tree->topLevelItem(0)->child(0);
          tree->setCurrentItem(letters);
          emit tree->itemClicked(letters, 0);
          d.findChild<QLineEdit*>("Text1(0)")->setText("New");
          d.findChild<QPushButton*>("Command1(0)")->click();
        });
      return f.FileSave();
    };
    boxes_.boxes.clear();
    {
      ChildProcess reader({zep::testing::helper_path("vessik_db_reader"), database_file().string(), "60000"},
                          zep::testing::ChildOptions{.pipe_stdout = true});
      // Waits until the other process reports that it is reading; a save begun earlier could
      // commit before the database is held.
      ASSERT_EQ(reader.read_line(), "reading");
      EXPECT_FALSE(save());
      // The reader must be gone before the second attempt, which is expected to go through.
      reader.kill();
    }
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L-196\n" + database_file().string()});
    // An old sheet is put back, and a new one is removed again, because the file is placed before
    // the commit.
    EXPECT_EQ(fs::exists(sheet(c.name)), c.file);
    if (c.file) {
      EXPECT_EQ(read_all(sheet(c.name)), before);
    }
    EXPECT_EQ(registrations(), rows);
    EXPECT_EQ(g_bSaved, kFalse);
    boxes_.boxes.clear();
    EXPECT_TRUE(save());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(g_bSaved, kTrue);
    const auto saved_sheet = cs::read_cover_sheet(sheet(c.name));
    ASSERT_TRUE(saved_sheet.has_value());
    std::size_t dates = 0;
    for (const auto& o : saved_sheet->objects)
      if (const auto* t = std::get_if<cs::TextFrame>(&o)) dates += t->kind == cs::FrameKind::Date;
    // A loaded sheet brings one date of its own and gets a second; the page without a name has
    // just the added one.
    EXPECT_EQ(dates, c.file ? 2u : 1u);
    // A save adds a row only where the sheet had none.
    EXPECT_EQ(registrations().size(), rows.size() + (c.row ? 0 : 1));
  }
}

// A file at the name that could not be put back after a failed commit (one
// larger than any sheet) is not replaced: label 156, the file and the rows
// as they were.
TEST_F(Form1Test, AnOldFileThatCouldNotBePutBackIsNotReplaced) {
  // One byte above the limit, since a file of exactly kMaxFileBytes would still be read and could
  // be put back.
  const std::string huge(cs::kMaxFileBytes + 1, 'x');
  root_.write("settings/common/Huge.kqt", huge);
  Form1& f = open_form();
  f.EditMenu(7);
  // Called directly, without the dialog, so the refusal comes from SaveNamedSheet itself.
  EXPECT_FALSE(f.SaveNamedSheet("Huge.kqt"));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L156  " + sheet_of("Huge.kqt")});
  // The size alone is compared; a sheet written in its place would be far smaller.
  EXPECT_EQ(fs::file_size(sheet("Huge.kqt")), huge.size());
  EXPECT_TRUE(registrations().empty());
}

// A database failure met inside a library dialog: told once, and the dialog
// stays open as it was (its list too), with nothing changed; once the other
// program lets the file go, the same click goes through.
TEST_F(Form1Test, ADialogStaysOpenAfterADatabaseFailure) {
  add_folder(1, "Letters");
  register_sheet(0, 1, "Kept.kqt");
  write_sheet("Kept.kqt", every_kind_sheet());
  const std::string failure = "L1|L-196\n" + database_file().string();
  // Runs `act` while another program holds the database past the wait.
  const auto fails = [&](QDialog& dialog, const std::function<void()>& act) {
    ChildProcess holder({zep::testing::helper_path("formcommon_db_locker"), database_file().string(), "60000"},
                        zep::testing::ChildOptions{.pipe_stdout = true});
    // Goes on only when the database is locked. A failed ASSERT leaves just this lambda, and the
    // calling step continues.
    ASSERT_EQ(holder.read_line(), "locked");
    boxes_.boxes.clear();
    act();
    // Other boxes may come before the failure, such as a question, but the failure must appear
    // once and be the last.
    EXPECT_EQ(std::count(boxes_.boxes.begin(), boxes_.boxes.end(), failure), 1);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes.back(), failure);
    EXPECT_TRUE(dialog.isVisible());
    // The dialog must also still be the active modal window, not merely visible.
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    holder.kill();
  };
  const auto list_of = [](QDialog& d) {
    std::vector<std::string> names;
    auto* list = d.findChild<QListWidget*>("ListView1");
    for (int row = 0; row < list->count(); ++row) names.push_back(list->item(row)->text().toStdString());
    return names;
  };
  const auto click = [](QDialog& d, const char* button) { d.findChild<QPushButton*>(button)->click(); };
  // Counts the folders in the database itself, so the check does not depend on what a dialog
  // shows.
  const auto folders = [&] { return database().open_recordset("SELECT COUNT(*) FROM datFolda").get_int(0); };
  const int64_t folders_before = folders();
  const auto choose_letters = [](QDialog& d) {
    auto* tree = d.findChild<QTreeWidget*>("TreeView1");
    QTreeWidgetItem* letters = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(letters);
    emit tree->itemClicked(letters, 0);
  };
  struct Case {
    const char* name;
    // The command opens the dialog and returns only after in_dialog has closed it.
    std::function<void(Form1&)> command;
    std::function<void(QDialog&)> in_dialog;
  };
  // The order matters: the first case needs "Kept.kqt", which the second deletes, and the third
  // leaves "Fresh.kqt" for the check at the end.
  const std::vector<Case> cases = {
      {"a folder chosen in the open dialog",
       [this](Form1& f) {
         boxes_.answers = {form::MessageAnswer::No};  // the change is not saved first
         f.FileOpen();
       },
       [&](QDialog& d) {
         fails(d, [&] { choose_letters(d); });
         // The same choice again, now that the lock is gone, fills the list.
         choose_letters(d);
         EXPECT_EQ(list_of(d), std::vector<std::string>{"Kept.kqt"});
         d.reject();
       }},
      {"a sheet deleted", [](Form1& f) { f.FileDelete(); },
       [&](QDialog& d) {
         d.findChild<QListWidget*>("ListView1")->setCurrentRow(0);
         fails(d, [&] { click(d, "Command1(0)"); });
         // The list and the file are checked between the two clicks: the failed one must have
         // removed neither.
         EXPECT_EQ(list_of(d), std::vector<std::string>{"Kept.kqt"});
         EXPECT_TRUE(fs::exists(sheet("Kept.kqt")));
         EXPECT_EQ(registrations().size(), 1u);
         click(d, "Command1(0)");
         EXPECT_TRUE(list_of(d).empty());
         EXPECT_FALSE(fs::exists(sheet("Kept.kqt")));
         d.reject();
       }},
      {"a sheet saved as", [](Form1& f) { f.FileSaveAs(); },
       [&](QDialog& d) {
         choose_letters(d);
         d.findChild<QLineEdit*>("Text1(0)")->setText("Fresh");
         fails(d, [&] { click(d, "Command1(0)"); });
         // The typed name survives the failure, so the user need not enter it again.
         EXPECT_EQ(d.findChild<QLineEdit*>("Text1(0)")->text().toStdString(), "Fresh");
         click(d, "Command1(0)");
         EXPECT_FALSE(d.isVisible());
       }},
      {"a new folder", [](Form1& f) { f.FileSaveAs(); },
       [&](QDialog& d) {
         // This dialog opens from within the save dialog, so its code is handed over before the
         // button that opens it is clicked.
         when_shown<FrmChFolda>([&](FrmChFolda& folder) {
           folder.findChild<QLineEdit*>("Text1")->setText("Orders");
           fails(folder, [&] { click(folder, "Command1"); });
           EXPECT_EQ(folder.findChild<QLineEdit*>("Text1")->text().toStdString(), "Orders");
           EXPECT_EQ(folders(), folders_before);
           click(folder, "Command1");
           EXPECT_FALSE(folder.isVisible());
         });
         click(d, "Command2");
         // One more folder after two clicks: the failed click added none.
         EXPECT_EQ(folders(), folders_before + 1);
         d.reject();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form1& f = open_form();
    // Gives the page one unsaved date, which is counted again at the end to show that the dialogs
    // left the page alone.
    f.EditMenu(7);
    // Set from inside the dialog; without it, a command that opened no dialog would pass
    // unnoticed.
    bool shown = false;
    when_shown<QDialog>([&](QDialog& d) {
      shown = true;
      c.in_dialog(d);
    });
    c.command(f);
    EXPECT_TRUE(shown);
    // The page stays as it was.
    EXPECT_EQ(f.page().date_count, 1);
  }
  EXPECT_TRUE(fs::exists(sheet("Fresh.kqt")));
}

// The command line names no sheet that opens: the untitled page, and no
// "OpenFileName" that the untitled caption does not show.
TEST_F(Form1Test, ACommandLineSheetThatDoesNotOpen) {
  // A valid sheet one level above the sheet folder. "../x.kqt" would reach it if the name were
  // simply joined to the folder, so the warning shows that such a name is refused and not just
  // missing.
  root_.write("settings/x.kqt", "[FILEINFO]\nSize=02340\n");
  for (const char* name : {"missing.kqt", "../x.kqt"}) {
    boxes_.boxes.clear();
    g_strCommandFile = name;
    Form1& f = open_form();
    f.activate();
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L152"}) << name;
    EXPECT_EQ(f.windowTitle().toStdString(), "L1") << name;
    EXPECT_EQ(open_file_name(), "") << name;
    // The failed load leaves an empty page, and that counts as having nothing to save.
    EXPECT_EQ(g_bSaved, kTrue);
  }
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
