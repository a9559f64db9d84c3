// The journal databases' checks and the access frame (see job_database.h).
#include "job_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "job_lock.h"
#include "data_folder_files.h"
#include "smarel_log.h"
#include "store_settings.h"
#include "zep/journal_schema.h"
#include "zep/kernel_objects.h"
#include "zep/smarel.h"

namespace zep::smarel {

namespace {

namespace schema = journal_schema;

// SndRavelle.mdb and RcvRavelle.mdb hold CSPass and PINs as they are sent:
// the files (and with them their journals) are the owner's alone, or the
// suite's group's where the suite's processes share a group namespace for
// their named objects. The store's lock lives there, so every process that
// may use the store is of that group.
mode_t journal_file_mode() {
  // If the namespace cannot be determined, the mode falls back to owner-only access, the narrower
  // choice.
  IpcNamespace names;
  return ipc_namespace(names) == IpcError::kNone ? names.file_mode : 0600;
}

// Any failure of stat counts as absent, including a folder that may not be searched; the checks
// below then go on to create the file.
bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The busy rule of the send entries: while the check answers busy, log it,
// wait and try again, twenty tries in all.
int32_t ensure_send_database(const std::string& path) {
  // Only kCheckBusy is tried again. kCheckNotReady ends the loop at once, yet the caller sees
  // kDatabaseBusy in both cases. The frame calls this with the job lock held, so the waits also
  // hold up the lock's other users.
  for (int attempt = 1; attempt <= kBusyTries; ++attempt) {
    const int answer = check_send_database(path);
    if (answer == kCheckReady) return 0;
    if (answer != kCheckBusy) return kDatabaseBusy;
    log_line("%s [ERROR CODE]=%ld", "Entry Error", static_cast<long>(kCheckBusy));
    std::this_thread::sleep_for(kBusyDelay);
  }
  return kDatabaseBusy;
}

}  // namespace

// The variable can only shorten the delay. "5" gives 5 ms, while an empty value, "-5" or "1000"
// (four digits) gives kOpenDelay. The three-digit limit also keeps atoi within range.
std::chrono::milliseconds open_delay() {
  const char* text = std::getenv(kOpenDelayVariable);
  if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text) ||
      std::strlen(text) > 3)
    return kOpenDelay;
  return std::min(kOpenDelay, std::chrono::milliseconds(std::atoi(text)));
}

std::string database_path(std::string_view folder, JournalFile file) {
  return data_folder_path(folder, file == JournalFile::Send ? schema::kSendDatabaseFile
                                                            : schema::kReceiveDatabaseFile);
}

db::Database create_journal_database(const std::string& path, JournalFile file) {
  return db::Database::create(path,
                              file == JournalFile::Send ? schema::send_database_tables()
                                                        : schema::receive_database_tables(),
                              journal_file_mode());
}

// Opening an existing file exclusively tests that nobody else has it. This connection ends with
// the function; the frame opens its own afterwards.
int check_send_database(const std::string& path) {
  if (file_exists(path)) {
    std::optional<db::Database> database;
    try {
      database = db::Database::open(path, {.sharing = db::Sharing::Exclusive});
    } catch (const db::Error&) {
      // Any refusal of the exclusive open: someone else has the file.
      return kCheckBusy;
    }
    try {
      // A file that exists without this table gets it here, so a ready answer means the table is
      // present.
      if (!database->table_exists(schema::kTmpLogTable))
        database->create_table(schema::tmp_log_table());
      return kCheckReady;
    } catch (const db::Error&) {
      return kCheckNotReady;
    }
  }
  try {
    create_journal_database(path, JournalFile::Send);
    return kCheckReady;
  } catch (const db::Error& error) {
    // Another entry made the file in the same moment: it is there now.
    if (error.number() == db::jet::kDatabaseExists) return kCheckBusy;
    return kCheckNotReady;
  }
}

int check_receive_database(const std::string& path) {
  // An existing file is not opened here, so one that cannot be opened shows up only later, as
  // kDatabaseNotOpened from the frame.
  if (file_exists(path)) return kCheckReady;
  try {
    create_journal_database(path, JournalFile::Receive);
    return kCheckReady;
  } catch (const db::Error& error) {
    // Losing the race to create the file is as good as winning it, because no exclusive test
    // follows; the send check answers busy instead and is run again.
    return error.number() == db::jet::kDatabaseExists ? kCheckReady : kCheckNotReady;
  }
}

