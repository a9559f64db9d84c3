// The send image build over the built imaging control and page writer,
// read back with libtiff: pages written and the resume point, the cover
// page, page size by paper width and resolution (a page as wide as the
// target but of another vertical resolution resampled down the page), the
// resolution stored, the depth by the destination's capabilities, and no
// pages without a writer, an imaging host or a file to write.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fax_test_files.h"
#include "send_image.h"
#include "startup.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::testing::Page;
using zep::testing::read_pages;
using zep::testing::write_document;
using zep::testing::WrittenPage;

constexpr const char* kSubkey = "SOFTWARE\\Test\\SendImage";

// Each test starts from installed image libraries, written settings, a database and a started
// core, so a test body only has to vary the job and look at the file the build leaves.
class SendImageBuild : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    // A fatal assertion inside a helper returns from that helper only; the wrapper ends SetUp as
    // well, so the core is not started on a half-made installation.
    ASSERT_NO_FATAL_FAILURE(zep::testing::install_image_libraries(root_, kSubkey));
    ASSERT_NO_FATAL_FAILURE(write_settings(kSubkey, zep::testing::quorrel_ini(kSubkey, "Debug=0\n")));
    create_database();
    ASSERT_NO_FATAL_FAILURE(start_core());
  }
  // A device job of entry 7 on device 1 over `document`.
  q::SendImageJob job(const fs::path& document, int32_t image_pages) {
    q::SendImageJob j;
    j.entry_id = 7;
    j.device_id = 1;
    // An empty path stands for a job without a document, as in the cover only case.
    j.document_path = document.empty() ? std::string() : document.string();
    j.image_pages = image_pages;
    // With this value send_resolution gives 8000 by 7700 dots per metre, which the stored file
    // shows as 80 by 77 per centimetre.
    j.send_res = 2;
    j.send_paperwidth = 8;
    j.caps = q::device_send_caps(0x04, 0, 0);
    return j;
  }
  static QUORREL_COVERENTRY cover() {
    QUORREL_COVERENTRY c{};
    zep::text::copy_to_field(c.text, "To %ToName%");
    return c;
  }
};

