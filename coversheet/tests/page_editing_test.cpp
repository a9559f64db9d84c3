// The page edited as a person edits it: the mouse on lines, rectangles and
// frames (presses under each pointer, drags with the live markers and
// outlines, releases and drops that snap and keep objects on the page, edge
// scrolling, Escape), the keys and the Edit commands (slots, undo after a
// scroll and a zoom, full kinds, text cut, copy and paste through the
// system clipboard), the enabling of the Edit entries as the menus drop
// down, and the view (zoom, grid, paper, layout, status bar).
//
// The page is at 1/2 with the grid at 5 mm: G = 20 displayed pixels, a page
// point (x, y) shows at (x / 2 - scroll, y / 2 - scroll).
#include "page_world.h"
#include "cover_sheet_samples.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

namespace zep::vessik::testing {
namespace {

namespace cs = coversheet;

// A line from (200, 200) to (600, 200) and a rectangle at (200, 400) of
// 400 x 200 page pixels: shown from (100, 100) to (300, 100) and at (100, 200)
// with 200 x 100.
cs::CoverSheet line_and_rectangle() {
  cs::CoverSheet sheet;
  sheet.objects.push_back(cs::RuledLine{200, 200, 600, 200, 4, 1});
  sheet.objects.push_back(cs::Rectangle{400, 200, 200, 400, 0, 4, 1, 1});
  return sheet;
}

cs::TextFrame text_frame(cs::FrameKind kind, int field, float left, float top) {
  cs::TextFrame frame = zep::testing::sample_frame(kind, field, left, top, 400, 120, 28);
  frame.font = {"Gothic", 28, false, false, false, false};
  return frame;
}

class PageEditing : public PageWorld {
 protected:
  // Undo through the context menu of the line at `on_line`, selected first.
  void undo_from_line_menu(QPoint on_line) {
    click(box(), on_line);
    prompts_.choose = "menu66(0)";
    click(box(), on_line, Qt::RightButton);
    EXPECT_EQ(prompts_.answered, std::vector<bool>{true});
    prompts_.answered.clear();
  }
};

// ---- Lines and rectangles ---------------------------------------------------------

struct LineGesture {
  const char* name;
  QPoint press;
  std::vector<QPoint> moves;
  int state_during;  // the drag state while the button is held
  int pointer;       // the page's pointer at the press
  // End state: the line and the rectangle in page pixels.
  cs::RuledLine line;
  cs::Rectangle rectangle;
  int selection;
};

TEST_F(PageEditing, LinesAndRectanglesFollowTheMouse) {
  const std::vector<LineGesture> cases = {
      {"first end", {101, 101}, {{120, 115}, {151, 131}}, 0, 8,
       {320, 280, 600, 200, 4, 1}, {400, 200, 200, 400, 0, 4, 1, 1}, 0},
      {"second end", {299, 99}, {{351, 151}}, 1, 8,
       {200, 200, 720, 320, 4, 1}, {400, 200, 200, 400, 0, 4, 1, 1}, 0},
      {"whole line keeps its shape", {200, 100}, {{205, 110}, {210, 120}}, 2, 5,
       {240, 240, 640, 240, 4, 1}, {400, 200, 200, 400, 0, 4, 1, 1}, 0},
      {"a click snaps in place", {200, 100}, {}, 2, 5,
       {200, 200, 600, 200, 4, 1}, {400, 200, 200, 400, 0, 4, 1, 1}, 0},
      {"rectangle move", {200, 250}, {{230, 260}}, 10, 5,
       {200, 200, 600, 200, 4, 1}, {440, 280, 200, 400, 0, 4, 1, 1}, 200},
      {"left edge past the right edge stops at M", {102, 250}, {{350, 250}}, 18, 9,
       {200, 200, 600, 200, 4, 1}, {400, 560, 200, 40, 0, 4, 1, 1}, 200},
      {"lower-right corner", {298, 298}, {{341, 359}}, 40, 8,
       {200, 200, 600, 200, 4, 1}, {400, 200, 320, 480, 0, 4, 1, 1}, 200},
      {"top edge past the bottom edge", {200, 202}, {{200, 400}}, 15, 7,
       {200, 200, 600, 200, 4, 1}, {560, 200, 40, 400, 0, 4, 1, 1}, 200},
  };
  for (const LineGesture& c : cases) {
    SCOPED_TRACE(c.name);
    load_sheet(line_and_rectangle());
    ASSERT_EQ(g_bSaved, kTrue);
    press(box(), c.press);
    EXPECT_EQ(form().drag_state(), c.state_during);
    EXPECT_EQ(form().page_box()->pointer(), c.pointer);
    EXPECT_TRUE(form().grabbing());
    for (QPoint at : c.moves) move(box(), at);
    release(box(), c.moves.empty() ? c.press : c.moves.back());
    EXPECT_FALSE(form().grabbing());
    EXPECT_EQ(form().drag_state(), -1);
    const PageElement* line = page().element({ObjectSet::Line1, 100});
    const PageElement* rect = page().element({ObjectSet::Shape3, 100});
    EXPECT_EQ((cs::RuledLine{float(line->x1), float(line->y1), float(line->x2), float(line->y2), 4, 1}), c.line);
    EXPECT_EQ((cs::Rectangle{float(rect->top), float(rect->left), float(rect->height), float(rect->width), 0, 4, 1, 1}),
              c.rectangle);
    EXPECT_EQ(page().selection_code, c.selection);
    EXPECT_EQ(g_bSaved, kFalse);
    // The marker stands on the object.
    if (c.selection == 0) {
      EXPECT_TRUE(page().line_marker.visible);
      EXPECT_EQ(page().line_marker.x1, line->x1);
      EXPECT_EQ(page().line_marker.y2, line->y2);
    } else {
      EXPECT_TRUE(page().rect_marker.visible);
      EXPECT_EQ(page().rect_marker.box, rect->box());
    }
  }
}

TEST_F(PageEditing, EscapeEndsALineDragWithoutChange) {
  load_sheet(line_and_rectangle());
  press(box(), {200, 100});
  move(box(), {260, 160});
  EXPECT_NE(page().line_marker.y1, 200);
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_FALSE(form().grabbing());
  release(box(), {260, 160});
  const PageElement* line = page().element({ObjectSet::Line1, 100});
  EXPECT_EQ(line->y1, 200);
  EXPECT_EQ(page().line_marker.y1, 200);
  EXPECT_EQ(g_bSaved, kTrue);
}

TEST_F(PageEditing, LinesComeBeforeRectanglesAndAMissKeepsTheSelection) {
  cs::CoverSheet sheet = line_and_rectangle();
  // A line whose end lies inside the rectangle, and a second line crossing the first.
  sheet.objects.insert(sheet.objects.begin(), cs::RuledLine{300, 500, 300, 900, 4, 1});
  sheet.objects.push_back(cs::RuledLine{400, 100, 400, 300, 4, 1});
  load_sheet(sheet);
  click(box(), {150, 251});  // the first line's first end, inside the rectangle
  EXPECT_EQ(page().selection_code, 0);
  click(box(), {200, 100});  // where the first line (slot 1) and the third (slot 2) cross
  EXPECT_EQ(page().selection_code, 1);
  click(box(), {700, 600});  // nothing there
  EXPECT_EQ(page().selection_code, 1);
  EXPECT_TRUE(page().line_marker.visible);
}

TEST_F(PageEditing, RightPressesPopTheirMenus) {
  load_sheet(line_and_rectangle());
  click(box(), {200, 100});  // the line is selected
  click(box(), {200, 100}, Qt::RightButton);
  click(box(), {150, 250}, Qt::RightButton);
  click(box(), {700, 600}, Qt::RightButton);
  EXPECT_EQ(prompts_.menus, (std::vector<std::string>{"menu6", "menu6", "menu2"}));
  // After a right press on the selected line the Option menu offers only the
  // line style.
  click(box(), {200, 100}, Qt::RightButton);
  EXPECT_TRUE(action("smenu4(1)")->isEnabled());
  for (const char* name : {"smenu4(0)", "smenu4(2)", "smenu4(3)"}) EXPECT_FALSE(action(name)->isEnabled()) << name;
  // The context entry chosen acts on the selection the press left.
  prompts_.choose = "menu66(3)";  // copy
  click(box(), {200, 100}, Qt::RightButton);
  EXPECT_EQ(page().slot_kind[0], "Line1");
}

TEST_F(PageEditing, HoverShowsTheSelectedObjectsHandles) {
  load_sheet(line_and_rectangle());
  click(box(), {200, 100});  // the line
  move(box(), {102, 102});
  EXPECT_EQ(form().page_box()->pointer(), 8);
  // The hit at the end lets the next move pass the line untested.
  move(box(), {250, 101});
  EXPECT_EQ(form().page_box()->pointer(), 8);
  move(box(), {251, 101});   // the band test: the four-way pointer
  EXPECT_EQ(form().page_box()->pointer(), 5);
  click(box(), {150, 250});  // the rectangle
  move(box(), {102, 251});
  EXPECT_EQ(form().page_box()->pointer(), 9);
  move(box(), {299, 299});
  EXPECT_EQ(form().page_box()->pointer(), 8);
  move(box(), {500, 500});
  EXPECT_EQ(form().page_box()->pointer(), 0);
}

TEST_F(PageEditing, ThePageEndBandIsDragged) {
  cs::CoverSheet sheet;
  sheet.page_length = 1000;  // the band's top at 500
  load_sheet(sheet);
  EXPECT_EQ(page().band_top(), 500);
  press(box(), {300, 560});
  move(box(), {300, 500});
  move(box(), {300, 450});
  release(box(), {300, 450});
  EXPECT_EQ(page().sheet_length, 900);
  EXPECT_EQ(g_bSaved, kFalse);
  EXPECT_EQ(form().SheetOfPage().page_length, 900);
}

TEST_F(PageEditing, KeysInLockedFramesMarkTheSheet) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(text_frame(cs::FrameKind::Recipient, 4, 400, 800));
  load_sheet(sheet);
  click(box(), {700, 100});
  FrameWidget* field = frame(ObjectSet::Text1, 104);
  click(field, {50, 30});
  g_bSaved = kTrue;
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_EQ(g_bSaved, kFalse);
  EXPECT_EQ(page().element({ObjectSet::Text1, 104})->text, "L254");
}

TEST_F(PageEditing, EdgesScrollThePageDuringADrag) {
  load_sheet(line_and_rectangle());
  auto* hbar = form().findChild<QScrollBar*>("HScroll1");
  auto* vbar = form().findChild<QScrollBar*>("VScroll1");
  ASSERT_GT(vbar->maximum(), 0);
  press(box(), {200, 250});
  // Each move scrolls once (a still pointer does not).
  const int bottom = box()->height() - 5;
  for (int i = 0; i < 40; ++i) move(box(), {200 + i % 2, bottom});
  EXPECT_EQ(vbar->value(), vbar->maximum());
  for (int i = 0; i < 40; ++i) move(box(), {200 + i % 2, 3});
  EXPECT_EQ(vbar->value(), 0);
  EXPECT_EQ(hbar->value(), 0);
  release(box(), {200, 3});
  // Dropped at the page's top: on the page, no negative place.
  EXPECT_GE(page().element({ObjectSet::Shape3, 100})->top, 0);
}

// ---- Frames --------------------------------------------------------------------------------

TEST_F(PageEditing, TextFramesSelectThenMoveAndResize) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(text_frame(cs::FrameKind::Recipient, 0, 400, 800));
  load_sheet(sheet);
  FrameWidget* field = frame(ObjectSet::Text1, 100);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->objectName(), "Text1(100)");
  // After a press on the page no frame holds the selection: the arrow, and a
  // press starts no drag.
  click(box(), {700, 100});
  move(field, {100, 30});
  EXPECT_EQ(field->pointer(), 1);
  click(field, {100, 30});
  EXPECT_EQ(form().drag_mode(), -1);
  EXPECT_EQ(page().focus, (ElementRef{ObjectSet::Text1, 100}));
  EXPECT_EQ(page().selected_frame_kind, 1);
  EXPECT_TRUE(page().frame_marker.visible);
  EXPECT_TRUE(action("smenu4(0)")->isEnabled());
  EXPECT_FALSE(action("smenu4(3)")->isEnabled());
  // Selected: the inner area moves the frame; the drop snaps it.
  move(field, {101, 31});
  EXPECT_EQ(field->pointer(), 5);
  press(field, {100, 30});
  EXPECT_EQ(form().drag_mode(), 1);
  EXPECT_FALSE(form().frames_enabled());
  move(box(), {300, 440});
  EXPECT_TRUE(page().move_outline.visible);
  move(box(), {350, 450});
  release(box(), {350, 450});
  EXPECT_TRUE(form().frames_enabled());
  EXPECT_EQ(form().drag_mode(), -1);
  EXPECT_EQ(page().element({ObjectSet::Text1, 100})->box(), (PageRect{520, 840, 400, 120}));
  EXPECT_EQ(page().frame_marker.box, (PageRect{520, 840, 400, 120}));
  EXPECT_EQ(g_bSaved, kFalse);
  // Its lower-right corner resizes it; dragged past the upper-left corner the
  // outline stops at M (20).
  field = frame(ObjectSet::Text1, 100);
  move(field, {198, 58});
  EXPECT_EQ(field->pointer(), 8);
  EXPECT_EQ(form().edge_code(), 30);
  press(field, {198, 58});
  EXPECT_EQ(form().drag_mode(), 0);
  move(box(), in_box(field, {-50, -50}));
  EXPECT_EQ(page().shown_rect(page().frame_marker.box).width, 20);
  move(box(), in_box(field, {240, 80}));
  release(box(), in_box(field, {240, 80}));
  EXPECT_EQ(page().element({ObjectSet::Text1, 100})->box(), (PageRect{520, 840, 480, 160}));
  EXPECT_EQ(page().element({ObjectSet::Text1, 100})->drag_picture, "");
}

