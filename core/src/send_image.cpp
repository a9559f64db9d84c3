// The send image build (send_image.h).
#include "send_image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cover_render.h"
#include "date_time.h"
#include "device_start_work.h"
#include "engine_state.h"
#include "imaging_host.h"
#include "startup.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "QuorrelDeviceSelectSend";
constexpr int32_t kModePdf = 0x10;
constexpr int32_t kModeTiffG31d = 0x21;
constexpr int32_t kModeTiff = 0x22;
constexpr int32_t kMonoG31d = 0x100;
constexpr int32_t kFirstInchCode = 0x80;
constexpr int32_t kPaperA4 = 8;
constexpr int32_t kPaperB4 = 16;
constexpr int32_t kPaperA3 = 32;
// Inches per metre: 1000 mm times 0.0393700787 inch per mm is 39.3700787, so 200 dpi becomes 7874
// dots per metre once truncated.
constexpr double kDotsPerMetrePerDpi = 1000 * 0.0393700787;
constexpr double kUnknownDpi = 200;
constexpr int16_t kFormatBmp = 6;
constexpr int16_t kKeepDepth = -1;
// The BMP layout: a 14-byte file header, then a 40-byte BITMAPINFOHEADER whose two resolution
// fields, in dots per metre, lie 24 and 28 bytes into it.
constexpr std::size_t kBmpFileHeader = 14;
constexpr std::size_t kXResOffset = 24;  // in the BITMAPINFOHEADER
constexpr std::size_t kYResOffset = 28;
constexpr std::size_t kInfoHeaderSize = 40;

using OpenFn = int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t);
using WriteFn = int32_t (*)(int32_t, const void*, const void*);
using CloseFn = int32_t (*)(int32_t);

void log_line(const std::string& text, int32_t code = 0, const char* data = nullptr) {
  engine_log(std::string(kName) + text, code, data);
}

// The bound page writer's three calls; empty when Teskel is not bound.
struct PageWriter {
  OpenFn open = nullptr;
  WriteFn write = nullptr;
  CloseFn close = nullptr;
  // All three calls must be found; with one missing the writer counts as unbound and no file is
  // opened.
  explicit operator bool() const { return open != nullptr && write != nullptr && close != nullptr; }
};

PageWriter bound_writer() {
  const library::Library* teskel = bound_teskel();
  if (teskel == nullptr) return {};
  return PageWriter{teskel->function<OpenFn>("TeskelOpenFile"), teskel->function<WriteFn>("TeskelWritePageMemToFile"),
                    teskel->function<CloseFn>("TeskelCloseFile")};
}

// One file open in the writer, closed when the owner goes (a file that was
// never closed in order is not one the driver gets).
class WriterFile {
 public:
  // Without a writer the handle stays 0, which turns later writes and closes into calls that do
  // nothing and return false.
  WriterFile(const PageWriter& writer, const std::string& path, int32_t mode, const SendCaps& caps)
      : writer_(writer), handle_(writer ? writer.open(path.c_str(), mode, caps.mono, caps.gray, caps.color) : 0) {}
  // Covers the paths that leave without an explicit close, such as an early return.
  ~WriterFile() { close(); }
  WriterFile(const WriterFile&) = delete;
  WriterFile& operator=(const WriterFile&) = delete;
  int32_t handle() const { return handle_; }
  // True when the writer took the page.
  bool write(const void* info, const void* pixels) {
    // The writer answers 0 for success, while a usable handle is above 0.
    return handle_ > 0 && writer_.write(handle_, info, pixels) == 0;
  }
  // True when the file was finished under its name.
  bool close() {
    if (handle_ <= 0) return false;
    const int32_t handle = handle_;
    // Cleared before the writer is called, so the destructor does not close the same handle again
    // after an explicit close.
    handle_ = 0;
    return writer_.close(handle) == 0;
  }

 private:
  PageWriter writer_;
  int32_t handle_ = 0;
};

