// The scan group table of scan_groups.h: reading a job's group attributes,
// filing each received page under its group's base name, releasing groups and
// finding expired ones.
//
// Life of a slot, by the incoming group control:
//
//   (empty) --1--> open: page 1 renamed to <base>1.<ext>     check(), step "open"
//   open    --5--> open: page n renamed to <base>n.<ext>      check(), step "file"
//   open    --1--> open again: pages deleted, page 1 anew     check(), "restart"
//   open    --2--> completed: last page filed                 check(), "file"
//   open    --3--> completed: no page with it                 check()
//   open    --4--> (empty): pages deleted                     check() -> initialize()
//   open    --deadline passed--> found by confirm(0); the poll releases it
//   completed --hand-off--> (empty)                           initialize()
//
// In scan mode 3 every page also goes to the group's remote-copy job, and a
// completed group is released at once with its files kept (they are printed).
// A completed slot (control 2 or 3) is neither matched nor reused until it is
// released; only open slots count for time-outs.
//
// Invariants: a slot's base path fits its 260 bytes and ends in "-"; its page
// files are exactly <base>1 .. <base>file_count. Every member except the const
// readers runs under the scan lock (lock()); check() and initialize() expect
// the caller to hold it, the *_locked forms take it.
#include "zep/scheduler/scan_groups.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "zep/files.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

// Attribute codes of a scan job.
constexpr uint8_t kTagDataFormat = 3;
constexpr uint8_t kTagGroupId = 16;
constexpr uint8_t kTagGroupControl = 17;
constexpr uint8_t kTagCopies = 35;

constexpr int32_t kDataFormatTiff = 1;
constexpr int32_t kDataFormatJpeg = 4;
constexpr int32_t kScanModeRemoteCopy = 3;

// A signed 16-bit number at byte 2 of an attribute (the value's first two bytes).
int32_t tag_short(const LprTagRecord& tag) {
  int16_t value = 0;
  std::memcpy(&value, tag.value, sizeof value);
  return value;
}

bool completed(const ScanGroupRecord& record) {
  return record.control == kGroupLastFile || record.control == kGroupEndWithoutFile;
}

int32_t now_seconds() { return static_cast<int32_t>(std::time(nullptr)); }

std::string_view field(const char (&text)[128]) { return zep::text::read_field(text); }
std::string_view field(const char (&text)[260]) { return zep::text::read_field(text); }

}  // namespace

ScanGroups::ScanGroups(ZEP_SYSTEM_TABLE& table, RemoteCopyJobs& copy) : table_(table), copy_(copy) {}

ScanGroups::~ScanGroups() = default;

int32_t ScanGroups::get(const LprReceiveRecord& job, const LprTagRecord* tags, ScanGroupRecord& out,
                        int32_t mode) {
  out = ScanGroupRecord{};
  int32_t format = kDataFormatTiff;
  out.copies = 1;
  const int32_t count = tags == nullptr ? 0 : job.tag_count;
  for (int32_t i = 0; i < count; ++i) {
    const LprTagRecord& tag = tags[i];
    switch (tag.tag) {
      case kTagGroupId: {
        // The value may run to 255 bytes; the identifier keeps what fits its
        // field (127 bytes, cut between characters), and matching compares
        // the cut identifiers, so every page of one group still meets.
        std::string_view value(tag.value, tag.length);
        value = value.substr(0, value.find('\0'));
        zep::text::copy_to_field(out.group_id, value);
        break;
      }
      case kTagGroupControl:
        out.control = tag_short(tag);
        break;
      case kTagDataFormat:
        format = tag_short(tag);
        break;
      case kTagCopies:
        out.copies = tag_short(tag);
        break;
      default:
        break;
    }
  }
  const std::string_view path = zep::text::read_field(job.file);
  zep::text::copy_to_field(out.path, path);
  zep::text::copy_to_field(out.extension, path.substr(path.size() < 3 ? 0 : path.size() - 3));
  zep::text::copy_to_field(out.document, zep::text::read_field(job.document));
  out.time = now_seconds();
  out.mode = mode;

  if (out.group_id[0] == '\0') return path.empty() ? kGroupNoPath : kSingleNoGroupId;
  if (out.control < kGroupFirstFile || out.control > kGroupFurtherFile) return kSingleBadControl;
  const bool carries_file =
      out.control == kGroupFirstFile || out.control == kGroupLastFile || out.control == kGroupFurtherFile;
  if (carries_file && path.empty()) return kGroupControlNoPath;
  // A TIFF with a group identifier is a single file.
  if (format != kDataFormatJpeg) return kSingleNotJpeg;
  return kGroupMember;
}

