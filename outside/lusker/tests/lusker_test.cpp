// Lusker.so, bound by its file as the scan side binds it: TIFFs made with
// libtiff and JPEGs made with libjpeg become PDFs that poppler's tools read
// back with the right pages, sizes and images; CCITT and JPEG data go in byte
// for byte; a failed conversion leaves no file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"
#include "tiff_bytes.h"
#include "zep/library.h"
#include "zep/lusker.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary and returns the content as it stands, zero bytes included, so that searches for
// raw image data in it hold. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the argument list by value because it is moved into the child. An exit code other than 0
// marks the test failed but does not stop it: the output is returned all the same, and the parsers
// below then run on whatever the tool printed.
std::string run(std::vector<std::string> argv) {
  zep::testing::ChildProcess child(std::move(argv), zep::testing::ChildOptions{.pipe_stdout = true});
  zep::testing::ChildResult result = child.finish(60s);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

// The test pattern: blocks of 8 pixels, one in three black.
bool black_at(uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 3 == 0; }

// One page of a TIFF the tests write.
struct TiffPageSpec {
  // The defaults make a valid page by themselves: `TiffPageSpec{}` is a G4 page of 64 x 48 pixels
  // at 200 dpi in one strip. A test therefore names just the fields in which its page differs.
  uint16_t compression = COMPRESSION_CCITTFAX4;
  // Written to the file for COMPRESSION_CCITTFAX3 alone; ignored with other compressions.
  uint32_t group3_options = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t fill_order = FILLORDER_MSB2LSB;
  uint32_t rows_per_strip = 0;  // 0: the whole page in one strip
  // 1 packs eight pixels into a byte; write_tiff treats any other value as one byte per pixel, so
  // 8 is the other value that fits.
  uint16_t bits = 1;
  uint32_t width = 64;
  uint32_t height = 48;
  // Pixels per `unit`, not always per inch: 118.11 with RESUNIT_CENTIMETER is 118.11 * 2.54, about
  // 300 dpi.
  float x_resolution = 200;
  float y_resolution = 200;
  uint16_t unit = RESUNIT_INCH;  // RESUNIT_NONE: no resolution written
};

// Writes the pages and answers each page's raw strips, joined, as libtiff reads them back.
std::vector<std::string> write_tiff(const fs::path& file, const std::vector<TiffPageSpec>& pages) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  for (const TiffPageSpec& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, page.fill_order);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
    // Has to follow the compression tag: libtiff knows this tag once the G3 codec has been chosen.
    if (page.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, page.group3_options);
    // A height of 48 with 16 rows per strip gives three strips; 0 gives one strip of 48 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.rows_per_strip == 0 ? page.height : page.rows_per_strip);
    if (page.unit != RESUNIT_NONE) {
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, page.unit);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.x_resolution);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.y_resolution);
    }
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // One row, rounded up to whole bytes when packed: 64 pixels take 8 bytes at one bit and 64
    // bytes at eight.
    std::vector<uint8_t> row(page.bits == 1 ? (page.width + 7) / 8 : page.width);
    for (uint32_t y = 0; y < page.height; ++y) {
      // The packed branch below can set bits but not clear them, so without this the black of
      // earlier rows would stay in the buffer.
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < page.width; ++x) {
        // The pixel's value that shows black under the page's photometric.
        const bool black = black_at(x, y);
        if (page.bits == 1) {
          // Under min-is-white a set bit shows black, under min-is-black it shows white. Both
          // kinds of page therefore look the same, and pattern_mismatch can check either.
          const bool one = page.photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
          // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x80 >> 2 =
          // 0x20.
          if (one) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          // 255 goes to black under min-is-white and to white under min-is-black: the comparison
          // is true when both sides are true or both are false.
          row[x] = (page.photometric == PHOTOMETRIC_MINISWHITE) == black ? 255 : 0;
        }
      }
      EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    // Ends this page and starts an empty directory, which is why the loop sets the full list of
    // tags again for the next page.
    EXPECT_EQ(TIFFWriteDirectory(tiff), 1);
  }
  // The file must be closed before it is opened again below, so that the strips and directories
  // are all on disk.
  TIFFClose(tiff);

  std::vector<std::string> raw;
  tiff = TIFFOpen(file.c_str(), "r");
  // TIFFOpen has already read the first directory, so the body runs before the first
  // TIFFReadDirectory; a loop testing first would skip page 1. The call answers 0 after the last
  // page, which ends the loop.
  do {
    std::string bytes;
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
      std::string part(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)), '\0');
      // Hands over the coded bytes without decoding them, so the tests can look for the same bytes
      // in the PDF. Strips are joined in order, which is also how a Modified Huffman page of
      // several strips must appear there.
      TIFFReadRawStrip(tiff, strip, part.data(), static_cast<tmsize_t>(part.size()));
      bytes += part;
    }
    raw.push_back(bytes);
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return raw;
}

