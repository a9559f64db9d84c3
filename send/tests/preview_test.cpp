// The cover sheet's rendering and the preview window, in process over the
// real send panel, the real Pixmont.so and ImagingControl.so and a real
// NorbelNet.mdb: the sender and recipient records as the renderer gets
// them, the renderer's answers (no sheet, failure told once, a subject that
// does not fit), the fixture sheet of every object kind drawn only inside
// its objects, the preview's page view, thumbnails and deletions, the
// choice carried between the two combos, the clean-up after a send, and the
// print hand-over with another process holding the fax-document lock while
// it writes the document.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cover_sheet_samples.h"
#include "offscreen_app.h"
#include "panel_world.h"
#include "shipped_labels.h"
#include "zep/cover_sheet_file.h"
#include "zep/cover_sheet_person.h"
#include "zep/form/form_windows.h"
#include "zep/form/send_panel_notice.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/send_checks.h"

namespace zep::tollan::testing {
namespace {

namespace cs = coversheet;
using zep::testing::pump;
using zep::testing::pump_until;

constexpr const char* kSheet = "Every.kqt";
constexpr const char* kPlainSheet = "Plain.kqt";

std::string record_field(const cs::CoverSheetPersonRecord& record, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(&record) + offset, width);
}

Destination destination(const std::string& name, const std::string& number, const std::string& company = "",
                        const std::string& department = "") {
  Destination d;
  d.name = name;
  d.number = number;
  d.company = company;
  d.department = department;
  return d;
}

std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

class PreviewWorld : public PanelWorld {
 protected:
  void SetUp() override {
    PanelWorld::SetUp();
    // A picture for the sheet's image frame, relative to the settings folder.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.save(QString::fromStdString((root_.settings() / "logo.bmp").string()), "BMP");
    ASSERT_EQ(cs::write_cover_sheet(root_.cover_folder() / kSheet, zep::testing::every_kind_sample(logo())),
              cs::WriteError::kNone);
    // A sheet with a comment frame and no subject frame.
    cs::CoverSheet plain;
    zep::testing::add_object(plain, zep::testing::sample_frame(cs::FrameKind::Comment, 0, 80, 300, 1400, 200));
    ASSERT_EQ(cs::write_cover_sheet(root_.cover_folder() / kPlainSheet, plain), cs::WriteError::kNone);
    register_sheet(1, kSheet, "Sample kind");
    register_sheet(2, kPlainSheet, "Plain kind");
  }
  void TearDown() override {
    if (Preview* preview = current_preview()) {
      preview->close();
      EXPECT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
    }
    PanelWorld::TearDown();
  }
  void register_sheet(int number, const std::string& name, const std::string& kind) const {
    database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (?, 0, ?, ?)",
                       {number, name, kind});
  }
  void add_sender() const {
    database().execute(
        "INSERT INTO datBrennow (tourokuid, foldaid, Name, CompanyName, mailaddress, countryno, keisyou, gaisenfax) "
        "VALUES (0, 101, 'Ann Sender', 'Sender Ltd', '', -1, 'Ms.', '03-1111')",
        {});
  }
  // The panel's choice of a sheet, as the user makes it.
  void choose(const std::string& name) {
    QComboBox* combo = panel().Combo1();
    const int index = name.empty() ? 0 : combo->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    combo->setCurrentIndex(index);
    panel().Combo1_Click();
  }
  fs::path cover(const std::string& name) const { return root_.cover_folder() / name; }
  std::string logo() const { return (root_.settings() / "logo.bmp").string(); }
  // The preview opened on a fax document of `pages` pages.
  Preview& open_preview(int pages, TestPage page = {}) {
    if (pages > 0) write_pages(root_.fax_document(), std::vector<TestPage>(static_cast<std::size_t>(pages), page));
    shown_panel();
    SetStatusBar();
    ShowPreviewWindow();
    EXPECT_TRUE(pump_until([] { return current_preview() != nullptr && current_preview()->isVisible(); }, 5000));
    pump(50);
    return *current_preview();
  }
  std::vector<bool> slots_shown(Preview& p) const {
    std::vector<bool> shown;
    for (int k = 1; k < kThumbnailSlots; ++k) shown.push_back(p.LEAD1(k)->isVisibleTo(p.Frame1(2)));
    return shown;
  }
  std::vector<bool> arrows(Preview& p) const {
    return {p.Command4(0)->isEnabled(), p.Command4(2)->isEnabled(), p.Command4(1)->isEnabled(),
            p.Command4(3)->isEnabled()};
  }
};

// ---- Rendering -------------------------------------------------------------------

