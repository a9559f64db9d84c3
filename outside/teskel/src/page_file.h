// The files a writer makes: a multi-page TIFF or a PDF, each written under a
// hidden temporary name beside its final path and renamed into place only by
// finish(), so a crash or a failed write never leaves a partial file under
// the final name. A page file destroyed without finish() removes its
// temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dib_page.h"

namespace zep::teskel {

class PageFile {
 public:
  virtual ~PageFile() = default;
  // Appends a page; false when the file failed (it is then lost).
  virtual bool write(const Page& page) = 0;
  // Completes the file and renames it to its path; false when it has no page
  // or a step failed (the temporary file is removed).
  virtual bool finish() = 0;
};

struct TiffOptions {
  int32_t cap_mono = 0;   // 0x100 G3 1-D, 0x200 G3 2-D, else G4
  int32_t cap_gray = 0;   // JPEG quality for 8-bit pages when 1..100, else LZW
  int32_t cap_color = 0;  // the same for 24-bit pages
};

// nullptr when the temporary file cannot be made.
std::unique_ptr<PageFile> open_tiff_file(const std::filesystem::path& path, const TiffOptions& options);
std::unique_ptr<PageFile> open_pdf_file(const std::filesystem::path& path);

}  // namespace zep::teskel