// A saved page's BITMAPINFOHEADER and palette (between the file header and
// the pixels), with the resolution fields set to h and v.
std::vector<uint8_t> page_info(const ImagingBlock& saved, int32_t h, int32_t v) {
  // The pixel span must lie inside the saved block, because the distance between the two pointers
  // gives the end of the palette. For a 1-bit page with two 4-byte palette entries that end is 14
  // + 40 + 8 = 62, and 48 bytes are returned. A block without pixels or with too short a header
  // gives an empty vector, which the caller treats as a page not to write.
  const std::span<const uint8_t> pixels = saved.pixels();
  if (pixels.empty()) return {};
  const std::size_t end = static_cast<std::size_t>(pixels.data() - saved.data());
  if (end < kBmpFileHeader + kInfoHeaderSize) return {};
  std::vector<uint8_t> info(saved.data() + kBmpFileHeader, saved.data() + end);
  std::memcpy(info.data() + kXResOffset, &h, sizeof h);
  std::memcpy(info.data() + kYResOffset, &v, sizeof v);
  return info;
}

// The capability value of a grey or colour bit set.
int32_t tone_cap(int32_t bits) {
  if ((bits & 0x40) != 0) return 0x4B;
  if ((bits & 0x20) != 0) return 0x400;
  return 0;
}

// Writes the cover page; true when the writer took it.
bool write_cover(SendImageJob& job, ImagingHost& host, WriterFile& file, const PageWriter& writer) {
  GetCurrentDateTime(&job.cover_values.date);
  // The cover counts itself, so a document of 3 pages states 4. job.image_pages must already be
  // lowered to what the document holds, which is why the build reads the page count before it
  // calls this.
  job.cover_values.pages = job.image_pages + 1;
  QUORREL_COVERBITMAP page{};
  const int32_t rendered = RenderCover(&page, &*job.cover, &job.cover_values, job.send_res, job.send_paperwidth);
  if (rendered != 0) {
    log_line(" 送付状作成失敗", rendered);
    return false;
  }
  bool taken = false;
  ImagingBlock saved;
  // The rendered bitmap goes through the imaging host to become a 1-bit BMP in memory. The first
  // step that fails ends the chain, and the cover is then neither sent nor previewed.
  if (host.new_image(static_cast<float>(page.width), static_cast<float>(page.height), 1) == 0 &&
      host.take_bitmap(page) == 0 && host.save_memory(saved, kFormatBmp, 1, 0) == 0 && !saved.pixels().empty()) {
    taken = file.write(page.header, saved.pixels().data());
    // The preview gets the same header and pixels as the send file. Its own failure does not
    // change the result, and it is written even when the send file refused the page.
    if (!job.preview_path.empty()) {
      log_line(" 送付状プレビューの更新:", 0, job.preview_path.c_str());
      WriterFile preview(writer, job.preview_path, kModePdf, job.caps);
      preview.write(page.header, saved.pixels().data());
      preview.close();
    }
  }
  // Released after both writes, since they read page.header.
  FreeCover(&page);
  return taken;
}

}  // namespace

// The highest mono bit decides: 0x28 has both 0x20 and 0x08 set and gives 0x400. A value with none
// of the four bits leaves mono at 0.
SendCaps device_send_caps(int32_t mono, int32_t gray, int32_t color) {
  SendCaps caps;
  if ((mono & 0x20) != 0)
    caps.mono = 0x400;
  else if ((mono & 0x10) != 0)
    caps.mono = 0x300;
  else if ((mono & 0x08) != 0)
    caps.mono = 0x200;
  else if ((mono & 0x04) != 0)
    caps.mono = 0x100;
  caps.gray = tone_cap(gray);
  caps.color = tone_cap(color);
  return caps;
}

SendCaps mail_send_caps() {
  const QUORREL_SETTINGS& settings = shared_block()->settings;
  return SendCaps{settings.mail_attach_mono, settings.mail_attach_gray, settings.mail_attach_color};
}

// Entry 42 becomes send0000000042.tif in the device's folder. The name depends on nothing but the
// two ids, so a later attempt for the same entry arrives at the same path.
std::string send_image_path(int32_t device_id, int32_t entry_id) {
  char name[32];
  std::snprintf(name, sizeof name, "send%010d.tif", entry_id);
  return (fs::path(device_folder(device_id)) / name).string();
}

