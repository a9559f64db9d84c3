// The database session and table access of the fax core (see db_session.h).
//
// One process's session, as states and the calls that move between them:
//
//   idle (process bits 0, no DAO mutex)
//     -- SemOpen by thread T, granted -->  held by T (DAO mutex owned by T)
//   held by T
//     -- SemOpen by T, bits not yet held -->  held by T (bits grow; DAO untouched)
//     -- SemOpen by another thread U     -->  held by T (U is busy)
//     -- SemClose by T, bits left        -->  held by T (bits shrink)
//     -- SemClose by T, no bits left     -->  idle (T releases the DAO mutex)
//
// The DAO mutex is a robust mutex owned per thread, so only T can give it
// back; since no other thread of the process is granted while T holds bits,
// the thread that gives back the last bits is T in every sound use. A
// SemClose of bits by a thread that does not own the DAO mutex removes the
// bits but leaves the mutex with its owner, who releases it at its own next
// SemClose (and is the only thread granted meanwhile).
//
// Bits of processes that ended. A process can die holding bits, or between
// any two writes of a grant or give-back; the system bits and the record of
// their owners (session_owners.cpp, where the ordering rule that makes every
// such gap repairable is written) let the next SemOpen, under the flag
// mutex and before it decides busy, clear the bits whose owner no longer
// lives. The process and thread levels die with their process.
//
// Shared words: the system bits and the owners record are read and written
// only under the database flag mutex; last_open is a trace text written after
// the fact. Per process: the process bits and the DAO hold change only under
// the flag mutex; the thread bits are the calling thread's own.
#include "db_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "debug_log.h"
#include "record_dump.h"
#include "session_owners.h"
#include "startup.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

// Log categories of this layer, with the kinds they are written in.
constexpr int32_t kLogTable = 0x200;            // recordset open and close, errors
constexpr int32_t kLogSession = 0x10000;        // steps of the session
constexpr int32_t kLogTableDetail = 0x20000;    // recordset detail, compaction

// SemOpen's wait for the DAO mutex: short, so that a process never waits for
// it long while another process's session is being decided.
constexpr uint32_t kDaoWaitMs = 50;
// The pause after the flag mutex could not be made, and the random back-off
// ranges that spread competing callers.
constexpr int32_t kOpenCreateRetryMs = 300;
constexpr int32_t kOpenBackoffRangeMs = 300;
constexpr int32_t kCloseCreateRetryMs = 100;
constexpr int32_t kCloseBackoffRangeMs = 100;
// The result written when the DAO mutex was not had in time.
constexpr int32_t kDaoBusyResult = 100;
// The number a timed-out wait is logged with.
constexpr int32_t kWaitTimeoutNumber = 258;

// The calling thread's bits (the thread-local slot of the session).
thread_local int32_t t_thread_bits = 0;

struct ProcessSession {
  std::atomic<int32_t> bits{0};
  // The DAO mutex while this process holds it, and the thread that owns it.
  std::optional<Mutex> dao;
  messages::ThreadId dao_owner_tid = 0;
  std::string dao_name;
  std::atomic<int32_t> open_tables{0};
};

// Never destroyed: the platform's own state may be gone when static objects
// are destroyed at exit, so a session still held then is left to the exit
// itself (the namespace sees the process gone and the DAO mutex turns
// abandoned, as a holder's exit leaves it).
ProcessSession& process_session() {
  alignas(ProcessSession) static std::byte storage[sizeof(ProcessSession)];
  static ProcessSession* const session = std::construct_at(reinterpret_cast<ProcessSession*>(storage));
  return *session;
}

// ---------------------------------------------------------------------------
// Log lines.

void log_line(int32_t flags, const char* text, int32_t result = 0) {
  debug_log(flags | kKindText, text, result, nullptr, 0);
}

void log_text(int32_t flags, const char* text, int32_t result, const std::string& data) {
  debug_log(flags | kKindText, text, result, data.c_str(), 0);
}

