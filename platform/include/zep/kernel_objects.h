// Named kernel objects shared between processes: shared memory, mutexes,
// events, semaphores, waits on one or several of them, and the named lock that
// the kernel frees when its holder dies.
//
// Every object lives in the namespace folder (ZEP_IPC_NAMESPACE, default
// $XDG_RUNTIME_DIR/zep; without a runtime folder a folder of ours made under a
// random name in the temporary folder and recorded in ~/.cache/zep/ipc-namespace).
// The folder is owner-only (0700, objects 0600); an installation may point it at
// a group folder (sticky, 01770, objects 0660) for programs of several users. A world-writable
// folder, or one owned by another user that is not such a configured group
// folder of ours, is refused. The folder's mode stands in for the "everyone"
// security descriptor the suite gives its objects: whoever may enter the
// folder may open every object in it.
//
// Names are the system's own texts (blanks, "\" and any bytes but NUL, at most
// kMaxObjectNameLength bytes, compared exactly). A leading "Global\" or
// "Local\" is dropped: there is one namespace per folder. A name belongs to one
// object kind: creating or opening an event under a mutex's name fails with
// IpcError::kWrongKind. An empty name makes an unnamed object, reachable only
// through its handle in this process (shared memory must be named).
//
// Handles are move-only RAII objects. A failed create or open gives an invalid
// handle (valid() false) that says why (error(), system_error()); nothing
// throws. One handle may be used by several threads of its process at once.
// An object lives while any process holds a handle to it; the last close
// removes it (for shared memory also its file). A process that dies without
// closing does not keep objects alive: its uses are cleared by the next create
// or open in the namespace, and mutexes it owned turn abandoned.
//
// Waits take a timeout in milliseconds: 0 polls, kWaitInfinite never times out.
// Callers of the system count an abandoned mutex as granted (WaitResult::granted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "zep/api.h"

namespace zep {

// Why an object could not be created, opened or used. The numbers are the
// Windows error numbers the system writes in its log lines for the same case.
enum class IpcError : int32_t {
  kNone = 0,
  kNotFound = 2,            // open-only: no object of that name exists
  kAccessDenied = 5,        // the namespace folder or an object file is unsafe
  kWrongKind = 6,           // the name belongs to an object of another kind
  kNoSpace = 8,             // the namespace table is full
  kInvalidHandle = 9,       // the handle is empty, moved from, or from before a fork
  kInvalidArgument = 87,    // bad size, count or timeout, too many wait objects
  kInvalidName = 123,       // name too long, or holds a NUL byte
  kNotOwner = 288,          // mutex released by a thread that does not own it
  kTooManyPosts = 298,      // semaphore released past its maximum count
  kTooLarge = 1006,         // shared memory opened larger than it exists
  kTimeout = 1460,          // a named lock was not had within its timeout
  kSystem = 31,             // a system call failed: see system_error() (errno)
};

// Short English text for logs ("not found", "wrong kind", ...).
ZEP_API const char* ipc_error_text(IpcError error);

inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxObjectNameLength = 260;
inline constexpr std::size_t kMaxWaitObjects = 64;

// ---------------------------------------------------------------------------
// The namespace folder.

struct IpcNamespace {
  std::filesystem::path folder;  // absolute
  bool group_shared = false;     // a configured group folder (01770)
  mode_t file_mode = 0600;       // mode for files made in it (0600 or 0660)
  gid_t group = 0;               // the folder's group (give new files this group)
};

// Resolves the namespace folder from the environment, creates it (0700) when
// it is missing and checks it. On refusal returns kAccessDenied (or kSystem)
// and leaves `out` untouched. Read again at every call, so a test that moves
// ZEP_IPC_NAMESPACE is followed.
ZEP_API IpcError ipc_namespace(IpcNamespace& out);

// The mode of a new file that holds secrets (passwords, PINs) and that only
// the suite's processes may read: the namespace's file mode (0600, or 0660
// where the suite's processes share a group namespace); 0600 when the
// namespace cannot be had. The journal databases, the address database and
// the document index are made with it, whoever makes them.
ZEP_API mode_t private_file_mode();

// A file name for `name` inside the namespace folder: `prefix` then the name
// with every byte outside [A-Za-z0-9_-] written as %XX; a long result is cut
// and ends in a hash of the whole name. Never holds "/", never is "." or "..",
// at most 200 bytes. Other facilities (sockets, queues) use it for their files.
ZEP_API std::string ipc_file_name(std::string_view prefix, std::string_view name);

// ---------------------------------------------------------------------------
// Common base of every object in the namespace table.

class ZEP_API KernelObject {
 public:
  KernelObject() = default;
  KernelObject(KernelObject&& other) noexcept;
  KernelObject& operator=(KernelObject&& other) noexcept;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  ~KernelObject();

