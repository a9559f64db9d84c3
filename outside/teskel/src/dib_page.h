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

#include "zep/faxtiff/page_writer.h"

namespace zep::teskel {

inline constexpr int32_t kMaxPageSide = 65000;
using faxtiff::kDefaultPelsPerMetre;
using faxtiff::Page;

// The page, or nullopt when the header describes nothing this writer takes
// (a null pointer, a size or depth out of range, a compressed bitmap).
std::optional<Page> read_dib_page(const void* bitmap_info, const void* pixels);

}  // namespace zep::teskel