// The defaults describe an 80 x 40 colour picture at 300 dpi, which comes to a PDF page of 19.2 x
// 9.6 points.
struct JpegSpec {
  int width = 80;
  int height = 40;
  int components = 3;
  uint8_t density_unit = 1;  // 0 none, 1 per inch, 2 per centimetre
  uint16_t x_density = 300;
  uint16_t y_density = 300;
};

// Writes a baseline JPEG with libjpeg and returns the whole file, headers included, since that is
// what the PDF's image stream is compared with.
std::string write_jpeg(const fs::path& file, const JpegSpec& spec) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  FILE* out = std::fopen(file.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set above and resets the density fields to its own defaults, so
  // the density must be assigned after this call and before jpeg_start_compress writes the header.
  jpeg_set_defaults(&cinfo);
  cinfo.density_unit = spec.density_unit;
  cinfo.X_density = spec.x_density;
  cinfo.Y_density = spec.y_density;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(spec.width * spec.components));
  for (int y = 0; y < spec.height; ++y) {
    // A sloping pattern whose values wrap at 256: it differs along the row and from one row to the
    // next, so the picture is not a flat area.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((i * 7 + static_cast<std::size_t>(y) * 3) & 0xff);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
  return read_file(file);
}

// One line of `pdfimages -list`.
struct ListedImage {
  // Resolutions are whole numbers here because the tool prints them rounded; exact sizes are
  // checked through PdfFacts instead.
  int page = 0;
  int width = 0;
  int height = 0;
  std::string color;
  int bits = 0;
  std::string encoding;
  int x_ppi = 0;
  int y_ppi = 0;
};

// Returns one entry per line after the two heading lines, in the order the tool lists them. A PDF
// without images gives an empty vector, so callers assert the size before they index it.
std::vector<ListedImage> list_images(const fs::path& pdf) {
  std::istringstream lines(run({"/usr/bin/pdfimages", "-list", pdf.string()}));
  std::vector<ListedImage> images;
  std::string line;
  std::getline(lines, line);  // header
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedImage image;
    std::string num, type, comp, interp, object, id;
    // Columns are taken by position, so those that no test uses still have to be read into a
    // string to reach the resolutions behind them. Whatever follows y-ppi on the line is left
    // unread.
    fields >> image.page >> num >> type >> image.width >> image.height >> image.color >> comp >> image.bits >>
        image.encoding >> interp >> object >> id >> image.x_ppi >> image.y_ppi;
    images.push_back(image);
  }
  return images;
}

// "Pages:" and each page's size in points, from pdfinfo.
struct PdfFacts {
  // Stays 0 when pdfinfo prints no "Pages:" line, so a PDF that could not be read cannot pass for
  // one with pages.
  int pages = 0;
  std::vector<std::pair<double, double>> sizes;
};

// The page range makes pdfinfo print a size line for each page rather than a single "Page size:"
// for the document. 1000 is just an upper end above any page count used here.
PdfFacts pdf_facts(const fs::path& pdf) {
  std::istringstream lines(run({"/usr/bin/pdfinfo", "-f", "1", "-l", "1000", pdf.string()}));
  PdfFacts facts;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Pages:")) facts.pages = std::stoi(line.substr(6));
    double w = 0, h = 0;
    int page = 0;
    // A match needs all three numbers, so other lines that start with "Page" add nothing. A blank
    // in the format takes any run of blanks, which covers the padding before the page number.
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &w, &h) == 3) facts.sizes.emplace_back(w, h);
  }
  return facts;
}

