// The image library's TIFF work on real files read back with libtiff: the
// usability check, the page count, the merge (order, strips copied as they
// stand, the target kept on every failure, also past a file-size limit) and
// the resolution conversion table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address_space_growth.h"
#include "broken_tiffs.h"
#include "fax_page_tags.h"
#include "g4_document.h"
#include "pixmont_binding.h"
#include "temp_root.h"
#include "tiff_pages.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::PixmontPeer;
using zep::testing::pixmont;

using zep::testing::TiffPage;

std::string bytes_of(const fs::path& file) { return zep::testing::file_bytes(file); }
std::vector<TiffPage> pages_of(const fs::path& file) { return zep::testing::read_tiff_pages(file); }

// An 8-bit grey page, LZW, at the given resolution.
void write_grey_page(const fs::path& file, uint32_t width, uint32_t height, float dpi) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((x + y) % 256);
    ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
  }
  TIFFClose(tiff);
}

// A G4 page that says it is `width` x `height`, with a few bytes for its
// strip: a merge copies strips as they stand, without decoding them.
void write_g4_page_header(const fs::path& file, uint32_t width, uint32_t height) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  zep::testing::set_fax_page_tags(tiff, width, height);
  uint8_t strip[16] = {0x00, 0x10, 0x01};
  ASSERT_EQ(TIFFWriteRawStrip(tiff, 0, strip, sizeof strip), static_cast<tmsize_t>(sizeof strip));
  TIFFClose(tiff);
}

// Files left under a hidden (temporary) name.
std::size_t hidden_files(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') ++count;
  return count;
}

class TiffFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pixmont().bound()) << dlerror();
    folder_ = root_ / "settings";
  }
  fs::path file(const std::string& name) const { return folder_ / name; }

  zep::testing::TempRoot root_;
  fs::path folder_;
};

TEST_F(TiffFilesTest, CheckAndPageCount) {
  zep::testing::write_g4_document(file("three.tif"), 3);
  {
    // A G4 page whose strip holds no valid code.
    TIFF* tiff = TIFFOpen(file("broken.tif").c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 100u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 100u);
    std::vector<uint8_t> garbage(64, 0);
    TIFFWriteRawStrip(tiff, 0, garbage.data(), static_cast<tmsize_t>(garbage.size()));
    TIFFClose(tiff);
  }
  std::ofstream(file("text.tif")) << "not an image at all\n";
  {
    // A page that claims more pixels than a decoder may allocate.
    TIFF* tiff = TIFFOpen(file("huge.tif").c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 200000u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 200000u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 200000u);
    std::vector<uint8_t> row(25000, 0);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    TIFFClose(tiff);
  }
  const struct {
    std::string name;
    int32_t usable;
    int32_t page_result;
    int32_t pages;
  } cases[] = {
      {"three.tif", PIXMONT_TIFF_USABLE, PIXMONT_OK, 3},
      {"broken.tif", PIXMONT_TIFF_UNUSABLE, PIXMONT_OK, 1},  // its directory is there, its page does not decode
      {"text.tif", PIXMONT_TIFF_UNUSABLE, PIXMONT_UNREADABLE, 0},
      {"missing.tif", PIXMONT_TIFF_UNUSABLE, PIXMONT_UNREADABLE, 0},
      {"huge.tif", PIXMONT_TIFF_UNUSABLE, PIXMONT_OK, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixmont().check(file(c.name).c_str()), c.usable);
    int32_t pages = -7;
    EXPECT_EQ(pixmont().page_get(file(c.name).c_str(), &pages), c.page_result);
    EXPECT_EQ(pages, c.pages);
  }
  EXPECT_EQ(pixmont().check(""), PIXMONT_TIFF_UNUSABLE);
  EXPECT_EQ(pixmont().check(nullptr), PIXMONT_TIFF_UNUSABLE);
  EXPECT_EQ(pixmont().page_get(file("three.tif").c_str(), nullptr), PIXMONT_BAD_ARGUMENT);
  EXPECT_EQ(pixmont().install_directory(), PIXMONT_OK);
}

