// Opening, checking and creating the journal databases, and the access frame
// that every record operation of the store runs in.
//
// The access frame, in order:
//   1. the operation's entry line (written by the operation itself);
//   2. read the lock settings and take the lock; not taken: "Error" line with
//      -700 and return, touching nothing;
//   3. the database path: the data folder followed directly by the file name;
//   4. entry operations only: check or create the database file (send entries
//      under the busy rule: 20 tries 500 ms apart, else -702);
//   5. open the database shared and writable after the engine's 50 ms wait
//      (-703);
//   6. the operation's own work, whose result is the frame's result;
//   7. close the database, give the lock back (-701 when refused);
//   8. the outcome line: the operation's success line, or "Error" with the
//      result.
// Nothing of the database stays open after the frame returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zep/db.h"
#include "zep/smarel.h"

namespace zep::smarel {

enum class JournalFile { Send, Receive };

// Answers of the database checks.
inline constexpr int kCheckNotReady = 0;
inline constexpr int kCheckReady = 1;
inline constexpr int kCheckBusy = 3;

inline constexpr int kBusyTries = 20;
inline constexpr std::chrono::milliseconds kBusyDelay{500};
inline constexpr std::chrono::milliseconds kOpenDelay{50};
// The environment variable by which a benchmark takes the wait before every
// open out, to compare the store's own work with a direct caller's.
inline constexpr const char* kOpenDelayVariable = "ZEP_SMAREL_OPEN_DELAY_MS";

// The wait before every open of a database: kOpenDelay, or the milliseconds
// that kOpenDelayVariable gives (digits only, at most kOpenDelay).
std::chrono::milliseconds open_delay();

// Other computers that use a data folder do not take this computer's store
// lock; only the database file's own locks keep them apart. A brief hold of
// theirs (a statement being written, the entry check's exclusive open) is
// waited out for up to this long, as the database engine the store was made
// for waited out the locks of a shared folder before it reported one.
inline constexpr std::chrono::milliseconds kOtherComputerWait{2000};

// The data folder followed by the file name, as the system joins them (a
// folder given without its trailing separator runs into the name). A trailing
// "\" of a folder written the Windows way counts as "/".
std::string database_path(std::string_view folder, JournalFile file);

// Makes a new journal database at `path` with the tables of `file` (both
// send tables, or T_InLog), in the store's file mode, under a temporary name
// renamed into place. The store's entries call it for a missing file and the
// install step's zep-make-journal-db for a new suite root. Throws db::Error:
// jet::kDatabaseExists when something is there already.
db::Database create_journal_database(const std::string& path, JournalFile file);

// SndRavelle.mdb: open it exclusively to see that nobody else has it open
// (busy otherwise), add a missing T_TmpLog; a missing file is made with both
// tables. kCheckReady, kCheckBusy or kCheckNotReady.
int check_send_database(const std::string& path);
// RcvRavelle.mdb: an existing file is ready as it is; a missing one is made
// with T_InLog. kCheckReady or kCheckNotReady.
int check_receive_database(const std::string& path);

struct FrameSpec {
  std::string folder;
  JournalFile file = JournalFile::Send;
  // Check or create the file before opening (the entry operations).
  bool entry = false;
  // Send entries log a failed open at once with the database's name.
  bool log_open_failure = false;
};

// The operation's work on the open database; its answer is the result.
using FrameWork = std::function<int32_t(db::Database&)>;
// Writes the operation's success line for `result`; called when the work
// succeeded (`succeeded` says whether a result is a success).
struct FrameOutcome {
  std::function<bool(int32_t)> succeeded;
  std::function<void(int32_t)> log_success;
};

// A quiet read under the lock, for a question that must be asked before the
// operation's own frame (no log lines, no entry check): `read` runs on the
// open database with the lock held. Answers 0, or -700 / -703 / -708 (a read
// that throws), with the lock given back in every case.
int32_t read_under_lock(std::string_view folder, JournalFile file,
                        const std::function<void(db::Database&)>& read);

// What tells one job in a row from the next one that an entry puts into the
// same row after it was freed: RecId with these columns (ComName only where
// the table has it).
struct JobIdentity {
  std::string entry_time;
  std::string job_file;
  std::string com_name{};
  bool operator==(const JobIdentity&) const = default;
};

struct JobSnapshot {
  int64_t status = 0;
  JobIdentity identity;
};

// The row `rec_id` of the journal table `table` (T_OutLog, T_TmpLog or
// T_InLog), whatever its DelFlag; nullopt when there is none. Throws
// db::Error when it cannot be read.
std::optional<JobSnapshot> read_job_snapshot(db::Database& database, std::string_view table, int32_t rec_id);

// What a delete decided before the hold of the lock in which it frees.
struct FreeDecision {
  // The person chose to keep the job.
  bool kept = false;
  // The row was read in an earlier hold (for the question): `job` is what it
  // held then, nullopt for no row.
  bool read_before = false;
  std::optional<JobIdentity> job;
};

// Whether the person keeps a job that `request` asks to free. Asked only when
// the request carries a question and the job's status, read under the lock,
// is not `done_status`; the question itself is asked with the lock given
// back, so that nobody else is locked out while it is open. Meanwhile another
// caller may free the job and enter a new one into its row, so the job as it
// was read goes into `decision`, and the free checks it again under its own
// lock (still_the_asked_job). Answers 0 with `decision` set, or the read's
// failure (-700 / -703 / -708), already logged.
int32_t ask_before_freeing(std::string_view folder, JournalFile file, std::string_view table,
                           const DeleteRequest& request, int64_t done_status, FreeDecision& decision);

// Under the lock of the free: whether the row `rec_id` of `table` is still
// the job that `decision` was made about (always, when it was not read
// before). Throws db::Error when the row cannot be read.
bool still_the_asked_job(db::Database& database, std::string_view table, int32_t rec_id,
                         const FreeDecision& decision);

// Opens a journal database shared, waiting up to kOtherComputerWait while
// another connection holds it exclusively, and has its statements wait as
// long for another connection's write. Throws db::Error as open() does.
db::Database open_journal_database(const std::string& path);

int32_t run_in_access_frame(const FrameSpec& spec, const FrameWork& work,
                            const FrameOutcome& outcome);

// A record operation of `file` in the access frame (no entry check). The
// entry line "<entry> [RECORD ID]=<n>" is the caller's; a result above 0 is
// logged as "<success_text> [RECORD ID]=<logged_id>", every other result as
// the failure line (0 included, as the store has always shown it). A null
// folder is logged and answered as kArgumentMissing.
int32_t run_record_operation(const char* folder, JournalFile file, long logged_id, const char* success_text,
                             const FrameWork& work);

}  // namespace zep::smarel