// With send_res 0 the page's own dpi picks the nearest step: 200 x 98 gives 8000 x 3850, 200 x 200
// gives 8000 x 7700, and 400 x 400 gives 16000 x 15400. Another code is looked up with
// resolution_of, and one it does not know keeps the page's dpi, converted to dots per metre.
TargetResolution send_resolution(int32_t send_res, double x_dpi, double y_dpi) {
  if (send_res == 0) {
    return TargetResolution{x_dpi < 250 ? 8000 : 16000, y_dpi < 150 ? 3850 : (y_dpi < 250 ? 7700 : 15400)};
  }
  if (const std::optional<Resolution> r = resolution_of(send_res)) return TargetResolution{r->xres, r->yres};
  return TargetResolution{static_cast<int32_t>(x_dpi * kDotsPerMetrePerDpi),
                          static_cast<int32_t>(y_dpi * kDotsPerMetrePerDpi)};
}

int32_t send_paper_width(int32_t send_paperwidth, double width, double x_dpi, int32_t cap_paperwidth) {
  int32_t paper = send_paperwidth;
  if (paper == 0) {
    // The limits are inches times dots: at 200 dpi they are 1888 and 2240 pixels, so a width of
    // 1728 is A4, 2048 is B4 and 2432 is A3. x_dpi must not be 0; the build replaces a missing
    // resolution before it calls this.
    if (width < 377600.0 / x_dpi)
      paper = kPaperA4;
    else if (width < 448000.0 / x_dpi)
      paper = kPaperB4;
    else
      paper = kPaperA3;
  }
  log_line(" send_paperwidth2 = ", paper);
  // Widths shared with the device are kept. Without a shared one, the lowest bit of the device's
  // set is taken: paper 32 against a set of 24 becomes 8. A set of 0, as for mail, leaves the
  // paper as it is.
  if ((paper & cap_paperwidth) != 0)
    paper &= cap_paperwidth;
  else if (cap_paperwidth != 0)
    paper = cap_paperwidth & -cap_paperwidth;
  log_line(" send_paperwidth3 = ", paper);
  return paper;
}