// The sender comes from the address book's row 0 into the 580-byte record,
// each field blank-padded at its offset; -1 and empty values stay blank; no
// row gives a blank sender and no box.
TEST_F(PreviewWorld, TheSenderRecordIsRowZeroBlankPaddedAtItsOffsets) {
  panel();
  GetSenderData();
  EXPECT_EQ(record_field(program_state().g_SenderData, 0, 580), std::string(580, ' '));
  EXPECT_TRUE(boxes_.boxes.empty());
  add_sender();
  GetSenderData();
  const cs::CoverSheetPersonRecord& r = program_state().g_SenderData;
  EXPECT_EQ(record_field(r, 0, 32), padded("Ann Sender", 32));
  EXPECT_EQ(record_field(r, 32, 64), padded("Sender Ltd", 64));
  EXPECT_EQ(record_field(r, 416, 64), padded("03-1111", 64));
  EXPECT_EQ(record_field(r, 480, 64), std::string(64, ' '));  // empty mail address
  EXPECT_EQ(record_field(r, 544, 4), "    ");                 // country -1
  EXPECT_EQ(record_field(r, 548, 32), padded("Ms.", 32));
}

// A sheet's items and fonts: an item is there when its TOP0 is neither empty
// nor missing; the font keys are read with sizes rounded and flags true unless
// "0" or missing; FontSwitch 1 shows them in the panel's box; nothing while
// no cover sheet is sent.
TEST_F(PreviewWorld, ItemsAndFontsOfASheet) {
  SendPanel& p = shown_panel();
  std::ofstream(cover("Fonts.kqt")) << "[SUBJECT]\nTOP0=10\nFONTNAME0=Serif Test\nFONTSIZE0=10.5\n"
                                       "FONTITALIC0=-1\nFONTBOLD0=0\nFONTUNDER0=1\n[COMMENT]\nTOP0=\n";
  ProgramState& s = program_state();
  s.g_CoverSheetSetting = 0;
  s.g_nFontSwitch = 1;
  EXPECT_TRUE(CheckCoverSheetItem(0, "Fonts.kqt"));
  EXPECT_FALSE(CheckCoverSheetItem(1, "Fonts.kqt"));
  ReadCoverSheetFont(0, "Fonts.kqt");
  EXPECT_EQ(s.g_SubjectFont.Name, "Serif Test");
  EXPECT_EQ(s.g_SubjectFont.Size, 11);
  EXPECT_TRUE(s.g_SubjectFont.Italic);
  EXPECT_FALSE(s.g_SubjectFont.Bold);
  EXPECT_TRUE(s.g_SubjectFont.Underline);
  EXPECT_FALSE(s.g_SubjectFont.Strikethrough);
  EXPECT_EQ(p.Text2()->font().family().toStdString(), "Serif Test");
  EXPECT_TRUE(p.Text2()->font().italic());
  // A comment item without a font name changes nothing.
  const CoverSheetFont comment = s.g_CommentFont;
  ReadCoverSheetFont(1, "Fonts.kqt");
  EXPECT_EQ(s.g_CommentFont.Name, comment.Name);
  // A name with a folder part names no sheet of the folder.
  fs::create_directories(root_.settings() / "other");
  fs::copy_file(cover("Fonts.kqt"), root_.settings() / "other" / "Fonts.kqt");
  EXPECT_FALSE(CheckCoverSheetItem(0, "../other/Fonts.kqt"));
  s.g_CoverSheetSetting = 2;
  EXPECT_FALSE(CheckCoverSheetItem(0, "Fonts.kqt"));
}

// The preview's recipient: the samples; the direct input's number with the
// name box empty keeps the sample name; one cover for all with two
// destinations is blank. A send's recipient is the row's cells as they are.
TEST_F(PreviewWorld, RecipientsOfThePreviewAndOfASend) {
  SendPanel& p = shown_panel();
  choose(kSheet);
  const auto recipient = [] { return program_state().g_RecipientData; };
  const std::string out = cover("out.tif").string();
  program_state().g_CoverSheetSetting = 0;
  ASSERT_TRUE(MakeCoverSheetTiff({}, 0, out, 0));
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kName), "DefaultRec10");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kAddress), "DefaultRec0");
  EXPECT_TRUE(fs::exists(out));

  p.Text1(0)->setText("0123");
  ASSERT_TRUE(MakeCoverSheetTiff({}, 0, out, 0));
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kExternalFax), "0123");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kName), "DefaultRec10");
  p.Text1(0)->setText("");

  const Destination a = destination("Bob", "0456");
  const Destination b = destination("Cy", "0789", "Cy Co", "Dept");
  program_state().g_CoverSheetSetting = 0;
  ASSERT_TRUE(MakeCoverSheetTiff({a, b}, 0, out, 0));
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kName), "Cy");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kDepartment), "Dept");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kHonorific), "DefaultRec6");

  program_state().g_CoverSheetSetting = 1;
  p.Label2()->setText("2");
  ASSERT_TRUE(MakeCoverSheetTiff({a, b}, 0, out, 0));
  EXPECT_EQ(record_field(recipient(), 0, 580), std::string(580, ' '));

  program_state().g_CoverSheetSetting = 0;
  ASSERT_TRUE(MakeCoverSheetTiff({a, b}, 1, out, 1));
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kName), "Bob");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kCompany), "");
  EXPECT_EQ(cs::person_field(recipient(), cs::PersonField::kHonorific), "");
}