// Usable means every directory of the chain reads and every page decodes: a
// document cut short whose whole first pages still count, and pages whose
// decoder stops on broken data, are refused by the check and the conversion.
// The merge, which copies strips as they stand, refuses a broken chain.
TEST_F(TiffFilesTest, AFileIsUsableOnlyWhenItAllReadsAndDecodes) {
  zep::testing::write_cut_document(file("cut.tif"));
  zep::testing::write_cut_deflate_page(file("cut-grey.tif"), 1);
  zep::testing::write_cut_deflate_page(file("cut-colour.tif"), 3);
  zep::testing::write_many_samples_page(file("samples.tif"));
  zep::testing::write_huge_tile_page(file("tile.tif"));
  zep::testing::write_g4_document(file("target.tif"), 1);
  const std::string before = bytes_of(file("target.tif"));
  const struct {
    std::string name;
    int32_t pages;  // the directories that read
  } cases[] = {{"cut.tif", 2}, {"cut-grey.tif", 1}, {"cut-colour.tif", 1}, {"samples.tif", 1}, {"tile.tif", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t pages = 0;
    ASSERT_EQ(pixmont().page_get(file(c.name).c_str(), &pages), PIXMONT_OK);
    ASSERT_EQ(pages, c.pages);
    EXPECT_EQ(pixmont().check(file(c.name).c_str()), PIXMONT_TIFF_UNUSABLE);
    EXPECT_EQ(pixmont().fine_to_std(file(c.name).c_str(), file("converted.tif").c_str(), 100), PIXMONT_UNREADABLE);
    EXPECT_FALSE(fs::exists(file("converted.tif")));
  }
  EXPECT_NE(pixmont().merge(file("cut.tif"), file("target.tif")), PIXMONT_OK);
  EXPECT_TRUE(bytes_of(file("target.tif")) == before);
  EXPECT_EQ(hidden_files(folder_), 0u);
}

// Headers that ask for gigabytes: the 134-byte page of 20,744 x 8 pixels of
// 16,000 samples (a 2.5 GiB strip for the RGBA reader) and a small page in a
// 4 GiB tile. The check refuses them from their headers, without allocating
// that. Measured by the peak of the address space of a child that runs the
// check (AddressSanitizer reserves its own, so its build cannot tell).
TEST_F(TiffFilesTest, HeadersThatAskForGigabytesAreRefusedBeforeAnythingIsAllocated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reserves address space of its own";
#endif
  zep::testing::write_many_samples_page(file("samples.tif"));
  zep::testing::write_huge_tile_page(file("tile.tif"));
  for (const char* name : {"samples.tif", "tile.tif"}) {
    SCOPED_TRACE(name);
    const std::optional<int> grown = zep::testing::address_space_growth_mib(
        [&] { return pixmont().check(file(name).c_str()) == PIXMONT_TIFF_UNUSABLE; });
    ASSERT_TRUE(grown.has_value()) << "taken as usable";
    EXPECT_LT(*grown, 64) << "MiB of address space grown by the check";
  }
}

TEST_F(TiffFilesTest, MergeAppendsTheSourcesPagesAfterTheTargetsWithTheirStripsAsTheyStand) {
  zep::testing::write_g4_document(file("target.tif"), 2, 120);
  zep::testing::write_g4_document(file("source.tif"), 3, 80);
  const auto target_pages = pages_of(file("target.tif"));
  const auto source_pages = pages_of(file("source.tif"));
  fs::permissions(file("target.tif"), fs::perms(0640));

  ASSERT_EQ(pixmont().merge(file("source.tif"), file("target.tif")), PIXMONT_OK);
  const auto merged = pages_of(file("target.tif"));
  ASSERT_EQ(merged.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TiffPage& from = i < 2 ? target_pages[i] : source_pages[i - 2];
    EXPECT_EQ(merged[i].height, from.height);
    EXPECT_EQ(merged[i].compression, COMPRESSION_CCITTFAX4);
    EXPECT_FLOAT_EQ(merged[i].xdpi, from.xdpi);
    EXPECT_TRUE(merged[i].strip == from.strip);  // copied, not encoded again
  }
  EXPECT_EQ(fs::status(file("target.tif")).permissions(), fs::perms(0640));
  EXPECT_EQ(pixmont().check(file("target.tif").c_str()), PIXMONT_TIFF_USABLE);
  EXPECT_EQ(bytes_of(file("source.tif")).size(), fs::file_size(file("source.tif")));
  EXPECT_EQ(pages_of(file("source.tif")).size(), 3u);

  // A missing target is made; other page kinds are copied as well.
  write_grey_page(file("grey.tif"), 64, 32, 100);
  ASSERT_EQ(pixmont().merge(file("grey.tif"), file("new.tif")), PIXMONT_OK);
  ASSERT_EQ(pixmont().merge(file("source.tif"), file("new.tif")), PIXMONT_OK);
  const auto made = pages_of(file("new.tif"));
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0].bits, 8);
  EXPECT_TRUE(made[0].strip == pages_of(file("grey.tif"))[0].strip);
  EXPECT_TRUE(made[3].strip == source_pages[2].strip);
  EXPECT_EQ(hidden_files(folder_), 0u);
}