// Changes the job as it goes: image_pages may be lowered, and the cover values get the date and
// page total. The returned path is filled in even when nothing could be written, so callers must
// go by pages, which is then 0.
SendImage build_send_image(SendImageJob& job) {
  SendImage image;
  image.image_pages = job.image_pages;
  image.path = send_image_path(job.device_id, job.entry_id);
  const bool mail = job.device_id == 0;

  std::unique_ptr<ImagingHost> host = ImagingHost::create();
  if (!host) {
    log_line("", 0, "Leadtoolダイアログ作成エラー");
    return image;
  }
  const PageWriter writer = bound_writer();
  if (!writer) log_line(" Teskel not bound", -1);
  std::error_code ignored;
  // The error is not examined here; the check of the file handle below decides whether the build
  // goes on.
  fs::create_directories(fs::path(image.path).parent_path(), ignored);
  WriterFile file(writer, image.path, job.caps.mono == kMonoG31d ? kModeTiffG31d : kModeTiff, job.caps);
  log_line(" TeskelOpenFile ", file.handle() > 0 ? 0 : -1, std::to_string(file.handle()).c_str());
  log_line(" cap_mono = ", job.caps.mono);
  log_line(" cap_gray = ", job.caps.gray);
  log_line(" cap_color = ", job.caps.color);
  if (file.handle() <= 0) return image;

  // Document pages.
  int32_t total = 0;
  if (!job.document_path.empty()) {
    host->read_file_info(job.document_path, 0);
    total = host->info_page_count();
    // The smaller count wins on both sides: 5 registered pages against 3 in the file sends 3, and
    // 3 registered against 5 also sends 3. Without a document this is skipped, total stays 0 and
    // the page loop does not run.
    if (total < image.image_pages) {
      log_line("", total, "DB登録ページ数とTIFFのページ数が異なります");
      image.image_pages = total;
    } else if (total > image.image_pages) {
      log_line("", image.image_pages, "DBに登録されているページ数分だけ送信します");
      total = image.image_pages;
    }
  }
  // Handed back to the job before the cover is rendered, because write_cover takes its page total
  // from here.
  job.image_pages = image.image_pages;

  // Resume point: pages counted from 1, the cover page of a device job first.
  const bool cover_counts = job.cover.has_value() && !mail;
  int32_t sent = job.pages_sent;
  // With a cover and 3 document pages, 0 to 3 are valid resume points. A count of 4 means that all
  // pages went out, so the job starts again from the first page, as it does for a negative count.
  if (sent < 0 || sent >= image.image_pages + (cover_counts ? 1 : 0)) sent = 0;

  int32_t written = 0;
  // A cover that fails is not counted, but the document pages still follow.
  if (cover_counts && sent < 1 && write_cover(job, *host, file, writer)) ++written;

  const int32_t quality_flag = shared_block()->settings.image_quality & 0x01;
  for (int32_t i = 1; i <= total; ++i) {
    // The cover shifts the numbering by one: with 2 pages sent and a cover, document page 1 is
    // skipped (1 + 1 <= 2) and page 2 is the first to be written.
    if (i + (cover_counts ? 1 : 0) <= sent) continue;
    // A page that cannot be loaded ends the loop, yet the pages written before it still count.
    if (host->load(job.document_path, kKeepDepth, static_cast<int16_t>(i), 1) != 0) {
      log_line(" ページ読み込みLead.Load()失敗", i, job.document_path.c_str());
      break;
    }
    const double width = host->image_width();
    const double height = host->image_height();
    // A page that states no resolution counts as 200 dpi.
    const double x_dpi = host->x_resolution() > 0 ? host->x_resolution() : kUnknownDpi;
    const double y_dpi = host->y_resolution() > 0 ? host->y_resolution() : kUnknownDpi;
    const int32_t bits = host->bits_per_pixel();
    const TargetResolution target = send_resolution(job.send_res, x_dpi, y_dpi);
    log_line(" cap_paperwidth = ", job.cap_paperwidth);
    log_line(" send_paperwidth = ", static_cast<int32_t>(width), std::to_string(job.send_paperwidth).c_str());
    const int32_t paper = send_paper_width(job.send_paperwidth, width, x_dpi, job.cap_paperwidth);
    // Codes from 0x80 up are all passed as 0x80, with the target resolution telling them apart.
    // When no size is found, the page's own width and height serve as the target.
    const std::optional<PageSize> size =
        page_size_of(paper, job.send_res < kFirstInchCode ? job.send_res : kFirstInchCode,
                     Resolution{target.h, target.v});
    const double target_width = size ? size->width : width;
    const double target_length = size ? size->height : height;
    // The page keeps its proportions: scaled by s across, and down by the
    // same s with the two resolutions' ratio. A page already as wide as the
    // target is still resampled down the page when its vertical resolution
    // differs, or it would go out stretched.
    const double scale = x_dpi * target_width / (target.h * width);
    const double new_height = target.v * scale * height / y_dpi;
    // Heights are compared as whole numbers, so a difference in the fraction alone does not cause
    // a resample.
    if (width != target_width || static_cast<int64_t>(new_height) != static_cast<int64_t>(height)) {
      host->resize_image(static_cast<float>(target_width), static_cast<float>(new_height),
                         static_cast<int16_t>(quality_flag));
      // The resize follows the page's proportions and ignores the paper length, which is applied
      // here.
      host->trim_image(0, 0, static_cast<float>(target_width), static_cast<float>(target_length));
    }
    char resolution_text[96];
    std::snprintf(resolution_text, sizeof resolution_text, "(%f,%f),(%f,%f)", x_dpi, y_dpi,
                  static_cast<double>(target.h), static_cast<double>(target.v));
    log_line(" 送信イメージの解像度：(xres,yres),(xres2,yres2)", 0, resolution_text);
    log_line(" カラーモードの選択", bits);
    // Depth is kept for an exact match alone: a 24-bit page for a destination without colour goes
    // to 1 bit, even if it takes grey, and so does a 4-bit page.
    int16_t depth = 1;
    if (bits == 24 && job.caps.color != 0)
      depth = 24;
    else if (bits == 8 && job.caps.gray != 0)
      depth = 8;
    ImagingBlock saved;
    // Unlike a failed load, a failed save drops this page and goes on with the next.
    if (host->save_memory(saved, kFormatBmp, depth, 0) != 0) continue;
    // The header must state the target resolution, since the pixels have been scaled for it.
    const std::vector<uint8_t> info = page_info(saved, target.h, target.v);
    if (!info.empty() && file.write(info.data(), saved.pixels().data())) ++written;
  }
  // Only a file the writer finished holds the pages.
  image.pages = file.close() ? written : 0;
  return image;
}

}  // namespace zep::quorrel