void log_numbers(int32_t flags_and_kind, const char* text, int32_t result,
                 std::initializer_list<int32_t> values) {
  debug_log(flags_and_kind, text, result, values.begin(), static_cast<uint32_t>(values.size()));
}

int32_t error_number(IpcError error) { return static_cast<int32_t>(error); }

int32_t wait_error_number(const WaitResult& result) {
  return result.status == WaitStatus::kTimeout ? kWaitTimeoutNumber : error_number(result.error);
}

std::string masks_text(const QUORREL_SHAREMEM& block, int32_t system) {
  char text[512];
  std::snprintf(text, sizeof text, "%s {System=%d, Process=%d, Thread=%d}",
                std::string(text::read_field(block.last_open)).c_str(), system,
                process_session().bits.load(), t_thread_bits);
  return text;
}

void write_last_open(QUORREL_SHAREMEM& block) {
  char text[sizeof block.last_open];
  std::snprintf(text, sizeof text, "LastOpen=[%d.%d]", static_cast<int>(::getpid()),
                static_cast<int>(messages::current_thread_id()));
  text::copy_to_field(block.last_open, text);
}

void random_pause(int32_t range_ms, int32_t& remaining) {
  const int32_t pause = std::rand() % range_ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  remaining -= pause;
}

// ---------------------------------------------------------------------------
// The DAO mutex.

// Takes the DAO mutex for the process's first bits (under the flag mutex).
bool take_dao(const QUORREL_SHAREMEM& block) {
  ProcessSession& process = process_session();
  if (process.dao) {
    // Still owned from an earlier session whose last bits another thread gave
    // back: only its owner may go on with it.
    return process.dao_owner_tid == messages::current_thread_id();
  }
  std::string name(text::read_field(block.settings.dao_mutex_name));
  Mutex dao = Mutex::create(name);
  if (!dao.valid()) {
    log_text(kLogSession, " SemOpen CreateMutex(DAO) NG", error_number(dao.error()), name);
    return false;
  }
  log_text(kLogSession, " SemOpen WaitForSingleObject(DAO) START", 0, name);
  if (!dao.wait(kDaoWaitMs).granted()) {
    log_text(kLogSession, " SemOpen WaitForSingleObject(DAO) NG", kDaoBusyResult, name);
    return false;
  }
  log_line(kLogSession, " SemOpen WaitForSingleObject(DAO) OK");
  // The DAO engine has no counterpart here: its start is only traced.
  log_text(kLogLibrary, "  +++ DAO START +++", 0, name);
  process.dao.emplace(std::move(dao));
  process.dao_owner_tid = messages::current_thread_id();
  process.dao_name = std::move(name);
  return true;
}

// Gives the DAO mutex back after the process's last bits (under the flag
// mutex). Only its owning thread can.
void give_back_dao() {
  ProcessSession& process = process_session();
  if (!process.dao) return;
  if (process.dao_owner_tid != messages::current_thread_id()) {
    log_text(kLogSession, " SemClose DAO mutex owned by another thread",
             static_cast<int32_t>(process.dao_owner_tid), process.dao_name);
    return;
  }
  log_text(kLogLibrary, "  +++ DAO CLOSE +++", 0, process.dao_name);
  process.dao->release();
  process.dao.reset();
  process.dao_owner_tid = 0;
  // The name's storage goes too, so that a process without a session holds
  // nothing of it (a library unloaded then leaves nothing behind).
  std::string().swap(process.dao_name);
}

// Step 4 to 6 of SemOpen, under the flag mutex: decide, and on a grant record
// the bits at all three levels.
bool decide_open(QUORREL_SHAREMEM& block, int32_t bits, int32_t remaining) {
  ProcessSession& process = process_session();
  const int32_t process_bits = process.bits.load();
  const std::optional<int32_t> system = clear_ended_holders(block, process_bits);
  // Without the owners record no bit can be owned: never granted then.
  if (!system) return false;
  // Busy when a group is taken, or another thread of this process holds bits.
  if ((bits & *system) != 0 || t_thread_bits != process_bits) {
    log_text(kLogSession, " SemOpen thread_db_sem Busy", remaining, masks_text(block, *system));
    return false;
  }
  if (process_bits == 0 && !take_dao(block)) return false;
  // The system level first (its owner before its bits, session_owners.h),
  // then this process's and this thread's, which die with the process.
  take_system_bits(block, bits);
  process.bits.store(process_bits | bits);
  t_thread_bits |= bits;
  return true;
}

}  // namespace