// The share of pixels of page 1, rendered 1:1 by pdftoppm, that differ from the pattern.
double pattern_mismatch(const fs::path& pdf, int dpi, uint32_t width, uint32_t height) {
  // `dpi` must be the image's own resolution, so that one image pixel becomes one rendered pixel:
  // 64 pixels at 200 dpi make 23.04 points, which render at 200 dpi to 64 pixels again.
  fs::path prefix = pdf.parent_path() / "render";
  run({"/usr/bin/pdftoppm", "-mono", "-r", std::to_string(dpi), "-f", "1", "-l", "1", pdf.string(), prefix.string()});
  fs::path rendered;
  // pdftoppm adds a page number and an extension to the prefix, so the file is looked up by how
  // its name starts. It is removed after reading, since tests compare the folder's list of names.
  for (const auto& entry : fs::directory_iterator(pdf.parent_path()))
    if (entry.path().filename().string().starts_with("render")) rendered = entry.path();
  std::string pbm = read_file(rendered);
  fs::remove(rendered);
  std::istringstream header(pbm);
  std::string magic;
  uint32_t w = 0, h = 0;
  header >> magic >> w >> h;
  // A picture of another format or size counts as wholly wrong, which also keeps the loop below
  // from reading past its data.
  if (magic != "P4" || w != width || h != height) return 1.0;
  // One whitespace byte parts the header from the pixels. For "P4", "64 48" on two lines, reading
  // stops at offset 8 and the pixels start at 9.
  const std::size_t data = static_cast<std::size_t>(header.tellg()) + 1;
  const uint32_t row = (w + 7) / 8;
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // In a binary PBM a set bit is black and the highest bit is the leftmost pixel; rows are
      // padded to whole bytes.
      const bool black = (static_cast<uint8_t>(pbm[data + y * row + x / 8]) & (0x80 >> (x % 8))) != 0;
      if (black != black_at(x, y)) ++wrong;
    }
  return static_cast<double>(wrong) / (w * h);
}

// A one-page TIFF written byte by byte, for pages libtiff's writer would not
// make: the tags below and `data` as the page's one strip.
std::string hand_made_tiff(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint16_t compression,
                           const std::string& data) {
  // The count has to match the number of entries listed below, or the strip's offset would not
  // point at `data`, which is appended straight after the directory.
  const uint32_t data_at = zep::testing::tiff_data_offset(9);
  // Entries stand in ascending tag order, as TIFF demands. The header's claims and the data are
  // independent: the strip's byte count is the true size of `data`, while width, height, samples
  // and bits may promise far more. Three samples or more are declared RGB, fewer min-is-black.
  return zep::testing::tiff_directory({{256, 4, width},
                                       {257, 4, height},
                                       {258, 3, bits},
                                       {259, 3, compression},
                                       {262, 3, samples >= 3 ? 2u : 1u},
                                       {273, 4, data_at},
                                       {277, 3, samples},
                                       {278, 4, height},
                                       {279, 4, static_cast<uint32_t>(data.size())}}) +
         data;
}

// Binds the three exports and gives each test a folder of its own, removed afterwards. Because
// nothing else writes there, a test can compare names() with an exact list and so notice a stray
// PDF or temporary file.
class LuskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_file(std::string(ZEP_TEST_BIN_DIR) + "/Lusker.so");
    // A fatal failure in SetUp keeps the test body from running, so the tests call the function
    // pointers without checking them.
    ASSERT_TRUE(library_.loaded()) << library_.error();
    from_tiff_ = library_.function<LuskerFromTiffFn>("LuskerFromTiff");
    from_jpeg_ = library_.function<LuskerFromJpegFn>("LuskerFromJpeg");
    from_jpegs_ = library_.function<LuskerFromJpegsFn>("LuskerFromJpegs");
    ASSERT_TRUE(from_tiff_ && from_jpeg_ && from_jpegs_);
    // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place, and the
    // result is the folder's name.
    char pattern[] = "/tmp/lusker.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Sorted, because a directory is walked in no particular order and the tests compare with fixed
  // lists.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Builds the block LuskerFromJpegs takes: path i starts at i * LUSKER_PATH_SLOT, and the zeros
  // the block is filled with end it. Every path must be shorter than a slot.
  static std::string slots(const std::vector<fs::path>& paths) {
    std::string block(paths.size() * LUSKER_PATH_SLOT, '\0');
    for (std::size_t i = 0; i < paths.size(); ++i)
      std::memcpy(block.data() + i * LUSKER_PATH_SLOT, paths[i].c_str(), paths[i].native().size());
    return block;
  }

  // The function pointers below are looked up in this library, so it is held for as long as they
  // are used.
  zep::library::Library library_;
  LuskerFromTiffFn from_tiff_ = nullptr;
  LuskerFromJpegFn from_jpeg_ = nullptr;
  LuskerFromJpegsFn from_jpegs_ = nullptr;
  fs::path folder_;
};

