// TIFF (libtiff) and PDF (Cairo) page files (see page_file.h).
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

constexpr int32_t kCapMonoG3OneD = 0x100;
constexpr int32_t kCapMonoG3TwoD = 0x200;
constexpr double kPointsPerMetre = 72.0 / 0.0254;

// The process's file-creation mask, read without changing it (umask() would
// set it, racing with other threads); 022 when it cannot be read.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// The hidden temporary file beside the final path, with the mode a plain
// create would give the file (mkstemp makes it 0600).
class TempName {
 public:
  explicit TempName(const std::filesystem::path& path) : final_(path) {
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(pattern.data());
    if (fd_ >= 0) {
      temp_ = pattern;
      fchmod(fd_, 0666 & ~creation_mask());
    }
  }
  ~TempName() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty() && !committed_) unlink(temp_.c_str());
  }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;

  bool ok() const { return !temp_.empty(); }
  // The descriptor, handed over to whoever closes it from now on.
  int release_fd() { return std::exchange(fd_, -1); }
  const std::string& temp() const { return temp_; }
  bool commit() {
    committed_ = rename(temp_.c_str(), final_.c_str()) == 0;
    return committed_;
  }

 private:
  std::filesystem::path final_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

class TiffPageFile final : public PageFile {
 public:
  TiffPageFile(const std::filesystem::path& path, const TiffOptions& options) : name_(path), options_(options) {
    if (!name_.ok()) return;
    const int fd = name_.release_fd();
    tiff_ = TIFFFdOpen(fd, name_.temp().c_str(), "w");
    if (tiff_ == nullptr) close(fd);
  }
  ~TiffPageFile() override {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  bool ok() const { return tiff_ != nullptr; }

  bool write(const Page& page) override {
    if (tiff_ == nullptr || failed_) return false;
    failed_ = !write_directory(page);
    if (!failed_) ++pages_;
    return !failed_;
  }

  bool finish() override {
    if (tiff_ == nullptr) return false;
    TIFF* tiff = std::exchange(tiff_, nullptr);
    TIFFFlush(tiff);
    TIFFClose(tiff);  // closes the descriptor too
    return !failed_ && pages_ > 0 && name_.commit();
  }

 private:
  static int32_t jpeg_quality(int32_t cap) { return cap >= 1 && cap <= 100 ? cap : 0; }

  bool write_directory(const Page& page) {
    TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, page.x_pels_per_metre / 100.0f);
    TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, page.y_pels_per_metre / 100.0f);
    TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pages_), static_cast<uint16_t>(0));
    if (page.bits == 1) {
      TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
      if (options_.cap_mono == kCapMonoG3OneD || options_.cap_mono == kCapMonoG3TwoD) {
        TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS,
                     options_.cap_mono == kCapMonoG3TwoD ? GROUP3OPT_2DENCODING : 0);
      } else {
        TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      }
      TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
    } else {
      const bool colour = page.bits == 24;
      TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
      TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
      const int32_t quality = jpeg_quality(colour ? options_.cap_color : options_.cap_gray);
      if (quality != 0) {
        TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tiff_, TIFFTAG_JPEGQUALITY, quality);
        TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, 16u);  // JPEG strips hold whole 8-line blocks
      } else {
        TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff_, 0));
      }
    }
    std::vector<uint8_t> line(page.row_bytes());
    for (int32_t y = 0; y < page.height; ++y) {
      // libtiff may encode in place, so each row goes through a copy.
      std::copy(page.row(y), page.row(y) + line.size(), line.begin());
      if (TIFFWriteScanline(tiff_, line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    }
    return TIFFWriteDirectory(tiff_) == 1;
  }

  TempName name_;
  TiffOptions options_;
  TIFF* tiff_ = nullptr;
  int32_t pages_ = 0;
  bool failed_ = false;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                              : CAIRO_STATUS_WRITE_ERROR;
}

class PdfPageFile final : public PageFile {
 public:
  explicit PdfPageFile(const std::filesystem::path& path) : name_(path) {
    if (!name_.ok()) return;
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
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (file_ != nullptr) std::fclose(file_);
  }
  bool ok() const { return surface_ != nullptr && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

  bool write(const Page& page) override {
    if (!ok() || failed_) return false;
    const double width_pt = page.width * kPointsPerMetre / page.x_pels_per_metre;
    const double height_pt = page.height * kPointsPerMetre / page.y_pels_per_metre;
    cairo_pdf_surface_set_size(surface_, width_pt, height_pt);
    cairo_surface_t* image = to_image(page);
    cairo_t* cr = cairo_create(surface_);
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
    cairo_surface_finish(surface_);
    failed_ = failed_ || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(std::exchange(surface_, nullptr));
    const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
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
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(stride) * y);
      const uint8_t* in = page.row(y);
      for (int32_t x = 0; x < page.width; ++x) {
        uint32_t r, g, b;
        if (page.bits == 1) {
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
  auto file = std::make_unique<TiffPageFile>(path, options);
  if (!file->ok()) return nullptr;
  return file;
}

std::unique_ptr<PageFile> open_pdf_file(const std::filesystem::path& path) {
  auto file = std::make_unique<PdfPageFile>(path);
  if (!file->ok()) return nullptr;
  return file;
}

}  // namespace zep::teskel