// A picture is held at no more than its frame's size: a frame made larger
// reads its picture again at the new size, up to the picture's own.
TEST_F(PageEditing, AnImageFrameMadeLargerReadsItsPictureAgain) {
  QImage picture(400, 240, QImage::Format_RGB32);
  picture.fill(Qt::black);
  picture.save(QString::fromStdString((root_ / "settings/wide.bmp").string()));
  cs::CoverSheet sheet;
  sheet.objects.push_back(cs::ImageFrame{800, 400, 100, 60, "wide.bmp"});
  load_sheet(sheet);
  const ElementRef ref{ObjectSet::Image1, 100};
  ASSERT_NE(page().element(ref)->picture, nullptr);
  EXPECT_EQ(page().element(ref)->picture->pixels.width, 100);
  EXPECT_EQ(page().element(ref)->picture->pixels.height, 60);
  click(box(), {700, 100});
  FrameWidget* widget = frame(ObjectSet::Image1, 100);
  ASSERT_NE(widget, nullptr);
  click(widget, {25, 15});
  widget = frame(ObjectSet::Image1, 100);
  const QPoint corner{widget->width() - 2, widget->height() - 2};
  move(widget, corner);
  ASSERT_EQ(widget->pointer(), 8);
  const QPoint end = in_box(widget, corner + QPoint{60, 40});
  press(widget, corner);
  move(box(), end);
  release(box(), end);
  const PageElement* after = page().element(ref);
  ASSERT_GT(after->width, 100);
  ASSERT_GT(after->height, 60);
  ASSERT_NE(after->picture, nullptr);
  EXPECT_EQ(after->picture->pixels.width, std::min(400, static_cast<int>(std::ceil(after->width))));
  EXPECT_EQ(after->picture->pixels.height, std::min(240, static_cast<int>(std::ceil(after->height))));
}

