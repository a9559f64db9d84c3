// The exports of Pixmont.so (zep/pixmont.h): each checks its arguments, calls
// the C++ code below it and catches everything, answering the library's
// result codes.
#include <cstdint>
#include <string_view>

#include <cstring>
#include <ctime>

#include "cover_render.h"
#include "free_space.h"
#include "named_locks.h"
#include "tiff_files.h"
#include "zep/api.h"
#include "zep/pixmont.h"

namespace {

// Null is tested before the first byte is read, so callers can pass any pointer. Null and "" both
// count as no path.
bool present(const char* path) { return path != nullptr && *path != '\0'; }

}  // namespace

extern "C" {

ZEP_API int32_t ImgCreateObject(const char* name, int32_t* wait_ms) {
  try {
    // Only null is refused here. An empty name goes on to take_lock, which issues a handle with no
    // lock behind it.
    if (name == nullptr) return PIXMONT_LOCK_ERROR;
    // A negative wait reads as unsigned, as the system's waits do: -1 has no limit.
    const uint32_t wait = wait_ms != nullptr ? static_cast<uint32_t>(*wait_ms) : 0;
    // Other negative waits stay finite: -2 becomes 4294967294 ms, about 49.7 days.
    return zep::pixmont::take_lock(std::string_view(name), wait);
  } catch (...) {
    return PIXMONT_LOCK_ERROR;
  }
}

ZEP_API int32_t ImgReleaseObject(int32_t* handle) {
  try {
    if (handle == nullptr) return PIXMONT_NOT_RELEASED;
    // The caller's variable keeps the old id, so releasing through it again finds no take and
    // answers PIXMONT_NOT_RELEASED, unless that id has been issued anew.
    return zep::pixmont::release_lock(*handle);
  } catch (...) {
    return PIXMONT_NOT_RELEASED;
  }
}

ZEP_API int32_t ImgTiffCheck(const char* path) {
  try {
    return present(path) && zep::pixmont::tiff_usable(path) ? PIXMONT_TIFF_USABLE : PIXMONT_TIFF_UNUSABLE;
  } catch (...) {
    return PIXMONT_TIFF_UNUSABLE;
  }
}

ZEP_API int32_t ImgTiffMerge(const char* source, const char* target, int32_t* /*reserved1*/,
                             int32_t* /*reserved2*/) {
  try {
    if (!present(source) || !present(target)) return PIXMONT_BAD_ARGUMENT;
    return zep::pixmont::merge_tiff(source, target);
  } catch (...) {
    return PIXMONT_WRITE_FAILED;
  }
}

ZEP_API int32_t ImgTiffPageGet(const char* path, int32_t* pages) {
  try {
    // This test must come before the zeroing below, which in turn precedes the path test, so a
    // caller that ignores the result still reads 0 pages for a null or empty path.
    if (pages == nullptr) return PIXMONT_BAD_ARGUMENT;
    *pages = 0;
    if (!present(path)) return PIXMONT_BAD_ARGUMENT;
    return zep::pixmont::tiff_page_count(path, *pages);
  } catch (...) {
    return PIXMONT_UNREADABLE;
  }
}

ZEP_API int32_t ImgFineToStd(const char* source, const char* target, int32_t code) {
  try {
    if (!present(source) || !present(target)) return PIXMONT_BAD_ARGUMENT;
    return zep::pixmont::fine_to_std(source, target, code);
  } catch (...) {
    return PIXMONT_WRITE_FAILED;
  }
}

ZEP_API int32_t GetSystemFreeSpace(const char* drive, int32_t* limit, int32_t* mode) {
  try {
    // An empty drive passes this test. free_space answers it with PIXMONT_PATH_NOT_FOUND, but
    // looks at the mode first, so an unknown mode wins.
    if (drive == nullptr || limit == nullptr || mode == nullptr) return PIXMONT_SPACE_FAILED;
    return zep::pixmont::free_space(drive, *limit, *mode);
  } catch (...) {
    return PIXMONT_SPACE_FAILED;
  }
}

ZEP_API int32_t ImgKqtToTiff(const char* sheet_path, const char* tiff_path, const void* recipient,
                             const void* sender, const char* comment, const char* subject, int32_t* /*mode*/) {
  try {
    if (!present(sheet_path)) return PIXMONT_COVER_NO_SHEET;
    if (!present(tiff_path)) return PIXMONT_COVER_NOT_WRITTEN;
    // Both records start out as those of an empty person, which is what a null argument leaves in
    // place.
    zep::pixmont::CoverTexts texts{zep::coversheet::make_person_record({}), zep::coversheet::make_person_record({}),
                                   comment != nullptr ? comment : "", subject != nullptr ? subject : ""};
    // Copies the full record size whatever the caller holds, so a non-null pointer must have that
    // many readable bytes behind it.
    if (recipient != nullptr) std::memcpy(&texts.recipient, recipient, sizeof texts.recipient);
    if (sender != nullptr) std::memcpy(&texts.sender, sender, sizeof texts.sender);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124, 2, 5 becomes 5 March 2024. The date is read
    // once, so every date frame shows the same day.
    const zep::coversheet::CivilDate today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    return zep::pixmont::render_cover_sheet(sheet_path, tiff_path, texts, today);
  } catch (...) {
    return PIXMONT_COVER_NOT_WRITTEN;
  }
}

ZEP_API int32_t ImgCmmtChk(const char* sheet_path, const char* text, const char* item, int32_t /*reserved*/) {
  try {
    // The item becomes a string_view below, which must not be built from null. A null text is read
    // as empty and fits any readable sheet.
    if (!present(sheet_path) || item == nullptr) return PIXMONT_COVER_NO_SHEET;
    return zep::pixmont::check_cover_text(sheet_path, text != nullptr ? text : "", item);
  } catch (...) {
    return PIXMONT_COVER_NO_SHEET;
  }
}

ZEP_API int32_t ImgGetInstallDirectory(void) { return PIXMONT_OK; }

}  // extern "C"
