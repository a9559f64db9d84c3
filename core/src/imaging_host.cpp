// The imaging host (imaging_host.h): binding ImagingControl.so and one
// call of the control per operation.
#include "imaging_host.h"

#include "startup.h"
#include "zep/text.h"

namespace zep::quorrel {

// Every function the host calls; bound all together or not at all.
struct ImagingHost::Functions {
  // Each slot takes its type from the control's own declaration, so a signature changed there
  // reaches the calls below at compile time. decltype does not evaluate its operand, so naming the
  // functions here creates no link-time need for the library. A new slot also needs its bind line
  // in create(), or it stays null.
  decltype(&ImagingControlCreate) create;
  decltype(&ImagingControlDestroy) destroy;
  decltype(&ImagingControlGetBitsPerPixel) bits_per_pixel;
  decltype(&ImagingControlGetXResolution) x_resolution;
  decltype(&ImagingControlGetYResolution) y_resolution;
  decltype(&ImagingControlGetImageWidth) image_width;
  decltype(&ImagingControlGetImageHeight) image_height;
  decltype(&ImagingControlGetInfoPageCount) info_page_count;
  decltype(&ImagingControlNewImage) new_image;
  decltype(&ImagingControlResizeImage) resize_image;
  decltype(&ImagingControlLoad) load;
  decltype(&ImagingControlTakeBitmap) take_bitmap;
  decltype(&ImagingControlTrimImage) trim_image;
  decltype(&ImagingControlReadFileInfo) read_file_info;
  decltype(&ImagingControlQueryDCHandle) query_dc_handle;
  decltype(&ImagingControlSaveMemory) save_memory;
  decltype(&ImagingControlFreeMemory) free_memory;
};

namespace {

// The pixel offset sits in bytes 10 to 13, so 14 bytes are just enough to read it.
constexpr std::size_t kBmpFileHeaderSize = 14;

// Fn is deduced from the slot, so the address found takes on the slot's type unchecked. The
// compiler cannot notice a name paired with the wrong slot; the two must be matched by hand.
template <typename Fn>
bool bind(const library::Library& library, const char* name, Fn& slot) {
  slot = library.function<Fn>(name);
  return slot != nullptr;
}

}  // namespace

std::span<const uint8_t> ImagingBlock::pixels() const {
  // The comparison is signed, so a negative size is turned away here, before the cast to unsigned
  // below could make it look huge.
  if (size_ < static_cast<int32_t>(kBmpFileHeaderSize)) return {};
  const uint8_t* file = data();
  // Put together byte by byte, low byte first, so the machine's byte order and alignment play no
  // part. Bytes 36 04 00 00 (hex) give 0x436, which is 1078.
  const uint32_t offset = uint32_t{file[10]} | uint32_t{file[11]} << 8 | uint32_t{file[12]} << 16 |
                          uint32_t{file[13]} << 24;
  // subspan needs an offset within the block. For a size of 1078, offset 1077 still gives one
  // byte, while 1078 and above give the empty span.
  if (offset >= static_cast<uint32_t>(size_)) return {};
  return bytes().subspan(offset);
}

std::unique_ptr<ImagingHost> ImagingHost::create(const std::filesystem::path& folder) {
  auto host = std::make_unique<ImagingHost>(Key{});
  host->library_ = library::Library::open_in_folder(folder, kImagingControlLibrary);
  if (!host->library_.loaded()) return nullptr;
  auto functions = std::make_unique<Functions>();
  const library::Library& l = host->library_;
  // The chain stops at the first name not found and leaves the remaining slots null, which is why
  // the table is dropped whole in that case.
  const bool all = bind(l, "ImagingControlCreate", functions->create) &&
                   bind(l, "ImagingControlDestroy", functions->destroy) &&
                   bind(l, "ImagingControlGetBitsPerPixel", functions->bits_per_pixel) &&
                   bind(l, "ImagingControlGetXResolution", functions->x_resolution) &&
                   bind(l, "ImagingControlGetYResolution", functions->y_resolution) &&
                   bind(l, "ImagingControlGetImageWidth", functions->image_width) &&
                   bind(l, "ImagingControlGetImageHeight", functions->image_height) &&
                   bind(l, "ImagingControlGetInfoPageCount", functions->info_page_count) &&
                   bind(l, "ImagingControlNewImage", functions->new_image) &&
                   bind(l, "ImagingControlResizeImage", functions->resize_image) &&
                   bind(l, "ImagingControlLoad", functions->load) &&
                   bind(l, "ImagingControlTakeBitmap", functions->take_bitmap) &&
                   bind(l, "ImagingControlTrimImage", functions->trim_image) &&
                   bind(l, "ImagingControlReadFileInfo", functions->read_file_info) &&
                   bind(l, "ImagingControlQueryDCHandle", functions->query_dc_handle) &&
                   bind(l, "ImagingControlSaveMemory", functions->save_memory) &&
                   bind(l, "ImagingControlFreeMemory", functions->free_memory);
  if (!all) return nullptr;
  // Called through the local table, because the host receives its functions only once a control
  // exists. Each early return can therefore drop the half-made host: its destructor finds
  // functions_ empty and calls nothing.
  host->control_ = functions->create();
  if (host->control_ == nullptr) return nullptr;
  host->functions_ = std::move(functions);
  return host;
}

std::unique_ptr<ImagingHost> ImagingHost::create() {
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return nullptr;
  return create(std::filesystem::path(std::string(text::read_field(block->cfg.DirectoryPath))));
}

ImagingHost::ImagingHost(Key) {}

ImagingHost::~ImagingHost() {
  // The body runs before the members are destroyed, so the control is given back while library_
  // still exists. A host abandoned inside create() has no functions_ and skips the call.
  if (functions_ && control_ != nullptr) functions_->destroy(control_);
}

// None of the forwarding calls from here on checks for null: create() hands out a host only with
// both functions_ and control_ set.
int16_t ImagingHost::bits_per_pixel() const { return functions_->bits_per_pixel(control_); }
int16_t ImagingHost::x_resolution() const { return functions_->x_resolution(control_); }
int16_t ImagingHost::y_resolution() const { return functions_->y_resolution(control_); }
float ImagingHost::image_width() const { return functions_->image_width(control_); }
float ImagingHost::image_height() const { return functions_->image_height(control_); }
int16_t ImagingHost::info_page_count() const { return functions_->info_page_count(control_); }

int16_t ImagingHost::new_image(float width, float height, int16_t bits) {
  return functions_->new_image(control_, width, height, bits);
}
int16_t ImagingHost::resize_image(float width, float height, int16_t smooth) {
  return functions_->resize_image(control_, width, height, smooth);
}
int16_t ImagingHost::load(const std::string& path, int16_t bits, int16_t page, int16_t count) {
  return functions_->load(control_, path.c_str(), bits, page, count);
}
int16_t ImagingHost::take_bitmap(const QUORREL_COVERBITMAP& cover) {
  return functions_->take_bitmap(control_, cover.header, cover.bitmap);
}
int16_t ImagingHost::trim_image(float left, float top, float width, float height) {
  return functions_->trim_image(control_, left, top, width, height);
}
int16_t ImagingHost::read_file_info(const std::string& path, int16_t flags) {
  return functions_->read_file_info(control_, path.c_str(), flags);
}
void* ImagingHost::query_dc_handle(void* dc) { return functions_->query_dc_handle(control_, dc); }

int16_t ImagingHost::save_memory(ImagingBlock& out, int16_t format, int16_t bits, int16_t flags) {
  void* data = nullptr;
  int32_t size = 0;
  const int16_t result = functions_->save_memory(control_, &data, format, bits, flags, &size);
  // The block takes over the buffer and frees it with the control's own free function, which lies
  // in the bound library, so drop the block while that library is still loaded. The assignment
  // also releases whatever `out` held before. Without a buffer `out` becomes empty, whatever the
  // result code says.
  out = data != nullptr ? ImagingBlock(data, size, functions_->free_memory) : ImagingBlock();
  return result;
}

}  // namespace zep::quorrel