// No sheet chosen: nothing is made and the send goes on without a cover
// sheet (a stale CStmp.cvr is not rendered). A renderer failure drops the
// cover sheet and is told once, again only after a success.
TEST_F(PreviewWorld, NoSheetRendersNothingAndAFailureIsToldOnce) {
  shown_panel();
  ProgramState& s = program_state();
  const std::string out = cover("vessiktmp.tif").string();
  fs::copy_file(cover(kSheet), cover("CStmp.cvr"));
  s.g_strCoverSheetName.clear();
  s.g_CoverSheetSetting = 0;
  EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(s.g_CoverSheetSetting, 2);
  EXPECT_TRUE(boxes_.boxes.empty());

  choose(kSheet);
  ASSERT_EQ(s.g_strCoverSheetName, kSheet);
  std::ofstream(cover("CStmp.cvr"), std::ios::trunc) << "[General]\n";  // no page size
  for (int i = 0; i < 2; ++i) {
    s.g_CoverSheetSetting = 0;
    EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
    EXPECT_EQ(s.g_CoverSheetSetting, 2);
    EXPECT_FALSE(s.g_bCoverSheetUsable);
  }
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption6|Message55"});
  EXPECT_FALSE(panel().Text2()->isEnabled());
  choose(kSheet);  // a working copy again
  EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_TRUE(s.g_bCoverSheetUsable);
  std::ofstream(cover("CStmp.cvr"), std::ios::trunc) << "[General]\n";
  s.g_CoverSheetSetting = 0;
  EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_EQ(boxes_.boxes.size(), 2u);
}

// A subject that its frame would cut: the renderer writes nothing, the
// cover sheet is kept, Message87 is shown and the answer is false. A sheet
// without a subject item never checks the subject.
TEST_F(PreviewWorld, ASubjectThatDoesNotFitIsRefused) {
  SendPanel& p = shown_panel();
  choose(kSheet);
  const std::string out = cover("vessiktmp.tif").string();
  p.Text2()->setText("fits");
  EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_TRUE(fs::exists(out));
  const std::string long_subject(400, 'W');
  // The panel's own fit check refuses it while typed; set it past the check.
  p.Text2()->blockSignals(true);
  p.Text2()->setText(QString::fromStdString(long_subject));
  p.Text2()->blockSignals(false);
  EXPECT_EQ(ImgCmmtChk(cover("CStmp.cvr").string(), long_subject, "SUBJECT"), kCoverTextCut);
  EXPECT_FALSE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(program_state().g_CoverSheetSetting, program_state().g_nCoverSheetSetting_S);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption9|Message87"});

  choose(kPlainSheet);
  EXPECT_FALSE(p.Text2()->isEnabled());
  EXPECT_TRUE(p.Text3()->isEnabled());
  EXPECT_TRUE(MakeCoverSheetTiff({destination("A", "1")}, 1, out, 1));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

// Typing into the subject or the comment: a text that would be cut comes
// back as the last accepted one, the caret moved back by what was added and
// never below 0; an empty box is taken without a check.
TEST_F(PreviewWorld, TypingATextThatDoesNotFitPutsTheLastOneBack) {
  SendPanel& p = shown_panel();
  choose(kSheet);
  QLineEdit* subject = p.Text2();
  subject->setText("Hello");
  subject->setCursorPosition(5);
  subject->insert(QString(300, 'W'));
  EXPECT_EQ(subject->text(), "Hello");
  EXPECT_EQ(subject->cursorPosition(), 5);
  subject->setCursorPosition(1);
  subject->insert(QString(300, 'M'));
  EXPECT_EQ(subject->text(), "Hello");
  EXPECT_EQ(subject->cursorPosition(), 1);
  subject->setText("");
  subject->setText("Short one");
  EXPECT_EQ(subject->text(), "Short one");

  // Text added after the caret: the caret would go below 0 and stays at 0.
  QPlainTextEdit* comment = p.Text3();
  comment->setPlainText("Hi there");
  QTextCursor caret = comment->textCursor();
  caret.setPosition(2);
  comment->setTextCursor(caret);
  comment->appendPlainText(QString(3000, 'W'));
  EXPECT_EQ(comment->toPlainText(), "Hi there");
  EXPECT_EQ(comment->textCursor().position(), 0);
}

// The fixture sheet with every object kind inks the page only inside its
// objects: text frames, lines (with their width), the picture and the
// rectangles.
TEST_F(PreviewWorld, TheFixtureSheetInksOnlyInsideItsObjects) {
  SendPanel& p = shown_panel();
  add_sender();
  choose(kSheet);
  p.Text2()->setText("Subject");
  p.Text3()->setPlainText("Comment");
  const std::string out = cover("vessiktmp.tif").string();
  ASSERT_TRUE(MakeCoverSheetTiff({destination("Bob", "0456")}, 1, out, 1));
  const std::vector<ReadPage> pages = read_pages(out, true);
  ASSERT_EQ(pages.size(), 1u);
  const ReadPage& page = pages[0];
  EXPECT_EQ(page.width, 1728u);
  EXPECT_NEAR(page.xdpi, 200, 0.5);
  EXPECT_NEAR(page.ydpi, 200, 0.5);
  struct Box {
    double left, top, right, bottom;
  };
  std::vector<Box> boxes;
  constexpr double kEdge = 3;
  for (const cs::SheetObject& object : zep::testing::every_kind_sample(logo()).objects) {
    if (const auto* f = std::get_if<cs::TextFrame>(&object))
      boxes.push_back({f->left, f->top, f->left + f->width, f->top + f->height});
    if (const auto* l = std::get_if<cs::RuledLine>(&object))
      boxes.push_back({std::min(l->x1, l->x2) - l->width, std::min(l->y1, l->y2) - l->width,
                       std::max(l->x1, l->x2) + l->width, std::max(l->y1, l->y2) + l->width});
    if (const auto* i = std::get_if<cs::ImageFrame>(&object))
      boxes.push_back({i->left, i->top, i->left + i->width, i->top + i->height});
    if (const auto* r = std::get_if<cs::Rectangle>(&object))
      boxes.push_back({r->left - r->line_width, r->top - r->line_width, r->left + r->width + r->line_width,
                       r->top + r->height + r->line_width});
  }
  int inked = 0, outside = 0;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x) {
      if (!page.ink[y][x]) continue;
      ++inked;
      const bool in = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return x >= b.left - kEdge && x <= b.right + kEdge && y >= b.top - kEdge && y <= b.bottom + kEdge;
      });
      if (!in) ++outside;
    }
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(outside, 0);
  // The picture (black) fills its frame.
  int picture_ink = 0;
  for (uint32_t y = 1310; y < 1418; ++y)
    for (uint32_t x = 1110; x < 1346; ++x) picture_ink += page.ink[y][x] ? 1 : 0;
  EXPECT_GT(picture_ink, 236 * 108 * 9 / 10);
}