TEST_F(SendImageBuild, PagesFollowTheCoverTheDocumentAndTheResumePoint) {
  const fs::path five = root_ / "five.tif";
  const fs::path three = root_ / "three.tif";
  const fs::path seven = root_ / "seven.tif";
  ASSERT_NO_FATAL_FAILURE(write_document(five, std::vector<Page>(5)));
  ASSERT_NO_FATAL_FAILURE(write_document(three, std::vector<Page>(3)));
  ASSERT_NO_FATAL_FAILURE(write_document(seven, std::vector<Page>(7)));
  // The sent, pages and image_pages_after columns are the resume point going in, the pages in the
  // built file with the cover counted, and the document's own page count coming back.
  struct Case {
    const char* name;
    fs::path document;
    int32_t image_pages;
    bool with_cover;
    int32_t device;
    int32_t sent;
    int32_t pages;
    int32_t image_pages_after;
  };
  // The cover counts as the first page sent. With five document pages and two sent, the cover and
  // document page 1 are done, so pages 2 to 5 remain and the file holds 4. A file of three pages
  // under a row of five gives the cover plus 3, and the count comes back as 3.
  const Case cases[] = {
      {"cover and five pages", five, 5, true, 1, 0, 6, 5},
      {"two sent: document pages 2 to 5", five, 5, true, 1, 2, 4, 5},
      {"file shorter than the row", three, 5, true, 1, 0, 4, 3},
      {"file longer than the row", seven, 5, false, 1, 0, 5, 5},
      {"a resume point past the end starts again", five, 5, false, 1, 5, 5, 5},
      {"a negative resume point starts again", five, 5, false, 1, -1, 5, 5},
      {"mail gets no cover page", five, 5, true, 0, 0, 5, 5},
      {"cover only", {}, 0, true, 1, 0, 1, 0},
      {"nothing at all", {}, 0, false, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    q::SendImageJob j = job(c.document, c.image_pages);
    j.device_id = c.device;
    j.pages_sent = c.sent;
    if (c.with_cover) j.cover = cover();
    // Cases of one device share the same output path, because the entry is always 7. A file left
    // by the case before would break the check that a build of no pages leaves no file.
    fs::remove(q::send_image_path(c.device, 7));
    const q::SendImage image = q::build_send_image(j);
    // The path is filled in even when nothing is built, so callers have to go by the page count.
    EXPECT_EQ(image.path, q::send_image_path(c.device, 7));
    EXPECT_EQ(image.pages, c.pages);
    EXPECT_EQ(image.image_pages, c.image_pages_after);
    if (c.pages > 0)
      EXPECT_EQ(read_pages(image.path).size(), static_cast<std::size_t>(c.pages));
    else
      EXPECT_FALSE(fs::exists(image.path));
  }
}

// Each case writes a one-page document, builds it and compares the size, resolution and depth read
// back from the file.
TEST_F(SendImageBuild, EachPageTakesThePaperWidthResolutionAndDepthOfTheDestination) {
  struct Case {
    const char* name;
    Page page;
    int32_t send_res;
    int32_t send_paperwidth;
    int32_t cap_paperwidth;
    q::SendCaps caps;
    WrittenPage expected;
  };
  const q::SendCaps mono = q::device_send_caps(0x04, 0, 0);
  const q::SendCaps tones = q::device_send_caps(0x04, 0x40, 0x20);
  // The height follows the width's scaling and then the ratio of the target resolutions, corrected
  // for the page's own. 2000 lines at equal resolutions become 2000 x 77 / 80 = 1925; 1000 lines
  // at 204 by 98 become 1000 x 204 / 98 x 154 / 80 = 4007. Narrowing 2100 dots to 2048 takes 400
  // lines to 400 x 2048 / 2100 x 77 / 80 = 375.
  const Case cases[] = {
      {"A4 fine at 200 dpi: width kept, height to 7.7 lines", {1728, 2000}, 2, 8, 8, mono, {1728, 1925, 80, 77, 1}},
      {"standard page sent superfine: resampled down the page", {1728, 1000, 204, 98}, 4, 8, 8, mono,
       {1728, 4007, 80, 154, 1}},
      {"B4 by its width", {2100, 400}, 2, 0, 0, mono, {2048, 375, 80, 77, 1}},
      {"B4 by its width on an A4 and A3 device: A4", {2100, 400}, 2, 0, 0x28, mono, {1728, 317, 80, 77, 1}},
      {"inch resolution A4", {1728, 400}, 0x100, 8, 8, mono, {1653, 382, 78.74f, 78.74f, 1}},
      {"no resolution stored counts as 200 dpi", {1728, 2000, 0, 0, 1, false}, 2, 8, 8, mono,
       {1728, 1925, 80, 77, 1}},
      {"grey kept for a grey device", {1728, 200, 200, 200, 8}, 0x100, 8, 0, tones, {1653, 191, 78.74f, 78.74f, 8}},
      {"grey to one bit otherwise", {1728, 200, 200, 200, 8}, 0x100, 8, 0, mono, {1653, 191, 78.74f, 78.74f, 1}},
      {"colour kept for a colour device", {1728, 200, 200, 200, 24}, 0x100, 8, 0, tones,
       {1653, 191, 78.74f, 78.74f, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = root_ / "page.tif";
    ASSERT_NO_FATAL_FAILURE(write_document(document, {c.page}));
    q::SendImageJob j = job(document, 1);
    j.send_res = c.send_res;
    j.send_paperwidth = c.send_paperwidth;
    j.cap_paperwidth = c.cap_paperwidth;
    j.caps = c.caps;
    const q::SendImage image = q::build_send_image(j);
    ASSERT_EQ(image.pages, 1);
    const std::vector<WrittenPage> pages = read_pages(image.path);
    // Fatal, because the checks below index the first page.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, c.expected.width);
    // One line of tolerance covers rounding: 400 x 1653 / 1728 is 382.7, and the table has 382.
    EXPECT_NEAR(pages[0].height, c.expected.height, 1);
    EXPECT_NEAR(pages[0].xres, c.expected.xres, 0.01);
    EXPECT_NEAR(pages[0].yres, c.expected.yres, 0.01);
    EXPECT_EQ(pages[0].bits, c.expected.bits);
  }
}

TEST_F(SendImageBuild, NoWriterNoHostOrNoFileMeansNoPage) {
  const fs::path document = root_ / "doc.tif";
  ASSERT_NO_FATAL_FAILURE(write_document(document, std::vector<Page>(2)));
  const std::string folder = (root_ / "bin").string();

  // The writer not bound.
  q::FreeTeskel();
  q::SendImageJob j = job(document, 2);
  EXPECT_EQ(q::build_send_image(j).pages, 0);
  ASSERT_EQ(q::LoadTeskel(folder.c_str()), 1);
  // The same job now gives both pages, which shows that the zero above came from the missing
  // writer and not from the job.
  EXPECT_EQ(q::build_send_image(j).pages, 2);

  // No imaging control.
  fs::rename(root_ / "bin" / "ImagingControl.so", root_ / "bin" / "ImagingControl.away");
  EXPECT_EQ(q::build_send_image(j).pages, 0);
  // Put back before the last part, which would otherwise get its zero from the missing control
  // instead of the file that cannot be opened.
  fs::rename(root_ / "bin" / "ImagingControl.away", root_ / "bin" / "ImagingControl.so");

  // The writer cannot open the file: no page counts, whatever was handed.
  j.device_id = 9;
  const fs::path device_folder = fs::path(q::send_image_path(9, 7)).parent_path();
  fs::remove_all(device_folder);
  // A plain file under the folder's name keeps the image from being created inside it. The path is
  // made relative because the write helper works from the test root.
  root_.write(fs::relative(device_folder, root_.path()).string(), "a file where the folder should be");
  EXPECT_EQ(q::build_send_image(j).pages, 0);
}

// Calls the resolution choice directly, so it needs neither the fixture nor a started core.
TEST(SendImageTables, ResolutionAndPaperWidth) {
  struct ResCase {
    int32_t send_res;
    double x, y;
    int32_t h, v;
  };
  // Results are in dots per metre. With 0 the document's own resolution picks the target, so 200
  // by 100 gives 8000 by 3850. With 0x2 the target stays 8000 by 7700 even for a 300 dpi page. For
  // 0x3 the page's resolution is converted as it is: 200 / 0.0254 = 7874 and 100 / 0.0254 = 3937.
  const ResCase res[] = {
      {0, 200, 100, 8000, 3850}, {0, 200, 200, 8000, 7700}, {0, 400, 400, 16000, 15400},
      {0x2, 300, 300, 8000, 7700}, {0x20000, 200, 200, 47244, 47244}, {0x3, 200, 100, 7874, 3937},
  };
  for (const ResCase& c : res) {
    SCOPED_TRACE(c.send_res);
    const q::TargetResolution r = q::send_resolution(c.send_res, c.x, c.y);
    EXPECT_EQ(r.h, c.h);
    EXPECT_EQ(r.v, c.v);
  }
}

}  // namespace