int32_t thread_session_bits() { return t_thread_bits; }
int32_t process_session_bits() { return process_session().bits.load(); }

int32_t SemOpen(int32_t bits) {
  QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kSessionBusy;

  // 1. Trace the request; a timer of 0 or less never grants.
  log_numbers(kLogSession | kKindHex, " SemOpen START", system_session_bits(*block), {bits});
  int32_t remaining = block->settings.db_semaphore_timer;
  int32_t result = kSessionBusy;
  const std::string_view flag_name = text::read_field(block->object_names[0]);

  while (remaining > 0) {
    // 2. The flag mutex that guards the masks. When it cannot be made, the
    //    wait below fails for want of it, which ends the attempts.
    Mutex flag = Mutex::create(flag_name);
    if (!flag.valid()) {
      log_line(kLogSession, " SemOpen CreateMutex(DB) NG", error_number(flag.error()));
      remaining -= kOpenCreateRetryMs;
      std::this_thread::sleep_for(std::chrono::milliseconds(kOpenCreateRetryMs));
    }

    // 3. Wait for it at most the time left; an abandoned one counts as had.
    log_numbers(kLogSession | kKindInt, " SemOpen WaitForSingleObject(DB) START", 0, {remaining});
    const WaitResult waited = flag.wait(static_cast<uint32_t>(std::max(remaining, 0)));
    bool granted = false;
    if (!waited.granted()) {
      log_line(kLogSession, " SemOpen WaitForSingleObject(DB) NG", wait_error_number(waited));
      flag.close();
      remaining = 0;
    } else {
      log_line(kLogSession, " SemOpen WaitForSingleObject(DB) OK");
      // 4-6. Decide and record, then let the masks go.
      granted = decide_open(*block, bits, remaining);
      flag.release();
      flag.close();
    }
    if (granted) {
      result = kSessionGranted;
      break;
    }

    // 7. Back off for a random time before the next try.
    int32_t before = remaining;
    random_pause(kOpenBackoffRangeMs, remaining);
    log_numbers(kLogSession | kKindInt, " SemOpen RETRY", 0, {remaining, before - remaining});
  }

  // 8. Trace the outcome and who asked last.
  log_numbers(kLogSession | kKindHex, " SemOpen END", result, {bits});
  write_last_open(*block);
  return result;
}

int32_t SemClose(int32_t bits) {
  QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kSessionBusy;
  ProcessSession& process = process_session();

  // 1. Trace the return; a timer of 0 or less never gives back.
  log_numbers(kLogSession | kKindHex, " SemClose START", 0, {bits});
  int32_t remaining = block->settings.db_semaphore_timer;
  int32_t result = kSessionBusy;
  const std::string_view flag_name = text::read_field(block->object_names[0]);

  while (remaining > 0) {
    // 2. The flag mutex.
    Mutex flag = Mutex::create(flag_name);
    if (!flag.valid()) {
      log_numbers(kLogSession | kKindInt, " SemClose CreateMutex(DB) NG, RETRY",
                  error_number(flag.error()), {remaining});
      remaining -= kCloseCreateRetryMs;
      std::this_thread::sleep_for(std::chrono::milliseconds(kCloseCreateRetryMs));
    } else {
      // 3. Wait for it without a limit: it is held only for a check.
      log_numbers(kLogSession | kKindHex, " SemClose WaitForSingleObject(DB) START", 0,
                  {system_session_bits(*block), bits});
      const WaitResult waited = flag.wait(kWaitInfinite);
      if (!waited.granted()) {
        log_text(kLogSession, " SemClose WaitForSingleObject(DB) NG", wait_error_number(waited),
                 masks_text(*block, system_session_bits(*block)));
        flag.close();
      } else {
        // 4. Remove the bits at all three levels (held or not); the last
        //    bits of the process give the DAO mutex back.
        log_line(kLogSession, " SemClose WaitForSingleObject(DB) OK");
        give_back_system_bits(*block, bits);
        process.bits.store(process.bits.load() & ~bits);
        t_thread_bits &= ~bits;
        if (process.bits.load() == 0) give_back_dao();
        flag.release();
        flag.close();
        result = kSessionGranted;
        break;
      }
    }

    // 5. Back off for a random time before the next try.
    random_pause(kCloseBackoffRangeMs, remaining);
    if (remaining > 0) log_numbers(kLogSession | kKindInt, " SemClose RETRY", 0, {remaining});
  }

  // 6. Trace the outcome.
  log_numbers(kLogSession | kKindHex, " SemClose END", result, {bits});
  return result;
}

