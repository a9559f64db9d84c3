// The three conversions behind Lusker's exports: a TIFF's pages, one JPEG,
// or several JPEGs in page order, into one PDF whose pages are sized from
// each image's resolution. A conversion is all or nothing: the PDF appears
// under its path only when every page went in (the writer's temporary name
// and rename), and a failed one leaves no file. Any thread; conversions share
// no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zep::lusker {

// The pages written, or 0 when the conversion failed.
int32_t tiff_to_pdf(const std::filesystem::path& tiff, const std::filesystem::path& pdf);
int32_t jpegs_to_pdf(const std::vector<std::filesystem::path>& jpegs, const std::filesystem::path& pdf);

}  // namespace zep::lusker