TEST_F(TiffFilesTest, AFailedMergeLeavesTheTargetAsItWas) {
  zep::testing::write_g4_document(file("target.tif"), 2);
  zep::testing::write_g4_document(file("source.tif"), 1);
  std::ofstream(file("text.tif")) << "not a TIFF\n";
  const std::string before = bytes_of(file("target.tif"));

  EXPECT_EQ(pixmont().merge(file("text.tif"), file("target.tif")), PIXMONT_UNREADABLE);
  EXPECT_EQ(pixmont().merge(file("missing.tif"), file("target.tif")), PIXMONT_UNREADABLE);
  // A target that is no TIFF is not replaced by the source alone.
  EXPECT_EQ(pixmont().merge(file("source.tif"), file("text.tif")), PIXMONT_UNREADABLE);
  EXPECT_EQ(bytes_of(file("text.tif")), "not a TIFF\n");
  // A source page larger than the page reader takes (a huge page printed to
  // the fax printer) would leave a target that no reader takes whole.
  const struct {
    const char* what;
    uint32_t width, height;
  } oversized[] = {{"too many pixels", 12000, 12000}, {"too long a side", 1000001, 8}};
  for (const auto& page : oversized) {
    SCOPED_TRACE(page.what);
    write_g4_page_header(file("huge.tif"), page.width, page.height);
    EXPECT_EQ(pixmont().merge(file("huge.tif"), file("target.tif")), PIXMONT_UNREADABLE);
  }
  // No folder to write the new file into.
  EXPECT_EQ(pixmont().merge(file("source.tif"), file("nofolder/target.tif")), PIXMONT_WRITE_FAILED);
  int32_t zero = 0;
  EXPECT_EQ(pixmont().merge_files(nullptr, file("target.tif").c_str(), &zero, &zero), PIXMONT_BAD_ARGUMENT);
  EXPECT_EQ(pixmont().merge_files(file("source.tif").c_str(), "", nullptr, nullptr), PIXMONT_BAD_ARGUMENT);
  EXPECT_EQ(bytes_of(file("target.tif")), before);
  EXPECT_EQ(hidden_files(folder_), 0u);
}

// A merge whose new file passes the process's file-size limit fails with the
// target whole: when the write only fails, and when the limit's signal kills
// the process in the middle of the write.
TEST_F(TiffFilesTest, AFileSizeLimitKeepsTheTarget) {
  zep::testing::write_g4_document(file("target.tif"), 2, 400);
  zep::testing::write_g4_document(file("source.tif"), 3, 400);
  const std::string before = bytes_of(file("target.tif"));
  const std::string limit = std::to_string(before.size() + 200);
  {
    PixmontPeer peer;
    ASSERT_EQ(peer.ask("ignore-xfsz"), "ok");
    ASSERT_EQ(peer.ask("file-limit " + limit), "ok");
    EXPECT_EQ(peer.ask_number("merge " + file("source.tif").string() + " " + file("target.tif").string()),
              PIXMONT_WRITE_FAILED);
    EXPECT_EQ(hidden_files(folder_), 0u);
  }
  EXPECT_EQ(bytes_of(file("target.tif")), before);
  {
    PixmontPeer peer;
    ASSERT_EQ(peer.ask("file-limit " + limit), "ok");
    EXPECT_EQ(peer.ask("merge " + file("source.tif").string() + " " + file("target.tif").string()), "no answer");
    EXPECT_EQ(peer.child().wait_exit(), zep::testing::ChildProcess::kNotExited);  // SIGXFSZ
    peer.kill();
  }
  EXPECT_EQ(bytes_of(file("target.tif")), before);
  EXPECT_EQ(pixmont().check(file("target.tif").c_str()), PIXMONT_TIFF_USABLE);
  // The dead writer's temporary file does not stand in the next merge's way.
  ASSERT_EQ(pixmont().merge(file("source.tif"), file("target.tif")), PIXMONT_OK);
  EXPECT_EQ(pages_of(file("target.tif")).size(), 5u);
}