// Converts one page per case and checks the result from three sides: page size and image list from
// poppler's tools, the raw bytes of the PDF, and, where possible, the rendered picture.
TEST_F(LuskerTest, TiffPagesKeepTheirCcittDataOrAreDecodedWhenTheyCannot) {
  struct Case {
    const char* what;
    TiffPageSpec page;
    bool passed_through;
    const char* parameters;  // what the image's CCITT parameters hold
  };
  // Different resolutions across and down, so mixing up the two axes would show in the page size
  // and in the listed ppi.
  TiffPageSpec g3_1d{.compression = COMPRESSION_CCITTFAX3, .x_resolution = 204, .y_resolution = 196};
  TiffPageSpec g3_2d{.compression = COMPRESSION_CCITTFAX3, .group3_options = GROUP3OPT_2DENCODING,
                     .x_resolution = 204, .y_resolution = 98};
  TiffPageSpec g3_fill{.compression = COMPRESSION_CCITTFAX3,
                       .group3_options = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS};
  TiffPageSpec g4{.compression = COMPRESSION_CCITTFAX4, .x_resolution = 118.11f, .y_resolution = 118.11f,
                  .unit = RESUNIT_CENTIMETER};
  TiffPageSpec g4_min_is_black{.compression = COMPRESSION_CCITTFAX4, .photometric = PHOTOMETRIC_MINISBLACK};
  // 48 rows in strips of 16 make three strips. The G4 page below is cut the same way, so the two
  // cases show that strips can be joined for one compression and not for the other.
  TiffPageSpec modified_huffman{.compression = COMPRESSION_CCITTRLE, .rows_per_strip = 16};
  TiffPageSpec g4_strips{.compression = COMPRESSION_CCITTFAX4, .rows_per_strip = 16};
  TiffPageSpec g4_reversed{.compression = COMPRESSION_CCITTFAX4, .fill_order = FILLORDER_LSB2MSB};
  TiffPageSpec no_resolution{.compression = COMPRESSION_CCITTFAX4, .unit = RESUNIT_NONE};
  TiffPageSpec grey_lzw{.compression = COMPRESSION_LZW, .bits = 8};
  // The blank that ends the "/K" strings is part of the search: without it "/K 4" would also match
  // a longer number such as 40.
  const Case cases[] = {
      {"G3 1-D", g3_1d, true, "/K 0 "},
      {"G3 2-D", g3_2d, true, "/K 4 "},
      {"G3 2-D with fill bits", g3_fill, true, "/K 4 "},
      {"G4, resolution in centimetres", g4, true, "/K -1 "},
      {"G4 min-is-black", g4_min_is_black, true, "/BlackIs1 true"},
      {"Modified Huffman in strips", modified_huffman, true, "/EncodedByteAlign true"},
      {"G4 in strips", g4_strips, false, nullptr},
      {"G4 filled least significant bit first", g4_reversed, false, nullptr},
      {"G4 without resolution", no_resolution, true, "/K -1 "},
      {"8-bit grey LZW", grey_lzw, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tiff = folder_ / "scan.tif";
    const fs::path pdf = folder_ / "scan.pdf";
    const std::vector<std::string> raw = write_tiff(tiff, {c.page});
    // -7 can be no page count, so the 1 expected below must have been written by the call.
    int32_t pages = -7;
    ASSERT_EQ(from_tiff_(tiff.c_str(), pdf.c_str(), &pages), LUSKER_OK);
    EXPECT_EQ(pages, 1);

    // The resolution the PDF should show: 200 when the TIFF gives none, otherwise the value per
    // inch, with centimetres multiplied by 2.54.
    const double x_dpi = c.page.unit == RESUNIT_NONE ? 200 : c.page.unit == RESUNIT_CENTIMETER ? c.page.x_resolution * 2.54 : c.page.x_resolution;
    const double y_dpi = c.page.unit == RESUNIT_NONE ? 200 : c.page.unit == RESUNIT_CENTIMETER ? c.page.y_resolution * 2.54 : c.page.y_resolution;
    PdfFacts facts = pdf_facts(pdf);
    EXPECT_EQ(facts.pages, 1);
    ASSERT_EQ(facts.sizes.size(), 1u);
    // A point is 1/72 inch: 64 pixels at 200 dpi are 23.04 points, and at 300 dpi 15.36.
    EXPECT_NEAR(facts.sizes[0].first, c.page.width * 72.0 / x_dpi, 0.01);
    EXPECT_NEAR(facts.sizes[0].second, c.page.height * 72.0 / y_dpi, 0.01);

    std::vector<ListedImage> images = list_images(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, static_cast<int>(c.page.width));
    EXPECT_EQ(images[0].height, static_cast<int>(c.page.height));
    // Rounded rather than cut off: 118.11 * 2.54 is slightly below 300, and a bare cast would
    // expect 299.
    EXPECT_EQ(images[0].x_ppi, static_cast<int>(x_dpi + 0.5));
    EXPECT_EQ(images[0].y_ppi, static_cast<int>(y_dpi + 0.5));
    const std::string bytes = read_file(pdf);
    if (c.passed_through) {
      EXPECT_EQ(images[0].encoding, "ccitt");
      EXPECT_EQ(images[0].bits, 1);
      // The image's stream is the TIFF's coded data, byte for byte.
      EXPECT_NE(bytes.find("stream\n" + raw[0] + "\nendstream"), std::string::npos);
      EXPECT_NE(bytes.find(c.parameters), std::string::npos) << bytes.substr(0, 600);
    } else {
      EXPECT_EQ(images[0].encoding, "image");  // Flate
      // The TIFF's coded bytes must not appear as a stream when the page was decoded; finding them
      // would mean data a PDF reader cannot decode as declared.
      EXPECT_EQ(bytes.find("stream\n" + raw[0] + "\nendstream"), std::string::npos);
    }
    // Whatever the path, the page shows the pattern the right way round.
    if (c.page.unit != RESUNIT_CENTIMETER && c.page.x_resolution == c.page.y_resolution) {
      // The render takes one dpi for both axes, hence the condition on equal resolutions. The
      // centimetre page is left out because its dpi, just under 300, would be cut to 299. Of 64 x
      // 48 = 3072 pixels, at most 30 may differ.
      EXPECT_LT(pattern_mismatch(pdf, static_cast<int>(x_dpi), c.page.width, c.page.height), 0.01);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"scan.pdf", "scan.tif"}));
    // Removed so that the next case cannot pass on this one's PDF.
    fs::remove(pdf);
  }
}

