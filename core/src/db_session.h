// The database session of the fax core and the table access under it: the
// session bits that every operation on Quorrel.mdb takes for its group of
// tables (SemOpen / SemClose, the Session guard), the opening and closing of
// one recordset on its own connection (TableOpen / TableClose, the Table
// owner), and the compaction of the file (TableOptimize).
//
// Who holds which bits is kept at three levels: the system bits in the
// shared block (every thread of every process), the process bits, and the
// thread bits (a thread-local word, 0 for a new thread). The system bits
// change only under the database flag mutex (object-name slot 0). A process
// takes the DAO mutex ([Setting] "DAO Mutex Name", shared by name with the
// job record store) with its first bits and gives it back with its last, so
// at most one process holds bits at a time; within a process only one thread
// at a time holds bits, and that thread owns the DAO mutex.
//
// Callers: every export of Quorrel.so that touches the database, and the
// device engine's threads. Pattern: Session session(kSessionFaxLog); if not
// granted answer busy; Table table(sql, kOpenSnapshot, {values...}); work;
// both give back on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zep/db.h"

namespace zep::quorrel {

// Session bits: one per group of tables.
inline constexpr int32_t kSessionAccount = 0x01;      // Account
inline constexpr int32_t kSessionAddressBook = 0x02;  // AddressBook, AddressEntry
inline constexpr int32_t kSessionCover = 0x04;        // Cover
inline constexpr int32_t kSessionDevice = 0x08;       // Device
inline constexpr int32_t kSessionFaxLog = 0x10;       // FaxLog, FaxLogEntry
inline constexpr int32_t kSessionRouting = 0x20;      // Routing
inline constexpr int32_t kSessionAll = -1;            // every group (compaction)

// SemOpen / SemClose results.
inline constexpr int32_t kSessionGranted = 1;
inline constexpr int32_t kSessionBusy = 0;

// How TableOpen opens its recordset (the engine's open types).
inline constexpr int32_t kOpenDynaset = 2;      // updatable, for changes
inline constexpr int32_t kOpenSnapshot = 4;     // read-only, for listings and look-ups
inline constexpr int32_t kOpenForwardOnly = 8;  // read-only, one pass, for long listings

// Takes the session for `bits`, waiting at most "DB Semaphore Timer" ms.
// kSessionGranted, or kSessionBusy: another process or another thread of
// this process holds a session, this thread already holds one of the bits,
// the DAO mutex is held elsewhere, the timer is 0, or no block is mapped.
int32_t SemOpen(int32_t bits);
// Gives `bits` back (held or not). kSessionGranted when given back;
// kSessionBusy when the flag mutex was not had within the timer (the bits
// then stay set).
int32_t SemClose(int32_t bits);

// The library's shared block goes (its last detach): the owners record this
// process kept open since its first SemOpen goes with it, unless bits are
// still held. No other thread of the process uses the session then.
void let_go_session_owners();

// The bits this thread and this process hold now.
int32_t thread_session_bits();
int32_t process_session_bits();

// A session held for the life of the guard: SemOpen at construction, SemClose
// at destruction when it was granted.
class Session {
 public:
  explicit Session(int32_t bits);
  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool granted() const { return granted_; }
  explicit operator bool() const { return granted_; }
  int32_t bits() const { return bits_; }
  // Gives the bits back now; the SemClose result (kSessionBusy when nothing
  // was held).
  int32_t close();

 private:
  int32_t bits_;
  bool granted_;
};

class OpenTable;

// Opens `sql` (a SELECT whose values are "?" parameters bound from `params`)
// on a connection of its own to the database file of the shared block. Null on any
// failure (empty text, no block, missing file, engine error), after the log
// line that names the stage that failed.
std::unique_ptr<OpenTable> TableOpen(std::string_view sql, int32_t open_type, db::Params params = {});

// One recordset with the connection it was opened on. Each TableOpen has a
// connection of its own: one that an earlier table of this process let go,
// when it is still on the same file, else a new one. The connection is let go
// with the recordset; kept for the next table, it holds no lock. The
// database object is there for statements that belong to the same work
// (execute, last_autonumber) on the same connection.
class OpenTable {
 public:
  OpenTable() = default;
  ~OpenTable();
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  db::Recordset& recordset() { return *recordset_; }
  db::Database& database() { return *database_; }

 private:
  friend std::unique_ptr<OpenTable> TableOpen(std::string_view, int32_t, db::Params);
  std::unique_ptr<db::Database> database_;
  std::unique_ptr<db::Recordset> recordset_;  // closed before the database
  bool counted_ = false;                      // part of the open-recordset count
};

// Closes the recordset and its connection; a null table only writes the log
// lines. Never throws.
void TableClose(std::unique_ptr<OpenTable> table);

// Recordsets opened by TableOpen in this process and not yet closed.
int32_t open_table_count();

// The engine's error number of the calling thread's last TableOpen that
// failed, 0 when its last TableOpen succeeded: lets an export tell a file
// that is locked (db::Error's locked numbers) from one that cannot be used.
int32_t last_table_open_error();

// TableOpen and TableClose as one owner: the table is open when the owner is
// true, and closed (with TableClose's lines) when the owner goes.
class Table {
 public:
  Table(std::string_view sql, int32_t open_type, db::Params params = {});
  ~Table();
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) = delete;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  bool is_open() const { return table_ != nullptr; }
  explicit operator bool() const { return is_open(); }
  // Open, and its rows can be changed: what a table opened for an edit, an
  // add or a delete must be before any of them is tried.
  bool updatable() const { return table_ != nullptr && table_->recordset().updatable(); }
  db::Recordset& recordset() { return table_->recordset(); }
  db::Recordset* operator->() { return &table_->recordset(); }
  db::Database& database() { return table_->database(); }
  void close();

 private:
  std::unique_ptr<OpenTable> table_;
};

// Compacts the database file in place when no recordset of this process is
// open and the session for every group is granted; otherwise does nothing.
// The file is rebuilt by the engine inside its own journal, so a failure
// leaves it as it was.
void TableOptimize();

}  // namespace zep::quorrel