void let_go_session_owners() {
  ProcessSession& process = process_session();
  if (process.bits.load() == 0) close_session_owners();
}

// ---------------------------------------------------------------------------
// Session guard.

Session::Session(int32_t bits) : bits_(bits), granted_(SemOpen(bits) == kSessionGranted) {}

Session::~Session() { close(); }

Session::Session(Session&& other) noexcept : bits_(other.bits_), granted_(other.granted_) {
  other.granted_ = false;
}

int32_t Session::close() {
  if (!granted_) return kSessionBusy;
  granted_ = false;
  return SemClose(bits_);
}

// ---------------------------------------------------------------------------
// Tables.

namespace {

// The reason the calling thread's last TableOpen failed (0: it did not).
thread_local int32_t t_last_table_error = 0;

db::Cursor cursor_for(int32_t open_type) {
  switch (open_type) {
    case kOpenDynaset:
      return db::Cursor::Dynaset;
    case kOpenSnapshot:
      return db::Cursor::Snapshot;
    case kOpenForwardOnly:
      return db::Cursor::ForwardOnly;
    default:
      throw db::Error(db::jet::kNotSupported, 0,
                      "open type " + std::to_string(open_type) + " is not supported");
  }
}

void log_open_failure(int32_t stage, int32_t number, const std::string& description) {
  t_last_table_error = number;
  log_text(kLogTable, "  TableOpen catch(CDaoException *e)", stage,
           "(" + std::to_string(number) + ") " + description);
}

}  // namespace

OpenTable::~OpenTable() {
  recordset_.reset();
  database_.reset();
  if (counted_) process_session().open_tables.fetch_sub(1);
}

