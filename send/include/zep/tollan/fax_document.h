// The fax document and the named locks that guard it.
//
// The fax document is the one multi-page TIFF ("TIFFFILE NAME" of Norbel.cfg,
// default FaxTemp.tif, in the Setting Path) that the fax printer renders
// printed documents into and that the send panel previews and sends. A new
// document is appended to it as further pages. Every writer and reader holds
// the fax-document lock (Norbel.cfg "OBJECT NAME") of the image library while
// it works on the file.
//
// Named locks of the image library used by the send program:
//   fax-document lock   "OBJECT NAME"                        GetTiffLock, polled
//   print-process lock  "Pellmark Print Process Object Name" the intake by
//                       printing (with a time-out), the second start's wait
//   error-message lock  "Error Message Object"               one try: only one
//                       start at a time tells that its file is no TIFF
//
// Taking a document in (TakeCommandLineDocument) never leaves the fax
// document half made: the pages are merged into a fresh work file "tmp.tif"
// of the cover-sheet folder (any stale one removed first), which is then
// renamed over the fax document; a failed step leaves the document as it was.
//
// Callers: the start-up, the send command, the preview and the panel's
// hand-over, on the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zep::tollan {

inline constexpr const char* kPrintProcessLock = "Pellmark Print Process Object Name";
inline constexpr const char* kErrorMessageLock = "Error Message Object";
inline constexpr const char* kMergeWorkFile = "tmp.tif";
inline constexpr int kLockPollMs = 200;

// Takes the named lock, polling every 200 ms while it is held elsewhere, and
// answers its handle. An empty name is replaced by "OBJECT NAME" (written
// back into `name`). When the image library reports an error the wait ends
// at once with "Message36" and the answer 0: the caller goes its way without
// the lock.
int32_t GetTiffLock(std::string& name);
// Gives the lock back; "Message38" when the library did not release it. The
// library's answer (1 released).
int32_t ReleaseTiffLock(int32_t& handle);
// Appends the source's pages to the target (made when missing): 0; 1 after
// a trace line and "Message17" when the merge failed.
int32_t MergeTiffFile(const std::string& source, const std::string& target, int32_t& first,
                      int32_t& second);

// One take of a lock, given back when the object goes unless released first.
class TiffLock {
 public:
  TiffLock() = default;
  explicit TiffLock(int32_t handle) : handle_(handle) {}
  TiffLock(TiffLock&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  TiffLock& operator=(TiffLock&& other) noexcept;
  TiffLock(const TiffLock&) = delete;
  TiffLock& operator=(const TiffLock&) = delete;
  ~TiffLock() { release(); }

  // GetTiffLock of `name` ("" the fax-document lock).
  static TiffLock take(std::string name = "");
  bool held() const { return handle_ != 0; }
  int32_t handle() const { return handle_; }
  // ReleaseTiffLock; 1 when released (also when nothing was held).
  int32_t release();

 private:
  int32_t handle_ = 0;
};

// Settings without which the program cannot run: "Message50" and true when
// CountryCode, DeviceConnectionRetry or DeviceConnectionInterval is 0 or
// missing (the program then ends). Fills the start-up globals.
bool CheckStartSettings();
// The command-line text as g_strCommandTiff keeps it: one pair of enclosing
// double quotes removed.
std::string command_tiff_text(const std::string& command_line);
// Takes g_strCommandTiff into the fax document (see above). True when
// start-up may go on; false when the program must end (a message has been
// shown, or another start is showing it).
bool TakeCommandLineDocument();

}  // namespace zep::tollan