TEST_F(LuskerTest, EveryPageOfAMultiPageTiffInOrder) {
  const fs::path tiff = folder_ / "three.tif";
  const fs::path pdf = folder_ / "three.pdf";
  // The pages mix G3 1-D, G4 and G3 2-D and differ in pixel size, and the second has a resolution
  // of its own, so settings carried over from one page to the next would show.
  const std::vector<std::string> raw =
      write_tiff(tiff, {TiffPageSpec{.compression = COMPRESSION_CCITTFAX3, .width = 64, .height = 48},
                        TiffPageSpec{.compression = COMPRESSION_CCITTFAX4, .width = 128, .height = 96, .x_resolution = 400, .y_resolution = 400},
                        TiffPageSpec{.compression = COMPRESSION_CCITTFAX3, .group3_options = GROUP3OPT_2DENCODING, .width = 32, .height = 200}});
  int32_t pages = 0;
  ASSERT_EQ(from_tiff_(tiff.c_str(), pdf.c_str(), &pages), LUSKER_OK);
  EXPECT_EQ(pages, 3);
  PdfFacts facts = pdf_facts(pdf);
  EXPECT_EQ(facts.pages, 3);
  ASSERT_EQ(facts.sizes.size(), 3u);
  // Pages 1 and 2 both come to 23.04 points, 64 pixels at 200 dpi and 128 at 400, which holds only
  // if each page's own resolution is used. Page 3 is 72 points high.
  EXPECT_NEAR(facts.sizes[0].first, 64 * 72.0 / 200, 0.01);
  EXPECT_NEAR(facts.sizes[1].first, 128 * 72.0 / 400, 0.01);
  EXPECT_NEAR(facts.sizes[2].second, 200 * 72.0 / 200, 0.01);
  std::vector<ListedImage> images = list_images(pdf);
  ASSERT_EQ(images.size(), 3u);
  const std::string bytes = read_file(pdf);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(images[i].page, i + 1);
    EXPECT_EQ(images[i].encoding, "ccitt");
    EXPECT_NE(bytes.find("stream\n" + raw[i] + "\nendstream"), std::string::npos) << i;
  }
}

