// The conversions (see pdf_conversion.h).
#include "pdf_conversion.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "jpeg_frame.h"
#include "tiff_pages.h"
#include "zep/pdf_writer.h"

namespace zep::lusker {
namespace {

// An image without a resolution of its own is placed at this one.
constexpr double kDefaultDpi = 200.0;
// A JPEG larger than this is no scan page; it is refused, not read.
constexpr std::uintmax_t kMaxJpegBytes = 512ull << 20;

std::optional<std::string> read_bytes(const std::filesystem::path& file) {
  std::error_code error;
  // The error_code overload turns a missing file into nullopt instead of an exception, and the
  // size is known before any byte is loaded. A file of exactly 512 MiB is still read.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kMaxJpegBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// read_jpeg_frame leaves a density of 0 when the file gives none it can use.
double or_default(double dpi) { return dpi > 0 ? dpi : kDefaultDpi; }

bool add_jpeg_page(zep::pdf::Writer& writer, const std::filesystem::path& file) {
  const std::optional<std::string> bytes = read_bytes(file);
  if (!bytes) return false;
  const std::optional<JpegFrame> frame = read_jpeg_frame(*bytes);
  if (!frame) return false;
  zep::pdf::Image image;
  image.width = frame->width;
  image.height = frame->height;
  image.bits_per_component = 8;
  // read_jpeg_frame lets through only 1, 3 or 4 components, so the last branch means 4.
  image.color_space = frame->components == 1 ? "/DeviceGray" : frame->components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
  // Adobe's CMYK JPEGs hold each ink inverted.
  if (frame->components == 4 && frame->adobe) image.decode = "[1 0 1 0 1 0 1 0]";
  image.filter = "/DCTDecode";
  image.data = *bytes;
  // Each axis uses its own density, so pixels that are not square keep their proportions. Without
  // a density, 1700 pixels at 200 dpi make 8.5 inches.
  return writer.add_image_page(image, zep::pdf::points_for(frame->width, or_default(frame->x_dpi)),
                               zep::pdf::points_for(frame->height, or_default(frame->y_dpi)));
}

int32_t commit(zep::pdf::Writer& writer) { return writer.commit() ? writer.pages() : 0; }

}  // namespace

int32_t tiff_to_pdf(const std::filesystem::path& tiff, const std::filesystem::path& pdf) {
  zep::pdf::Writer writer(pdf);
  if (!writer.ok()) return 0;
  // A false from the callback ends the walk and comes back as `read` false, as does a page libtiff
  // reports an error on.
  const bool read = for_each_tiff_page(tiff, [&writer](TiffPage& page) {
    return writer.add_image_page(page.image, zep::pdf::points_for(page.image.width, or_default(page.x_dpi)),
                                 zep::pdf::points_for(page.image.height, or_default(page.y_dpi)));
  });
  // Pages added before a later one failed are given up here by not committing.
  return read ? commit(writer) : 0;
}

int32_t jpegs_to_pdf(const std::vector<std::filesystem::path>& jpegs, const std::filesystem::path& pdf) {
  zep::pdf::Writer writer(pdf);
  if (!writer.ok()) return 0;
  // Pages follow the list's order, and a path listed twice is read twice and gives two pages.
  for (const std::filesystem::path& jpeg : jpegs)
    if (!add_jpeg_page(writer, jpeg)) return 0;
  return commit(writer);
}

}  // namespace zep::lusker