// Every kind of frame under every pointer: the pointer a move shows, what a
// press there starts, and where the frame ends after moves and the release.
// Each frame stands at page (400, 800), 400 x 120: shown at (200, 400),
// 200 x 60; presses and moves in the frame's own pixels.
struct FrameOnPage {
  const char* name;
  ElementRef ref;
  std::function<cs::SheetObject()> object;
};

struct FramePress {
  const char* name;
  bool selected;  // a first click gave the frame the selection
  QPoint at;      // the press
  QPoint by;      // the moves with the button held end this far from it
  int pointer;
  int text_mode;   // the drag while the button is held on a text frame (-1 none)
  int image_mode;  // and on an image frame
  const char* drag_picture;
  PageRect text_end;  // the page box after the release
  PageRect image_end;
};

TEST_F(PageEditing, FramesOfEveryKindUnderEveryPointer) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::black);
  picture.save(QString::fromStdString((root_ / "settings/dot.bmp").string()));
  const auto text = [](cs::FrameKind kind, int field) {
    return [kind, field] { return cs::SheetObject(text_frame(kind, field, 400, 800)); };
  };
  const std::vector<FrameOnPage> frames = {
      {"recipient", {ObjectSet::Text1, 102}, text(cs::FrameKind::Recipient, 2)},
      {"sender", {ObjectSet::Text2, 101}, text(cs::FrameKind::Sender, 1)},
      {"date", {ObjectSet::Text3, 100}, text(cs::FrameKind::Date, 0)},
      {"free text", {ObjectSet::Text4, 100}, text(cs::FrameKind::FreeText, 0)},
      {"comment", {ObjectSet::Text5, 0}, text(cs::FrameKind::Comment, 0)},
      {"subject", {ObjectSet::Text6, 0}, text(cs::FrameKind::Subject, 0)},
      {"image", {ObjectSet::Image1, 100}, [] { return cs::SheetObject(cs::ImageFrame{800, 400, 400, 120, "dot.bmp"}); }},
  };
  const PageRect start{400, 800, 400, 120};
  const std::vector<FramePress> cases = {
      {"not selected: the arrow", false, {100, 30}, {40, 20}, 1, -1, 1, "", start, {480, 840, 400, 120}},
      {"on the border, outside every band: the default", true, {0, 30}, {40, 20}, 0, -1, 1, "", start,
       {480, 840, 400, 120}},
      {"inner area: a move", true, {100, 30}, {150, 50}, 5, 1, 1, "", {720, 920, 400, 120}, {720, 920, 400, 120}},
      {"upper-right corner", true, {198, 2}, {40, -20}, 6, 0, 0, "leftdown", {400, 760, 480, 160},
       {400, 760, 480, 160}},
      {"lower-left corner", true, {2, 58}, {-40, 20}, 6, 0, 0, "leftdown", {320, 800, 480, 160},
       {320, 800, 480, 160}},
      {"top edge", true, {100, 2}, {0, -40}, 7, 0, 0, "updown", {400, 720, 400, 200}, {400, 720, 400, 200}},
      {"bottom edge", true, {100, 58}, {0, 40}, 7, 0, 0, "updown", {400, 800, 400, 200}, {400, 800, 400, 200}},
      {"upper-left corner", true, {2, 2}, {-40, -20}, 8, 0, 0, "rightdown", {320, 760, 480, 160},
       {320, 760, 480, 160}},
      {"lower-right corner", true, {198, 58}, {40, 20}, 8, 0, 0, "rightdown", {400, 800, 480, 160},
       {400, 800, 480, 160}},
      {"left edge", true, {2, 30}, {-40, 0}, 9, 0, 0, "rightleft", {320, 800, 480, 120}, {320, 800, 480, 120}},
      {"right edge", true, {198, 30}, {40, 0}, 9, 0, 0, "rightleft", {400, 800, 480, 120}, {400, 800, 480, 120}},
  };
  for (const FrameOnPage& f : frames) {
    const bool image = f.ref.set == ObjectSet::Image1;
    for (const FramePress& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      cs::CoverSheet sheet;
      sheet.objects.push_back(f.object());
      load_sheet(sheet);
      click(box(), {700, 100});  // no frame holds the selection
      FrameWidget* widget = frame(f.ref.set, f.ref.index);
      ASSERT_NE(widget, nullptr);
      if (c.selected) click(widget, {50, 20});
      ASSERT_EQ(page().element(f.ref)->box(), start);
      g_bSaved = kTrue;
      widget = frame(f.ref.set, f.ref.index);
      move(widget, c.at);
      EXPECT_EQ(widget->pointer(), c.pointer);
      // The moves end where the frame's point would be, over the page box.
      const QPoint half = in_box(widget, c.at + c.by / 2);
      const QPoint end = in_box(widget, c.at + c.by);
      press(widget, c.at);
      const int mode = image ? c.image_mode : c.text_mode;
      EXPECT_EQ(form().drag_mode(), mode);
      EXPECT_EQ(form().grabbing(), mode != -1);
      EXPECT_EQ(page().element(f.ref)->drag_picture, mode == 0 ? c.drag_picture : "");
      move(box(), half);
      move(box(), end);
      release(box(), end);
      EXPECT_EQ(form().drag_mode(), -1);
      EXPECT_FALSE(form().grabbing());
      EXPECT_TRUE(form().frames_enabled());
      const PageElement* after = page().element(f.ref);
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(after->box(), image ? c.image_end : c.text_end);
      EXPECT_EQ(after->drag_picture, "");
      // An image press always drops (and modifies); a text frame only after a drag.
      EXPECT_EQ(g_bSaved, (image || mode != -1) ? kFalse : kTrue);
      if (image) {
        EXPECT_EQ(page().selection_code, f.ref.index);
      } else {
        EXPECT_EQ(page().focus, f.ref);
      }
      EXPECT_TRUE(page().frame_marker.visible);
      if (mode != -1) {
        EXPECT_EQ(page().frame_marker.box, after->box());
      }
    }
  }
}