// Checks that the page size follows from the JPEG's own dimensions and density, and that the file
// goes in whole.
TEST_F(LuskerTest, JpegsGoInUnchangedSizedFromTheirFrameAndDensity) {
  struct Case {
    const char* what;
    JpegSpec spec;
    const char* color;
    double x_dpi;
    double y_dpi;
  };
  // The last two columns are the expected dpi. 118 per centimetre gives 299.72, and a JPEG with
  // density unit 0 falls back to 200 whatever its density numbers say.
  const Case cases[] = {
      {"colour at 300 dpi", JpegSpec{}, "rgb", 300, 300},
      {"grey at 200 x 100 dpi", JpegSpec{.width = 50, .height = 70, .components = 1, .x_density = 200, .y_density = 100}, "gray", 200, 100},
      {"density per centimetre", JpegSpec{.density_unit = 2, .x_density = 118, .y_density = 118}, "rgb", 118 * 2.54, 118 * 2.54},
      {"no density", JpegSpec{.density_unit = 0, .x_density = 1, .y_density = 1}, "rgb", 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path jpeg = folder_ / "page.jpg";
    const fs::path pdf = folder_ / "page.pdf";
    const std::string original = write_jpeg(jpeg, c.spec);
    int32_t pages = 0;
    ASSERT_EQ(from_jpeg_(jpeg.c_str(), pdf.c_str(), &pages), LUSKER_OK);
    EXPECT_EQ(pages, 1);
    PdfFacts facts = pdf_facts(pdf);
    ASSERT_EQ(facts.sizes.size(), 1u);
    EXPECT_NEAR(facts.sizes[0].first, c.spec.width * 72.0 / c.x_dpi, 0.01);
    EXPECT_NEAR(facts.sizes[0].second, c.spec.height * 72.0 / c.y_dpi, 0.01);
    std::vector<ListedImage> images = list_images(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, "jpeg");
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].width, c.spec.width);
    EXPECT_EQ(images[0].height, c.spec.height);
    // The whole JPEG file, from its first marker to its last, must be the stream; a picture
    // compressed again would not match.
    EXPECT_NE(read_file(pdf).find("stream\n" + original + "\nendstream"), std::string::npos);
    fs::remove(pdf);
  }
}

TEST_F(LuskerTest, JpegsOfASlotBlockBecomeOnePdfInSlotOrder) {
  std::vector<fs::path> paths;
  std::vector<std::string> originals;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(folder_ / ("page" + std::to_string(i + 1) + ".jpg"));
    // Widths of 40, 60 and 80 tell the pages apart, so the width check below proves the order of
    // the slots.
    originals.push_back(write_jpeg(paths.back(), JpegSpec{.width = 40 + 20 * i, .height = 30}));
  }
  const fs::path pdf = folder_ / "group.pdf";
  const std::string block = slots(paths);
  int32_t pages = 0;
  ASSERT_EQ(from_jpegs_(block.data(), 3, pdf.c_str(), &pages), LUSKER_OK);
  EXPECT_EQ(pages, 3);
  std::vector<ListedImage> images = list_images(pdf);
  ASSERT_EQ(images.size(), 3u);
  const std::string bytes = read_file(pdf);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(images[i].page, i + 1);
    EXPECT_EQ(images[i].width, 40 + 20 * i);
    EXPECT_EQ(images[i].encoding, "jpeg");
    EXPECT_NE(bytes.find("stream\n" + originals[i] + "\nendstream"), std::string::npos) << i;
  }
  EXPECT_EQ(pdf_facts(pdf).pages, 3);
}

