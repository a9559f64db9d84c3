// The formatting dialogs and the preview, with the real image library and
// imaging control bound from the Directory Path as the editor binds them:
// Form2 (line and rectangle style), Form6 (date formats of the seeded
// database for countries 1 and 81), the font command, Form4 (its two views,
// its messages, its work files), ImgKqtToTiff's answers, and one sheet drawn
// two ways: the preview's page and ImgKqtToTiff run on the saved file are the
// same pixels, and the page box's drawing at 1:1 is that page wherever no
// field, comment or subject frame shows data of its own.
#include "page_world.h"
#include "cover_sheet_samples.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <dlfcn.h>

#include "zep/cover_sheet_person.h"
#include "zep/form/bound_libraries.h"
#include "zep/pixmont.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/frm_date_format.h"
#include "zep/vessik/frm_line_style.h"
#include "zep/vessik/frm_preview.h"

namespace zep::vessik::testing {
namespace {

namespace cs = coversheet;

class SheetPreview : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    for (const char* library : {"Pixmont.so", "ImagingControl.so"})
      fs::create_symlink(fs::path(std::string(ZEP_TEST_BIN_DIR)) / library, root_ / "bin" / library);
  }
  // The work files of the preview that are left in the cover-sheet folder.
  std::vector<std::string> work_files() {
    std::vector<std::string> left;
    for (const char* name : {"PreviewFile.cvr", "PreviewTmp1.tif", "PreviewTmp2.tif"})
      if (fs::exists(sheet(name))) left.emplace_back(name);
    return left;
  }
};

// A picture of four greys, so that the editor's 8-bit pass and the library's
// decoder read the same pixels.
void write_picture(const fs::path& file) {
  QImage picture(64, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x < 32 ? 0 : 255, y < 16 ? 40 : 200, 90));
  picture.save(QString::fromStdString(file.string()), "BMP");
}

using KqtToTiff = int32_t (*)(const char*, const char*, const void*, const void*, const char*, const char*, int32_t*);

KqtToTiff bind_kqt_to_tiff() {
  void* library = ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Pixmont.so").c_str(), RTLD_NOW);
  return library == nullptr ? nullptr : reinterpret_cast<KqtToTiff>(::dlsym(library, "ImgKqtToTiff"));
}

bool dark(QRgb pixel) { return qGray(pixel) < 128; }

// ---- Form2 ----------------------------------------------------------------------------------

TEST_F(SheetPreview, LineStyleDialog) {
  load_sheet([] {
    cs::CoverSheet sheet;
    sheet.objects.push_back(cs::RuledLine{200, 200, 600, 200, 1, 2});
    sheet.objects.push_back(cs::Rectangle{400, 200, 200, 400, 0, 4, 1, 0});
    return sheet;
  }());
  click(box(), {200, 100});  // the dashed line
  g_bSaved = kTrue;
  // A dashed line opens with the width box at 1, grey and disabled, the
  // rectangle's part off; solid and 5 at 1/2 draw it 10 pixels wide.
  when_shown<FrmLineStyle>([](FrmLineStyle& dialog) {
    auto* width = dialog.findChild<QLineEdit*>("Text1");
    EXPECT_EQ(width->text().toStdString(), "1");
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(dialog.findChild<QWidget*>("Frame2")->isEnabled());
    dialog.findChild<QRadioButton*>("Option1(1)")->click();
    EXPECT_TRUE(width->isEnabled());
    for (int i = 0; i < 12; ++i) dialog.SpinUp();
    EXPECT_EQ(width->text().toStdString(), "9");
    for (int i = 0; i < 4; ++i) dialog.SpinDown();
    dialog.findChild<QPushButton*>("Command1")->click();
  });
  EXPECT_TRUE(choose("smenu4(1)"));
  const PageElement* line = page().element({ObjectSet::Line1, 100});
  EXPECT_EQ(line->border_style, 1);
  EXPECT_EQ(line->border_width, 20);
  EXPECT_EQ(page().shown_border_width(*line), 10);
  EXPECT_EQ(page().template_of(ObjectSet::Line1).border_width, 20);
  EXPECT_EQ(g_bSaved, kFalse);
  // The rectangle's own fill shows; its close box changes nothing.
  click(box(), {200, 250});
  g_bSaved = kTrue;
  when_shown<FrmLineStyle>([](FrmLineStyle& dialog) {
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("Check1")->isChecked());
    dialog.findChild<QRadioButton*>("Option3(1)")->click();
    dialog.close();
  });
  EXPECT_TRUE(choose("smenu4(1)"));
  EXPECT_EQ(page().element({ObjectSet::Shape3, 100})->shape, 0);
  EXPECT_EQ(g_bSaved, kTrue);
  // OK with an oval, unfilled.
  when_shown<FrmLineStyle>([](FrmLineStyle& dialog) {
    dialog.findChild<QRadioButton*>("Option3(1)")->click();
    dialog.findChild<QCheckBox*>("Check1")->setChecked(false);
    dialog.Confirm();
  });
  EXPECT_TRUE(choose("smenu4(1)"));
  EXPECT_EQ(page().element({ObjectSet::Shape3, 100})->shape, 2);
  EXPECT_EQ(page().element({ObjectSet::Shape3, 100})->fill_style, 1);
  EXPECT_EQ(page().template_of(ObjectSet::Shape3).shape, 2);
}