  bool valid() const { return slot_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Why the last create, open or operation failed (kNone after success).
  IpcError error() const { return error_; }
  // errno of a failed system call when error() is kSystem, else 0.
  int system_error() const { return system_error_; }
  // True when create found the object already there (its parameters then
  // stay as the first creator gave them).
  bool already_existed() const { return already_existed_; }
  // The name as given (without "Global\"/"Local\"); empty for unnamed objects.
  const std::string& name() const { return name_; }

  // Closes the handle now (the destructor does the same).
  void close();

 protected:
  friend struct KernelObjectAccess;
  struct Attachment;
  std::shared_ptr<Attachment> attachment_;
  void* map_ = nullptr;      // shared memory only: the mapped bytes
  std::size_t map_size_ = 0;
  int32_t slot_ = -1;
  uint32_t generation_ = 0;
  uint32_t epoch_ = 0;
  IpcError error_ = IpcError::kNone;
  int system_error_ = 0;
  bool already_existed_ = false;
  std::string name_;
};

// ---------------------------------------------------------------------------
// Shared memory: a named block of bytes mapped read-write in every process
// that opens it.

class ZEP_API SharedMemory : public KernelObject {
 public:
  SharedMemory() = default;

  // Creates the block zero-filled with `size` bytes, or opens the existing one
  // (already_existed() true). An existing block smaller than `size` is not
  // opened (kTooLarge); a larger one is mapped for `size` bytes.
  static SharedMemory create_or_open(std::string_view name, std::size_t size);
  // Opens an existing block only (kNotFound otherwise); `size` 0 maps all of it.
  static SharedMemory open(std::string_view name, std::size_t size = 0);

  // The mapping stays valid until the handle is closed.
  void* data() const { return map_; }
  std::size_t size() const { return map_size_; }
  std::span<std::byte> bytes() const { return {static_cast<std::byte*>(map_), map_size_}; }
};

// ---------------------------------------------------------------------------
// Objects that can be waited for.

enum class WaitStatus : int32_t {
  kSignaled = 0,   // the object at `index` was signalled and has been taken
  kAbandoned = 1,  // the mutex at `index` had a dead owner; the caller owns it now
  kTimeout = 2,    // nothing was signalled within the timeout
  kFailed = 3,     // bad handle or arguments, or a system failure: see `error`
};

struct WaitResult {
  WaitStatus status = WaitStatus::kFailed;
  int32_t index = -1;  // position of the object that ended the wait, else -1
  IpcError error = IpcError::kNone;
  // Signalled, or an abandoned mutex (which the system counts as granted).
  bool granted() const { return status == WaitStatus::kSignaled || status == WaitStatus::kAbandoned; }
};

class ZEP_API Waitable : public KernelObject {
 public:
  // Waits for this object alone; the index of a granted result is 0.
  WaitResult wait(uint32_t timeout_ms = kWaitInfinite);

