// The exports of Lusker.so: thin boundaries that check their arguments, run
// a conversion and map it to the result. No exception leaves them.
#include <cstring>
#include <exception>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "pdf_conversion.h"
#include "zep/lusker.h"

namespace {

// An absolute path of a file, else empty.
std::filesystem::path file_path(const char* text) {
  // A null, empty or relative path ends up as the empty path, which callers test for instead of a
  // separate error.
  if (text == nullptr || text[0] != '/') return {};
  std::filesystem::path path(text);
  // "/scans/a.pdf" passes, while "/scans/" has no file name part and is refused like a relative
  // path.
  return path.has_filename() ? path : std::filesystem::path();
}

// Each return of the exports goes through here, so a non-null `pages` is written on failure too; a
// count of 0 becomes LUSKER_FAILED.
int32_t finish(int32_t written, int32_t* pages) {
  if (pages != nullptr) *pages = written;
  return written > 0 ? LUSKER_OK : LUSKER_FAILED;
}

int32_t convert_jpegs(std::vector<std::filesystem::path> jpegs, const char* pdf_path, int32_t* pages) {
  const std::filesystem::path pdf = file_path(pdf_path);
  if (pdf.empty() || jpegs.empty()) return finish(0, pages);
  // One unusable path refuses the whole batch before the conversion starts, so no page is dropped
  // silently.
  for (const std::filesystem::path& jpeg : jpegs)
    if (jpeg.empty()) return finish(0, pages);
  try {
    return finish(zep::lusker::jpegs_to_pdf(jpegs, pdf), pages);
  } catch (const std::exception&) {
    return finish(0, pages);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t LuskerFromTiff(const char* tiff_path, const char* pdf_path,
                                                                        int32_t* pages) {
  const std::filesystem::path tiff = file_path(tiff_path);
  const std::filesystem::path pdf = file_path(pdf_path);
  if (tiff.empty() || pdf.empty()) return finish(0, pages);
  try {
    return finish(zep::lusker::tiff_to_pdf(tiff, pdf), pages);
  } catch (const std::exception&) {
    return finish(0, pages);
  }
}

extern "C" __attribute__((visibility("default"))) int32_t LuskerFromJpeg(const char* jpeg_path, const char* pdf_path,
                                                                        int32_t* pages) {
  // A refused path arrives as a list of one empty path, so the loop in convert_jpegs catches it,
  // not its empty-list test.
  return convert_jpegs({file_path(jpeg_path)}, pdf_path, pages);
}

extern "C" __attribute__((visibility("default"))) int32_t LuskerFromJpegs(const char* paths, int32_t count,
                                                                         const char* pdf_path, int32_t* pages) {
  if (paths == nullptr || count <= 0) return finish(0, pages);
  std::vector<std::filesystem::path> jpegs;
  for (int32_t i = 0; i < count; ++i) {
    // A slot's path ends inside its slot; one that fills it is refused.
    const char* slot = paths + static_cast<std::size_t>(i) * LUSKER_PATH_SLOT;
    // The longest path is 259 bytes plus its zero. The bounded search keeps a slot without a zero
    // from running on into the next one, which for slot 0 starts at byte 260.
    if (::strnlen(slot, LUSKER_PATH_SLOT) == LUSKER_PATH_SLOT) return finish(0, pages);
    jpegs.push_back(file_path(slot));
  }
  return convert_jpegs(std::move(jpegs), pdf_path, pages);
}

// Callers reach these functions through the header's pointer types, so a signature that drifts
// from them must stop the build.
static_assert(std::is_same_v<decltype(&LuskerFromTiff), LuskerFromTiffFn>);
static_assert(std::is_same_v<decltype(&LuskerFromJpeg), LuskerFromJpegFn>);
static_assert(std::is_same_v<decltype(&LuskerFromJpegs), LuskerFromJpegsFn>);
