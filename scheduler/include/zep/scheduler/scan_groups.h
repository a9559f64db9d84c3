// The scan group table: the JPEG pages a network scanner sends as separate
// LPD jobs, tied by a group identifier, are filed under one base name as they
// come; a completed group waits in its slot for its hand-off; groups whose
// next page does not come within GroupRecvTimeOut are released by the poll.
// Also the unique names against the files of the receive folder
// (FileNameChange) and the multi-page TIFF made of a group's JPEG pages, each
// page's JPEG data kept unchanged.
//
// Threads: the receive callback (Sorvin's thread) and the window thread (hand-
// off, poll, exit question) share the table. The scan lock serialises them:
// check() and file_name_change() from the callback run under it, every other
// caller outside the hand-off uses the locked forms; the hand-off, already
// holding the lock, calls the unlocked initialize().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zep/lpr_records.h"
#include "zep/scheduler/remote_copy.h"
#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kScanGroupSlots = 256;

// Group controls (attribute 17).
inline constexpr int32_t kGroupFirstFile = 1;
inline constexpr int32_t kGroupLastFile = 2;
inline constexpr int32_t kGroupEndWithoutFile = 3;
inline constexpr int32_t kGroupCancel = 4;
inline constexpr int32_t kGroupFurtherFile = 5;

// Results of get(): the file belongs to a group (0), a single file (> 0).
inline constexpr int32_t kGroupMember = 0;
inline constexpr int32_t kSingleNoGroupId = 1;
inline constexpr int32_t kSingleBadControl = 2;
inline constexpr int32_t kSingleNotJpeg = 4;
inline constexpr int32_t kGroupNoPath = -1;
inline constexpr int32_t kGroupControlNoPath = -3;
// Results of check() besides a slot index.
inline constexpr int32_t kGroupSequenceError = -1;
inline constexpr int32_t kGroupRenameFailed = -4;
inline constexpr int32_t kGroupCopyNotStarted = -5;
inline constexpr int32_t kGroupNoMemory = -98;
inline constexpr int32_t kGroupTableFull = -99;
// FileNameChange: a name that does not fit its 260 bytes.
inline constexpr int32_t kFileNameTooLong = -4;

// One group, zero-filled before use. In the incoming record `path` is the
// received file and `time` its arrival; in a slot `path` is the group's base
// path (ending in "-") and `time` its deadline.
struct ScanGroupRecord {
  char group_id[128];
  int32_t control;
  int32_t file_count;
  char path[260];
  char extension[16];  // the last three characters of the received path
  int32_t time;        // seconds since 1970
  char document[260];
  int32_t copy_job;    // 0: none
  int32_t copies;      // attribute 35, default 1
  int32_t mode;        // the job's scan mode
};

class ScanGroups {
 public:
  // `table` gives the ring log its settings; `copy` runs the remote copies of
  // groups in scan mode 3. Both outlive the table of groups.
  ScanGroups(ZEP_SYSTEM_TABLE& table, RemoteCopyJobs& copy);
  ~ScanGroups();
  ScanGroups(const ScanGroups&) = delete;
  ScanGroups& operator=(const ScanGroups&) = delete;

  // The scan lock.
  std::mutex& lock() { return lock_; }

  // GroupInformationGet: reads the job's attributes into `out`.
  int32_t get(const LprReceiveRecord& job, const LprTagRecord* tags, ScanGroupRecord& out, int32_t mode);
  // GroupInformationCheck (caller holds the lock): files the received file;
  // the slot index, or a negative result above. `complete` is set when the
  // group is complete.
  int32_t check(ScanGroupRecord& record, int32_t timeout_seconds, int32_t& complete);
  // GroupInformationInitialize: slot -1 releases every occupied slot.
  int32_t initialize(int32_t slot, bool delete_files, bool free_memory);
  int32_t initialize_locked(int32_t slot, bool delete_files, bool free_memory);
  // GroupInformationConfirm: flag 1 counts the open groups within their
  // deadline; flag 0 answers the first expired open group, or -1.
  int32_t confirm(int32_t flag);
  int32_t confirm_locked(int32_t flag);
  // A copy of a slot's record, when the slot is occupied.
  // These two and multi_page_jpeg_to_tiff() take no lock: the caller holds
  // it, or reads a completed slot that only its own hand-off releases.
  bool slot(int32_t index, ScanGroupRecord& out) const;
  // The path of page `page` (from 1) of a slot: "%s%d.%s" of its base path.
  std::string page_path(int32_t index, int32_t page) const;

  // MultiPageJpegToTiff: the slot's pages as one TIFF at `tiff_path`; the
  // last page's result. Failed pages are left out; the first good page
  // starts the file, and with no good page no file is left.
  int32_t multi_page_jpeg_to_tiff(int32_t slot, const std::string& tiff_path);

 private:
  // The steps of check(): the slot search and the step per control, opening
  // (or reopening) a group in slot `index`, and the logged file operations.
  int32_t file_into_group(ScanGroupRecord& record, int32_t timeout_seconds, int32_t& complete);
  int32_t open_group(int32_t index, std::unique_ptr<ScanGroupRecord> slot, ScanGroupRecord& record,
                     int32_t timeout_seconds);
  bool rename_logged(std::string_view from, const std::string& to, const ScanGroupRecord& slot);
  void delete_logged(std::string_view path);

  ZEP_SYSTEM_TABLE& table_;
  RemoteCopyJobs& copy_;
  std::mutex lock_;
  std::array<std::unique_ptr<ScanGroupRecord>, kScanGroupSlots> slots_;
};

// FileNameChange: changes `path` (260 bytes, zero-ended) in place until no
// file of the folder matches it; 0, or kFileNameTooLong.
int32_t FileNameChange(char* path, const char* document);

// JPEG-to-TIFF error codes.
inline constexpr int32_t kJpegOpenFailed = -62;
inline constexpr int32_t kJpegNoMemory = -200;
inline constexpr int32_t kJpegShortRead = -63;
inline constexpr int32_t kJpegNoSoi = -900;
inline constexpr int32_t kJpegNoApp0 = -901;
inline constexpr int32_t kJpegNotJfif = -902;
inline constexpr int32_t kJpegMalformed = -903;  // no baseline frame, or a segment past the end
inline constexpr int32_t kTiffOpenFailed = -61;
inline constexpr int32_t kTiffShortWrite = -64;

// JpegToTiffPage: appends one JPEG page to the TIFF; `next_field` is the file
// position of the previous page's next-directory field (0 for page 1, where
// the header is written), and comes back as this page's.
int32_t JpegToTiffPage(const std::string& jpeg_path, const std::string& tiff_path, int32_t page, int32_t page_count,
                       int64_t& next_field);

}  // namespace zep::scheduler