TEST_F(PageEditing, EscapeLeavesAFrameDragAndTheFrameStays) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(text_frame(cs::FrameKind::Sender, 2, 400, 800));
  load_sheet(sheet);
  FrameWidget* field = frame(ObjectSet::Text2, 102);
  click(field, {100, 30});
  move(field, {2, 30});
  EXPECT_EQ(field->pointer(), 9);
  press(field, {2, 30});
  move(box(), {100, 300});
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_EQ(form().drag_mode(), -1);
  EXPECT_TRUE(form().frames_enabled());
  EXPECT_FALSE(form().grabbing());
  EXPECT_FALSE(page().frame_marker.visible);
  EXPECT_EQ(page().element({ObjectSet::Text2, 102})->box(), (PageRect{400, 800, 400, 120}));
  // The drag picture of the cancelled resize stays.
  EXPECT_EQ(page().element({ObjectSet::Text2, 102})->drag_picture, "rightleft");
  release(box(), {100, 300});
  // A window that loses the mouse (deactivated) leaves the drag the same way.
  move(field, {101, 31});
  press(field, {100, 30});
  move(box(), {300, 300});
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(form_.get(), &deactivate);
  EXPECT_EQ(form().drag_mode(), -1);
  EXPECT_FALSE(form().grabbing());
  EXPECT_EQ(page().element({ObjectSet::Text2, 102})->box(), (PageRect{400, 800, 400, 120}));
  release(box(), {300, 300});
}

TEST_F(PageEditing, DropsKeepFramesOnThePageWhenScrolled) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(text_frame(cs::FrameKind::Date, 0, 400, 1200));
  load_sheet(sheet);
  auto* vbar = form().findChild<QScrollBar*>("VScroll1");
  vbar->setValue(400);  // the frame shows at top 200
  FrameWidget* date = frame(ObjectSet::Text3, 100);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->y(), 200);
  click(date, {100, 30});
  EXPECT_TRUE(action("smenu4(3)")->isEnabled());
  move(date, {100, 30});
  press(date, {100, 30});
  // Up past the page's top: the page scrolls back to 0 and the frame lands on the page.
  for (int i = 0; i < 20; ++i) move(box(), {150 + i % 2, 1});
  EXPECT_EQ(vbar->value(), 0);
  release(box(), {150, 1});
  const PageElement* moved = page().element({ObjectSet::Text3, 100});
  EXPECT_GE(moved->top, 0);
  EXPECT_EQ(std::fmod(moved->left, 40.0), 0);
}

TEST_F(PageEditing, ImageFramesAreSelectedByAnyLeftPress) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::black);
  picture.save(QString::fromStdString((root_ / "settings/dot.bmp").string()));
  cs::CoverSheet sheet = line_and_rectangle();
  sheet.objects.push_back(cs::ImageFrame{1000, 1000, 200, 100, "dot.bmp"});
  load_sheet(sheet);
  click(box(), {200, 250});  // the rectangle is selected (the click commits)
  g_bSaved = kTrue;
  FrameWidget* image = frame(ObjectSet::Image1, 100);
  ASSERT_NE(image, nullptr);
  // A right press marks it but selects nothing else.
  click(image, {50, 25}, Qt::RightButton);
  EXPECT_EQ(page().selection_code, 200);
  EXPECT_TRUE(page().frame_marker.visible);
  EXPECT_FALSE(page().rect_marker.visible);
  EXPECT_EQ(g_bSaved, kTrue);
  // A left press without a move: dropped in place and snapped (its shown
  // height 50 to 60), selected, modified.
  click(image, {50, 25});
  EXPECT_EQ(page().selection_code, 100);
  EXPECT_EQ(page().element({ObjectSet::Image1, 100})->box(), (PageRect{1000, 1000, 200, 120}));
  EXPECT_EQ(g_bSaved, kFalse);
  // Delete takes it off; undo (the rectangle's context menu) brings it back
  // at its place.
  EXPECT_TRUE(choose("smenu2(4)"));
  EXPECT_EQ(page().image_count, 0);
  prompts_.choose = "menu66(0)";
  click(box(), {150, 250}, Qt::RightButton);
  EXPECT_EQ(page().image_count, 1);
  EXPECT_EQ(page().element({ObjectSet::Image1, 100})->box(), (PageRect{1000, 1000, 200, 120}));
}

TEST_F(PageEditing, ARightPressOnAFrameOpensTheContextMenu) {
  cs::CoverSheet sheet;
  cs::TextFrame date = text_frame(cs::FrameKind::Date, 0, 400, 800);
  date.alignment = 2;
  sheet.objects.push_back(date);
  load_sheet(sheet);
  g_bSaved = kTrue;
  click(frame(ObjectSet::Text3, 100), {50, 20}, Qt::RightButton);
  EXPECT_EQ(prompts_.menus, (std::vector<std::string>{"menu6"}));
  EXPECT_TRUE(prompts_.enabled["menu66(6)"]);
  EXPECT_TRUE(prompts_.enabled["menu66(9)"]);
  EXPECT_FALSE(prompts_.enabled["menu66(7)"]);
  EXPECT_TRUE(action("ssmenu3(2)")->isChecked());
  EXPECT_EQ(g_bSaved, kTrue);
  // After it closes the text entries are greyed again.
  EXPECT_FALSE(action("smenu4(0)")->isEnabled());
}

