// Fax-log entries: adding an entry to a fax log (QuorrelLogAddEntry) and
// changing, requeuing or cancelling one (QuorrelLogSetEntry), with the pieces
// both share: stored dates, the redial count rule, the entry folder and the
// file copy rule.
//
// An entry is a FaxLogEntry row plus a folder of its own below the image
// folder, named by its id in ten digits ("0000000042"). File columns hold
// names relative to the image folder ("0000000042/image.tif"); the caller's
// record names sources to copy (absolute, or relative to the current folder
// and then to the image folder).
//
// Invariants kept here:
//   - Adding is all or nothing: the row, its file names and the log's
//     lastupdate are written in one transaction on one connection, and the
//     entry folder is removed again unless that transaction commits. So a
//     failed add leaves no row and no folder, and the scheduler is woken only
//     for an entry that exists.
//   - A new entry's folder starts empty and is its own: anything already at
//     its name (left by an add killed before its commit, whose id the next
//     add gets again) is removed first.
//   - The image folder and the entry folders are used only as real folders:
//     a symbolic link in their place is refused, never followed; the files
//     of such an entry fail with a path-error line.
//   - A file that cannot be copied is no failure: its column stays empty and a
//     path-error line names the source.
//   - A name read from a file column is used as a path only when it is this
//     entry's folder and one plain name inside it (no separators beyond that
//     one, no ".."); an org_file whose source name is not plain is refused.
//   - Every value is bound; the session (fax logs and devices, 0x18) is held
//     from the first statement to the last and given back before the
//     scheduler is woken.
//
// Callers: exports_entry.cpp. The functions trace themselves (call_trace.h)
// and turn engine errors into result codes; anything else they throw is the
// export's to catch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zep/quorrel_config.h"
#include "zep/quorrel_records.h"

namespace zep::db {
class Database;
}

namespace zep::quorrel {

class CallTrace;

// ---- Stored dates -----------------------------------------------------------

// Each field clamped: second and minute 0-59, hour 0-23, day 1-31, month
// 1-12, year 2003-9999; day of week and milliseconds 0. A day past the end of
// its month (31 April) is kept and so counts on into the next month.
QUORREL_SYSTEMTIME clamp_entry_time(const QUORREL_SYSTEMTIME& time);
// The date value stored for a time record (clamped first).
double stored_entry_date(const QUORREL_SYSTEMTIME& time);
// The current local time as a stored date.
double stored_entry_now();

// ---- Redials ----------------------------------------------------------------

// The redial_count stored for `given` under the "Fax Redial Count" setting:
// `given` unchanged when the setting is -1; otherwise `given` when it is
// above 0, else the setting.
int32_t stored_redial_count(int32_t given, int32_t setting);

// ---- Entry folder and files -------------------------------------------------

// The six file fields, in the order they are copied.
enum class EntryFile { kImageTiff, kImagePdf, kImageJpeg, kOrgFile, kCoverPdf, kCoverJpeg };
inline constexpr EntryFile kEntryFiles[] = {EntryFile::kImageTiff, EntryFile::kImagePdf, EntryFile::kImageJpeg,
                                            EntryFile::kOrgFile,   EntryFile::kCoverPdf, EntryFile::kCoverJpeg};

// The column (and record field) name of a file field.
const char* entry_file_column(EntryFile file);

// The entry folder's name: the id in ten digits with leading zeros.
std::string entry_folder_name(int32_t id);

// The folder of an entry that exists, inside the image folder, made when it
// is missing: 0, or why it cannot be used (a link in its place or in the
// image folder's is refused, never followed).
int use_entry_folder(const std::filesystem::path& image_folder, int32_t id);

// The name stored for a file of entry `id` copied from `source`:
// "0000000042/image.tif", "0000000042/tmb" for the page pictures, and for
// org_file the source's own file name and extension. Empty when org_file's
// source has no plain file name.
std::string entry_file_name(EntryFile file, int32_t id, std::string_view source);

// True when `stored` (either separator) is a name inside entry `id`'s folder
// that may be used as a path: the folder, then one plain name.
bool is_entry_file_name(std::string_view stored, int32_t id);

// Deletes the file `stored` names inside the image folder (its read-only
// mark cleared first) or, for the page pictures, the folder with everything
// in it. `stored` must have passed is_entry_file_name.
void remove_entry_file(const std::filesystem::path& image_folder, EntryFile file, std::string_view stored);

// Whether two file texts name the same thing: case ignored, "\" and "/" alike.
bool same_file_text(std::string_view a, std::string_view b);

// What the file copy rule did for one field.
struct EntryFileCopy {
  std::string stored;                       // the name to store; empty when the copy failed
  int error = 0;                            // errno of the failure, 0 on success
  std::vector<std::filesystem::path> made;  // the files and folders written
};

// The file copy rule for one field of entry `id` with source `source` (not
// empty): the target inside the image folder is cleared (read-only mark
// first) and the source copied over it; a source missing from the current
// folder is looked for inside the image folder. For the page pictures the
// source is a folder: the target folder is made anew and pages 1 to
// image_pages ("0001.jpg" ...) are copied until one fails.
EntryFileCopy copy_entry_file(const std::filesystem::path& image_folder, EntryFile file, int32_t id,
                              std::string_view source, int32_t image_pages);

// ---- Operations ---------------------------------------------------------------

// Sets fax log `log_id`'s lastupdate to now on `database` (the connection of
// the change it follows): 0; kQuorrelNoFaxLog when the log has no row;
// kQuorrelBadArgument for an engine error. Each failure writes its line.
int32_t stamp_entry_log(const CallTrace& trace, db::Database& database, int32_t log_id);

// QuorrelLogAddEntry: the new entry's id (above 0); kQuorrelBadArgument for
// a NULL record or an engine error; kQuorrelBusy; kQuorrelNoFaxLog when the log
// (or a send log's account) has no row; kQuorrelTableNotOpened when the entry table
// cannot be opened for update; kEntryFaxLogZero for faxlog_id 0. Every
// failure leaves no row, no folder and no signal.
int32_t LogAddEntry(int32_t faxlog_id, int32_t device, const QUORREL_LOGENTRYPARAM* param);

// QuorrelLogSetEntry: 0; kQuorrelBadArgument for id 0, a NULL record, an
// entry without a row or an engine error; kQuorrelBusy; kQuorrelNotSupported
// when a cancel is refused (nothing changes); kQuorrelTableNotOpened; kQuorrelNoFaxLog
// when the entry's log has no row to stamp (the change stays).
int32_t LogSetEntry(int32_t id, const QUORREL_LOGENTRYPARAM* param);

}  // namespace zep::quorrel
