// Pixmont.so bound by name (see image_library.h).
#include "zep/tollan/image_library.h"

#include <filesystem>

#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"

namespace zep::tollan {

namespace {

using CreateObjectFn = int32_t (*)(const char*, int32_t*);
using ReleaseObjectFn = int32_t (*)(int32_t*);
using TiffCheckFn = int32_t (*)(const char*);
using TiffMergeFn = int32_t (*)(const char*, const char*, int32_t*, int32_t*);
using TiffPageGetFn = int32_t (*)(const char*, int32_t*);
using FineToStdFn = int32_t (*)(const char*, const char*, int32_t);
using FreeSpaceFn = int32_t (*)(const char*, int32_t*, int32_t*);

constexpr int32_t kNotDone = -1;

// The library works relative to its own folder.
void enter_directory_path() {
  std::error_code ec;
  std::filesystem::current_path(form::GetDirectoryPath(), ec);
}

template <typename Fn, typename... Args>
int32_t call(const char* name, int32_t fallback, Args... args) {
  enter_directory_path();
  return form::pixmont_library().call<Fn, int32_t>(name, fallback, args...);
}

}  // namespace

int32_t ImgCreateObject(const std::string& name, int32_t wait_ms) {
  return call<CreateObjectFn>("ImgCreateObject", kLockError, name.c_str(), &wait_ms);
}

int32_t ImgReleaseObject(int32_t handle) {
  return call<ReleaseObjectFn>("ImgReleaseObject", kNotDone, &handle);
}

int32_t ImgTiffCheck(const std::string& path) {
  return call<TiffCheckFn>("ImgTiffCheck", 0, path.c_str());
}

int32_t ImgTiffMerge(const std::string& source, const std::string& target, int32_t& first,
                     int32_t& second) {
  return call<TiffMergeFn>("ImgTiffMerge", kNotDone, source.c_str(), target.c_str(), &first,
                           &second);
}

int32_t ImgTiffPageGet(const std::string& path) {
  int32_t pages = 0;
  call<TiffPageGetFn>("ImgTiffPageGet", kNotDone, path.c_str(), &pages);
  return pages > 0 ? pages : 0;
}

int32_t ImgFineToStd(const std::string& source, const std::string& target, int32_t code) {
  return call<FineToStdFn>("ImgFineToStd", kNotDone, source.c_str(), target.c_str(), code);
}

int32_t GetSystemFreeSpace(const std::string& drive, int32_t limit, int32_t mode) {
  return call<FreeSpaceFn>("GetSystemFreeSpace", kFreeSpaceUnknown, drive.c_str(), &limit, &mode);
}

}  // namespace zep::tollan