// The window system's drag of `data` onto `target` at `at`: enter, then a
// move while the enter was taken, then the drop or the leave, as the window
// gets them. Answers whether anything under the pointer took it.
bool drag_onto(QWidget* target, QPoint at, const QMimeData& data) {
  QWindow* window = target->window()->windowHandle();
  const QPoint p = window->mapFromGlobal(target->mapToGlobal(at));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(p, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &enter);
  bool taken = enter.isAccepted();
  if (taken) {
    QDragMoveEvent over(p, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &over);
    taken = over.isAccepted();
  }
  if (taken) {
    QDropEvent drop(QPointF(p), actions, &data, Qt::NoButton, {});
    QApplication::sendEvent(window, &drop);
    taken = drop.isAccepted();
  } else {
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
  }
  return taken;
}

// Frames, the free-text frame's edit box and the page take no drops: a text
// or a file dragged onto them is refused and nothing changes. A line edit in
// a window of its own takes the same drags (the window's drag path works).
TEST_F(PageEditing, FramesAndThePageRefuseDrops) {
  cs::CoverSheet sheet;
  cs::TextFrame note = text_frame(cs::FrameKind::FreeText, 0, 400, 800);
  note.lines = {"note"};
  sheet.objects.push_back(note);
  sheet.objects.push_back(text_frame(cs::FrameKind::Recipient, 2, 400, 1000));
  load_sheet(sheet);
  FrameWidget* text = frame(ObjectSet::Text4, 100);
  click(text, {50, 20});
  ASSERT_TRUE(text->edit_box()->isVisible());
  g_bSaved = kTrue;
  const std::string before = cs::format_cover_sheet(form().SheetOfPage());
  const fs::path file = root_ / "settings/dropped.bmp";
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(file.string()));
  QMimeData words;
  words.setText("dropped");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  files.setText(QString::fromStdString(file.string()));
  struct Target {
    const char* name;
    QWidget* widget;
    QPoint at;
  };
  const std::vector<Target> targets = {
      {"the free-text frame's edit box", text->edit_box()->viewport(), {50, 20}},
      {"a field frame", frame(ObjectSet::Text1, 102), {50, 20}},
      {"the page", box(), {700, 100}},
  };
  for (const Target& t : targets) {
    for (const QMimeData* data : {&words, &files}) {
      SCOPED_TRACE(std::string(t.name) + (data == &words ? ", text" : ", file"));
      EXPECT_FALSE(drag_onto(t.widget, t.at, *data));
      EXPECT_EQ(cs::format_cover_sheet(form().SheetOfPage()), before);
      EXPECT_EQ(text->edit_box()->toPlainText().toStdString(), "note");
      EXPECT_EQ(page().image_count, 0);
      EXPECT_EQ(g_bSaved, kTrue);
    }
  }
  QLineEdit taker;
  taker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&taker));
  EXPECT_TRUE(drag_onto(&taker, {5, 5}, words));
  EXPECT_EQ(taker.text().toStdString(), "dropped");
}

// ---- Keys and commands -----------------------------------------------------------------