// The width box takes one digit 1-9 as typed.
TEST_F(SheetPreview, LineStyleWidthKeys) {
  FrmLineStyle dialog({1, -1, 3, false}, nullptr);
  auto* width = dialog.findChild<QLineEdit*>("Text1");
  EXPECT_EQ(width->text().toStdString(), "3");
  width->clear();
  QTest::keyClicks(width, "0a5");
  EXPECT_EQ(width->text().toStdString(), "5");
  QTest::keyClick(width, Qt::Key_Backspace);
  EXPECT_EQ(width->text().toStdString(), "");
  dialog.Confirm();
  EXPECT_EQ(dialog.values().line_width, 3);  // no number: the width opened with
}

// ---- Form6 -------------------------------------------------------------------------------------

TEST_F(SheetPreview, DateFormatsByCountry) {
  for (int country : {1, 81}) {
    SCOPED_TRACE(country);
    g_CountryCode = static_cast<int16_t>(country);
    g_DateFormatNo = 22;
    FrmDateFormat dialog(nullptr);
    dialog.load();
    auto* list = dialog.findChild<QTreeWidget*>("ListView1");
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    std::vector<std::string> expected = {"yyyy/mm/dd", "mm/dd/yyyy", "dd/mm/yyyy", "yyyy-mm-dd", "dd.mm.yyyy"};
    if (country == 81) {
      expected.push_back("<令和>yy年m月d日");
      expected.push_back("<R>yy.mm.dd");
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(list->currentItem()->text(0).toStdString(), "mm/dd/yyyy");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Text1")->text().toStdString(), MakeDateText(Today(), 22));
    if (country == 81) {
      list->setCurrentItem(list->topLevelItem(5));
      dialog.MakeSample();
      EXPECT_EQ(dialog.chosen(), 1);
    }
    dialog.accept();
    EXPECT_EQ(g_DateFormatNo, country == 81 ? 1 : 22);
    EXPECT_EQ(stored("DateFormat"), static_cast<uint32_t>(g_DateFormatNo));
  }
  // No format listed: the number stays, the sample is empty, OK is greyed.
  database().execute("DELETE FROM mstDate");
  g_DateFormatNo = 23;
  FrmDateFormat empty(nullptr);
  empty.load();
  EXPECT_FALSE(empty.findChild<QPushButton*>("Command1")->isEnabled());
  EXPECT_EQ(empty.findChild<QLineEdit*>("Text1")->text().toStdString(), "");
  empty.accept();
  EXPECT_EQ(g_DateFormatNo, 23);
}

TEST_F(SheetPreview, DateFormatOfADateFrameAndOfNewOnes) {
  EXPECT_TRUE(choose("smenu2(7)"));
  g_bSaved = kTrue;
  when_shown<FrmDateFormat>([](FrmDateFormat& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("ListView1");
    list->setCurrentItem(list->topLevelItem(3));
    dialog.MakeSample();
    dialog.accept();
  });
  EXPECT_TRUE(choose("smenu4(3)"));
  const PageElement* date = page().element({ObjectSet::Text3, 100});
  EXPECT_EQ(date->link_item, "24");
  EXPECT_EQ(date->text, MakeDateText(Today(), 24));
  EXPECT_EQ(g_bSaved, kFalse);
  // Cancelled with no date frame focused: the template takes the number.
  // The entry is greyed once the frame lost the focus; the command itself
  // works on the template.
  click(box(), {700, 600});
  EXPECT_FALSE(choose("smenu4(3)"));
  when_shown<FrmDateFormat>([](FrmDateFormat& dialog) { dialog.reject(); });
  form().OptionMenu(3);
  EXPECT_EQ(page().template_of(ObjectSet::Text3).link_item, "24");
}

// ---- Fonts -------------------------------------------------------------------------------------

TEST_F(SheetPreview, FontCommand) {
  struct Fonts : zep::testing::BoxRecorder {
    bool choose_font(const form::FontChoiceRequest& request, form::FontChoice& chosen) override {
      asked.push_back(request);
      if (!answer) return false;
      chosen = *answer;
      return true;
    }
    std::vector<form::FontChoiceRequest> asked;
    std::optional<form::FontChoice> answer;
  } fonts;
  form::set_dialogs(&fonts);
  EXPECT_TRUE(choose("ssmenu6(0)"));
  EXPECT_TRUE(choose("ssmenu1(0)"));  // 28 points, shown 28 at 1:1
  EXPECT_TRUE(choose("smenu4(0)"));   // cancelled
  ASSERT_EQ(fonts.asked.size(), 1u);
  EXPECT_EQ(fonts.asked[0].font.size, 14);
  EXPECT_TRUE(fonts.asked[0].fixed_pitch_only);
  EXPECT_EQ(fonts.asked[0].max_size, 99);
  EXPECT_EQ(page().element({ObjectSet::Text1, 100})->font.size, 28);
  g_bSaved = kTrue;
  fonts.answer = form::FontChoice{"DejaVu Sans Mono", 20, false, true, true, true};
  EXPECT_TRUE(choose("smenu4(0)"));
  const PageElement* field = page().element({ObjectSet::Text1, 100});
  EXPECT_EQ(field->font.name, "DejaVu Sans Mono");
  EXPECT_EQ(field->font.size, 40);
  EXPECT_EQ(page().shown(*field).font.size, 40);
  EXPECT_TRUE(field->font.italic);
  EXPECT_FALSE(field->font.underline);  // effects are not taken
  EXPECT_EQ(g_bSaved, kFalse);
  // With the page focused the choice is applied nowhere.
  click(box(), {700, 600});
  g_bSaved = kTrue;
  fonts.answer->size = 30;
  // The entry is greyed with the page focused; the command itself applies
  // the choice nowhere.
  EXPECT_FALSE(choose("smenu4(0)"));
  EXPECT_EQ(fonts.asked.size(), 2u);
  form().FontCommand();
  EXPECT_EQ(page().element({ObjectSet::Text1, 100})->font.size, 40);
  EXPECT_EQ(g_bSaved, kTrue);
  form::set_dialogs(&boxes_);
}

// ---- Alignment ---------------------------------------------------------------------------------

// One frame of each kind at page (400, 800), 400 x 120: shown at (200, 400),
// 200 x 60.
struct FrameOfKind {
  const char* name;
  cs::FrameKind kind;
  int field;
  ElementRef ref;
};
const FrameOfKind kFrameKinds[] = {
    {"recipient", cs::FrameKind::Recipient, 2, {ObjectSet::Text1, 102}},
    {"sender", cs::FrameKind::Sender, 1, {ObjectSet::Text2, 101}},
    {"date", cs::FrameKind::Date, 0, {ObjectSet::Text3, 100}},
    {"free text", cs::FrameKind::FreeText, 0, {ObjectSet::Text4, 100}},
    {"comment", cs::FrameKind::Comment, 0, {ObjectSet::Text5, 0}},
    {"subject", cs::FrameKind::Subject, 0, {ObjectSet::Text6, 0}},
};

cs::TextFrame frame_of_kind(const FrameOfKind& kind, int alignment, const char* text) {
  cs::TextFrame frame = zep::testing::sample_frame(kind.kind, kind.field, 400, 800, 400, 120, 28);
  frame.alignment = alignment;
  if (kind.kind == cs::FrameKind::FreeText) frame.lines = {text};
  return frame;
}

// The edit box's own alignment, as the alignment codes count (0 left,
// 1 centre, 2 right).
int shown_alignment(QPlainTextEdit* edit) {
  const Qt::Alignment a = edit->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask;
  return a == Qt::AlignHCenter ? 1 : a == Qt::AlignRight ? 2 : 0;
}

struct AlignmentCase {
  const char* name;
  bool context_menu;  // chosen from the frame's context menu, else from the Option menu
  int entry;
  const char* text;   // the free-text frame's text (the other kinds keep their own)
  bool free_text_only;
  bool shown;         // the check marks and the edit box follow
};

// The alignment entries on every kind of text frame, from the Option menu
// and from the context menu: the code is stored (and saved) and the sheet is
// modified; the check marks and the edit box's alignment follow unless the
// text is blanks only, when both stay as they were.
TEST_F(SheetPreview, AlignmentOfEveryKindOfFrame) {
  const std::vector<AlignmentCase> cases = {
      {"left", false, 0, "text", false, true},
      {"centre", false, 1, "text", false, true},
      {"right", false, 2, "text", false, true},
      {"centre from the context menu", true, 1, "text", false, true},
      {"right from the context menu", true, 2, "text", false, true},
      {"centre on blanks", false, 1, "   ", true, false},
      {"right on blanks from the context menu", true, 2, "  ", true, false},
      {"right on an empty text", false, 2, "", true, false},
  };
  const fs::path saved = sheet("aligned.kqt");
  for (const FrameOfKind& kind : kFrameKinds) {
    for (const AlignmentCase& c : cases) {
      if (c.free_text_only && kind.kind != cs::FrameKind::FreeText) continue;
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      cs::CoverSheet start;
      start.objects.push_back(frame_of_kind(kind, 0, c.text));
      load_sheet(start);
      FrameWidget* widget = frame(kind.ref.set, kind.ref.index);
      ASSERT_NE(widget, nullptr);
      // The marks as some other frame left them: right.
      action("ssmenu3(2)")->setChecked(true);
      for (int i : {0, 1}) action(entry("ssmenu3", i))->setChecked(false);
      std::array<bool, 3> marks{};
      if (c.context_menu) {
        prompts_.choose = entry("smenu66", c.entry);
        // The right press itself brings the marks in line with the frame (left).
        if (c.shown) marks = {true, false, false};
        else marks = {false, false, true};
        click(widget, {100, 30}, Qt::RightButton);
        EXPECT_EQ(prompts_.answered, std::vector<bool>{true});
        prompts_.answered.clear();
      } else {
        marks = {false, false, true};
        click(box(), {700, 100});  // no frame holds the focus: the click gives it
        click(widget, {100, 30});
        EXPECT_EQ(page().focus, kind.ref);
        EXPECT_TRUE(choose(entry("ssmenu3", c.entry)));
      }
      const PageElement* element = page().element(kind.ref);
      EXPECT_EQ(element->tag, std::to_string(c.entry));
      EXPECT_EQ(g_bSaved, kFalse);
      if (c.shown) marks = {c.entry == 0, c.entry == 1, c.entry == 2};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(action(entry("ssmenu3", i))->isChecked(), marks[i]) << i;
      if (QPlainTextEdit* edit = widget->edit_box()) {
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(shown_alignment(edit), c.shown ? c.entry : 0);
      }
      // The code goes into the sheet file.
      ASSERT_TRUE(form().SaveSheetFile(saved.string()));
      const std::optional<cs::CoverSheet> read = cs::read_cover_sheet(saved);
      ASSERT_TRUE(read.has_value());
      ASSERT_EQ(read->objects.size(), 1u);
      EXPECT_EQ(std::get<cs::TextFrame>(read->objects[0]).alignment, c.entry);
    }
  }
}

// The entries act only on a focused text frame: with the page, a line or a
// rectangle they are greyed (and the command does nothing); after the
// context menu closes they stay greyed until a frame takes the focus again.
// A right press or a drop brings the marks in line with the frame.
TEST_F(SheetPreview, AlignmentEntriesFollowTheFocusedFrame) {
  cs::CoverSheet sheet;
  sheet.objects.push_back(frame_of_kind(kFrameKinds[2], 2, ""));  // date, right
  cs::TextFrame sender = frame_of_kind(kFrameKinds[1], 1, "");    // sender, centre
  sender.top = 1000;
  sheet.objects.push_back(sender);
  sheet.objects.push_back(cs::RuledLine{200, 200, 600, 200, 4, 1});
  sheet.objects.push_back(cs::Rectangle{200, 1000, 200, 400, 0, 4, 1, 1});
  load_sheet(sheet);
  FrameWidget* date = frame(ObjectSet::Text3, 100);
  FrameWidget* field = frame(ObjectSet::Text2, 101);
  click(date, {100, 30}, Qt::RightButton);
  EXPECT_TRUE(action("ssmenu3(2)")->isChecked());
  click(field, {100, 30}, Qt::RightButton);
  EXPECT_TRUE(action("ssmenu3(1)")->isChecked());
  EXPECT_FALSE(action("ssmenu3(2)")->isChecked());
  EXPECT_EQ(g_bSaved, kTrue);
  EXPECT_FALSE(choose("ssmenu3(0)"));  // greyed since the context menu closed
  // The page, the line, the rectangle.
  for (QPoint at : {QPoint(700, 300), QPoint(200, 100), QPoint(600, 150)}) {
    click(box(), at);
    EXPECT_FALSE(choose("ssmenu3(0)")) << at.x() << "," << at.y();
  }
  EXPECT_EQ(page().element({ObjectSet::Text3, 100})->tag, "2");
  EXPECT_EQ(page().element({ObjectSet::Text2, 101})->tag, "1");
  // A drop of the date frame puts the marks on its code again.
  click(date, {100, 30});
  move(date, {101, 31});
  press(date, {100, 30});
  move(box(), {330, 430});
  release(box(), {330, 430});
  EXPECT_TRUE(action("ssmenu3(2)")->isChecked());
  EXPECT_FALSE(action("ssmenu3(1)")->isChecked());
}

// ---- Preview -------------------------------------------------------------------------------------

TEST_F(SheetPreview, PreviewWindowViewsAndWorkFiles) {
  write_picture(root_ / "settings/grey.bmp");
  load_sheet(zep::testing::every_kind_sample((root_ / "settings/grey.bmp").string()));
  page().element({ObjectSet::Text4, 100})->text = "Typed text\nthat wraps nowhere";
  const std::string text = page().element({ObjectSet::Text4, 100})->text;
  bool checked = false;
  when_shown<FrmPreview>([&](FrmPreview& preview) {
    EXPECT_FALSE(preview.message()->isVisible());
    EXPECT_EQ(preview.reduced().size(), QSize(432, 585));
    EXPECT_EQ(preview.full().size(), QSize(1728, 2340));
    EXPECT_FALSE(preview.full_view());
    EXPECT_EQ(preview.windowTitle().toStdString(), "L201");
    auto* button = preview.findChild<QPushButton*>("Command1(0)");
    EXPECT_EQ(button->text().toStdString(), "L211");
    preview.SwitchView();
    EXPECT_TRUE(preview.full_view());
    EXPECT_EQ(button->text().toStdString(), "L221");
    preview.SwitchView();
    EXPECT_FALSE(preview.full_view());
    EXPECT_EQ(work_files(), (std::vector<std::string>{"PreviewFile.cvr", "PreviewTmp1.tif", "PreviewTmp2.tif"}));
    checked = true;
    preview.reject();
  });
  EXPECT_TRUE(choose("smenu3(1)"));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(work_files().empty());
  EXPECT_EQ(page().element({ObjectSet::Text4, 100})->text, text);
  EXPECT_TRUE(stored("PreviewWidth").has_value());
}

TEST_F(SheetPreview, PreviewMessages) {
  // A snapshot that cannot be written (a folder stands in its place): the
  // focus of a free-text frame only traces it; the preview says so itself
  // (label 156) and shows label 232, never an older snapshot.
  fs::create_directory(sheet("PreviewFile.cvr"));
  EXPECT_TRUE(choose("smenu2(8)"));
  EXPECT_EQ(page().focus, (ElementRef{ObjectSet::Text4, 100}));
  EXPECT_TRUE(boxes_.boxes.empty());
  std::string message;
  when_shown<FrmPreview>([&](FrmPreview& preview) {
    message = preview.message()->text().toStdString();
    EXPECT_FALSE(preview.findChild<QPushButton*>("Command1(0)")->isEnabled());
    preview.reject();
  });
  EXPECT_TRUE(choose("smenu3(1)"));
  EXPECT_EQ(message, "L232");
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L156  " + sheet("PreviewFile.cvr").string()});
  fs::remove(sheet("PreviewFile.cvr"));
  // The renderer fails (its library is not there): label 233.
  fs::remove(root_ / "bin/Pixmont.so");
  form::pixmont_library().reset();
  when_shown<FrmPreview>([&](FrmPreview& preview) {
    message = preview.message()->text().toStdString();
    EXPECT_TRUE(preview.findChild<QPushButton*>("Command1(0)")->isEnabled());
    preview.reject();
  });
  EXPECT_TRUE(choose("smenu3(1)"));
  EXPECT_EQ(message, "L233");
  EXPECT_TRUE(work_files().empty());
}

TEST_F(SheetPreview, ImgKqtToTiffAnswers) {
  const KqtToTiff render = bind_kqt_to_tiff();
  ASSERT_NE(render, nullptr);
  const cs::CoverSheetPersonRecord person = cs::make_person_record({});
  const std::string out = sheet("out.tif").string();
  int32_t mode = 1;
  EXPECT_EQ(render(sheet("none.kqt").c_str(), out.c_str(), &person, &person, "", "", &mode), PIXMONT_COVER_NO_SHEET);
  root_.write("settings/common/nosize.kqt", "[FILEINFO]\ntifffile=x\n");
  EXPECT_EQ(render(sheet("nosize.kqt").c_str(), out.c_str(), &person, &person, "", "", &mode), PIXMONT_COVER_NO_SHEET);
  cs::CoverSheet sheet_with_comment;
  sheet_with_comment.objects.push_back(zep::testing::sample_frame(cs::FrameKind::Comment, 0, 80, 80, 600, 60));
  ASSERT_EQ(cs::write_cover_sheet(sheet("comment.kqt"), sheet_with_comment), cs::WriteError::kNone);
  // Three lines do not fit a frame one line high: nothing is written.
  EXPECT_EQ(render(sheet("comment.kqt").c_str(), out.c_str(), &person, &person, "one\ntwo\nthree", "", &mode),
            PIXMONT_COVER_CUT);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(render(sheet("comment.kqt").c_str(), out.c_str(), nullptr, nullptr, "one", nullptr, nullptr), PIXMONT_OK);
  const QImage page = LoadPageThroughImagingControl(out, 1);
  EXPECT_EQ(page.size(), QSize(1728, 2340));
  EXPECT_EQ(render(sheet("comment.kqt").c_str(), (root_ / "no/such/folder/x.tif").c_str(), &person, &person, "", "",
                   &mode),
            PIXMONT_COVER_NOT_WRITTEN);
}

// One sheet two ways: saved by File > Save, rendered by the preview and by
// ImgKqtToTiff as the send program calls it with the same records.
TEST_F(SheetPreview, OneSheetTwoWays) {
  write_picture(root_ / "settings/grey.bmp");
  const cs::CoverSheet kinds = zep::testing::every_kind_sample((root_ / "settings/grey.bmp").string());
  load_sheet(kinds);
  g_strSheetName = "Every kind.kqt";
  ASSERT_TRUE(form().SaveNamedSheet("Every kind.kqt"));
  QImage previewed;
  when_shown<FrmPreview>([&](FrmPreview& preview) {
    previewed = preview.full();
    preview.reject();
  });
  EXPECT_TRUE(choose("smenu3(1)"));
  ASSERT_EQ(previewed.size(), QSize(1728, 2340));

  const KqtToTiff render = bind_kqt_to_tiff();
  ASSERT_NE(render, nullptr);
  const cs::CoverSheetPersonRecord recipient = PreviewRecipient();
  const cs::CoverSheetPersonRecord sender = PreviewSender();
  const std::string rendered = (root_ / "sent.tif").string();
  int32_t mode = 0;
  ASSERT_EQ(render(sheet("Every kind.kqt").c_str(), rendered.c_str(), &recipient, &sender,
                   GetLabelName(441).c_str(), GetLabelName(442).c_str(), &mode),
            PIXMONT_OK);
  const QImage sent = LoadPageThroughImagingControl(rendered, 1);
  ASSERT_EQ(sent.size(), previewed.size());
  int differ = 0;
  for (int y = 0; y < sent.height(); ++y)
    for (int x = 0; x < sent.width(); ++x) differ += dark(sent.pixel(x, y)) != dark(previewed.pixel(x, y));
  EXPECT_EQ(differ, 0);

  // The page box's drawing at 1:1 without grid, markers and frame colours,
  // made one bit deep, is the same page outside the frames that show data.
  EXPECT_TRUE(choose("ssmenu6(0)"));
  QImage drawn(1728, 2340, QImage::Format_ARGB32_Premultiplied);
  PagePainter painter;
  painter.draw(drawn, page(), {.grid = false, .frame_colours = false, .markers = false, .band = false});
  std::vector<QRect> data_frames;
  for (const cs::SheetObject& object : kinds.objects)
    if (const auto* f = std::get_if<cs::TextFrame>(&object);
        f != nullptr && f->kind != cs::FrameKind::Date && f->kind != cs::FrameKind::FreeText)
      data_frames.emplace_back(int(f->left), int(f->top), int(f->width), int(f->height));
  int compared = 0;
  differ = 0;
  int ink = 0;
  for (int y = 0; y < sent.height(); ++y)
    for (int x = 0; x < sent.width(); ++x) {
      if (std::any_of(data_frames.begin(), data_frames.end(), [&](const QRect& r) { return r.contains(x, y); }))
        continue;
      ++compared;
      ink += dark(sent.pixel(x, y));
      differ += dark(sent.pixel(x, y)) != dark(drawn.pixel(x, y));
    }
  EXPECT_GT(compared, 1728 * 1900);
  EXPECT_GT(ink, 10000);  // lines, shapes, the picture, the date and the free text
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
