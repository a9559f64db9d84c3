// The files a writer makes: a multi-page TIFF (the shared fax-page writer) or
// a PDF, each written under a hidden temporary name beside its final path and renamed into place only by
// finish(), so a crash or a failed write never leaves a partial file under
// the final name. A page file destroyed without finish() removes its
// temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dib_page.h"

namespace zep::teskel {

using faxtiff::PageFile;
using faxtiff::TiffOptions;

// nullptr when the temporary file cannot be made.
std::unique_ptr<PageFile> open_tiff_file(const std::filesystem::path& path, const TiffOptions& options);
std::unique_ptr<PageFile> open_pdf_file(const std::filesystem::path& path);

}  // namespace zep::teskel
