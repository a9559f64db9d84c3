// The imaging host: the fax core's hold on the imaging control
// ImagingControl.so, bound at run time from the Directory Path, with one
// control instance per host. The device engine counts the pages of a
// received image with it, and the send image build loads, scales, trims and
// saves document pages and takes over the rendered cover page.
//
// A host lives for one operation on one thread (a reception's page count,
// one scheduling pass) and its image goes with it. The library is bound with
// all its functions or not at all: a missing file or function is a host
// that cannot be created, and the operation's image work ends there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "zep/imaging_control.h"
#include "zep/library.h"
#include "zep/quorrel_cover_render.h"

namespace zep::quorrel {

inline constexpr const char* kImagingControlLibrary = "ImagingControl.so";

// A saved page: a whole BMP file owned by the control's allocator.
class ImagingBlock {
 public:
  ImagingBlock() = default;
  ImagingBlock(void* data, int32_t size, void (*release)(void*)) : data_(data, release), size_(size) {}
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_.get()); }
  int32_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data(), static_cast<std::size_t>(size_)}; }
  // The pixels, at the offset the file header gives; empty for a block too
  // short to hold them.
  std::span<const uint8_t> pixels() const;

 private:
  std::unique_ptr<void, void (*)(void*)> data_{nullptr, nullptr};
  int32_t size_ = 0;
};

class ImagingHost {
 public:
  // A host over ImagingControl.so in `folder`; nullptr when the library or
  // one of its functions is missing, or no control can be made.
  static std::unique_ptr<ImagingHost> create(const std::filesystem::path& folder);
  // The same in the Directory Path of the shared block.
  static std::unique_ptr<ImagingHost> create();
  struct Key {};  // only create() makes hosts
  explicit ImagingHost(Key);
  ~ImagingHost();
  ImagingHost(const ImagingHost&) = delete;
  ImagingHost& operator=(const ImagingHost&) = delete;

  int16_t bits_per_pixel() const;
  int16_t x_resolution() const;
  int16_t y_resolution() const;
  float image_width() const;
  float image_height() const;
  int16_t info_page_count() const;

  int16_t new_image(float width, float height, int16_t bits);
  int16_t resize_image(float width, float height, int16_t smooth);
  int16_t load(const std::string& path, int16_t bits, int16_t page, int16_t count);
  // The rendered cover's header and pixels become the current image.
  int16_t take_bitmap(const QUORREL_COVERBITMAP& cover);
  int16_t trim_image(float left, float top, float width, float height);
  int16_t read_file_info(const std::string& path, int16_t flags);
  void* query_dc_handle(void* dc);
  int16_t save_memory(ImagingBlock& out, int16_t format, int16_t bits, int16_t flags);

  struct Functions;

 private:
  library::Library library_;
  std::unique_ptr<Functions> functions_;
  ImagingControl* control_ = nullptr;
};

}  // namespace zep::quorrel