int32_t ScanGroups::check(ScanGroupRecord& record, int32_t timeout_seconds, int32_t& complete) {
  log_line(table_, 0,
           format_text(">>> Group Information Check Start(GroupID:%s GroupCtrl:%d TimeOut:%d)", record.group_id,
                       record.control, timeout_seconds));
  complete = 0;
  const int32_t result = file_into_group(record, timeout_seconds, complete);
  log_line(table_, result,
           format_text("<<< Group Information Check End  (GroupID:%s GroupCtrl:%d FileCount:%d)", record.group_id,
                       record.control, record.file_count));
  return result;
}

int32_t ScanGroups::file_into_group(ScanGroupRecord& record, int32_t timeout_seconds, int32_t& complete) {
  int32_t empty = -1;
  int32_t match = -1;
  for (int32_t i = 0; i < kScanGroupSlots; ++i) {
    const auto& slot = slots_[static_cast<std::size_t>(i)];
    if (!slot) {
      if (empty < 0) empty = i;
      continue;
    }
    if (completed(*slot)) continue;
    if (field(slot->group_id) == field(record.group_id)) {
      match = i;
      break;
    }
  }

  if (match < 0) {
    if (record.control != kGroupFirstFile) {
      // A page of a group whose first page never came.
      delete_logged(field(record.path));
      log_line(table_, kGroupSequenceError,
               format_text("$$$ Sequence Error GroupID(%s) GroupCtrl(%d)", record.group_id, record.control));
      return kGroupSequenceError;
    }
    if (empty < 0) {
      log_line(table_, kGroupTableFull, format_text("$$$ ScanMng Table Full(%d)", kScanGroupSlots));
      return kGroupTableFull;
    }
    auto slot = std::unique_ptr<ScanGroupRecord>(new (std::nothrow) ScanGroupRecord{});
    if (!slot) {
      log_line(table_, kGroupNoMemory, "$$$ ScanMng Table Allocate Error");
      return kGroupNoMemory;
    }
    return open_group(empty, std::move(slot), record, timeout_seconds);
  }

  ScanGroupRecord& slot = *slots_[static_cast<std::size_t>(match)];
  switch (record.control) {
    case kGroupFirstFile: {
      // The identifier starts again: drop the pages so far and refile.
      initialize(match, true, false);
      auto reused = std::move(slots_[static_cast<std::size_t>(match)]);
      return open_group(match, std::move(reused), record, timeout_seconds);
    }
    case kGroupFurtherFile:
    case kGroupLastFile: {
      slot.control = record.control;
      ++slot.file_count;
      slot.time = record.time + timeout_seconds;
      const std::string page = page_path(match, slot.file_count);
      if (!rename_logged(field(record.path), page, slot)) {
        initialize(match, true, true);
        return kGroupRenameFailed;
      }
      if (slot.mode == kScanModeRemoteCopy && slot.copy_job != 0) copy_.send_data(slot.copy_job, page);
      break;
    }
    case kGroupEndWithoutFile:
      // Whatever came with it stays under its received name.
      slot.control = record.control;
      break;
    case kGroupCancel:
      slot.control = record.control;
      initialize(match, true, true);
      break;
    default:
      break;
  }
  if (record.control == kGroupLastFile || record.control == kGroupEndWithoutFile) {
    complete = 1;
    // A remote-copy group is done once its job is printed; its files stay.
    // Released also when its job never started, since no hand-off comes for
    // mode 3 and the completed slot would be held until exit.
    if (slot.mode == kScanModeRemoteCopy) {
      if (slot.copy_job != 0) copy_.end_job(slot.copy_job);
      slot.copy_job = 0;
      initialize(match, false, true);
    }
  }
  if (const auto& kept = slots_[static_cast<std::size_t>(match)]) record = *kept;
  return match;
}

int32_t ScanGroups::open_group(int32_t index, std::unique_ptr<ScanGroupRecord> slot, ScanGroupRecord& record,
                               int32_t timeout_seconds) {
  *slot = ScanGroupRecord{};
  std::memcpy(slot->group_id, record.group_id, sizeof slot->group_id);
  slot->control = kGroupFirstFile;
  slot->file_count = 1;
  // Base path: the received path without its ".ext", then "-", made unique.
  const std::string_view received = field(record.path);
  std::string base(received.substr(0, received.size() < 4 ? 0 : received.size() - 4));
  base += '-';
  if (zep::text::copy_to_field(slot->path, base) != base.size() ||
      FileNameChange(slot->path, record.document) != 0) {
    // No unique base name fits: nothing is opened, the file stays as received.
    log_line(table_, kGroupRenameFailed,
             format_text("$$$ File Rename Error GroupFileNo(%s:%d)", base.c_str(), 1));
    return kGroupRenameFailed;
  }
  std::memcpy(slot->extension, record.extension, sizeof slot->extension);
  slot->time = record.time + timeout_seconds;
  std::memcpy(slot->document, record.document, sizeof slot->document);
  slot->copies = record.copies;
  slot->mode = record.mode;
  ScanGroupRecord& opened = *slot;
  slots_[static_cast<std::size_t>(index)] = std::move(slot);

  const std::string page = page_path(index, 1);
  // A failed rename keeps the slot: it expires like any group left open.
  if (!rename_logged(received, page, opened)) return kGroupRenameFailed;
  if (opened.mode == kScanModeRemoteCopy) {
    if (copy_.start_job(opened.copy_job, opened.copies) != 0) {
      opened.copy_job = 0;
      return kGroupCopyNotStarted;
    }
    copy_.send_data(opened.copy_job, page);
  }
  record = opened;
  return index;
}

