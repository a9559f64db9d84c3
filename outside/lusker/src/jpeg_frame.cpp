// The JPEG marker walk (see jpeg_frame.h). Segments are walked from SOI up
// to the first frame header; APP0 (JFIF density) and APP14 (Adobe) met on the
// way are noted. Arithmetic-coded, lossless and hierarchical frames are
// refused: PDF readers' DCT filter does not take them.
#include "jpeg_frame.h"

#include <cstring>

namespace zep::lusker {
namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp14 = 0xEE;
constexpr uint8_t kTem = 0x01;
constexpr double kCentimetresPerInch = 2.54;

bool is_frame_we_take(uint8_t marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }
// SOF3, SOF5-7, SOF9-11, SOF13-15 (0xC4 DHT, 0xC8 JPG and 0xCC DAC are no frames).
bool is_other_frame(uint8_t marker) {
  return marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool stands_alone(uint8_t marker) { return marker == kTem || (marker >= 0xD0 && marker <= 0xD7); }

uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

void read_density(std::string_view segment, JpegFrame& frame) {
  // "JFIF\0", version (2), units, x density, y density.
  if (segment.size() < 12 || std::memcmp(segment.data(), "JFIF\0", 5) != 0) return;
  const uint8_t units = static_cast<uint8_t>(segment[7]);
  const double x = be16(segment, 8);
  const double y = be16(segment, 10);
  if (x == 0 || y == 0 || (units != 1 && units != 2)) return;
  const double scale = units == 2 ? kCentimetresPerInch : 1.0;
  frame.x_dpi = x * scale;
  frame.y_dpi = y * scale;
}

}  // namespace

std::optional<JpegFrame> read_jpeg_frame(std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != kSoi)
    return std::nullopt;
  JpegFrame frame;
  std::size_t at = 2;
  for (;;) {
    // A marker: 0xFF, any fill 0xFF bytes, then its code.
    if (at >= bytes.size() || static_cast<uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
    while (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) ++at;
    if (at >= bytes.size()) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(bytes[at++]);
    if (stands_alone(marker)) continue;
    if (marker == kSoi || marker == kEoi || marker == kSos || is_other_frame(marker)) return std::nullopt;
    // A segment: its length counts its own two bytes and must lie inside the file.
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = be16(bytes, at);
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    const std::string_view segment = bytes.substr(at + 2, length - 2);
    at += length;
    if (marker == kApp0) {
      read_density(segment, frame);
    } else if (marker == kApp14) {
      frame.adobe = segment.size() >= 5 && std::memcmp(segment.data(), "Adobe", 5) == 0;
    } else if (is_frame_we_take(marker)) {
      // Precision, height, width, component count, then three bytes per component.
      if (segment.size() < 6) return std::nullopt;
      frame.height = be16(segment, 1);
      frame.width = be16(segment, 3);
      frame.components = static_cast<uint8_t>(segment[5]);
      const bool sound = static_cast<uint8_t>(segment[0]) == 8 && frame.width > 0 && frame.height > 0 &&
                         (frame.components == 1 || frame.components == 3 || frame.components == 4) &&
                         segment.size() >= 6 + 3 * static_cast<std::size_t>(frame.components);
      if (!sound) return std::nullopt;
      return frame;
    }
  }
}

}  // namespace zep::lusker
