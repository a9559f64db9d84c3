// Pixmont.so bound by name (see image_library.h).
#include "zep/tollan/image_library.h"

#include <filesystem>

#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"
#include "zep/pixmont.h"
#include "zep/tollan/form_support.h"

namespace zep::tollan {

namespace {

using CreateObjectFn = decltype(&::ImgCreateObject);
using ReleaseObjectFn = decltype(&::ImgReleaseObject);
using TiffCheckFn = decltype(&::ImgTiffCheck);
using TiffMergeFn = decltype(&::ImgTiffMerge);
using TiffPageGetFn = decltype(&::ImgTiffPageGet);
using FineToStdFn = decltype(&::ImgFineToStd);
using FreeSpaceFn = decltype(&::GetSystemFreeSpace);
using KqtToTiffFn = decltype(&::ImgKqtToTiff);
using CmmtChkFn = decltype(&::ImgCmmtChk);
using InstallDirectoryFn = decltype(&::ImgGetInstallDirectory);

// Fallback answer for the wrappers that have no more specific code of their own to report when the
// call cannot be made.
constexpr int32_t kNotDone = PIXMONT_BAD_ARGUMENT;

// The wrappers hand the library's codes on without translating them, so callers compare results
// with this module's own constants. These checks stop the build as soon as one of those constants
// and its counterpart in pixmont.h differ.
static_assert(kLockError == PIXMONT_LOCK_ERROR && kLockHeldElsewhere == PIXMONT_LOCK_HELD);
static_assert(kImageYes == PIXMONT_RELEASED && kImageYes == PIXMONT_TIFF_USABLE);
static_assert(kImageDone == PIXMONT_OK && kFreeSpaceEnough == PIXMONT_SPACE_ENOUGH);
static_assert(kFreeSpaceBelowLimit == PIXMONT_SPACE_BELOW_LIMIT);
static_assert(kFreeSpaceUnknown == PIXMONT_SPACE_FAILED);
static_assert(kPathNotFound == PIXMONT_PATH_NOT_FOUND);
static_assert(kNetworkPathNotFound == PIXMONT_BAD_NETWORK_PATH);
static_assert(kNetworkNameNotFound == PIXMONT_BAD_NETWORK_NAME);
static_assert(kFreeSpaceKilobytes == PIXMONT_SPACE_KILOBYTES);
static_assert(kCoverTextCut == PIXMONT_COVER_CUT);

// The arguments are taken by value, so a wrapper must pass an address wherever the library expects
// a pointer. Fn comes from the declaration in pixmont.h, while the return type is fixed at int32_t
// for every entry point called here.
template <typename Fn, typename... Args>
int32_t call(const char* name, int32_t fallback, Args... args) {
  // The library works relative to its own folder.
  EnterDirectoryPath();
  return form::pixmont_library().call<Fn, int32_t>(name, fallback, args...);
}

}  // namespace

// The library gets the address of this function's own copy of wait_ms, so anything it stores there
// does not reach the caller.
int32_t ImgCreateObject(const std::string& name, int32_t wait_ms) {
  return call<CreateObjectFn>("ImgCreateObject", kLockError, name.c_str(), &wait_ms);
}

int32_t ImgReleaseObject(int32_t handle) {
  return call<ReleaseObjectFn>("ImgReleaseObject", PIXMONT_NOT_RELEASED, &handle);
}

int32_t ImgTiffCheck(const std::string& path) {
  return call<TiffCheckFn>("ImgTiffCheck", PIXMONT_TIFF_UNUSABLE, path.c_str());
}

// The addresses of first and second go straight to the library, so the caller sees whatever it
// stores in them.
int32_t ImgTiffMerge(const std::string& source, const std::string& target, int32_t& first,
                     int32_t& second) {
  return call<TiffMergeFn>("ImgTiffMerge", kNotDone, source.c_str(), target.c_str(), &first,
                           &second);
}

// The count comes back through pages and the call's own result is ignored. Because pages starts at
// 0 and negative values are cut to 0, a caller gets 0 whenever no usable count was stored.
int32_t ImgTiffPageGet(const std::string& path) {
  int32_t pages = 0;
  call<TiffPageGetFn>("ImgTiffPageGet", kNotDone, path.c_str(), &pages);
  return pages > 0 ? pages : 0;
}

int32_t ImgFineToStd(const std::string& source, const std::string& target, int32_t code) {
  return call<FineToStdFn>("ImgFineToStd", kNotDone, source.c_str(), target.c_str(), code);
}

// As with wait_ms above, limit and mode are local copies whose addresses are passed; only the
// returned code reaches the caller.
int32_t GetSystemFreeSpace(const std::string& drive, int32_t limit, int32_t mode) {
  return call<FreeSpaceFn>("GetSystemFreeSpace", kFreeSpaceUnknown, drive.c_str(), &limit, &mode);
}

// The four pointers are handed over unchanged and must stay valid during the call. Of the
// parameters, mode alone is a reference, so a value stored there is visible to the caller.
int32_t ImgKqtToTiff(const std::string& sheet, const std::string& target, const void* recipient,
                     const void* sender, const char* comment, const char* subject, int32_t& mode) {
  return call<KqtToTiffFn>("ImgKqtToTiff", PIXMONT_COVER_NOT_WRITTEN, sheet.c_str(), target.c_str(), recipient,
                           sender, comment, subject, &mode);
}

int32_t ImgCmmtChk(const std::string& sheet, const std::string& text, const std::string& item) {
  return call<CmmtChkFn>("ImgCmmtChk", PIXMONT_COVER_NO_SHEET, sheet.c_str(), text.c_str(), item.c_str(), 0);
}

int32_t ImgGetInstallDirectory() { return call<InstallDirectoryFn>("ImgGetInstallDirectory", kNotDone); }

}  // namespace zep::tollan
