// The send program's calls of the image library Pixmont.so: the named locks
// over the fax document, the TIFF check, merge, page count and resolution
// change, and the free-space test. Each export is bound by name from the
// Directory Path at its first call, and the Directory Path is made the
// current folder before every call, as the library expects.
//
// A library or export that cannot be bound is traced (FAILURE line) and the
// call answers the library's own failure: no lock (0), not a TIFF (0), merge
// and conversion failed (-1), no page count (0 pages), free space unknown
// (kFreeSpaceUnknown).
//
// Callers: the start-up, the document intake, the send command and the
// fitting, on the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zep::tollan {

// ImgCreateObject's answers besides a handle.
inline constexpr int32_t kLockError = 0;
inline constexpr int32_t kLockHeldElsewhere = -100;
// ImgReleaseObject and ImgTiffCheck: done / a usable TIFF.
inline constexpr int32_t kImageYes = 1;
// ImgTiffMerge and ImgFineToStd: done.
inline constexpr int32_t kImageDone = 0;
// GetSystemFreeSpace.
inline constexpr int32_t kFreeSpaceEnough = 0;
inline constexpr int32_t kFreeSpaceBelowLimit = -1;
inline constexpr int32_t kPathNotFound = 3;
inline constexpr int32_t kNetworkPathNotFound = 53;
inline constexpr int32_t kNetworkNameNotFound = 67;
inline constexpr int32_t kFreeSpaceUnknown = -2;
inline constexpr int32_t kFreeSpaceKilobytes = 2;

// The lock named `name` (any text), waiting up to `wait_ms`: a handle, or
// kLockError / kLockHeldElsewhere.
int32_t ImgCreateObject(const std::string& name, int32_t wait_ms);
// Gives one take of a lock back: kImageYes when released.
int32_t ImgReleaseObject(int32_t handle);
int32_t ImgTiffCheck(const std::string& path);
// Appends the source's pages to the target (made when missing): kImageDone.
int32_t ImgTiffMerge(const std::string& source, const std::string& target, int32_t& first,
                     int32_t& second);
// The page count of a TIFF (0 when it has none or cannot be read).
int32_t ImgTiffPageGet(const std::string& path);
// Writes `target` at the resolution of `code`: kImageDone.
int32_t ImgFineToStd(const std::string& source, const std::string& target, int32_t code);
// The free space of `drive` against `limit` (kilobytes with mode 2).
int32_t GetSystemFreeSpace(const std::string& drive, int32_t limit, int32_t mode);

// ImgKqtToTiff and ImgCmmtChk: a subject or comment that its frame would cut.
inline constexpr int32_t kCoverTextCut = -708;
// Renders the sheet into a one-page TIFF with the two 580-byte person
// records; a null comment or subject is none. kImageDone, kCoverTextCut or
// another failure.
int32_t ImgKqtToTiff(const std::string& sheet, const std::string& target, const void* recipient,
                     const void* sender, const char* comment, const char* subject, int32_t& mode);
// Whether `text` fits the sheet's "SUBJECT" or "COMMENT" item:
// kCoverTextCut when it does not.
int32_t ImgCmmtChk(const std::string& sheet, const std::string& text, const std::string& item);
int32_t ImgGetInstallDirectory();

}  // namespace zep::tollan