// ---- Preview -----------------------------------------------------------------------

// Seven pages: view 1 shows pages 1-3 with previous and first off; last goes
// to view 3 with page 7 alone (tooltip 7 / 7), next and last off; three
// pages have every arrow off. Each thumbnail is a JPEG whose longer side is
// 600 pixels with the page's true proportions (200 x 100 dpi).
TEST_F(PreviewWorld, ThumbnailViewsArrowsAndFiles) {
  Preview& p = open_preview(7, TestPage{.width = 1728, .height = 1143, .x_dpi = 200, .y_dpi = 100});
  EXPECT_EQ(p.windowTitle().toStdString(), "CommentCmd0");
  EXPECT_EQ(slots_shown(p), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(arrows(p), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(p.LEAD1(1)->toolTip().toStdString(), "1 / 7");
  const QImage thumbnail(QString::fromStdString(cover("Thumbnail0001.jpg").string()));
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.height(), 600);
  EXPECT_NEAR(thumbnail.width(), 454, 1);
  EXPECT_TRUE(thumbnail.isGrayscale());
  p.Command4_Click(3);
  EXPECT_EQ(p.thumbnail_view(), 3);
  EXPECT_EQ(slots_shown(p), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(p.LEAD1(1)->toolTip().toStdString(), "7 / 7");
  EXPECT_EQ(arrows(p), (std::vector<bool>{true, true, false, false}));
  p.Command4_Click(0);
  EXPECT_EQ(p.thumbnail_view(), 2);
  // The open event on slot 2 of view 2 shows page 5 on the page tab.
  p.LEAD1_Open(2);
  EXPECT_EQ(p.selected_tab(), 2);
  EXPECT_EQ(p.Label2()->text().toStdString(), "5 / 7");
  // A 200 x 100 page shows at twice its stored height.
  EXPECT_EQ(p.LEAD2()->image().height(), 2 * 1143);
  p.close();
  ASSERT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));

  write_document(root_.fax_document(), 3);
  SetStatusBar();
  Preview& three = open_preview(0);
  EXPECT_EQ(arrows(three), (std::vector<bool>{false, false, false, false}));
}

// The thumbnails are page-shaped (portrait A4, as their frame shape) and
// the buttons below the tabs stay clear of them, at the stored size and
// when the window is made larger or lower.
TEST_F(PreviewWorld, ThumbnailsArePageShapedAndClearOfTheButtons) {
  Preview& p = open_preview(3);
  const QSize sizes[] = {p.size(), QSize(900, 700), QSize(640, 330)};
  for (const QSize& size : sizes) {
    p.resize(size);
    pump(20);
    SCOPED_TRACE(std::to_string(p.width()) + "x" + std::to_string(p.height()));
    for (int k = 0; k < kThumbnailSlots; ++k) {
      const ImageView* view = p.LEAD1(k);
      ASSERT_GT(view->width(), 0);
      EXPECT_NEAR(double(view->height()) / view->width(), 2444.0 / 1740.0, 0.05) << k;
      const QRect thumbnail(view->mapTo(p.centralWidget(), QPoint(0, 0)), view->size());
      for (int button = 0; button < 2; ++button)
        EXPECT_FALSE(thumbnail.intersects(p.Command3(button)->geometry())) << k << " " << button;
    }
  }
}

