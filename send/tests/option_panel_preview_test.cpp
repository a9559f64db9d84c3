// The options dialog and the font dialog beside a shown preview window, all
// real windows over a real NorbelNet.mdb and the built Pixmont.so and
// ImagingControl.so: the options' Apply and OK fit the preview's page to the
// resolution chosen, the font dialog's OK renders the preview's cover sheet
// anew, and the disabling around long work takes in the open options dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "cover_sheet_samples.h"
#include "offscreen_app.h"
#include "option_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/frm_preview.h"

namespace zep::tollan::testing {
namespace {

namespace cs = coversheet;
using zep::testing::pump;
using zep::testing::pump_until;

constexpr const char* kSheet = "Every.kqt";

class BesidePreview : public OptionWorld {
 protected:
  void SetUp() override {
    OptionWorld::SetUp();
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const fs::path logo = root_.settings() / "logo.bmp";
    picture.save(QString::fromStdString(logo.string()), "BMP");
    ASSERT_EQ(cs::write_cover_sheet(root_.cover_folder() / kSheet, zep::testing::every_kind_sample(logo.string())),
              cs::WriteError::kNone);
    database().execute("DELETE FROM datVessik");
    database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (1, 0, ?, 'Sample kind')",
                       {kSheet});
  }
  void TearDown() override {
    if (Preview* preview = current_preview()) {
      preview->close();
      EXPECT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
    }
    OptionWorld::TearDown();
  }
  // The preview shown on a fax document of `pages` pages.
  Preview& open_preview(int pages) {
    write_document(root_.fax_document(), pages);
    shown_panel();
    SetStatusBar();
    ShowPreviewWindow();
    EXPECT_TRUE(pump_until([] { return current_preview() != nullptr && current_preview()->isVisible(); }, 5000));
    pump(50);
    return *current_preview();
  }
  float fitted_page_ydpi() const {
    const std::vector<ReadPage> pages = read_pages(root_.cover_folder() / kPreviewPageFile);
    return pages.size() == 1 ? pages[0].ydpi : 0;
  }
  static bool waiting(const QWidget* window) {
    return !window->isEnabled() && window->cursor().shape() == Qt::WaitCursor;
  }
  static bool usable(const QWidget* window) {
    return window->isEnabled() && window->cursor().shape() == Qt::ArrowCursor;
  }
};

// With PreviewInResolution the page tab shows the current page converted to
// the send resolution: Apply and OK of the options fit it again to the
// resolution chosen there, and every window is usable afterwards.
TEST_F(BesidePreview, TheOptionsApplyAndOkFitThePreviewsPageAgain) {
  root_.set("Option", "Resolution", "0");
  devices({"Type=1\nDisplayName=A\nResolution=3\n"});
  panel();
  program_state().g_PreviewInResolution = true;
  Preview& p = open_preview(2);
  p.SelectTab(2);
  p.Command2_Click(1);
  ASSERT_NEAR(fitted_page_ydpi(), 100, 0.5);
  struct Case {
    const char* what;
    int button;
    int resolution_entry;
    float ydpi;
  };
  const Case cases[] = {
      {"Apply, fine", 2, 1, 200},
      {"OK, standard", 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage shown = p.LEAD2()->image();
    OptionPanel& o = options();
    o.Combo3()->setCurrentIndex(c.resolution_entry);
    press(c.button);
    EXPECT_EQ(program_state().g_nResolution, c.resolution_entry);
    EXPECT_NEAR(fitted_page_ydpi(), c.ydpi, 0.5);
    ASSERT_TRUE(p.LEAD2()->holds_image());
    EXPECT_TRUE(p.LEAD2()->image() != shown) << "the page view shows the page fitted anew";
    EXPECT_EQ(p.Label2()->text().toStdString(), "2 / 2");
    EXPECT_TRUE(usable(&panel()));
    EXPECT_TRUE(usable(&p));
    if (c.button == 2) {
      EXPECT_TRUE(usable(&options()));
    }
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

// The font dialog, opened from the panel's menu while the preview shows the
// chosen sheet: its OK writes the family into the sheet and the preview
// renders the cover sheet anew with it, its list still on the sheet.
TEST_F(BesidePreview, TheFontDialogRendersThePreviewsCoverSheetAnew) {
  Preview& p = open_preview(1);
  SendPanel& s = panel();
  s.Combo1()->setCurrentIndex(s.Combo1()->findText(kSheet));
  s.Combo1_Click();
  ASSERT_EQ(p.Combo1()->currentText().toStdString(), kSheet);
  ASSERT_TRUE(p.LEAD3()->holds_image());
  const QImage before = p.LEAD3()->image();
  const std::string family = "DejaVu Serif";
  DialogAnswers answers;
  answers.add("Command1(0)", [&](QWidget* dialog) {
    auto* fonts = dialog->findChild<QComboBox*>("Combo1");
    fonts->setCurrentIndex(fonts->findText(QString::fromStdString(family)));
    ASSERT_GE(fonts->currentIndex(), 0) << family;
  });
  s.menu_item("menu33(3)")->trigger();
  EXPECT_EQ(answers.shown, 1);
  EXPECT_EQ(zep::profile::find_string(root_.cover_folder() / kSheet, "FREESEL", "FONTNAME0").value_or(""), family);
  EXPECT_EQ(p.Combo1()->currentText().toStdString(), kSheet);
  ASSERT_TRUE(p.LEAD3()->holds_image());
  EXPECT_TRUE(p.LEAD3()->image() != before) << "the cover sheet is drawn in the new family";
  EXPECT_TRUE(usable(&s));
  EXPECT_TRUE(usable(&p));
}

// SetWindowEnable disables the panel, the shown preview and the open options
// dialog with the hourglass pointer, and enables them again with the normal
// one; a window that is not open is left alone.
TEST_F(BesidePreview, TheWindowsEnablingTakesInTheOpenOptionsDialog) {
  Preview& p = open_preview(1);
  struct Case {
    const char* what;
    bool options_open;
  };
  const Case cases[] = {{"options open", true}, {"options closed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionPanel* o = c.options_open ? &options() : nullptr;
    if (!c.options_open && !options_.isNull()) press(1);
    EXPECT_EQ(program_state().g_WindowView.bOptionWindow, c.options_open);
    SetWindowEnable(0);
    EXPECT_TRUE(waiting(&panel()));
    EXPECT_TRUE(waiting(&p));
    if (o != nullptr) {
      EXPECT_TRUE(waiting(o));
    }
    SetWindowEnable(1);
    EXPECT_TRUE(usable(&panel()));
    EXPECT_TRUE(usable(&p));
    if (o != nullptr) {
      EXPECT_TRUE(usable(o));
    }
  }
  // The preview closed: the options dialog still follows.
  p.close();
  ASSERT_TRUE(pump_until([] { return current_preview() == nullptr; }, 3000));
  OptionPanel& o = options();
  SetWindowEnable(0);
  EXPECT_TRUE(waiting(&o));
  EXPECT_TRUE(waiting(&panel()));
  SetWindowEnable(1);
  EXPECT_TRUE(usable(&o));
}

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
