// Benchmark of the scan group's multi-page TIFF: ten A4 pages at 300 dpi,
// made once with libjpeg, filed as one scan group and written through
// MultiPageJpegToTiff, against libtiff writing the same JPEG data as raw tiles
// (each page read from its file, its directory set, TIFFWriteRawTile,
// TIFFWriteDirectory). Both run side by side in the same process, on the same
// files, in turns, and the median turn of each is compared.
//
// Both sides read every JPEG file whole and write it unchanged; ours also
// walks the JPEG segments for the frame size and writes one ring-log line at
// each end. libtiff refuses a tile length that is not a multiple of 16 when it
// writes, so its tiles are 3520 rows high where the pages have 3508: the bytes
// written are the same JPEG data.
#include <tiffio.h>

#include <cstdio>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "jpeg_page.h"
#include "temp_root.h"
#include "zep/scheduler/scan_groups.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::fail;

constexpr int kPages = 10;
constexpr unsigned kWidth = 2480;   // A4 at 300 dpi
constexpr unsigned kHeight = 3508;
constexpr int kMostTurns = 9;
constexpr double kTarget = 1.3;

// One A4 RGB page with some texture, so the JPEG is of a scan's size.
std::string a4_jpeg(int seed) {
  return zep::testing::jpeg_page(kWidth, kHeight, {.dpi = 300, .quality = 85},
                                 [seed](unsigned x, unsigned y, unsigned char* rgb) {
                                   const unsigned noise =
                                       (x * 2654435761u + y * 40503u + static_cast<unsigned>(seed) * 97u) >> 27;
                                   rgb[0] = static_cast<unsigned char>(200 + noise);
                                   rgb[1] = static_cast<unsigned char>(((x / 40 + y / 60) % 2) ? 30 + noise : 220);
                                   rgb[2] = static_cast<unsigned char>((x + y) / 24);
                                 });
}

class NoCopy : public zep::scheduler::RemoteCopyJobs {
 public:
  int32_t start_job(int32_t& job_id, int32_t) override { return job_id = 0, -1; }
  int32_t send_data(int32_t, const std::string&) override { return -1; }
  int32_t end_job(int32_t) override { return -1; }
  int32_t abort_job(int32_t) override { return -1; }
};

// The whole file in one read, as MultiPageJpegToTiff reads it.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) fail("cannot read " + path);
  return data;
}

// The libtiff side: every page read from its file and written as one raw tile.
void write_with_libtiff(const std::vector<std::string>& pages, const std::string& out) {
  TIFF* tiff = TIFFOpen(out.c_str(), "w");
  if (tiff == nullptr) fail("libtiff cannot open " + out);
  for (int i = 0; i < kPages; ++i) {
    std::string data = read_whole(pages[static_cast<std::size_t>(i)]);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, i + 1, kPages);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, (kHeight + 15) / 16 * 16);
    if (TIFFWriteRawTile(tiff, 0, data.data(), static_cast<tmsize_t>(data.size())) < 0)
      fail("TIFFWriteRawTile failed");
    if (!TIFFWriteDirectory(tiff)) fail("TIFFWriteDirectory failed");
  }
  TIFFClose(tiff);
}

}  // namespace

int main() {
  zep::bench::program_name = "scan_jpeg_to_tiff_bench";
  zep::testing::TempRoot root;
  const fs::path folder = root / "scans";
  fs::create_directories(folder);

  // The group: ten pages received as dfA001.jpg.. and filed as dfA001-1.jpg..
  ZEP_SYSTEM_TABLE table{};
  NoCopy copy;
  zep::scheduler::ScanGroups groups(table, copy);
  std::size_t total_bytes = 0;
  int32_t slot = -1;
  for (int i = 0; i < kPages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "dfA%03d.jpg", i + 1);
    const std::string bytes = a4_jpeg(i);
    total_bytes += bytes.size();
    std::ofstream(folder / name, std::ios::binary) << bytes;
    LprReceiveRecord job{};
    zep::text::copy_to_field(job.file, (folder / name).string());
    zep::text::copy_to_field(job.document, "Scan");
    LprTagRecord tags[3] = {};
    tags[0].tag = 16;
    tags[0].length = 2;
    std::memcpy(tags[0].value, "G1", 2);
    const int16_t control = i == 0 ? zep::scheduler::kGroupFirstFile
                            : i == kPages - 1 ? zep::scheduler::kGroupLastFile
                                              : zep::scheduler::kGroupFurtherFile;
    tags[1].tag = 17;
    tags[1].length = 2;
    std::memcpy(tags[1].value, &control, 2);
    const int16_t jpeg = 4;
    tags[2].tag = 3;
    tags[2].length = 2;
    std::memcpy(tags[2].value, &jpeg, 2);
    job.tag_count = 3;
    zep::scheduler::ScanGroupRecord record{};
    if (groups.get(job, tags, record, 0) != 0) fail("not a group page");
    int32_t complete = 0;
    std::lock_guard hold(groups.lock());
    slot = groups.check(record, 600, complete);
    if (slot < 0) fail("page not filed");
  }
  std::vector<std::string> pages;
  for (int i = 1; i <= kPages; ++i) pages.push_back(groups.page_path(slot, i));

  TIFFSetWarningHandler(nullptr);
  const std::string ours_file = (folder / "ours.tif").string();
  const std::string peer_file = (folder / "libtiff.tif").string();
  zep::bench::Turns turns({"ours", "libtiff"}, kMostTurns);
  while (turns.next()) {
    fs::remove(ours_file);
    turns.time(0, [&] {
      if (groups.multi_page_jpeg_to_tiff(slot, ours_file) != 0) fail("MultiPageJpegToTiff failed");
    });
    fs::remove(peer_file);
    turns.time(1, [&] { write_with_libtiff(pages, peer_file); });
  }

  std::printf("pages %d, %ux%u, JPEG data %.1f MB\n", kPages, kWidth, kHeight, total_bytes / 1e6);
  std::printf("files: MultiPageJpegToTiff %zu bytes, libtiff raw tiles %zu bytes\n",
              static_cast<std::size_t>(fs::file_size(ours_file)), static_cast<std::size_t>(fs::file_size(peer_file)));
  turns.print(1000.0, "ms a file");
  zep::bench::result("scan_jpeg_to_tiff", turns.median(0) / turns.median(1), kTarget);
  return 0;
}