TEST_F(PageEditing, FreeTextTypingCutCopyAndPaste) {
  EXPECT_TRUE(choose("smenu2(8)"));
  FrameWidget* text = frame(ObjectSet::Text4, 100);
  ASSERT_NE(text, nullptr);
  QPlainTextEdit* edit = text->edit_box();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isVisible());
  g_bSaved = kTrue;
  QTest::keyClicks(edit, "hello");
  EXPECT_EQ(page().element({ObjectSet::Text4, 100})->text, "hello");
  EXPECT_EQ(g_bSaved, kFalse);
  // Ctrl+A, then Ctrl+X: the text goes to the system clipboard.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hello");
  EXPECT_EQ(page().element({ObjectSet::Text4, 100})->text, "");
  EXPECT_EQ(page().free_text_count, 1);
  // Clipboard text from elsewhere arrives as plain lines.
  QApplication::clipboard()->setText(QString::fromUtf8("a\rb\x01" "c\r\nd\te"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(page().element({ObjectSet::Text4, 100})->text, "a\nbc\nd\te");
  // Copy with nothing selected copies the frame into slot 1.
  edit->moveCursor(QTextCursor::End);
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(page().slot_kind[0], "Text4");
}

// A sheet loaded before the window shows: its free-text frames show no edit
// box once it does (no frame has the focus).
TEST_F(PageEditing, ALoadedFreeTextShowsNoEditBox) {
  form_ = std::make_unique<Form1>();
  form_->load();
  cs::CoverSheet sheet;
  cs::TextFrame note = text_frame(cs::FrameKind::FreeText, 0, 400, 800);
  note.lines = {"note"};
  sheet.objects.push_back(note);
  load_sheet(sheet);
  form_->show();
  pump(5);
  FrameWidget* text = frame(ObjectSet::Text4, 100);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(text->edit_box()->isVisible());
  EXPECT_EQ(page().focus, std::nullopt);
}

TEST_F(PageEditing, ShortcutsWorkOutTheEnablingFirst) {
  load_sheet(line_and_rectangle());
  click(box(), {200, 250});
  // Nothing was ever dropped down: the entries still show the start's state.
  QTest::keyClick(box(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(page().slot_kind[0], "Shape3");
  QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(page().rect_count, 3);
  // The pasted rectangles stand at the visible corner with the copied size.
  EXPECT_EQ(page().element({ObjectSet::Shape3, 101})->box(), (PageRect{0, 0, 400, 200}));
  EXPECT_EQ(page().element({ObjectSet::Shape3, 102})->box(), (PageRect{0, 0, 400, 200}));
  EXPECT_EQ(page().slot_kind[0], "Shape3");
}

struct MenuCase {
  const char* name;
  std::function<void()> setup;
  bool undo, cut, copy, paste, erase;
};

TEST_F(PageEditing, EditEntriesAsTheMenuDropsDown) {
  const std::vector<MenuCase> cases = {
      {"page focused, nothing at all", [] {}, false, false, false, false, false},
      {"a rectangle selected", [this] { choose("ssmenu7(1)"); }, false, true, true, false, true},
      {"a field focused, nothing selected", [this] { choose("ssmenu1(2)"); }, false, false, false, false, true},
      {"a date frame focused", [this] { choose("smenu2(7)"); }, false, true, true, false, true},
      {"something copied", [this] {
         choose("ssmenu7(0)");
         choose("smenu2(2)");
       }, false, true, true, true, true},
      {"clipboard text", [] { QApplication::clipboard()->setText("x"); }, false, false, false, true, false},
      {"typing to undo", [this] {
         choose("smenu2(8)");
         QTest::keyClicks(form().frame_widget({ObjectSet::Text4, 100})->edit_box(), "ab");
       }, true, true, true, false, true},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_bSaved = kTrue;
    EXPECT_TRUE(choose("smenu1(0)"));  // New
    QApplication::clipboard()->clear();
    c.setup();
    prompts_.menus.clear();
    drop_down("menu2");
    EXPECT_EQ(action("smenu2(0)")->isEnabled(), c.undo);
    EXPECT_EQ(action("smenu2(1)")->isEnabled(), c.cut);
    EXPECT_EQ(action("smenu2(2)")->isEnabled(), c.copy);
    EXPECT_EQ(action("smenu2(3)")->isEnabled(), c.paste);
    EXPECT_EQ(action("smenu2(4)")->isEnabled(), c.erase);
    close_menus();
    g_bSaved = kTrue;
  }
}

TEST_F(PageEditing, SlotSequences) {
  // Three date frames, each inserted at the visible corner and dragged to a
  // place of its own (tops 120, 240 and 360); a click focuses the first;
  // delete: the third moves into its element; undo (a date frame's context
  // menu) makes element 102 with the deleted frame's place and focus.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(choose("smenu2(7)"));
    FrameWidget* date = frame(ObjectSet::Text3, 100 + i);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->pos(), QPoint(0, 0));
    move(date, {50, 10});
    EXPECT_EQ(date->pointer(), 5);
    press(date, {50, 10});
    move(box(), {120, 40 + 60 * i});
    move(box(), {150, 60 + 60 * i});
    release(box(), {150, 60 + 60 * i});
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page().element({ObjectSet::Text3, 100 + i})->top, 120 * (i + 1)) << i;
  click(frame(ObjectSet::Text3, 100), {60, 15});
  EXPECT_EQ(page().focus, (ElementRef{ObjectSet::Text3, 100}));
  EXPECT_TRUE(choose("smenu2(4)"));
  EXPECT_EQ(page().date_count, 2);
  EXPECT_EQ(page().element({ObjectSet::Text3, 100})->top, 360);
  prompts_.choose = "menu66(0)";
  click(frame(ObjectSet::Text3, 100), {60, 15}, Qt::RightButton);
  EXPECT_EQ(page().date_count, 3);
  EXPECT_EQ(page().element({ObjectSet::Text3, 102})->top, 120);
  EXPECT_EQ(page().focus, (ElementRef{ObjectSet::Text3, 102}));
  // Copy of a field, the comment or the subject changes nothing: the
  // entries are greyed for them, and the copy itself keeps them on the page.
  EXPECT_TRUE(choose("ssmenu1(3)"));
  EXPECT_EQ(page().focus, (ElementRef{ObjectSet::Text1, 103}));
  EXPECT_FALSE(choose("smenu2(2)"));
  page().copy_to_slot(0);
  EXPECT_TRUE(page().field_on(ObjectSet::Text1, 3));
  EXPECT_EQ(page().slot_kind, (std::array<std::string, 2>{"", ""}));
  EXPECT_TRUE(choose("smenu2(13)"));
  EXPECT_FALSE(choose("smenu2(2)"));
  page().copy_to_slot(0);
  EXPECT_TRUE(page().comment_on());
  // Cut of the comment, then an insert: the comment stays off. No menu
  // reaches the cut of the comment (greyed, as above); its command is called.
  EXPECT_FALSE(choose("smenu2(1)"));
  form().EditMenu(1);
  EXPECT_FALSE(page().comment_on());
  EXPECT_FALSE(action("smenu2(13)")->isChecked());
  EXPECT_TRUE(choose("smenu2(8)"));
  prompts_.choose = "menu66(0)";
  click(frame(ObjectSet::Text4, 100), {60, 15}, Qt::RightButton);
  EXPECT_EQ(prompts_.answered, (std::vector<bool>{true, true}));
  EXPECT_FALSE(page().comment_on());
  // Comment toggled off by its entry: undo brings frame and check mark back.
  EXPECT_TRUE(choose("smenu2(13)"));
  EXPECT_TRUE(page().comment_on());
  EXPECT_TRUE(choose("smenu2(13)"));
  EXPECT_FALSE(page().comment_on());
  prompts_.choose = "menu66(0)";
  click(frame(ObjectSet::Text3, 100), {60, 15}, Qt::RightButton);
  EXPECT_TRUE(page().comment_on());
  EXPECT_TRUE(action("smenu2(13)")->isChecked());
}

// A line's ends, or a box's left, top, width and height, in page pixels.
std::array<double, 4> geometry_of(const PageElement& e) {
  if (e.set == ObjectSet::Line1) return {e.x1, e.y1, e.x2, e.y2};
  return {e.left, e.top, e.width, e.height};
}

struct UndoCase {
  const char* name;
  QPoint select;  // the click that selects the object (at 1/2, not scrolled)
  ElementRef object;
  int zoom;        // the zoom entry chosen between the delete and the undo
  QPointF other;   // a page point of another line or rectangle: its context menu undoes
  std::array<double, 4> geometry;
};

// A deleted line, rectangle or image frame comes back at its page place
// however the page was scrolled and zoomed in between. The Edit menu's undo
// entry serves the edit box only; the undo of an object is the context
// menu's (a right press on another object).
TEST_F(PageEditing, UndoRestoresThePagePlaceAfterScrollAndZoom) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::black);
  picture.save(QString::fromStdString((root_ / "settings/dot.bmp").string()));
  cs::CoverSheet sheet = line_and_rectangle();
  sheet.objects.push_back(cs::ImageFrame{600, 1000, 200, 120, "dot.bmp"});  // shown at (500, 300), 100 x 60
  const std::vector<UndoCase> cases = {
      {"rectangle at 1:1", {200, 250}, {ObjectSet::Shape3, 100}, 0, {400, 200}, {200, 400, 400, 200}},
      {"line at 1/4", {200, 100}, {ObjectSet::Line1, 100}, 2, {400, 500}, {200, 200, 600, 200}},
      {"image frame at 1:1", {550, 330}, {ObjectSet::Image1, 100}, 0, {400, 200}, {1000, 600, 200, 120}},
      {"image frame at 1/4", {550, 330}, {ObjectSet::Image1, 100}, 2, {400, 200}, {1000, 600, 200, 120}},
  };
  auto* vbar = form().findChild<QScrollBar*>("VScroll1");
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    choose("ssmenu6(1)");
    load_sheet(sheet);
    click(box(), c.select);
    ASSERT_EQ(page().selected_object(), c.object);
    const std::array<double, 4> before = geometry_of(*page().element(c.object));
    EXPECT_EQ(before, c.geometry);
    EXPECT_TRUE(choose("smenu2(4)"));
    EXPECT_FALSE(page().exists(c.object));
    vbar->setValue(300);
    EXPECT_TRUE(choose(entry("ssmenu6", c.zoom)));
    vbar->setValue(100);
    drop_down("menu2");
    EXPECT_FALSE(action("smenu2(0)")->isEnabled());
    close_menus();
    // A line pops its context menu once selected; a rectangle at once.
    const QPoint other(int(page().shown_x(c.other.x())), int(page().shown_y(c.other.y())));
    click(box(), other);
    prompts_.choose = "menu66(0)";
    click(box(), other, Qt::RightButton);
    EXPECT_EQ(prompts_.answered, std::vector<bool>{true});
    prompts_.answered.clear();
    ASSERT_TRUE(page().exists(c.object));
    EXPECT_EQ(geometry_of(*page().element(c.object)), c.geometry);
  }
}

