// What Lusker needs of a JPEG file to embed it unchanged as a DCT image: the
// frame's size and components and the file's resolution. The file is hostile
// input: every read is checked against its length, and a file the reader
// cannot vouch for (no frame PDF's DCT filter decodes, a segment running past
// the end) is refused rather than guessed at. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zep::lusker {

struct JpegFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;      // 1 grey, 3 colour, 4 CMYK
  bool adobe = false;          // an Adobe APP14 segment: CMYK data is stored inverted
  double x_dpi = 0;            // 0 when the file gives no density
  double y_dpi = 0;
};

// The frame of a baseline, extended or progressive JPEG with 8-bit samples
// and 1, 3 or 4 components; nullopt for anything else or a malformed file.
std::optional<JpegFrame> read_jpeg_frame(std::string_view bytes);

}  // namespace zep::lusker
