// The imaging control of the send program (see page_control.h).
#include "zep/tollan/page_control.h"

#include <cmath>

#include "zep/form/bound_libraries.h"
#include "zep/imaging_control.h"

namespace zep::tollan {

namespace {

// Stands in for a resolution that the control reports as zero or less, so callers of measure()
// never get a dpi of 0 to divide by.
constexpr int kBaseDpi = 200;
constexpr int16_t kSaveQuality = -9;
constexpr int16_t kJpegBits = 8;
constexpr int kGreyDepth = 8;

// Looks an entry point up in the imaging library by its name at run time. The cast is unchecked:
// the type given as Fn must be that of the very function named, and each caller compares the
// result with null before calling it.
template <typename Fn>
Fn bound(const char* name) {
  return reinterpret_cast<Fn>(form::imaging_control_library().find(name));
}

// Gives null when the entry point is not found. The constructor accepts that, so the methods test
// control_ before they use it.
ImagingControl* create_control() {
  auto create = bound<decltype(&ImagingControlCreate)>("ImagingControlCreate");
  return create != nullptr ? create() : nullptr;
}

void destroy_control(ImagingControl* control) {
  auto destroy = bound<decltype(&ImagingControlDestroy)>("ImagingControlDestroy");
  if (control != nullptr && destroy != nullptr) destroy(control);
}

}  // namespace

PageControl::PageControl() : control_(create_control()) {}

PageControl::~PageControl() { destroy_control(control_); }

// A depth of 0 bits per pixel is taken to mean that no image is loaded.
bool PageControl::holds_image() const {
  auto bits = bound<decltype(&ImagingControlGetBitsPerPixel)>("ImagingControlGetBitsPerPixel");
  return control_ != nullptr && bits != nullptr && bits(control_) != 0;
}

// The count comes from the info that the call before it read into the control, so that read must
// succeed first. Failures give 0, which a caller cannot tell from a file without pages.
int PageControl::page_count(const std::string& path) {
  auto info = bound<decltype(&ImagingControlReadFileInfo)>("ImagingControlReadFileInfo");
  auto count = bound<decltype(&ImagingControlGetInfoPageCount)>("ImagingControlGetInfoPageCount");
  if (control_ == nullptr || info == nullptr || count == nullptr || info(control_, path.c_str(), 0) != IMAGING_OK)
    return 0;
  return count(control_);
}

// kViewDepth is a request handled here and not passed to the library: the page is loaded at its
// own depth, and a 1-bit page is then loaded again at 8 bits. A fax page of 1 bit is thus read
// twice, one of 24 bits once. Other values of bits go straight to the library.
bool PageControl::load(const std::string& path, int page, int bits) {
  auto load = bound<decltype(&ImagingControlLoad)>("ImagingControlLoad");
  auto depth = bound<decltype(&ImagingControlGetBitsPerPixel)>("ImagingControlGetBitsPerPixel");
  if (control_ == nullptr || load == nullptr || depth == nullptr) return false;
  const auto load_at = [&](int at) {
    return load(control_, path.c_str(), static_cast<int16_t>(at), static_cast<int16_t>(page), 1) == IMAGING_OK;
  };
  if (bits != kViewDepth) return load_at(bits);
  if (!load_at(kKeepDepth)) return false;
  // If the second load fails the result is false, although the first one succeeded.
  return depth(control_) != 1 || load_at(kGreyDepth);
}

std::optional<PageMeasure> PageControl::measure() {
  auto width = bound<decltype(&ImagingControlGetImageWidth)>("ImagingControlGetImageWidth");
  auto height = bound<decltype(&ImagingControlGetImageHeight)>("ImagingControlGetImageHeight");
  auto x = bound<decltype(&ImagingControlGetXResolution)>("ImagingControlGetXResolution");
  auto y = bound<decltype(&ImagingControlGetYResolution)>("ImagingControlGetYResolution");
  if (control_ == nullptr || width == nullptr || height == nullptr || x == nullptr || y == nullptr)
    return std::nullopt;
  PageMeasure page;
  page.width = std::round(width(control_));
  page.height = std::round(height(control_));
  // The axes fall back separately: a reported 204 by 0 becomes 204 by 200.
  page.x_dpi = x(control_) > 0 ? x(control_) : kBaseDpi;
  page.y_dpi = y(control_) > 0 ? y(control_) : kBaseDpi;
  return page;
}

bool PageControl::turn_left() {
  auto rotate = bound<decltype(&ImagingControlRotate)>("ImagingControlRotate");
  return control_ != nullptr && rotate != nullptr && rotate(control_, IMAGING_TURN_LEFT) == IMAGING_OK;
}

bool PageControl::pad(double width, double height) {
  auto pad = bound<decltype(&ImagingControlPadImage)>("ImagingControlPadImage");
  return control_ != nullptr && pad != nullptr &&
         pad(control_, static_cast<float>(width), static_cast<float>(height)) == IMAGING_OK;
}

bool PageControl::scale(double width, double height, bool smooth) {
  auto resize = bound<decltype(&ImagingControlResizeImage)>("ImagingControlResizeImage");
  return control_ != nullptr && resize != nullptr &&
         resize(control_, static_cast<float>(width), static_cast<float>(height), smooth ? 1 : 0) == IMAGING_OK;
}

bool PageControl::save(const std::string& path, bool append) {
  auto save = bound<decltype(&ImagingControlSave)>("ImagingControlSave");
  return control_ != nullptr && save != nullptr &&
         save(control_, path.c_str(), IMAGING_FORMAT_TIFF_FAX, IMAGING_KEEP_DEPTH, kSaveQuality,
              append ? IMAGING_SAVE_APPEND : IMAGING_SAVE_REPLACE) == IMAGING_OK;
}

// Shares its entry point with save(), but fixes the depth at 8 bits, replaces the file and passes
// factor in the place where save() passes kSaveQuality. The factor is narrowed to 16 bits.
bool PageControl::save_jpeg(const std::string& path, int factor) {
  auto save = bound<decltype(&ImagingControlSave)>("ImagingControlSave");
  return control_ != nullptr && save != nullptr &&
         save(control_, path.c_str(), IMAGING_FORMAT_JPEG, kJpegBits, static_cast<int16_t>(factor),
              IMAGING_SAVE_REPLACE) == IMAGING_OK;
}

// Hands the picture over as a BMP in memory, without a temporary file. A null QImage means that no
// image is held, an entry point is absent or the export failed.
QImage PageControl::image() {
  auto save = bound<decltype(&ImagingControlSaveMemory)>("ImagingControlSaveMemory");
  auto release = bound<decltype(&ImagingControlFreeMemory)>("ImagingControlFreeMemory");
  auto depth = bound<decltype(&ImagingControlGetBitsPerPixel)>("ImagingControlGetBitsPerPixel");
  if (control_ == nullptr || save == nullptr || release == nullptr || depth == nullptr || !holds_image()) return {};
  void* block = nullptr;
  int32_t size = 0;
  // A colour image keeps its depth; the others, 1-bit pages included, are exported at 8 bits.
  const int16_t bits = depth(control_) == kColourDepth ? kColourDepth : kGreyDepth;
  if (save(control_, &block, IMAGING_FORMAT_BMP, bits, 0, &size) != IMAGING_OK || block == nullptr) return {};
  QImage image = QImage::fromData(static_cast<const uchar*>(block), size, "BMP");
  // The block came from the library and goes back through its own release function. This must
  // follow fromData, which decodes the pixels into storage of the QImage itself.
  release(block);
  return image;
}

// Drops the image by replacing the whole control. If no new one can be made, control_ is null and
// later calls report failure.
void PageControl::clear() {
  destroy_control(control_);
  control_ = create_control();
}

// Works through a temporary control, so an image loaded in another PageControl stays as it is; the
// temporary one is destroyed on return.
bool PageControl::delete_page(const std::string& path, int page) {
  auto remove = bound<decltype(&ImagingControlDeletePage)>("ImagingControlDeletePage");
  PageControl control;
  return control.usable() && remove != nullptr &&
         remove(control.control_, path.c_str(), static_cast<int16_t>(page)) == IMAGING_OK;
}

}  // namespace zep::tollan