// The page view: page buttons by page and count; without
// PreviewInResolution nothing is written by it; with it every page shown is
// a one-page Preview.tif; a converter failure tells Message22 once and leaves
// no work file; an unknown resolution fails without a box.
TEST_F(PreviewWorld, PageViewButtonsAndTheResolutionFitting) {
  {
    Preview& p = open_preview(1);
    p.SelectTab(2);
    EXPECT_EQ(p.Label2()->text().toStdString(), "1 / 1");
    EXPECT_FALSE(p.Command2(0)->isEnabled());
    EXPECT_FALSE(p.Command2(1)->isEnabled());
    EXPECT_FALSE(fs::exists(cover(kPreviewPageFile)));
    p.close();
    ASSERT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
  }
  program_state().g_lCurrentPage = 0;
  program_state().g_PreviewInResolution = true;
  program_state().g_nResolution = 0;
  write_document(root_.fax_document(), 4);
  {
    Preview& p = open_preview(0);
    p.SelectTab(2);
    EXPECT_FALSE(p.Command2(0)->isEnabled());
    EXPECT_TRUE(p.Command2(1)->isEnabled());
    p.Command2_Click(1);
    EXPECT_EQ(p.Label2()->text().toStdString(), "2 / 4");
    const std::vector<ReadPage> fitted = read_pages(cover(kPreviewPageFile), true);
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_NEAR(fitted[0].ydpi, 100, 0.5);  // the send's standard resolution
    EXPECT_FALSE(fs::exists(cover(kPreviewSourceFile)));
    EXPECT_FALSE(fs::exists(cover(kPreviewResizeFile)));
    // The converter cannot write its target (a folder stands there).
    fs::create_directory(cover(kPreviewResizeFile));
    boxes_.boxes.clear();
    p.Command2_Click(1);
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption20|Message22"});
    EXPECT_TRUE(p.preview_file().empty());
    EXPECT_FALSE(p.LEAD2()->holds_image());
    EXPECT_FALSE(fs::exists(cover(kPreviewSourceFile)));
    fs::remove(cover(kPreviewResizeFile));
    program_state().g_nResolution = 9;
    EXPECT_FALSE(p.ChangeResolutionForPreviewFile());
    EXPECT_EQ(boxes_.boxes.size(), 1u);
    p.close();
    ASSERT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
  }
  // Closing removes the fitting files with PreviewInResolution.
  EXPECT_FALSE(fs::exists(cover(kPreviewPageFile)));
}

