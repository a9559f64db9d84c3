// PDF (Cairo) page files, and the TIFF ones of the shared writer (see page_file.h).
#include "page_file.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zep::teskel {
namespace {

// Pages become a PDF through a Cairo stream surface that writes into a temporary file, while TIFF
// files are handed to the shared writer. Each write sizes the PDF page from the pixel count and
// resolution, converts the pixels to an image surface and paints it. One failed page marks the
// file as failed: later writes are refused and finish() does not give the file its final name.
// finish() ends the surface, closes the stream and commits the name, in that order.
constexpr double kPointsPerMetre = 72.0 / 0.0254;

using faxtiff::TempName;

// Cairo hands over the PDF in pieces. A short write turns into an error status that stays on the
// surface, where write() and finish() look for it.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                              : CAIRO_STATUS_WRITE_ERROR;
}

class PdfPageFile final : public PageFile {
 public:
  explicit PdfPageFile(const std::filesystem::path& path) : name_(path) {
    if (!name_.ok()) return;
    // From here the descriptor is this object's to close: by hand when fdopen fails, otherwise
    // through fclose.
    const int fd = name_.release_fd();
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      close(fd);
      return;
    }
    // The first page sets its own size before anything is drawn.
    surface_ = cairo_pdf_surface_create_for_stream(write_to_file, file_, 595, 842);
  }
  ~PdfPageFile() override {
    // The surface goes before the stream, because destroying it can still send output through
    // write_to_file.
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (file_ != nullptr) std::fclose(file_);
  }
  bool ok() const { return surface_ != nullptr && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

  bool write(const Page& page) override {
    if (!ok() || failed_) return false;
    // Pixels over pixels per metre gives metres, then 72 points to the inch: 1728 pixels at 8000
    // per metre make about 612.3 points.
    const double width_pt = page.width * kPointsPerMetre / page.x_pels_per_metre;
    const double height_pt = page.height * kPointsPerMetre / page.y_pels_per_metre;
    cairo_pdf_surface_set_size(surface_, width_pt, height_pt);
    cairo_surface_t* image = to_image(page);
    cairo_t* cr = cairo_create(surface_);
    // One image pixel is one unit, so this scale stretches the image over exactly the whole page,
    // also when the two resolutions differ.
    cairo_scale(cr, width_pt / page.width, height_pt / page.height);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    failed_ = cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    if (!failed_) ++pages_;
    return !failed_;
  }

  bool finish() override {
    if (surface_ == nullptr) return false;
    // Writes the rest of the PDF, so an error can first show here and the status is read again
    // afterwards.
    cairo_surface_finish(surface_);
    failed_ = failed_ || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS;
    // Both pointers are cleared as they are released, so the destructor does not free them again
    // and a second finish() answers false.
    cairo_surface_destroy(std::exchange(surface_, nullptr));
    const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
    // The rename comes last, and only when the stream closed without error and at least one page
    // went in.
    return closed && !failed_ && pages_ > 0 && name_.commit();
  }

 private:
  // The page as an RGB image surface (Cairo's pixels are native-endian
  // 0x00RRGGBB words).
  static cairo_surface_t* to_image(const Page& page) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int32_t y = 0; y < page.height; ++y) {
      // Cairo chooses the stride, so rows are found by it and not by the width.
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(stride) * y);
      const uint8_t* in = page.row(y);
      for (int32_t x = 0; x < page.width; ++x) {
        uint32_t r, g, b;
        if (page.bits == 1) {
          // A set bit is black and the highest bit is the leftmost pixel: pixel 10 is mask 0x20 of
          // byte 1.
          r = g = b = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        } else if (page.bits == 8) {
          r = g = b = in[x];
        } else {
          r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        }
        out[x] = (r << 16) | (g << 8) | b;
      }
    }
    cairo_surface_mark_dirty(image);
    return image;
  }

  TempName name_;
  FILE* file_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  int32_t pages_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PageFile> open_tiff_file(const std::filesystem::path& path, const TiffOptions& options) {
  return faxtiff::open_tiff_file(path, options);
}

std::unique_ptr<PageFile> open_pdf_file(const std::filesystem::path& path) {
  auto file = std::make_unique<PdfPageFile>(path);
  if (!file->ok()) return nullptr;
  return file;
}

}  // namespace zep::teskel