TEST_F(TiffFilesTest, ConversionCodesGiveTheirResolutionWithTheInchesKept) {
  zep::testing::write_g4_document(file("fine.tif"), 2, 220);  // 1728 x 220 at 200 x 200 dpi
  const struct {
    int32_t code;
    uint32_t width, height;
    float xdpi, ydpi;
  } cases[] = {
      {102, 1728, 110, 200, 100}, {402, 1728, 110, 200, 100}, {100, 1728, 220, 200, 200},
      {400, 1728, 220, 200, 200}, {300, 1728, 440, 200, 400}, {600, 1728, 440, 200, 400},
      {200, 3456, 440, 400, 400}, {500, 3456, 440, 400, 400}, {700, 5184, 660, 600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const fs::path out = file("std" + std::to_string(c.code) + ".tif");
    ASSERT_EQ(pixmont().fine_to_std(file("fine.tif").c_str(), out.c_str(), c.code), PIXMONT_OK);
    const auto pages = pages_of(out);
    ASSERT_EQ(pages.size(), 2u);
    for (const TiffPage& page : pages) {
      EXPECT_EQ(page.width, c.width);
      EXPECT_EQ(page.height, c.height);
      EXPECT_NEAR(page.xdpi, c.xdpi, 0.5);
      EXPECT_NEAR(page.ydpi, c.ydpi, 0.5);
      EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
      EXPECT_EQ(page.bits, 1);
    }
  }
  // A grey page becomes one bit; the source may be the target.
  write_grey_page(file("grey.tif"), 100, 50, 100);
  ASSERT_EQ(pixmont().fine_to_std(file("grey.tif").c_str(), file("grey.tif").c_str(), 400), PIXMONT_OK);
  const auto grey = pages_of(file("grey.tif"));
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0].bits, 1);
  EXPECT_EQ(grey[0].width, 200u);
  EXPECT_EQ(grey[0].height, 100u);

  // Other codes and sources fail, leaving the target.
  const std::string before = bytes_of(file("std100.tif"));
  for (int32_t code : {0, 101, 401, 800, -1})
    EXPECT_EQ(pixmont().fine_to_std(file("fine.tif").c_str(), file("std100.tif").c_str(), code), PIXMONT_BAD_ARGUMENT)
        << code;
  EXPECT_EQ(pixmont().fine_to_std(file("missing.tif").c_str(), file("std100.tif").c_str(), 100), PIXMONT_UNREADABLE);
  EXPECT_EQ(bytes_of(file("std100.tif")), before);
  EXPECT_EQ(hidden_files(folder_), 0u);
}

// Smoothing: a page of thin diagonal lines halved in height comes out
// otherwise from the smoothed code than from the sampling code of the same
// resolution. (Doubling a one-bit page looks the same either way.)
TEST_F(TiffFilesTest, TheSmoothedCodesScaleOtherwiseThanTheSampledOnes) {
  TIFF* tiff = TIFFOpen(file("lines.tif").c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 256u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 256u);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 200.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  for (uint32_t y = 0; y < 256; ++y) {
    std::vector<uint8_t> row(32, 0);
    for (uint32_t x = 0; x < 256; ++x)
      if ((x + 2 * y) % 7 < 2) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
  const fs::path sampled = file("sampled.tif"), smoothed = file("smoothed.tif");
  ASSERT_EQ(pixmont().fine_to_std(file("lines.tif").c_str(), sampled.c_str(), 102), PIXMONT_OK);
  ASSERT_EQ(pixmont().fine_to_std(file("lines.tif").c_str(), smoothed.c_str(), 402), PIXMONT_OK);
  const auto a = pages_of(sampled), b = pages_of(smoothed);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].height, 128u);
  EXPECT_EQ(b[0].height, 128u);
  EXPECT_TRUE(a[0].strip != b[0].strip);
}

}  // namespace