// Deleting: page 7 of 7 in view 3 steps back to view 2; a page deleted while
// the page view shows a converted copy leaves the document with exactly the
// other pages, remakes the copy and follows the document's length; the only
// page deletes the document; "delete all" answered Cancel keeps it.
TEST_F(PreviewWorld, DeletingPagesAndTheWholeDocument) {
  ProgramState& s = program_state();
  s.g_PreviewInResolution = true;
  Preview& p = open_preview(7);
  const std::vector<ReadPage> before = read_pages(root_.fax_document(), true);
  p.SelectTab(2);
  p.Command4_Click(3);
  s.g_iSelectedThumbnail = 1;
  p.menu11_Click(1);
  EXPECT_EQ(s.g_lTotalPages, 6);
  EXPECT_EQ(p.thumbnail_view(), 2);
  std::vector<ReadPage> after = read_pages(root_.fax_document(), true);
  ASSERT_EQ(after.size(), 6u);
  // Page 2 of view 2 (page 5) goes; the copy of the page view is made anew.
  s.g_iSelectedThumbnail = 2;
  p.menu11_Click(1);
  after = read_pages(root_.fax_document(), true);
  ASSERT_EQ(after.size(), 5u);
  for (std::size_t i : {0u, 1u, 2u, 3u}) EXPECT_EQ(after[i].ink, before[i].ink) << i;
  EXPECT_EQ(after[4].ink, before[5].ink);
  EXPECT_EQ(read_pages(cover(kPreviewPageFile)).size(), 1u);
  EXPECT_EQ(s.g_TiffFileSize, static_cast<int32_t>(fs::file_size(root_.fax_document())));
  EXPECT_EQ(panel().StatusBarPanel(2)->text().toStdString(), "PageCountCaption0 5 PageCountCaption1");

  boxes_.answers = {form::MessageAnswer::Cancel};
  p.menu11_Click(0);
  EXPECT_TRUE(fs::exists(root_.fax_document()));
  p.menu11_Click(0);
  EXPECT_FALSE(fs::exists(root_.fax_document()));
  EXPECT_EQ(s.g_lTotalPages, 0);
  EXPECT_EQ(slots_shown(p), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(panel().StatusBarPanel(2)->text().toStdString(), "LabelCaption1");
}

// The send panel names the paper of the document's first page beside its
// caption; without a document, or with a page wider than every paper, the
// caption and the paper are hidden.
TEST_F(PreviewWorld, ThePanelShowsThePaperOfTheDocument) {
  SendPanel& p = shown_panel();
  auto* caption = p.findChild<QLabel*>("Label4(0)");
  auto* paper = p.findChild<QLabel*>("Label4(1)");
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(paper, nullptr);
  SetStatusBar();
  EXPECT_FALSE(caption->isVisible());
  EXPECT_FALSE(paper->isVisible());
  const struct {
    uint32_t width;
    const char* shown;  // "" hidden
  } cases[] = {{1728, "Size0"}, {2048, "Size1"}, {2432, "Size2"}, {1600, "Size0"}, {3000, ""}};
  for (const auto& c : cases) {
    write_pages(root_.fax_document(), {TestPage{.width = c.width}, TestPage{.width = 1728}});
    SetStatusBar();
    EXPECT_EQ(caption->isVisible(), *c.shown != '\0') << c.width;
    EXPECT_EQ(paper->isVisible(), *c.shown != '\0') << c.width;
    if (*c.shown != '\0') {
      EXPECT_EQ(paper->text().toStdString(), c.shown) << c.width;
    }
  }
  fs::remove(root_.fax_document());
  SetStatusBar();
  EXPECT_FALSE(caption->isVisible());
}

TEST_F(PreviewWorld, TheOnlyPageDeletesTheDocument) {
  Preview& p = open_preview(1);
  program_state().g_iSelectedThumbnail = 1;
  p.menu11_Click(1);
  EXPECT_FALSE(fs::exists(root_.fax_document()));
  EXPECT_EQ(program_state().g_lTotalPages, 0);
  EXPECT_EQ(slots_shown(p), (std::vector<bool>{false, false, false}));
  // A right click on the cover slot or a hidden slot opens no menu.
  p.LEAD1_Button(0, 2, QPoint(10, 10));
  p.LEAD1_Button(1, 2, QPoint(10, 10));
  EXPECT_FALSE(p.menu1()->isVisible());
}

// The choice travels: the panel's sheet is the preview's, rendered; "none" on
// the preview closes the panel's boxes, moves its combo and hides the cover
// thumbnail; a sheet registered after the preview filled its list is found
// by name.
TEST_F(PreviewWorld, TheChoiceIsCarriedBetweenTheTwoCombos) {
  shown_panel();
  choose(kSheet);
  Preview& p = open_preview(2);
  EXPECT_EQ(p.Combo1()->currentText().toStdString(), kSheet);
  EXPECT_TRUE(fs::exists(cover(kPreviewCoverSheetFile)));
  EXPECT_TRUE(p.LEAD3()->holds_image());
  EXPECT_EQ(p.Label1()->text().toStdString(), "CrossSelect0");

  p.Combo1()->setCurrentIndex(0);
  p.Combo1_Click();
  EXPECT_EQ(panel().Combo1()->currentIndex(), 0);
  EXPECT_FALSE(panel().Text2()->isEnabled());
  EXPECT_FALSE(p.LEAD1(0)->isVisibleTo(p.Frame1(2)));
  EXPECT_FALSE(p.LEAD3()->holds_image());
  EXPECT_EQ(program_state().g_CoverSheetSetting, 2);

  const std::string later = "Later.kqt";
  fs::copy_file(cover(kSheet), cover(later));
  register_sheet(3, later, "");
  panel().Combo1()->addItem(QString::fromStdString(later));
  choose(later);
  EXPECT_EQ(p.Combo1()->currentText().toStdString(), later);
  EXPECT_TRUE(p.LEAD3()->holds_image());
}

// Esc closes: the rendered cover sheet and the editor's copy go, the window
// place is stored and the next preview opens there.
TEST_F(PreviewWorld, EscClosesAndTheWindowPlaceIsKept) {
  Preview& p = open_preview(2);
  p.move(40, 30);
  p.resize(700, 520);
  pump(20);
  std::ofstream(cover(kPreviewCoverSheetFile)) << "x";
  std::ofstream(cover("VessikKqtTmp.Kqt")) << "x";
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&p, &esc);
  EXPECT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
  EXPECT_FALSE(program_state().g_WindowView.bPreviewWindow);
  EXPECT_FALSE(fs::exists(cover(kPreviewCoverSheetFile)));
  EXPECT_FALSE(fs::exists(cover("VessikKqtTmp.Kqt")));
  EXPECT_TRUE(fs::exists(root_.fax_document()));
  Preview& again = open_preview(0);
  EXPECT_EQ(again.size(), QSize(700, 520));
}