// Each call here must answer LUSKER_FAILED, set the page count to 0 and leave the folder as it
// was. The inputs are written first and their names recorded, and each failure is compared with
// that list.
TEST_F(LuskerTest, AFailedConversionLeavesNoPdf) {
  const fs::path good = folder_ / "good.jpg";
  const std::string jpeg = write_jpeg(good, JpegSpec{});
  const fs::path tiff = folder_ / "good.tif";
  write_tiff(tiff, {TiffPageSpec{}});
  // Broken JPEGs, each beside the good one.
  const std::size_t frame = jpeg.find("\xFF\xC0");
  // `frame` is where the baseline frame header's marker starts; the broken files below are cut or
  // changed relative to it.
  ASSERT_NE(frame, std::string::npos);
  std::string arithmetic = jpeg;
  // Changes the marker's second byte alone: C9 announces arithmetic coding in place of baseline
  // Huffman, and the rest of the file stays intact.
  arithmetic[frame + 1] = '\xC9';
  // 20 bytes hold the start marker and the complete APP0 segment. Byte 4 is the high half of that
  // segment's length, so 0x0010 becomes 0x7F10, or 32,528 bytes.
  std::string segment_past_end = jpeg.substr(0, 20);
  segment_past_end[4] = '\x7F';  // APP0 claims more bytes than the file has
  struct Broken {
    const char* name;
    std::string bytes;
  };
  // The frame cut at `frame + 6` keeps the marker, the length, the precision and one byte of the
  // height, so the dimensions are incomplete. The file without a frame is a start marker followed
  // at once by the end marker.
  const Broken broken[] = {
      {"empty.jpg", ""},
      {"text.jpg", "not a picture at all"},
      {"cut-in-frame.jpg", jpeg.substr(0, frame + 6)},
      {"no-frame.jpg", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"arithmetic.jpg", arithmetic},
      {"segment-past-end.jpg", segment_past_end},
  };
  for (const Broken& b : broken) std::ofstream(folder_ / b.name, std::ios::binary) << b.bytes;
  // Taken after all inputs are written, so any further name is something a failed conversion left
  // behind.
  const std::vector<std::string> inputs = names();

  const fs::path pdf = folder_ / "out.pdf";
  // Called with the export's result first, then the page count it left.
  auto expect_failure = [&](const char* what, int32_t result, const int32_t& pages) {
    // `pages` comes in by reference because the compiler may evaluate a call's arguments in any
    // order. Passed by value, it could be copied before the conversion had run; here it is read
    // afterwards.
    EXPECT_EQ(result, LUSKER_FAILED) << what;
    EXPECT_EQ(pages, 0) << what;
    EXPECT_EQ(names(), inputs) << what;  // no PDF, no temporary file
  };
  for (const Broken& b : broken) {
    int32_t pages = -7;
    const fs::path bad = folder_ / b.name;
    expect_failure(b.name, from_jpeg_(bad.c_str(), pdf.c_str(), &pages), pages);
    // The broken file stands between two good ones, so the failure comes after a page that could
    // be converted, and that page must not leave a PDF either.
    const std::string block = slots({good, bad, good});
    pages = -7;
    expect_failure(b.name, from_jpegs_(block.data(), 3, pdf.c_str(), &pages), pages);
  }
  int32_t pages = -7;
  expect_failure("a JPEG as TIFF", from_tiff_(good.c_str(), pdf.c_str(), &pages), pages);
  expect_failure("missing TIFF", from_tiff_((folder_ / "missing.tif").c_str(), pdf.c_str(), &pages), pages);
  expect_failure("relative path", from_tiff_("good.tif", pdf.c_str(), &pages), pages);
  expect_failure("no PDF path", from_tiff_(tiff.c_str(), nullptr, &pages), pages);
  expect_failure("PDF in a missing folder", from_tiff_(tiff.c_str(), (folder_ / "no" / "x.pdf").c_str(), &pages), pages);
  // The slot is filled to its last byte with no terminating zero. It starts with a slash so that
  // it does not count as a relative path, which is refused for a different reason.
  std::string unended = slots({good});
  std::memset(unended.data(), 'a', LUSKER_PATH_SLOT);
  unended[0] = '/';
  expect_failure("a slot without its end", from_jpegs_(unended.data(), 1, pdf.c_str(), &pages), pages);
  expect_failure("no slots", from_jpegs_(slots({good}).data(), 0, pdf.c_str(), &pages), pages);

  // The good inputs convert; the out parameter may be left out.
  EXPECT_EQ(from_tiff_(tiff.c_str(), pdf.c_str(), nullptr), LUSKER_OK);
  // Shows that the good TIFF and the PDF path were usable, so the failures above came from what
  // each call changed.
  EXPECT_TRUE(fs::exists(pdf));
}

