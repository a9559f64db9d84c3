// ImgCmmtChk and ImgKqtToTiff's answers on sheets written by the sheet-file
// module: a subject or comment fits when every line of it is drawn in its
// frame; one that would be cut is refused and nothing is written; a sheet
// without the item takes any text; no sheet (or one without a page size) is
// refused.
#include <filesystem>
#include <fstream>
#include <string>

#include "cover_sheet_samples.h"
#include "pixmont_binding.h"
#include "temp_root.h"
#include "tiff_pages.h"
#include "zep/cover_sheet_file.h"
#include "zep/cover_sheet_person.h"

namespace {

namespace cs = zep::coversheet;
namespace fs = std::filesystem;

using CmmtChk = decltype(&ImgCmmtChk);
using KqtToTiff = decltype(&ImgKqtToTiff);

class CoverText : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& lib = zep::testing::pixmont();
    check_ = lib.fn<decltype(ImgCmmtChk)>("ImgCmmtChk");
    render_ = lib.fn<decltype(ImgKqtToTiff)>("ImgKqtToTiff");
    ASSERT_NE(check_, nullptr);
    ASSERT_NE(render_, nullptr);
    cs::CoverSheet sheet;
    zep::testing::add_object(sheet, zep::testing::sample_frame(cs::FrameKind::Subject, 0, 80, 60, 600, 80));
    ASSERT_EQ(cs::write_cover_sheet(file("subject.kqt"), sheet), cs::WriteError::kNone);
  }
  std::string file(const std::string& name) const { return (root_ / "settings" / name).string(); }
  int32_t render(const std::string& sheet, const char* subject, const char* comment) {
    int32_t mode = 0;
    return render_(file(sheet).c_str(), file("out.tif").c_str(), nullptr, nullptr, comment, subject, &mode);
  }

  zep::testing::TempRoot root_;
  CmmtChk check_ = nullptr;
  KqtToTiff render_ = nullptr;
};

TEST_F(CoverText, ATextFitsWhenEveryLineIsDrawn) {
  const std::string longer(200, 'W');
  struct Case {
    const char* sheet;
    std::string text;
    const char* item;
    int32_t answer;
  };
  const Case cases[] = {
      {"subject.kqt", "Quarterly report", "SUBJECT", PIXMONT_OK},
      {"subject.kqt", "", "SUBJECT", PIXMONT_OK},
      {"subject.kqt", longer, "SUBJECT", PIXMONT_COVER_CUT},
      {"subject.kqt", "one\r\ntwo\r\nthree\r\nfour\r\nfive", "SUBJECT", PIXMONT_COVER_CUT},
      {"subject.kqt", longer, "COMMENT", PIXMONT_OK},  // no comment frame
      {"missing.kqt", "x", "SUBJECT", PIXMONT_COVER_NO_SHEET},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_(file(c.sheet).c_str(), c.text.c_str(), c.item, 0), c.answer) << c.sheet << " " << c.text;
  EXPECT_EQ(check_(nullptr, "x", "SUBJECT", 0), PIXMONT_COVER_NO_SHEET);
}

TEST_F(CoverText, TheRendererRefusesACutSubjectAndWritesNothing) {
  EXPECT_EQ(render("subject.kqt", "Quarterly report", nullptr), PIXMONT_OK);
  const std::string made = zep::testing::file_bytes(file("out.tif"));
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(render("subject.kqt", std::string(200, 'W').c_str(), nullptr), PIXMONT_COVER_CUT);
  EXPECT_EQ(zep::testing::file_bytes(file("out.tif")), made);
  std::ofstream(file("nosize.kqt")) << "[General]\n";
  EXPECT_EQ(render("nosize.kqt", nullptr, nullptr), PIXMONT_COVER_NO_SHEET);
  EXPECT_EQ(render("missing.kqt", nullptr, nullptr), PIXMONT_COVER_NO_SHEET);
}

}  // namespace