bool ScanGroups::rename_logged(std::string_view from, const std::string& to, const ScanGroupRecord& slot) {
  const auto outcome = zep::files::move_file(std::string(from), to, zep::files::IfTargetExists::Fail);
  if (outcome.ok()) return true;
  log_line(table_, kGroupRenameFailed,
           format_text("$$$ File Rename Error GroupFileNo(%s:%d)", slot.path, slot.file_count));
  return false;
}

void ScanGroups::delete_logged(std::string_view path) {
  const std::string file(path);
  const auto outcome = zep::files::delete_file(file);
  if (outcome.ok())
    log_line(table_, 0, format_text("$$$ %s DeleteFile Success", file.c_str()));
  else
    log_line(table_, outcome.error, format_text("$$$ %s DeleteFile Failure[%d]", file.c_str(), outcome.error));
}

int32_t ScanGroups::initialize(int32_t slot, bool delete_files, bool free_memory) {
  log_line(table_, 0, format_text(">>> Group Information Initialize Start(Index:%d)", slot));
  const bool all = slot == -1;
  for (int32_t i = all ? 0 : slot; i >= 0 && i < kScanGroupSlots; ++i) {
    auto& held = slots_[static_cast<std::size_t>(i)];
    if (held) {
      ScanGroupRecord& group = *held;
      log_line(table_, 0,
               format_text("$$$ ScanMng Table Free (GroupID:%s GroupCtrl:%d)", group.group_id, group.control));
      // Releasing every slot keeps the files of completed groups (their
      // hand-off owns them); a remote-copy group's files belong to its job.
      if (delete_files && group.mode != kScanModeRemoteCopy && (!all || !completed(group)))
        for (int32_t page = 1; page <= group.file_count; ++page) delete_logged(page_path(i, page));
      if (group.mode == kScanModeRemoteCopy && group.copy_job != 0) copy_.abort_job(group.copy_job);
      if (free_memory)
        held.reset();
      else
        group = ScanGroupRecord{};
    }
    if (!all) break;
  }
  log_line(table_, 0, "<<< Group Information Initialize End");
  return 0;
}

int32_t ScanGroups::initialize_locked(int32_t slot, bool delete_files, bool free_memory) {
  std::lock_guard hold(lock_);
  return initialize(slot, delete_files, free_memory);
}

int32_t ScanGroups::confirm(int32_t flag) {
  const int32_t now = now_seconds();
  if (flag == 1) {
    log_line(table_, 0, ">>> Group Information Confirm(Executing Job) Start");
    int32_t open = 0;
    for (const auto& slot : slots_)
      if (slot && !completed(*slot) && now <= slot->time) ++open;
    log_line(table_, open, "<<< Group Information Confirm(Executing Job) End");
    return open;
  }
  for (int32_t i = 0; i < kScanGroupSlots; ++i) {
    const auto& slot = slots_[static_cast<std::size_t>(i)];
    if (slot && !completed(*slot) && now > slot->time) {
      log_line(table_, -1, format_text("$$$ TimeOut Error GroupFileNo(%s:%d)", slot->path, slot->file_count));
      return i;
    }
  }
  return -1;
}

int32_t ScanGroups::confirm_locked(int32_t flag) {
  std::lock_guard hold(lock_);
  return confirm(flag);
}

bool ScanGroups::slot(int32_t index, ScanGroupRecord& out) const {
  if (index < 0 || index >= kScanGroupSlots) return false;
  const auto& held = slots_[static_cast<std::size_t>(index)];
  if (!held) return false;
  out = *held;
  return true;
}

std::string ScanGroups::page_path(int32_t index, int32_t page) const {
  ScanGroupRecord group{};
  if (!slot(index, group)) return {};
  return format_text("%s%d.%s", group.path, page, group.extension);
}

}  // namespace zep::scheduler