std::unique_ptr<OpenTable> TableOpen(std::string_view sql, int32_t open_type, db::Params params) {
  ProcessSession& process = process_session();
  const std::string text(sql);
  log_text(kLogTable, "  TableOpen", process.open_tables.load(), text);
  t_last_table_error = 0;
  if (text.empty()) {
    t_last_table_error = db::jet::kSyntax;
    return nullptr;
  }
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) {
    t_last_table_error = db::jet::kFileNotFound;
    return nullptr;
  }

  // Stages as the trace numbers them: 1 opening the database, 2 its query
  // time-out, 3 making the recordset, 5 opening it.
  int32_t stage = 1;
  std::unique_ptr<OpenTable> table;
  try {
    // 1. A connection of its own, on the file of the shared block; shared,
    //    writable. The file is never created here. A connection an earlier
    //    table of this process let go is taken again when it is still on
    //    the same file, which saves reading the schema anew.
    auto database = std::make_unique<db::Database>(
        db::Database::open(fs::path(std::string(text::read_field(block->db_file_path))),
                           db::OpenOptions{.sharing = db::Sharing::Shared, .access = db::Access::ReadWrite,
                                           .reuse = true}));
    // 2. The query time-out has no setting in this engine: it never waits for
    //    a lock, and the session keeps the fax core's other users out anyway.
    stage = 2;
    // 3. The recordset's holder.
    stage = 3;
    try {
      table = std::make_unique<OpenTable>();
    } catch (const std::bad_alloc&) {
      log_line(kLogTable, "  TableOpen new CDaoRecordset ...NG");
      t_last_table_error = db::jet::kResourceExceeded;
      return nullptr;
    }
    table->database_ = std::move(database);
    // 5. Open the statement with every value bound.
    stage = 5;
    table->recordset_ = std::make_unique<db::Recordset>(
        table->database_->open_recordset(text, params, cursor_for(open_type)));
    if (table->recordset_->is_open()) {
      table->counted_ = true;
      process.open_tables.fetch_add(1);
    }
  } catch (const db::Error& error) {
    log_open_failure(stage, error.number(), error.description());
    return nullptr;
  } catch (const std::bad_alloc&) {
    log_open_failure(stage, db::jet::kResourceExceeded, "out of memory");
    return nullptr;
  } catch (const std::exception& error) {
    log_open_failure(stage, db::jet::kUnmapped, error.what());
    return nullptr;
  }
  log_numbers(kLogTableDetail | kKindInt, "  TableOpen END", 0,
              {static_cast<int32_t>(pointer_word(table.get()))});
  return table;
}

int32_t last_table_open_error() { return t_last_table_error; }

void TableClose(std::unique_ptr<OpenTable> table) {
  ProcessSession& process = process_session();
  log_numbers(kLogTableDetail | kKindInt, "  TableClose START", 0,
              {static_cast<int32_t>(pointer_word(table.get()))});
  // Closing the recordset, then its connection, cannot fail in this engine.
  table.reset();
  log_line(kLogTable, "  TableClose", process.open_tables.load());
}

int32_t open_table_count() { return process_session().open_tables.load(); }

Table::Table(std::string_view sql, int32_t open_type, db::Params params)
    : table_(TableOpen(sql, open_type, params)) {}

Table::~Table() { close(); }

void Table::close() {
  if (table_ != nullptr) TableClose(std::move(table_));
}

// ---------------------------------------------------------------------------
// Compaction.
//
// Compaction only ever ran on the systems where the old engine needed it; the
// engine here rebuilds the file in place inside its own journal (VACUUM), so
// a compaction that fails or is cut short leaves the file as it was, and no
// copy ever replaces it. It keeps the rules that matter: never while this
// process has a recordset open, and only under the session for every group.

void TableOptimize() {
  // 1. An open recordset of this process would hold the file.
  if (open_table_count() > 0) return;
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return;

  // 3. The session for every group keeps every other user out.
  log_line(kLogTableDetail, "  TableOptimize(98) START");
  Session session(kSessionAll);
  if (!session.granted()) return;

  // 4. The source: dummy.mdb in the database folder when it is there, else
  //    the database file.
  fs::path source(std::string(text::read_field(block->db_file_path)));
  const fs::path dummy = paths::join(text::read_field(block->cfg.DBPath), "dummy.mdb");
  std::error_code ec;
  if (fs::is_regular_file(dummy, ec)) source = dummy;

  // 5. Rebuild it in place, alone on the file.
  log_text(kLogTableDetail, "  TableOptimize(98) CompactDatabase", 0, source.string());
  try {
    db::Database database =
        db::Database::open(source, db::OpenOptions{db::Sharing::Exclusive, db::Access::ReadWrite});
    database.compact();
  } catch (const db::Error& error) {
    log_text(kLogTableDetail, "  TableOptimize NG", error.number(), error.description());
  } catch (const std::bad_alloc&) {
    log_line(kLogTableDetail, "  TableOptimize NG(MemoryError)");
  }

  // 7. Give the session back.
  session.close();
  log_line(kLogTableDetail, "  TableOptimize(98) END");
}

}  // namespace zep::quorrel