 protected:
  Waitable() = default;
};

// Waits until one of `objects` (events, mutexes, semaphores, mixed; at most
// kMaxWaitObjects, null or invalid entries fail) is signalled, or the timeout
// passes. When several are signalled the lowest index wins, and only that one
// is taken: an auto-reset event is reset, a semaphore counted down, a mutex
// owned by the caller. Wake-ups are never lost: an object signalled at any
// moment after the call began ends the wait.
ZEP_API WaitResult wait_any(std::span<Waitable* const> objects, uint32_t timeout_ms);

// ---------------------------------------------------------------------------
// Mutex: owned by one thread at a time, recursive for its owner (each grant
// needs one release). When the owning thread ends, or its process dies, without
// releasing, the next waiter is granted with WaitStatus::kAbandoned. Closing the
// process's last handle while one of its threads owns the mutex abandons it
// the same way (nothing is left to release it with).

class ZEP_API Mutex : public Waitable {
 public:
  Mutex() = default;
  // Create or open. With `initially_owned`, a newly created mutex is owned by
  // the calling thread; an existing one is opened without being taken.
  static Mutex create(std::string_view name, bool initially_owned = false);
  static Mutex open(std::string_view name);

  // One release of the calling thread's ownership. kNotOwner when the calling
  // thread does not own it.
  IpcError release();
};

// A held mutex, given back when the hold ends.
class ZEP_API MutexHold {
 public:
  MutexHold(Mutex& mutex, uint32_t timeout_ms = kWaitInfinite);
  MutexHold(MutexHold&& other) noexcept;
  MutexHold& operator=(MutexHold&&) = delete;
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  ~MutexHold();

  bool granted() const { return result_.granted(); }
  bool abandoned() const { return result_.status == WaitStatus::kAbandoned; }
  const WaitResult& result() const { return result_; }
  // Gives the mutex back before the hold ends.
  void release();

 private:
  Mutex* mutex_;
  WaitResult result_;
};

// ---------------------------------------------------------------------------
// Event: manual reset (stays set until reset; wakes every waiter) or auto
// reset (a successful wait resets it; one set wakes one waiter).

enum class EventReset : int32_t { kManual = 0, kAuto = 1 };

class ZEP_API Event : public Waitable {
 public:
  Event() = default;
  // Create or open; an empty name creates an unnamed event of this process.
  static Event create(std::string_view name, EventReset reset, bool initially_set = false);
  // Opens an existing event only (kNotFound when no one created it).
  static Event open(std::string_view name);

  IpcError set();
  IpcError reset();
};

// ---------------------------------------------------------------------------
// Semaphore: a count between 0 and its maximum; a wait takes one.

class ZEP_API Semaphore : public Waitable {
 public:
  Semaphore() = default;
  // Create or open (an empty name makes an unnamed one). Needs
  // 0 <= initial_count <= maximum_count and maximum_count >= 1.
  static Semaphore create(std::string_view name, int32_t initial_count, int32_t maximum_count);
  static Semaphore open(std::string_view name);

  // Adds `count` (>= 1). kTooManyPosts, with no change, when that passes the
  // maximum. `previous` receives the count before the release.
  IpcError release(int32_t count = 1, int32_t* previous = nullptr);
};

// ---------------------------------------------------------------------------
// Named lock: a lock file in the namespace folder held with flock, so the
// kernel frees it when its holder dies. It lives apart from the table objects
// (a lock may share a name with an event). Re-entrant per thread: a thread that
// holds it takes it again at once (one release per take); other threads of
// the same process wait like other processes. Timed waits poll the file lock.

class ZEP_API NamedLock {
 public:
  NamedLock() = default;
  // Takes the lock if it is free now; error() kTimeout when held elsewhere.
  static NamedLock try_acquire(std::string_view name);
  // Takes the lock, waiting up to `timeout_ms` (kWaitInfinite: no limit).
  static NamedLock acquire(std::string_view name, uint32_t timeout_ms);

  NamedLock(NamedLock&& other) noexcept;
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

  bool held() const { return entry_ != nullptr; }
  explicit operator bool() const { return held(); }
  // kTimeout: held by another holder for the whole wait; others: failure.
  IpcError error() const { return error_; }
  int system_error() const { return system_error_; }

  // Gives this take back (the file lock goes when the thread's last take does).
  void release();

  struct Entry;  // internal: the process-wide state of one lock name

 private:
  std::shared_ptr<Entry> entry_;
  IpcError error_ = IpcError::kNone;
  int system_error_ = 0;
};

}  // namespace zep