// A few bytes of header that ask for gigabytes, and pages whose data breaks
// in decoding: each conversion fails at once, leaves no PDF and costs little.
TEST_F(LuskerTest, ATiffBeyondTheBoundsOrBrokenInDecodingFailsCheaply) {
  // PackBits: one run of two zero bytes, then the data ends.
  const std::string short_run("\x81\0", 2);
  // Pairs of a description and a file's bytes. The claims are large against two bytes of data:
  // 16000 x 12500 pixels of four 16-bit samples are 1.6 GB, and 400 x 400 pixels of 16,000 samples
  // are 2.56 GB.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"16,000 samples per pixel", hand_made_tiff(400, 400, 16000, 8, COMPRESSION_PACKBITS, short_run)},
      {"2 samples per pixel", hand_made_tiff(64, 48, 2, 8, COMPRESSION_PACKBITS, short_run)},
      {"a strip of 1.6 GB", hand_made_tiff(16000, 12500, 4, 16, COMPRESSION_PACKBITS, short_run)},
      {"an RGB strip cut short", hand_made_tiff(64, 48, 3, 8, COMPRESSION_PACKBITS, short_run)},
  };
  // Pages libtiff writes, then broken in their coded data or directory.
  struct Written {
    const char* what;
    std::vector<TiffPageSpec> pages;
    // Not used when `break_second_directory` is set; the page data then stays intact.
    char fill;  // written over the middle of the page's coded data
    bool break_second_directory;
  };
  const Written written[] = {
      {"an LZW grey page with codes past its table", {TiffPageSpec{.compression = COMPRESSION_LZW, .bits = 8}}, '\xff',
       false},
      // Zero bits make no G4 code (ones would: each is "same as the line above").
      {"a G4 page in strips with a broken strip", {TiffPageSpec{.rows_per_strip = 16}}, '\0', false},
      {"a second page whose directory cannot be read", {TiffPageSpec{}, TiffPageSpec{}}, '\0', true},
  };
  for (const Written& w : written) {
    const fs::path made = folder_ / "made.tif";
    const std::vector<std::string> raw = write_tiff(made, w.pages);
    std::string bytes = read_file(made);
    if (w.break_second_directory) {
      TIFF* tiff = TIFFOpen(made.c_str(), "r");
      // Moves on to the second page, so that the offset asked for next is that of its directory.
      ASSERT_EQ(TIFFReadDirectory(tiff), 1);
      const uint64_t second = TIFFCurrentDirOffset(tiff);
      TIFFClose(tiff);
      // A directory begins with a two-byte entry count. With both bytes set it reads 65,535 in
      // either byte order.
      bytes[second] = bytes[second + 1] = '\xff';  // an entry count past the file's end
    } else {
      const std::size_t at = bytes.find(raw[0]);
      ASSERT_NE(at, std::string::npos) << w.what;
      // Overwrites the middle third in place: of 90 coded bytes, numbers 30 to 59. The length does
      // not change, so the directory's offsets and byte counts still hold and the error appears in
      // decoding, not in finding the data.
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + raw[0].size() / 3), raw[0].size() / 3, w.fill);
    }
    cases.emplace_back(w.what, bytes);
    // Removed because the loop below expects its own input to be the one file in the folder.
    fs::remove(made);
  }

  // The library runs inside this process, so the process's own peak memory covers the conversions.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (const auto& [what, bytes] : cases) {
    const fs::path tiff = folder_ / "hostile.tif";
    std::ofstream(tiff, std::ios::binary) << bytes;
    const fs::path pdf = folder_ / "hostile.pdf";
    int32_t pages = -7;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(from_tiff_(tiff.c_str(), pdf.c_str(), &pages), LUSKER_FAILED) << what;
    // Timed per case, so one slow conversion cannot hide behind quick ones.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << what;
    EXPECT_EQ(pages, 0) << what;
    EXPECT_EQ(names(), std::vector<std::string>{"hostile.tif"}) << what;
    // If a case did leave a PDF, it is cleared here so that the next case is judged by itself.
    fs::remove(pdf);
    fs::remove(tiff);
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // The peak never falls, so the difference is the largest growth over all cases together. Linux
  // counts it in KiB, and 256 * 1024 of these are 256 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak KiB grew past 256 MiB";
}

// The conversion runs in lusker_host, since killing it inside the test's own process would end the
// test too. The PDF's name must not exist until the file is complete; until then the data is in a
// temporary file beside it.
TEST_F(LuskerTest, AConversionKilledBeforeItsEndLeavesNoPdfUnderItsName) {
  // Pages that must be decoded and compressed again, enough of them that the
  // conversion is still writing when it is killed.
  const fs::path tiff = folder_ / "big.tif";
  // 20 pages of 1000 x 1000 grey bytes are 20 MB to decode and compress.
  write_tiff(tiff, std::vector<TiffPageSpec>(20, TiffPageSpec{.compression = COMPRESSION_LZW, .bits = 8,
                                                             .width = 1000, .height = 1000}));
  const fs::path pdf = folder_ / "big.pdf";
  zep::testing::ChildProcess host(
      {std::string(ZEP_TEST_BIN_DIR) + "/lusker_host", std::string(ZEP_TEST_BIN_DIR) + "/Lusker.so", tiff, pdf});
  // Killed once its temporary file has begun.
  fs::path temporary;
  // Looks about once a millisecond and stops as soon as the file appears. The upper limit, some 20
  // seconds of sleeping, keeps a host that never starts writing from hanging the test.
  for (int i = 0; i < 20000 && temporary.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with(".big.pdf.")) temporary = entry.path();
    if (temporary.empty()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(temporary.empty());
  host.kill();
  EXPECT_FALSE(fs::exists(pdf));
  // The killed process could not clean up, so its temporary file stays. It comes first in the list
  // because a dot sorts before letters.
  EXPECT_EQ(names(), (std::vector<std::string>{temporary.filename().string(), "big.tif"}));

  // The next conversion to the same name is whole.
  int32_t pages = 0;
  // Runs with the leftover temporary file still in the folder, which must not get in its way.
  ASSERT_EQ(from_tiff_(tiff.c_str(), pdf.c_str(), &pages), LUSKER_OK);
  EXPECT_EQ(pages, 20);
  EXPECT_EQ(pdf_facts(pdf).pages, 20);
}

}  // namespace
