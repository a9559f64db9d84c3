// ImgCmmtChk and ImgKqtToTiff's answers on sheets written by the sheet-file
// module: a subject or comment fits when every line of it is drawn in its
// frame; one that would be cut is refused and nothing is written; a sheet
// without the item takes any text; no sheet (or one without a page size) is
// refused. Pictures: each file is decoded once whichever way its frames
// spell its name, and kept at the size it is drawn at.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address_space_growth.h"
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

// A one-bit grey PNG of side x side pixels, black in its top-left quarter:
// a few kilobytes that decode to side x side pixels.
void write_quarter_png(const fs::path& file, uint32_t side) {
  const auto be32 = [](std::string& to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>(v >> shift & 0xFF);
  };
  const auto chunk = [&](std::string& to, const char* type, const std::string& data) {
    be32(to, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    to += body;
    be32(to, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string rows;
  const uint32_t row_bytes = side / 8;
  for (uint32_t y = 0; y < side; ++y) {
    rows += '\0';  // no filter
    for (uint32_t x = 0; x < row_bytes; ++x) rows += y < side / 2 && x < row_bytes / 2 ? '\0' : '\xFF';
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9),
            Z_OK);
  packed.resize(packed_size);
  std::string header;
  be32(header, side);
  be32(header, side);
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  std::ofstream(file, std::ios::binary) << png;
}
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

// One 8192 x 8192 picture named by 16 spellings in 16 small frames: decoded
// once and drawn at the frames' size, the rendering grows the address space
// of a child that runs it by a few megabytes, not by a decoded copy per
// frame (256 MiB each); every frame shows the picture, its top-left quarter
// black. AddressSanitizer reserves address space of its own, so its build
// checks the drawing only.
TEST_F(CoverText, APictureIsDecodedOnceAndKeptAtTheSizeItIsDrawn) {
  const fs::path settings = root_.path() / "settings";
  fs::create_directories(settings / "sub");
  fs::create_directories(root_.path() / "sub");
  write_quarter_png(settings / "logo.png", 8192);
  ASSERT_LT(fs::file_size(settings / "logo.png"), 64u * 1024);
  cs::CoverSheet sheet;
  const char* around[] = {"", "./", "sub/../", ".//"};
  constexpr float kSide = 100, kStep = 200;
  for (int i = 0; i < 16; ++i) {
    const std::string stored =
        (root_.path() / around[i % 4]).string() + "settings/" + around[i / 4] + "logo.png";
    zep::testing::add_object(sheet, cs::ImageFrame{100 + (i / 4) * kStep, 100 + (i % 4) * kStep, kSide, kSide, stored});
  }
  ASSERT_EQ(cs::write_cover_sheet(file("pictures.kqt"), sheet), cs::WriteError::kNone);

#if !defined(__SANITIZE_ADDRESS__)
  const std::optional<int> grown =
      zep::testing::address_space_growth_mib([&] { return render("pictures.kqt", nullptr, nullptr) == PIXMONT_OK; });
  ASSERT_TRUE(grown.has_value()) << "the rendering failed";
  EXPECT_LT(*grown, 96) << "MiB of address space grown by the rendering";
#endif

  ASSERT_EQ(render("pictures.kqt", nullptr, nullptr), PIXMONT_OK);
  const std::vector<zep::testing::TiffPage> pages = zep::testing::read_tiff_pages(file("out.tif"), true);
  ASSERT_EQ(pages.size(), 1u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const auto left = static_cast<std::size_t>(100 + (i % 4) * kStep);
    const auto top = static_cast<std::size_t>(100 + (i / 4) * kStep);
    EXPECT_TRUE(pages[0].ink[top + 10][left + 10]);
    EXPECT_TRUE(pages[0].ink[top + 45][left + 45]);
    EXPECT_FALSE(pages[0].ink[top + 55][left + 55]);
    EXPECT_FALSE(pages[0].ink[top + 90][left + 10]);
  }
}

}  // namespace
