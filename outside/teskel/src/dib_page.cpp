// Reading a DIB page (see dib_page.h).
#include "dib_page.h"

#include <algorithm>
#include <cstring>

namespace zep::teskel {
namespace {

struct InfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;
  uint32_t size_image;
  int32_t x_pels_per_metre;
  int32_t y_pels_per_metre;
  uint32_t colours_used;
  uint32_t colours_important;
};
static_assert(sizeof(InfoHeader) == 40);

constexpr uint32_t kUncompressed = 0;

// Grey level of a palette entry (blue, green, red, unused).
uint8_t palette_grey(const uint8_t* entry) {
  return static_cast<uint8_t>((entry[2] * 299 + entry[1] * 587 + entry[0] * 114) / 1000);
}

}  // namespace

std::optional<Page> read_dib_page(const void* bitmap_info, const void* pixels) {
  if (bitmap_info == nullptr || pixels == nullptr) return std::nullopt;
  InfoHeader header;
  std::memcpy(&header, bitmap_info, sizeof header);
  const bool top_down = header.height < 0;
  const int64_t height = top_down ? -static_cast<int64_t>(header.height) : header.height;
  if (header.size < sizeof(InfoHeader) || header.compression != kUncompressed || header.planes != 1 ||
      header.width < 1 || header.width > kMaxPageSide || height < 1 || height > kMaxPageSide ||
      (header.bit_count != 1 && header.bit_count != 8 && header.bit_count != 24))
    return std::nullopt;

  Page page;
  page.width = header.width;
  page.height = static_cast<int32_t>(height);
  page.bits = header.bit_count;
  page.x_pels_per_metre = header.x_pels_per_metre > 0 ? header.x_pels_per_metre : kDefaultPelsPerMetre;
  page.y_pels_per_metre = header.y_pels_per_metre > 0 ? header.y_pels_per_metre : kDefaultPelsPerMetre;

  // The palette follows the header for 1 and 8 bits; it may name fewer
  // colours than the depth allows, and an index past it reads as black.
  const auto* palette = static_cast<const uint8_t*>(bitmap_info) + header.size;
  const uint32_t max_colours = page.bits == 24 ? 0u : (1u << page.bits);
  const uint32_t colours = std::min(header.colours_used == 0 ? max_colours : header.colours_used, max_colours);
  uint8_t grey[256] = {};
  for (uint32_t i = 0; i < colours; ++i) grey[i] = palette_grey(palette + 4 * i);
  // One-bit rows are stored with 1 for black: flip them when index 0 is the
  // darker colour (the usual 0 black, 1 white palette).
  const bool flip_bits = page.bits == 1 && (colours < 2 || grey[0] < grey[1]);

  const std::size_t stride = ((static_cast<std::size_t>(page.width) * page.bits + 31) / 32) * 4;
  const std::size_t out_bytes = page.row_bytes();
  page.rows.resize(out_bytes * page.height);
  const auto* source = static_cast<const uint8_t*>(pixels);
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* in = source + stride * static_cast<std::size_t>(top_down ? y : page.height - 1 - y);
    uint8_t* out = page.rows.data() + out_bytes * static_cast<std::size_t>(y);
    switch (page.bits) {
      case 1:
        for (std::size_t i = 0; i < out_bytes; ++i) out[i] = flip_bits ? static_cast<uint8_t>(~in[i]) : in[i];
        break;
      case 8:
        for (std::size_t i = 0; i < out_bytes; ++i) out[i] = grey[in[i]];
        break;
      default:  // BGR to RGB
        for (int32_t x = 0; x < page.width; ++x) {
          out[3 * x] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x];
        }
    }
  }
  return page;
}

}  // namespace zep::teskel