db::Database open_journal_database(const std::string& path) {
  constexpr std::chrono::milliseconds kPoll{20};
  // The steady clock keeps the wait's length independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + kOtherComputerWait;
  for (;;) {
    try {
      db::Database database = db::Database::open(path);
      // SQLite's own wait, for the statements of this connection only.
      database.execute("PRAGMA busy_timeout = " + std::to_string(kOtherComputerWait.count()));
      return database;
    } catch (const db::Error& error) {
      // Only a locked file is worth another try; other errors go to the caller at once. The
      // deadline is looked at after a failure, so at least one attempt is made.
      if (!error.is_locked() || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

// Runs `read` on a fresh connection while holding the job lock. Failures are returned, not logged,
// which is left to the caller. The connection is declared after the lock and so closes before the
// lock object goes. Exceptions other than db::Error pass through.
int32_t read_under_lock(std::string_view folder, JournalFile file,
                        const std::function<void(db::Database&)>& read) {
  const LockSettings settings = read_lock_settings();
  std::optional<JobLock> lock = JobLock::take(settings.mutex_name, settings.wait_ms);
  if (!lock) return kLockNotTaken;
  std::this_thread::sleep_for(open_delay());
  try {
    db::Database database = open_journal_database(database_path(folder, file));
    read(database);
    return 0;
  } catch (const db::Error& error) {
    // A missing file or one in use means the database was not opened; the remaining errors, those
    // from `read` included, are reported as a recordset failure.
    return error.number() == db::jet::kFileNotFound || error.number() == db::jet::kFileInUse
               ? kDatabaseNotOpened
               : kRecordsetNotOpened;
  }
}

// The table name is joined into the SQL because a name cannot be a bound parameter, so pass only
// the schema's own table names. No row gives nullopt.
std::optional<JobSnapshot> read_job_snapshot(db::Database& database, std::string_view table, int32_t rec_id) {
  // The in-log table is queried without ComName; its snapshots keep an empty com_name, which
  // compares equal on both reads.
  const bool has_computer = table != schema::kInLogTable;
  db::Recordset row = database.open_recordset(
      "SELECT Status, EntryTime, JobFile" + std::string(has_computer ? ", ComName" : "") + " FROM " +
          std::string(table) + " WHERE RecId = ?",
      {rec_id});
  if (row.eof()) return std::nullopt;
  JobSnapshot snapshot{.status = row.get_int(0, 0),
                       .identity = {.entry_time = row.get_text(1), .job_file = row.get_text(2),
                                    .com_name = {}}};
  if (has_computer) snapshot.identity.com_name = row.get_text(3);
  return snapshot;
}

// Without a callback nothing is read and read_before stays false. Otherwise the job is read under
// the lock, and the lock is given up before ConfirmDelete runs, so a slow answer does not block
// other processes. The job can change in that gap, which is why its identity is kept for
// still_the_asked_job.
int32_t ask_before_freeing(std::string_view folder, JournalFile file, std::string_view table,
                           const DeleteRequest& request, int64_t done_status, FreeDecision& decision) {
  decision = {};
  if (request.ConfirmDelete == nullptr) return 0;
  std::optional<JobSnapshot> job;
  const int32_t read = read_under_lock(
      folder, file, [&](db::Database& database) { job = read_job_snapshot(database, table, request.RecId); });
  if (read != 0) {
    log_failure(read);
    return read;
  }
  decision.read_before = true;
  if (job) decision.job = job->identity;
  // A missing job or one already at done_status is not asked about; of the answers, only 2 sets
  // kept.
  if (job && job->status != done_status) decision.kept = request.ConfirmDelete() == 2;
  return 0;
}

// Tells whether rec_id still names the job the question was about. Status is not part of the
// identity, so a job that merely moved on still matches.
bool still_the_asked_job(db::Database& database, std::string_view table, int32_t rec_id,
                         const FreeDecision& decision) {
  if (!decision.read_before) return true;
  const std::optional<JobSnapshot> now = read_job_snapshot(database, table, rec_id);
  // Absent both times counts as unchanged; a job that appeared or vanished in between does not.
  if (!now || !decision.job) return !now && !decision.job;
  return now->identity == *decision.job;
}

// The order is lock, file check for entries, open, work, close, release, log. Failing to get the
// lock ends the call before the database is touched; later failures fall through to the release
// and are logged once it is done.
int32_t run_in_access_frame(const FrameSpec& spec, const FrameWork& work,
                            const FrameOutcome& outcome) {
  const LockSettings settings = read_lock_settings();
  std::optional<JobLock> lock = JobLock::take(settings.mutex_name, settings.wait_ms);
  if (!lock) {
    log_failure(kLockNotTaken);
    return kLockNotTaken;
  }

  const std::string path = database_path(spec.folder, spec.file);
  int32_t result = 0;
  if (spec.entry) {
    if (spec.file == JournalFile::Send) {
      result = ensure_send_database(path);
    } else if (check_receive_database(path) != kCheckReady) {
      result = kDatabaseBusy;
    }
  }

  if (result == 0) {
    std::optional<db::Database> database;
    std::this_thread::sleep_for(open_delay());
    try {
      database = open_journal_database(path);
    } catch (const db::Error&) {
      result = kDatabaseNotOpened;
      if (spec.log_open_failure)
        log_line("%s [ERROR CODE]=%ld [DATABASE NAME]=%s", "Error",
                 static_cast<long>(kDatabaseNotOpened), path.c_str());
    }
    if (database) {
      try {
        // The work's return value becomes the result as it stands; what counts as success is
        // decided by `outcome` below.
        result = work(*database);
      } catch (...) {
        // Work that did not map a failure itself failed in a statement.
        result = kStatementFailed;
      }
      // Closed before the lock is released, so that the next holder's exclusive open in
      // check_send_database does not meet this connection and answer busy.
      database->close();
    }
  }

  // A failed release replaces the result, even a success, so kLockNotReleased does not mean that
  // the work was undone.
  if (!lock->release()) result = kLockNotReleased;
  if (outcome.succeeded(result))
    outcome.log_success(result);
  else
    log_failure(result);
  return result;
}

int32_t run_record_operation(const char* folder, JournalFile file, long logged_id, const char* success_text,
                             const FrameWork& work) {
  if (folder == nullptr) {
    log_failure(kArgumentMissing);
    return kArgumentMissing;
  }
  const FrameSpec spec{.folder = std::string(folder), .file = file};
  // Success is a result above 0, so work that returns 0 is logged as a failure, and the 0 is still
  // returned to the caller.
  return run_in_access_frame(
      spec, work,
      {.succeeded = [](int32_t result) { return result > 0; },
       .log_success = [&](int32_t) { log_line("%s [RECORD ID]=%ld", success_text, logged_id); }});
}

}  // namespace zep::smarel