// After a send: mode 1 keeps the cover sheet's work files, the rest goes,
// the shown preview is reset without a question.
TEST_F(PreviewWorld, TheCleanUpAfterASend) {
  Preview& p = open_preview(4);
  ProgramState& s = program_state();
  for (const char* name : {"vessiktmp.tif", "CStmp.cvr", kPreviewCoverSheetFile, "Thumbnail0000.jpg"})
    std::ofstream(cover(name)) << "x";
  boxes_.boxes.clear();
  EXPECT_TRUE(DeleteFaxTempFiles(1));
  EXPECT_TRUE(fs::exists(cover("vessiktmp.tif")));
  EXPECT_TRUE(fs::exists(cover("CStmp.cvr")));
  for (const char* name : {kPreviewCoverSheetFile, "Thumbnail0000.jpg", "Thumbnail0001.jpg"})
    EXPECT_FALSE(fs::exists(cover(name))) << name;
  EXPECT_FALSE(fs::exists(root_.fax_document()));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(s.g_TiffFileSize, 0);
  EXPECT_EQ(slots_shown(p), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(DeleteFaxTempFiles(0));
  EXPECT_FALSE(fs::exists(cover("vessiktmp.tif")));
  EXPECT_FALSE(fs::exists(cover("CStmp.cvr")));
}

// The wait timer: a document of the length last seen is not noticed; one of
// a new length refreshes the shown preview. A window loaded hidden for its
// timer and shown before the print ends prepares its views at that refresh.
TEST_F(PreviewWorld, TheWaitTimerRefreshesOnANewLength) {
  shown_panel();
  ProgramState& s = program_state();
  write_document(root_.fax_document(), 2);
  SetStatusBar();
  ASSERT_TRUE(PreviewOpenFromOtherApp());  // no AutoPreview: loaded hidden for its timer
  ASSERT_NE(current_preview(), nullptr);
  Preview& p = *current_preview();
  EXPECT_FALSE(p.isVisible());
  EXPECT_TRUE(p.Timer1()->isActive());
  EXPECT_TRUE(p.preview_file().empty());
  ShowPreviewWindow();
  ASSERT_TRUE(pump_until([&] { return p.isVisible(); }, 3000));
  EXPECT_FALSE(p.LEAD1(1)->holds_image());

  s.g_TiffFileSize = static_cast<int32_t>(fs::file_size(root_.fax_document()));
  p.Timer1_Timer();
  EXPECT_FALSE(root_.traced("[Preview Timer] Print finisied"));
  EXPECT_FALSE(p.LEAD1(1)->holds_image());

  write_document(root_.fax_document(), 5);
  SetStatusBar();
  p.Timer1_Timer();
  EXPECT_TRUE(root_.traced("[Preview Timer] Preview ON"));
  EXPECT_TRUE(p.LEAD1(1)->holds_image());
  EXPECT_EQ(p.LEAD1(2)->toolTip().toStdString(), "2 / 5");
  EXPECT_EQ(p.selected_tab(), 3);
  EXPECT_TRUE(p.Timer1()->isActive());
}

// A fax document that cannot be deleted: Message78, false, and the files
// after it in the order stay. (Made undeletable by its immutable mark for
// root, by a read-only folder for anyone else.)
TEST_F(PreviewWorld, TheCleanUpStopsAtAFileThatStays) {
  shown_panel();
  write_document(root_.fax_document(), 1);
  for (const char* name : {"vessiktmp.tif", kPreviewCoverSheetFile, "Thumbnail0001.jpg"}) std::ofstream(cover(name)) << "x";
  const bool root_user = ::geteuid() == 0;
  const std::string document = root_.fax_document().string();
  if (root_user) {
    if (zep::process::run("/usr/bin/chattr", {"+i", document}, std::chrono::seconds(10)) != 0)
      GTEST_SKIP() << "no immutable mark on this file system";
  } else {
    fs::permissions(root_.settings(), fs::perms::owner_write, fs::perm_options::remove);
  }
  boxes_.boxes.clear();
  const bool result = DeleteFaxTempFiles(0);
  if (root_user)
    zep::process::run("/usr/bin/chattr", {"-i", document}, std::chrono::seconds(10));
  else
    fs::permissions(root_.settings(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(result);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption22|Message78"});
  EXPECT_FALSE(fs::exists(cover("vessiktmp.tif")));
  EXPECT_TRUE(fs::exists(root_.fax_document()));
  EXPECT_TRUE(fs::exists(cover(kPreviewCoverSheetFile)));
  EXPECT_TRUE(fs::exists(cover("Thumbnail0001.jpg")));
}

// ---- Across processes ------------------------------------------------------------------

// Another process (the printer) holds the fax-document lock while it writes
// five pages: F10's timer and the preview's own timer wait for it; nested
// takes of this process do not. With AutoPreview the preview opens on its
// thumbnails; without, the preview is loaded hidden for its timer, whose
// first tick after the print unloads it and brings the panel forward.
class PrintWait : public PreviewWorld, public ::testing::WithParamInterface<bool> {};

TEST_P(PrintWait, AHeldLockKeepsThePreviewWaitingUntilThePrintEnds) {
  const bool auto_preview = GetParam();
  root_.set("Configuration", "AutoPreview", auto_preview ? "1" : "0");
  zep::form::FormWindowHub hub;
  SendPanel& p = shown_panel();
  program_state().g_AutoPreview = auto_preview;
  const fs::path five = root_.path() / "five.tif";
  write_document(five, 5);
  LockHolder printer(root_.bin() / "Pixmont.so");
  const std::string lock = printer.take("Tollan Test Document");
  ASSERT_NE(lock, "0");
  fs::copy_file(five, root_.fax_document());
  p.OnKeyPosted(zep::form::kVirtualKeyF10, 0);
  EXPECT_TRUE(pump_until([&] { return root_.traced("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=False"); }, 5000));
  EXPECT_FALSE(p.isEnabled());
  EXPECT_EQ(current_preview(), nullptr);
  EXPECT_EQ(printer.release(lock), "1");
  EXPECT_TRUE(pump_until([&] { return root_.traced("[frmSendPanel.Timer1] Timer OFF"); }, 5000));
  EXPECT_TRUE(p.isEnabled());
  if (auto_preview) {
    ASSERT_NE(current_preview(), nullptr);
    Preview& preview = *current_preview();
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.selected_tab(), 3);
    EXPECT_EQ(preview.LEAD1(2)->toolTip().toStdString(), "2 / 5");
    EXPECT_EQ(program_state().g_TiffFileSize, static_cast<int32_t>(fs::file_size(root_.fax_document())));
  } else {
    // The hidden preview's timer sees the new document and goes.
    EXPECT_TRUE(pump_until([&] { return root_.traced("[Preview Timer] Preview OFF"); }, 5000));
    EXPECT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
  }
  EXPECT_EQ(program_state().g_lTotalPages, 5);

  // Nested takes by this process, and the printer shut out meanwhile.
  TiffLock outer = TiffLock::take();
  {
    TiffLock inner = TiffLock::take();
    EXPECT_TRUE(inner.held());
  }
  EXPECT_EQ(printer.take("Tollan Test Document"), "-100");
  outer.release();
  const std::string again = printer.take("Tollan Test Document");
  EXPECT_NE(again, "-100");
  EXPECT_EQ(printer.release(again), "1");
}

INSTANTIATE_TEST_SUITE_P(AutoPreview, PrintWait, ::testing::Bool());

// F7 after a sheet was registered: the panel's and the shown preview's lists
// are filled anew, the choice kept.
TEST_F(PreviewWorld, F7FillsBothListsAnew) {
  shown_panel();
  choose(kSheet);
  Preview& p = open_preview(1);
  const int before = p.Combo1()->count();
  register_sheet(4, "New.kqt", "");
  panel().OnKeyPosted(zep::form::kVirtualKeyF7, 0);
  EXPECT_EQ(panel().Combo1()->count(), before + 1);
  EXPECT_EQ(p.Combo1()->count(), before + 1);
  EXPECT_EQ(p.Combo1()->currentText().toStdString(), kSheet);
}

// F9 with AutoPreview opens the preview and finds it by its caption.
TEST_F(PreviewWorld, F9OpensThePreviewWithAutoPreview) {
  zep::form::FormWindowHub hub;
  SendPanel& p = shown_panel();
  program_state().g_AutoPreview = true;
  write_document(root_.fax_document(), 2);
  p.OnKeyPosted(zep::form::kVirtualKeyF9, 0);
  ASSERT_TRUE(pump_until([] { return current_preview() != nullptr && current_preview()->isVisible(); }, 5000));
  bool found = false;
  const std::string tag = "[frmSendPanel] F9 Keydown Event FindWindow=";
  for (const std::string& line : root_.trace_lines())
    if (line.rfind(tag, 0) == 0) found = line.substr(tag.size()) != "0";
  EXPECT_TRUE(found);
  EXPECT_TRUE(program_state().g_WindowView.bPreviewWindow);
}

// Every label key the preview and the renderer read is shipped.
TEST(PreviewLabels, EveryKeyReadIsShipped) {
  const std::vector<std::string> missing = unshipped_labels(
      {"CommentCmd0", "Tag0", "Tag1", "Tag2", "Command5", "Command6", "Command7", "MenuPop0", "MenuPop1",
       "PreviewUpdateStatusText", "PreviewWindowMinWidth", "PreviewWindowMinHeght", "CrossSelect0", "CrossSelect1",
       "CrossSelect2", "Message11", "Message27", "MessageCaption13", "Message22", "MessageCaption20", "LabelCaption1",
       "Message31", "MessageCaption11", "Message33", "MessageCaption12", "Message54", "Message55", "MessageCaption6",
       "Message87", "Message72", "MessageCaption9", "Message78", "MessageCaption22", "PageCountCaption0",
       "PageCountCaption1", "OptionLabel1", "DefaultSubject", "DefaultComment", "DefaultRec0", "DefaultRec1",
       "DefaultRec2", "DefaultRec3", "DefaultRec4", "DefaultRec5", "DefaultRec6", "DefaultRec7", "DefaultRec8",
       "DefaultRec9", "DefaultRec10", "DefaultRec11"});
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