struct ReturnCase {
  const char* name;
  QPoint select;      // at 1/4, not scrolled
  const char* take;   // the Edit entry that takes it: delete or copy
  bool undo;          // brought back by the context menu's undo, else by the Edit menu's paste
  ElementRef placed;
  std::array<double, 4> geometry;
};

// Objects that lay beyond the right edge of a B4 page come back onto an A4
// page: an undone object at its place, moved back to end on the edge when it
// starts beyond it (a line keeps its shape); a pasted one at the visible
// corner (a line with its box one grid step inside it).
TEST_F(PageEditing, PasteAndUndoBringObjectsBackOntoThePage) {
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;  // B4: 2048 x 2780
  sheet.page_length = 2780;
  sheet.objects.push_back(cs::RuledLine{200, 200, 600, 200, 4, 1});    // shown (50, 50) to (150, 50)
  sheet.objects.push_back(cs::Rectangle{200, 1800, 120, 200, 0, 4, 1, 1});  // (450, 50), 50 x 30
  sheet.objects.push_back(text_frame(cs::FrameKind::Recipient, 2, 1800, 400));  // (450, 100), 100 x 30
  sheet.objects.push_back(cs::RuledLine{1800, 600, 2000, 600, 4, 1});  // (450, 150) to (500, 150)
  const std::vector<ReturnCase> cases = {
      {"undo of a deleted rectangle", {475, 65}, "smenu2(4)", true, {ObjectSet::Shape3, 100}, {1528, 200, 200, 120}},
      {"undo of a deleted field", {470, 115}, "smenu2(4)", true, {ObjectSet::Text1, 102}, {1328, 400, 400, 120}},
      {"undo of a deleted line", {475, 150}, "smenu2(4)", true, {ObjectSet::Line1, 101}, {1528, 600, 1728, 600}},
      {"paste of a copied rectangle", {475, 65}, "smenu2(2)", false, {ObjectSet::Shape3, 101}, {0, 0, 200, 120}},
      {"paste of a copied line", {475, 150}, "smenu2(2)", false, {ObjectSet::Line1, 102}, {40, 40, 240, 40}},
  };
  for (const ReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    load_sheet(sheet);
    EXPECT_TRUE(choose("ssmenu6(2)"));
    click(box(), c.select);
    EXPECT_TRUE(choose(c.take));
    EXPECT_TRUE(choose("ssmenu5(0)"));  // A4: 1728 x 2340
    EXPECT_EQ(page().page_width, 1728);
    if (c.undo) {
      undo_from_line_menu({100, 50});  // the first line
    } else {
      EXPECT_TRUE(choose("smenu2(3)"));
    }
    ASSERT_TRUE(page().exists(c.placed));
    EXPECT_EQ(geometry_of(*page().element(c.placed)), c.geometry);
    EXPECT_EQ(g_bSaved, kFalse);
  }
}

// A free-text frame drawn right-aligned that comes back by a paste of its
// copy or by the undo of its delete: its edit box, once the frame has the
// focus, is right-aligned as the frame is drawn.
TEST_F(PageEditing, PastedAndUndoneFreeTextEditsWithItsAlignment) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(cs::RuledLine{200, 200, 600, 200, 4, 1});        // shown (100, 100) to (300, 100)
  cs::TextFrame note = text_frame(cs::FrameKind::FreeText, 0, 400, 800);  // shown at (200, 400), 200 x 60
  note.lines = {"note"};
  note.alignment = 2;
  sheet.objects.push_back(note);
  struct Case {
    const char* name;
    const char* take;
    bool undo;
    int placed;
  };
  const Case cases[] = {{"paste of a copy", "smenu2(2)", false, 101}, {"undo of a delete", "smenu2(4)", true, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_sheet(sheet);
    click(box(), {260, 420});
    ASSERT_EQ(page().focus, (ElementRef{ObjectSet::Text4, 100}));
    // The focus selects the text; with none selected the frame is copied.
    QTest::keyClick(frame(ObjectSet::Text4, 100)->edit_box(), Qt::Key_End);
    EXPECT_TRUE(choose(c.take));
    if (c.undo) {
      undo_from_line_menu({200, 100});
    } else {
      EXPECT_TRUE(choose("smenu2(3)"));
    }
    FrameWidget* back = frame(ObjectSet::Text4, c.placed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(page().element({ObjectSet::Text4, c.placed})->alignment(), 2);
    click(back, back->rect().center());
    ASSERT_EQ(page().focus, (ElementRef{ObjectSet::Text4, c.placed}));
    QPlainTextEdit* edit = back->edit_box();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  }
}

TEST_F(PageEditing, FullKindsBeepAndSay159) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(choose("ssmenu7(0)")) << i;
  EXPECT_EQ(page().line_count, 100);
  EXPECT_EQ(prompts_.beeps, 0);
  EXPECT_TRUE(choose("smenu2(2)"));  // copy the last line
  EXPECT_TRUE(choose("smenu2(3)"));
  EXPECT_EQ(prompts_.beeps, 1);
  EXPECT_EQ(status(), "L159");
  EXPECT_EQ(page().slot_kind[0], "Line1");
  EXPECT_TRUE(choose("ssmenu7(0)"));
  EXPECT_EQ(prompts_.beeps, 2);
  EXPECT_EQ(page().line_count, 100);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(choose("smenu2(7)")) << i;
  EXPECT_FALSE(choose("smenu2(7)"));  // greyed with the tenth
  EXPECT_EQ(page().date_count, 10);
  EXPECT_FALSE(action("smenu2(7)")->isEnabled());
}

// ---- Pictures ------------------------------------------------------------------------------

