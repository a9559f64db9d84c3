// A page handed to the writer as a device-independent bitmap, checked and
// turned into top-down rows in the form the files store: one-bit rows with 1
// for black (whatever the palette's order), 8-bit grey, 24-bit RGB.
//
// The header is untrusted: sizes, depth, compression and palette length are
// checked before a row is read, and a page is at most kMaxPageSide pixels on
// a side. The pixel buffer is read for exactly height rows of the DIB stride.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zep::teskel {

inline constexpr int32_t kMaxPageSide = 65000;
inline constexpr int32_t kDefaultPelsPerMetre = 7874;  // 200 dpi

struct Page {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;              // 1, 8 or 24
  int32_t x_pels_per_metre = 0;  // never 0 (a page without one gets 200 dpi)
  int32_t y_pels_per_metre = 0;
  std::vector<uint8_t> rows;     // height x row_bytes(), top row first

  std::size_t row_bytes() const { return (static_cast<std::size_t>(width) * bits + 7) / 8; }
  const uint8_t* row(int32_t y) const { return rows.data() + row_bytes() * static_cast<std::size_t>(y); }
};

// The page, or nullopt when the header describes nothing this writer takes
// (a null pointer, a size or depth out of range, a compressed bitmap).
std::optional<Page> read_dib_page(const void* bitmap_info, const void* pixels);

}  // namespace zep::teskel
