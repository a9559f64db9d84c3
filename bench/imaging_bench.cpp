// The imaging host against Leptonica used directly, on the send path's page
// work: a 20-page A4 G4 TIFF at 200 dpi; per page Load, ResizeImage to 1728
// dots wide at 8 x 7.7 (smoothing on), TrimImage to the A4 page of that
// resolution, and a one-bit BMP in memory. Both sides run in the same
// process, taking turns, and the median turn of each counts.
// Prints the raw times and "BENCH imaging_host ratio=<host/direct> target=1.5".
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fax_page_tags.h"
#include "imaging_host.h"

namespace {

namespace b = zep::bench;
namespace q = zep::quorrel;

constexpr int kPages = 20;
constexpr uint32_t kWidth = 1653;   // A4 at 200 dpi
constexpr uint32_t kHeight = 2338;
constexpr int kFaxWidth = 1728;
constexpr int kFaxHeight = 2340;    // A4 at 8 x 7.7
constexpr int kScaledHeight = static_cast<int>(kHeight * 1728.0 / kWidth + 0.5);
constexpr int kMostTurns = 5;

// Pages with blocks of "text": rows of short black runs, as a typed letter.
void write_document(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) b::fail("cannot write " + path);
  std::mt19937 random(7);
  std::vector<uint8_t> row((kWidth + 7) / 8);
  for (int page = 0; page < kPages; ++page) {
    zep::testing::set_fax_page_tags(tiff, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y > 150 && y < kHeight - 150 && (y / 24) % 2 == 0 && y % 24 < 18)
        for (uint32_t x = 150; x < kWidth - 150; x += 12)
          if (random() % 5 != 0) row[x / 8] |= static_cast<uint8_t>(0xF0 >> (x % 8));
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

std::size_t host_round(q::ImagingHost& host, const std::string& path) {
  std::size_t bytes = 0;
  for (int page = 1; page <= kPages; ++page) {
    if (host.load(path, -1, static_cast<int16_t>(page), 1) != 0) b::fail("host load");
    if (host.resize_image(kFaxWidth, kScaledHeight, 1) != 0) b::fail("host resize");
    if (host.trim_image(0, 0, kFaxWidth, kFaxHeight) != 0) b::fail("host trim");
    q::ImagingBlock block;
    if (host.save_memory(block, 6, 1, 0) != 0) b::fail("host save");
    bytes += static_cast<std::size_t>(block.size());
  }
  return bytes;
}

std::size_t direct_round(const std::string& path) {
  std::size_t bytes = 0;
  for (int page = 0; page < kPages; ++page) {
    PIX* pix = pixReadTiff(path.c_str(), page);
    if (pix == nullptr) b::fail("direct read");
    PIX* grey = pixConvert1To8(nullptr, pix, 255, 0);
    PIX* scaled = pixScaleGeneral(grey, static_cast<float>(kFaxWidth) / kWidth,
                                  static_cast<float>(kScaledHeight) / kHeight, 0.0f, 0);
    PIX* bilevel = pixThresholdToBinary(scaled, 128);
    BOX* box = boxCreate(0, 0, kFaxWidth, kFaxHeight);
    PIX* cut = pixClipRectangle(bilevel, box, nullptr);
    l_uint8* data = nullptr;
    size_t size = 0;
    if (cut == nullptr || pixWriteMemBmp(&data, &size, cut) != 0) b::fail("direct save");
    bytes += size;
    lept_free(data);
    boxDestroy(&box);
    pixDestroy(&cut);
    pixDestroy(&bilevel);
    pixDestroy(&scaled);
    pixDestroy(&grey);
    pixDestroy(&pix);
  }
  return bytes;
}

}  // namespace

int main() {
  b::program_name = "imaging_bench";
  setMsgSeverity(L_SEVERITY_NONE);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zep-imaging-bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string document = (folder / "document.tif").string();
  write_document(document);

  const std::filesystem::path bin = std::filesystem::path(b::library_path("ImagingControl.so")).parent_path();
  std::unique_ptr<q::ImagingHost> host = q::ImagingHost::create(bin);
  if (!host) b::fail("no ImagingControl.so in " + bin.string());

  zep::bench::Turns turns({"host", "leptonica"}, kMostTurns);
  std::size_t host_bytes = 0, direct_bytes = 0;
  while (turns.next()) {
    turns.time(0, [&] { host_bytes = host_round(*host, document); });
    turns.time(1, [&] { direct_bytes = direct_round(document); });
  }
  std::filesystem::remove_all(folder);
  std::printf("%d pages a turn; BMP bytes: host %zu, leptonica %zu\n", kPages, host_bytes, direct_bytes);
  turns.print();
  b::result("imaging_host", turns.median(0) / turns.median(1), 1.5);
  return 0;
}