TEST_F(PageEditing, PicturesLoadBeforeAnythingIsPlaced) {
  const std::string good = (root_ / "settings/good.bmp").string();
  QImage picture(80, 40, QImage::Format_RGB32);
  picture.fill(Qt::red);
  picture.save(QString::fromStdString(good));
  const std::string broken = (root_ / "settings/broken.bmp").string();
  root_.write("settings/broken.bmp", "not a picture");
  struct Chooser : zep::testing::BoxRecorder {
    bool choose_file(form::FileChoice, const form::FileChoiceRequest& request, std::string& chosen) override {
      filters = request.filters;
      if (next.empty()) return false;
      chosen = next;
      return true;
    }
    std::string next;
    std::vector<form::FileFilter> filters;
  } chooser;
  form::set_dialogs(&chooser);
  // Cancelled: nothing, flag kept.
  EXPECT_TRUE(choose("smenu2(10)"));
  EXPECT_EQ(page().image_count, 0);
  EXPECT_EQ(chooser.filters.at(0).pattern, "*.bmp");
  // A file that is no picture: beep, label 156, nothing placed, flag kept.
  chooser.next = broken;
  EXPECT_TRUE(choose("smenu2(10)"));
  EXPECT_EQ(prompts_.beeps, 1);
  EXPECT_EQ(chooser.boxes, std::vector<std::string>{"L1|L156  " + broken});
  EXPECT_EQ(page().image_count, 0);
  EXPECT_EQ(g_bSaved, kTrue);
  // A picture: the notice, then a frame of its size at the visible corner.
  chooser.boxes.clear();
  chooser.next = good;
  EXPECT_TRUE(choose("smenu2(10)"));
  EXPECT_EQ(chooser.boxes, std::vector<std::string>{"L173|L172"});
  ASSERT_EQ(page().image_count, 1);
  EXPECT_EQ(page().element({ObjectSet::Image1, 100})->box(), (PageRect{0, 0, 160, 80}));
  EXPECT_EQ(page().element({ObjectSet::Image1, 100})->tag, good);
  EXPECT_EQ(g_bSaved, kFalse);
  // A path of 100 bytes or more is refused.
  chooser.boxes.clear();
  chooser.next = "/" + std::string(99, 'p');
  EXPECT_TRUE(choose("smenu2(10)"));
  EXPECT_EQ(chooser.boxes, std::vector<std::string>{"L1|L156"});
  EXPECT_EQ(page().image_count, 1);
  form::set_dialogs(&boxes_);
}

// ---- View -----------------------------------------------------------------------------------

TEST_F(PageEditing, ZoomChangesNoStoredValue) {
  cs::CoverSheet sheet;
  cs::TextFrame big = text_frame(cs::FrameKind::FreeText, 0, 400, 800);
  big.font.size = 120;  // shown as 60 at 1/2, 120 at 1:1
  big.lines = {"Big"};
  sheet.objects.push_back(big);
  sheet.objects.push_back(cs::RuledLine{100, 100, 901, 100, 3, 1});
  load_sheet(sheet);
  const std::string before = cs::format_cover_sheet(form().SheetOfPage());
  for (int zoom : {0, 1, 2, 1, 0, 1}) {
    EXPECT_TRUE(choose(entry("ssmenu6", zoom)));
    EXPECT_EQ(page().element({ObjectSet::Text4, 100})->font.size, 120);
  }
  EXPECT_EQ(cs::format_cover_sheet(form().SheetOfPage()), before);
  EXPECT_EQ(g_bSaved, kTrue);
  // Markers keep their place on the page; their width follows the zoom.
  EXPECT_TRUE(choose("ssmenu6(0)"));
  EXPECT_EQ(page().shown_border_width(*page().element({ObjectSet::Line1, 100})), 3);
  EXPECT_TRUE(choose("ssmenu6(2)"));
  EXPECT_EQ(page().shown_border_width(*page().element({ObjectSet::Line1, 100})), 1);
}

TEST_F(PageEditing, GridPaperAndLayout) {
  EXPECT_TRUE(choose("ssmenu4(3)"));
  EXPECT_EQ(page().view_grid_step, 1);
  EXPECT_TRUE(choose("ssmenu6(2)"));
  EXPECT_EQ(page().view_grid_step, 1);
  EXPECT_TRUE(choose("ssmenu4(2)"));
  EXPECT_EQ(page().view_grid_step, 20);
  EXPECT_TRUE(choose("ssmenu8(1)"));
  EXPECT_TRUE(action("ssmenu8(1)")->isChecked());
  EXPECT_FALSE(action("ssmenu8(0)")->isChecked());
  EXPECT_EQ(form().findChild<PageRuler*>("Picture2(0)")->unit(), 1);
  EXPECT_EQ(form().findChild<PageRuler*>("Picture2(1)")->unit(), 1);
  // A4 at 1/4 fits a large window: the box is the page and its allowances.
  form().resize(900, 900);
  pump(5);
  EXPECT_EQ(box()->width(), 444);
  EXPECT_EQ(box()->height(), 599);
  EXPECT_EQ(form().findChild<QScrollBar*>("VScroll1")->maximum(), 0);
  EXPECT_EQ(page().band_top(), 585);
  // Legal at 1/4 is longer than the box: the band at its end, scrolling
  // possible.
  form().resize(900, 600);
  pump(5);
  EXPECT_TRUE(choose("ssmenu5(3)"));
  EXPECT_EQ(page().band_top(), 712);
  EXPECT_GT(form().findChild<QScrollBar*>("VScroll1")->maximum(), 0);
  EXPECT_EQ(g_bSaved, kFalse);
}

TEST_F(PageEditing, APaperChangeKeepsObjectsOnThePage) {
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;  // B4: 2048 x 2780
  sheet.page_length = 2780;
  sheet.objects.push_back(cs::Rectangle{2500, 1900, 100, 100, 0, 4, 1, 1});
  sheet.objects.push_back(cs::RuledLine{1800, 2700, 2000, 2600, 4, 1});
  load_sheet(sheet);
  EXPECT_TRUE(choose("ssmenu5(0)"));  // A4: 1728 x 2340
  EXPECT_EQ(page().element({ObjectSet::Shape3, 100})->box(), (PageRect{1628, 2240, 100, 100}));
  const PageElement* line = page().element({ObjectSet::Line1, 100});
  // Shifted whole: the line keeps its shape and starts on the page.
  EXPECT_EQ(line->x2 - line->x1, 200);
  EXPECT_EQ(line->y1 - line->y2, 100);
  EXPECT_LE(line->x1, 1728);
  EXPECT_LE(line->y2, 2340);
}

TEST_F(PageEditing, StatusBarShowsThePagePosition) {
  move(box(), {123, 40});
  EXPECT_EQ(status(), "X : Y 3.0 : 1.0");
  form().findChild<QScrollBar*>("VScroll1")->setValue(80);
  move(box(), {123, 41});
  EXPECT_EQ(status(), "X : Y 3.0 : 3.0");
  // Hiding the status bar gives its room to the page box.
  const int height = box()->height();
  EXPECT_TRUE(choose("smenu3(2)"));
  EXPECT_FALSE(action("smenu3(2)")->isChecked());
  EXPECT_GT(box()->height(), height);
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
