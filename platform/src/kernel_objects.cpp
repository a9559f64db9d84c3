// Named kernel objects across processes: shared memory, mutexes, events and
// semaphores, and waits on one or several of them.
//
// Design. Every namespace folder holds one table file ("objects-v2.table"),
// mapped by every process that uses an object there. The table has
//   - one robust, process-shared pthread mutex (the table lock) that guards
//     the directory: which slots are in use, their kinds, names, generations
//     and users, and the process slots. It is held only to find, make or
//     drop an entry, never for an object's state or a wait;
//   - 256 process slots (pid and start time of each attached process);
//   - 4096 object slots, each with its own robust, process-shared pthread
//     mutex (the object lock), its own 32-bit futex word `sequence`, and its
//     state words (event: signalled; semaphore: count; mutex: owner
//     pid/tid/start time, recursion, abandoned; shared memory: size; its
//     bytes are a file "shm.<name>" beside the table).
// So only users of one object meet in its lock and on its word: a process
// stopped (SIGSTOP, a debugger) inside an object's lock holds up that
// object's users alone, and one stopped inside the table lock holds up only
// creates, opens and closes, never a set, a release or a wait on handles
// that are already open.
//
// Who writes what. The table lock guards high_water, next_generation, the
// process slots and every slot's name and users bits. A slot's kind and
// generation change under both the table lock and the slot's object lock, so
// either lock gives a stable view of them. The state words and `sequence` and
// `waiters` change under the object lock alone. The object locks and futex
// words are set up once with the table and never reset, so a thread that
// still reaches a slot after its object went finds a working lock there (and
// then a generation that no longer matches its handle).
//
// Waits. A waiter locks all its objects (in slot order, each once, so that two
// waiters cannot deadlock), takes the lowest-index one that is signalled, or
// reads each object's `sequence`, counts itself in its `waiters`, leaves the
// locks and sleeps until one of those words moves (FUTEX_WAIT for one object,
// futex_waitv for several). A change bumps `sequence` under the object lock
// and wakes the word's sleepers after unlocking. Since the waiter read the
// word under the same lock, a change made after its check either alters the
// word before it sleeps (the kernel then refuses to sleep) or wakes it: no
// wake-up is lost. `waiters` only saves the wake call when no one sleeps; a
// sleeper that is killed leaves its count behind, which costs a needless wake
// call per change until the object goes.
//
// Dead users and owners. A process that dies keeps its slot until the next
// create or open in the namespace finds it dead (/proc: gone, zombie, or
// another start time for that pid): its user bits are cleared, objects left
// without users are removed, and mutexes it owned turn abandoned. A waiter on
// a mutex owned by a thread of another process looks at the owner every 50 ms
// (no one wakes it when that process is killed); a thread of ours that ends
// while owning mutexes abandons them from its thread-exit hook. All the locks
// are robust: when a process dies inside one, the next locker recovers it.
//
// Handles hold (slot, generation); a generation is never reused, so a handle
// never reaches a later object that reuses its slot. The number of handles per
// object in this process is kept in the process's attachment (guarded by the
// table lock); the user bit goes when the last one closes.
//
// Lock order: the attachment registry mutex, then the table lock, then object
// locks in ascending slot order. No lock is held while a caller's code runs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "ipc_internal.h"
#include "zep/kernel_objects.h"

namespace zep {

namespace {

constexpr uint64_t kTableMagic = 0x3254424f4b50455aull;  // "ZEPKOBT2"
constexpr uint32_t kTableVersion = 2;
constexpr uint32_t kObjectSlots = 4096;
constexpr uint32_t kProcessSlots = 256;
constexpr uint32_t kUserWords = kProcessSlots / 64;
constexpr char kTableFileName[] = "objects-v2.table";
constexpr char kSharedMemoryPrefix[] = "shm.";
constexpr long kOwnerPollMs = 50;
// Without futex_waitv (an old kernel, or a filter that refuses it) a wait on
// several objects sleeps on the first one and looks at all of them this often.
constexpr long kSeveralPollMs = 1;

enum class Kind : uint32_t { kFree = 0, kSharedMemory = 1, kMutex = 2, kEvent = 3, kSemaphore = 4 };

struct ProcessSlot {
  int32_t pid;
  uint32_t in_use;
  uint64_t start_time;
};

// A slot starts on a cache line of its own, and what an operation on the
// object touches (its lock, futex word, kind, generation and state words)
// comes first, so that users of neighbouring slots do not share lines.
struct alignas(64) ObjectSlot {
  pthread_mutex_t lock;  // the object lock: guards the state words, sequence and waiters
  uint32_t sequence;     // futex word: bumped at every change a waiter may care for
  uint32_t waiters;      // threads asleep on `sequence`
  // Everything from here on belongs to the object (see clear_object).
  uint32_t kind;         // Kind; kFree for an unused slot
  uint32_t generation;   // unique per object ever made in this table; never 0 when in use
  // Event.
  uint32_t manual_reset;
  uint32_t signaled;
  // Semaphore.
  int32_t count;
  int32_t maximum;
  // Mutex. owner_tid 0: free.
  int32_t owner_pid;
  int32_t owner_tid;
  uint64_t owner_start;
  int32_t recursion;
  uint32_t abandoned;  // the last owner ended without releasing; told to the next taker
  // Shared memory.
  uint64_t size;
  uint32_t name_length;  // 0: unnamed, never found by name
  uint32_t reserved;
  char name[kMaxObjectNameLength + 4];
  uint64_t users[kUserWords];  // bit p: process slot p holds a handle
};

struct TableHeader {
  uint64_t magic;
  uint32_t version;
  uint32_t high_water;  // object slots [0, high_water) may be in use
  pthread_mutex_t lock;
  uint32_t next_generation;
  uint32_t reserved;
};

struct Table {
  TableHeader header;
  ProcessSlot processes[kProcessSlots];
  ObjectSlot objects[kObjectSlots];
};

bool is_kind(const ObjectSlot& o, Kind kind) { return o.kind == static_cast<uint32_t>(kind); }

bool has_user(const ObjectSlot& o, int32_t p) { return (o.users[p / 64] >> (p % 64)) & 1u; }
void set_user(ObjectSlot& o, int32_t p) { o.users[p / 64] |= (uint64_t{1} << (p % 64)); }
void clear_user(ObjectSlot& o, int32_t p) { o.users[p / 64] &= ~(uint64_t{1} << (p % 64)); }
bool no_users(const ObjectSlot& o) {
  for (uint64_t word : o.users)
    if (word != 0) return false;
  return true;
}

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec add_ms(timespec t, long ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The system's object names may carry a "Global\" or "Local\" prefix that
// picks a Windows namespace; here one folder is one namespace.
std::string_view strip_namespace_prefix(std::string_view name) {
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")})
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  return name;
}

bool name_is_valid(std::string_view name) {
  return name.size() <= kMaxObjectNameLength && name.find('\0') == std::string_view::npos;
}

// The calling thread as a mutex owner.
struct Identity {
  pid_t pid;
  pid_t tid;
};

Identity current_identity() { return {::getpid(), ipc_detail::current_tid()}; }

uint64_t current_thread_start() {
  thread_local pid_t cached_tid = 0;
  thread_local uint64_t cached_start = 0;
  const pid_t tid = ipc_detail::current_tid();
  if (tid != cached_tid) {
    cached_tid = tid;
    cached_start = ipc_detail::thread_start_time(::getpid(), tid);
  }
  return cached_start;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attachment: this process's view of one namespace folder's table.

struct KernelObject::Attachment {
  IpcNamespace ns;
  Table* table = nullptr;
  pid_t pid = 0;  // the process that attached; a forked child must attach anew
  uint64_t start_time = 0;
  int32_t process_slot = -1;
  // Handles per object slot held in this process. Guarded by the table lock.
  std::unordered_map<int32_t, uint32_t> handle_counts;

  Attachment() = default;
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment();
};

struct KernelObjectAccess {
  using Attachment = KernelObject::Attachment;
  static void open_object(KernelObject& handle, struct OpenRequest const& request);
  static void close_handle(KernelObject& handle);
  // The handle's slot, when the handle is usable in this process; else null.
  static ObjectSlot* slot_of(const KernelObject& handle);
  // True when the slot still holds the handle's object, of `kind`. Asked
  // under the slot's object lock (or the table lock).
  static bool is_current(const KernelObject& handle, const ObjectSlot& o, Kind kind) {
    return is_kind(o, kind) && o.generation == handle.generation_;
  }
  static WaitResult wait(std::span<Waitable* const> objects, uint32_t timeout_ms);
  static Attachment* attachment_of(const KernelObject& handle) { return handle.attachment_.get(); }
  static std::shared_ptr<Attachment> shared_attachment_of(const KernelObject& handle) {
    return handle.attachment_;
  }
};

using Attachment = KernelObjectAccess::Attachment;

namespace {

// Takes a robust, process-shared mutex. When a process died inside it, the
// lock is made consistent and we carry on: every change under our locks is a
// few word writes that leave the words usable.
bool lock_robust(pthread_mutex_t& mutex) {
  int result = pthread_mutex_lock(&mutex);
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(&mutex);
    result = 0;
  }
  return result == 0;
}

// The table lock as an RAII hold.
class TableLock {
 public:
  explicit TableLock(Table* table) : table_(table), held_(lock_robust(table->header.lock)) {}
  ~TableLock() {
    if (held_) pthread_mutex_unlock(&table_->header.lock);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  bool held() const { return held_; }

 private:
  Table* table_;
  bool held_;
};

// One object's lock as an RAII hold. A change recorded with changed() wakes
// the object's sleepers after the lock is given up, so that the woken threads
// do not run into it.
class ObjectLock {
 public:
  explicit ObjectLock(ObjectSlot& object) : object_(object), held_(lock_robust(object.lock)) {}
  ~ObjectLock() {
    if (!held_) return;
    const bool wake = changed_ && object_.waiters > 0;
    pthread_mutex_unlock(&object_.lock);
    if (wake) ::syscall(SYS_futex, &object_.sequence, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  bool held() const { return held_; }

  // Something this object's waiters look for has changed.
  void changed() {
    __atomic_add_fetch(&object_.sequence, 1, __ATOMIC_SEQ_CST);
    changed_ = true;
  }

 private:
  ObjectSlot& object_;
  bool held_;
  bool changed_ = false;
};

// Runs `change(attachment, slot, lock)` on the handle's slot of the given kind
// with the object locked; the change records wakes on the lock. The table
// lock is not taken: the handle keeps the object in its slot.
template <class Change>
IpcError change_slot(const KernelObject& handle, Kind kind, Change&& change) {
  ObjectSlot* slot = KernelObjectAccess::slot_of(handle);
  if (slot == nullptr) return IpcError::kInvalidHandle;
  ObjectLock lock(*slot);
  if (!lock.held()) return IpcError::kSystem;
  if (!KernelObjectAccess::is_current(handle, *slot, kind)) return IpcError::kInvalidHandle;
  return change(*KernelObjectAccess::attachment_of(handle), *slot, lock);
}

// A mutex whose owner ended, or let go of its last handle, without releasing:
// free, and the next taker learns that it was abandoned.
void abandon(ObjectSlot& o, ObjectLock& lock) {
  o.owner_pid = o.owner_tid = 0;
  o.owner_start = 0;
  o.recursion = 0;
  o.abandoned = 1;
  lock.changed();
}

// Mutexes owned by the calling thread, so that its end abandons them as
// Windows does when a thread ends holding a mutex.
struct OwnedMutex {
  std::shared_ptr<Attachment> attachment;
  int32_t slot;
  uint32_t generation;
};

void abandon_owned(std::vector<OwnedMutex>& owned);

struct ThreadOwnership {
  std::vector<OwnedMutex> owned;
  ~ThreadOwnership() { abandon_owned(owned); }
};

thread_local ThreadOwnership t_ownership;

void note_owned(const std::shared_ptr<Attachment>& attachment, int32_t slot, uint32_t generation) {
  auto& owned = t_ownership.owned;
  std::erase_if(owned, [&](const OwnedMutex& m) { return m.attachment == attachment && m.slot == slot; });
  owned.push_back({attachment, slot, generation});
}

void forget_owned(const Attachment* attachment, int32_t slot) {
  std::erase_if(t_ownership.owned,
                [&](const OwnedMutex& m) { return m.attachment.get() == attachment && m.slot == slot; });
}

void abandon_owned(std::vector<OwnedMutex>& owned) {
  const Identity me = current_identity();
  for (const OwnedMutex& m : owned) {
    if (m.attachment->pid != me.pid) continue;
    ObjectSlot& o = m.attachment->table->objects[m.slot];
    ObjectLock lock(o);
    if (!lock.held()) continue;
    if (is_kind(o, Kind::kMutex) && o.generation == m.generation && o.owner_pid == me.pid && o.owner_tid == me.tid)
      abandon(o, lock);
  }
  owned.clear();
}

std::string shared_memory_file(const ObjectSlot& o) {
  return ipc_file_name(kSharedMemoryPrefix, std::string_view(o.name, o.name_length));
}

// Clears everything of the slot's object but its generation. The lock and the
// futex word belong to the slot and stay.
void clear_object(ObjectSlot& o) {
  const uint32_t generation = o.generation;
  constexpr std::size_t kFrom = offsetof(ObjectSlot, kind);
  std::memset(reinterpret_cast<char*>(&o) + kFrom, 0, sizeof o - kFrom);
  o.generation = generation;
  o.waiters = 0;
}

// Drops the object in `slot`; the caller holds the table lock and the
// object's lock.
void free_object(Table& table, const IpcNamespace& ns, int32_t slot) {
  ObjectSlot& o = table.objects[slot];
  if (is_kind(o, Kind::kSharedMemory)) ::unlink((ns.folder / shared_memory_file(o)).c_str());
  clear_object(o);
}

// Process slot `p` gives up its use of `slot` (under the table lock): a mutex
// one of its threads owns is abandoned, an object left without users goes.
void drop_user(Table& table, const IpcNamespace& ns, int32_t p, int32_t slot) {
  ObjectSlot& o = table.objects[slot];
  clear_user(o, p);
  ObjectLock lock(o);
  if (!lock.held()) return;
  if (is_kind(o, Kind::kMutex) && o.owner_tid != 0 && o.owner_pid == table.processes[p].pid) abandon(o, lock);
  if (no_users(o)) free_object(table, ns, slot);
}

// Clears what process slot `p` (whose process has ended) left behind.
void release_process(Table& table, const IpcNamespace& ns, int32_t p) {
  for (uint32_t i = 0; i < table.header.high_water; ++i) {
    const ObjectSlot& o = table.objects[i];
    if (!is_kind(o, Kind::kFree) && has_user(o, p)) drop_user(table, ns, p, static_cast<int32_t>(i));
  }
  std::memset(&table.processes[p], 0, sizeof table.processes[p]);
}

// Recognises processes that ended without closing their handles.
void clean_dead_processes(Attachment& a) {
  Table& table = *a.table;
  for (uint32_t p = 0; p < kProcessSlots; ++p) {
    const ProcessSlot& proc = table.processes[p];
    if (!proc.in_use || static_cast<int32_t>(p) == a.process_slot) continue;
    if (!ipc_detail::thread_is_alive(proc.pid, proc.pid, proc.start_time))
      release_process(table, a.ns, static_cast<int32_t>(p));
  }
}

IpcError init_table(Table& table) {
  std::memset(&table, 0, sizeof table);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  int result = pthread_mutex_init(&table.header.lock, &attributes);
  for (uint32_t i = 0; i < kObjectSlots && result == 0; ++i)
    result = pthread_mutex_init(&table.objects[i].lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) {
    errno = result;
    return IpcError::kSystem;
  }
  table.header.version = kTableVersion;
  table.header.next_generation = 1;
  __atomic_store_n(&table.header.magic, kTableMagic, __ATOMIC_RELEASE);
  return IpcError::kNone;
}

// Maps the table file of `ns`, making and initialising it when it is new.
// The initialisation runs under an flock of the file, so that two processes
// starting together cannot both set up the lock word.
Table* map_table(const IpcNamespace& ns, IpcError& error, int& system_error) {
  ipc_detail::OpenedFile file = ipc_detail::open_namespace_file(ns, kTableFileName, true);
  if (file.fd < 0) {
    error = file.error;
    system_error = file.system_error;
    return nullptr;
  }
  auto fail = [&](IpcError e) -> Table* {
    system_error = errno;
    error = e;
    ::close(file.fd);
    return nullptr;
  };
  if (::flock(file.fd, LOCK_EX) != 0) return fail(IpcError::kSystem);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(IpcError::kSystem);
  if (static_cast<std::size_t>(st.st_size) < sizeof(Table) &&
      ::ftruncate(file.fd, static_cast<off_t>(sizeof(Table))) != 0)
    return fail(IpcError::kSystem);
  void* address = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
  if (address == MAP_FAILED) return fail(IpcError::kSystem);
  Table* table = static_cast<Table*>(address);
  if (__atomic_load_n(&table->header.magic, __ATOMIC_ACQUIRE) != kTableMagic) {
    if (IpcError e = init_table(*table); e != IpcError::kNone) {
      ::munmap(address, sizeof(Table));
      return fail(e);
    }
  } else if (table->header.version != kTableVersion) {
    ::munmap(address, sizeof(Table));
    return fail(IpcError::kAccessDenied);
  }
  // Unlock explicitly: the mapping keeps the open file alive, so closing the
  // descriptor alone would leave the flock held for as long as we map it.
  ::flock(file.fd, LOCK_UN);
  ::close(file.fd);
  return table;
}

// The attachments of this process, one per namespace folder. Weak, so that a
// folder no handle uses any more is let go (its process slot freed).
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::weak_ptr<Attachment>>& registry() {
  static std::map<std::string, std::weak_ptr<Attachment>> attachments;
  return attachments;
}

std::shared_ptr<Attachment> attach(IpcError& error, int& system_error) {
  IpcNamespace ns;
  error = ipc_namespace(ns);
  if (error != IpcError::kNone) {
    system_error = error == IpcError::kSystem ? errno : 0;
    return nullptr;
  }
  const std::string key = ns.folder.string();
  std::lock_guard guard(registry_mutex());
  if (auto existing = registry()[key].lock(); existing && existing->pid == ::getpid()) return existing;

  auto attachment = std::make_shared<Attachment>();
  attachment->ns = ns;
  attachment->table = map_table(ns, error, system_error);
  if (attachment->table == nullptr) return nullptr;
  attachment->pid = ::getpid();
  attachment->start_time = ipc_detail::thread_start_time(attachment->pid, attachment->pid);

  TableLock lock(attachment->table);
  if (!lock.held()) {
    error = IpcError::kSystem;
    system_error = ENOTRECOVERABLE;
    return nullptr;
  }
  clean_dead_processes(*attachment);
  Table& table = *attachment->table;
  for (uint32_t p = 0; p < kProcessSlots; ++p) {
    if (!table.processes[p].in_use) {
      table.processes[p] = ProcessSlot{attachment->pid, 1, attachment->start_time};
      attachment->process_slot = static_cast<int32_t>(p);
      break;
    }
  }
  if (attachment->process_slot < 0) {
    error = IpcError::kNoSpace;
    return nullptr;
  }
  registry()[key] = attachment;
  return attachment;
}

}  // namespace

KernelObject::Attachment::~Attachment() {
  if (table == nullptr) return;
  if (pid == ::getpid() && process_slot >= 0) {
    TableLock lock(table);
    if (lock.held()) release_process(*table, ns, process_slot);
  }
  ::munmap(table, sizeof(Table));
}

// ---------------------------------------------------------------------------
// Create, open, close.

struct OpenRequest {
  Kind kind = Kind::kFree;
  std::string_view name;
  bool create = false;
  bool manual_reset = false;
  bool initially_set = false;
  bool initially_owned = false;
  int32_t initial_count = 0;
  int32_t maximum_count = 0;
  std::size_t size = 0;  // shared memory: bytes to map (0 with open: all)
};

namespace {

// Maps the bytes of a shared-memory object; the file was made or checked by
// the caller under the table lock.
IpcError map_shared_memory(const IpcNamespace& ns, const ObjectSlot& o, bool create, std::size_t map_size,
                           void*& address, int& system_error) {
  ipc_detail::OpenedFile file = ipc_detail::open_namespace_file(ns, shared_memory_file(o), create);
  if (file.fd < 0) {
    system_error = file.system_error;
    return file.error;
  }
  auto fail = [&]() {
    system_error = errno;
    ::close(file.fd);
    return IpcError::kSystem;
  };
  if (create) {
    // A file left by a table that is gone is emptied: a new object starts
    // zero-filled.
    if (::ftruncate(file.fd, 0) != 0 || ::ftruncate(file.fd, static_cast<off_t>(o.size)) != 0) return fail();
    // Reserve the pages now, so that a full file system shows here and not
    // as SIGBUS at a later write through the mapping.
    int reserved = ::posix_fallocate(file.fd, 0, static_cast<off_t>(o.size));
    if (reserved == ENOSPC) {
      errno = reserved;
      return fail();
    }
  } else {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return fail();
    if (static_cast<uint64_t>(st.st_size) < map_size) {
      errno = EIO;
      return fail();
    }
  }
  address = ::mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
  if (address == MAP_FAILED) {
    address = nullptr;
    return fail();
  }
  ::close(file.fd);
  return IpcError::kNone;
}

int32_t find_by_name(const Table& table, std::string_view name) {
  if (name.empty()) return -1;
  for (uint32_t i = 0; i < table.header.high_water; ++i) {
    const ObjectSlot& o = table.objects[i];
    if (!is_kind(o, Kind::kFree) && o.name_length == name.size() &&
        std::memcmp(o.name, name.data(), name.size()) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t allocate_slot(Table& table) {
  for (uint32_t i = 0; i < kObjectSlots; ++i) {
    if (is_kind(table.objects[i], Kind::kFree)) {
      table.header.high_water = std::max(table.header.high_water, i + 1);
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace

void KernelObjectAccess::open_object(KernelObject& handle, const OpenRequest& request) {
  handle.close();
  handle.already_existed_ = false;
  handle.system_error_ = 0;
  auto fail = [&](IpcError error, int system_error = 0) {
    handle.error_ = error;
    handle.system_error_ = system_error;
  };
  const std::string_view name = strip_namespace_prefix(request.name);
  if (!name_is_valid(name)) return fail(IpcError::kInvalidName);
  // An unnamed object belongs to its creator alone: it cannot be opened.
  if (!request.create && name.empty() && request.kind != Kind::kSharedMemory)
    return fail(IpcError::kNotFound);
  if (request.kind == Kind::kSharedMemory) {
    if (name.empty()) return fail(IpcError::kInvalidName);
    if (request.size > static_cast<std::size_t>(INT64_MAX) || (request.create && request.size == 0))
      return fail(IpcError::kInvalidArgument);
  }
  if (request.kind == Kind::kSemaphore && request.create &&
      (request.maximum_count < 1 || request.initial_count < 0 ||
       request.initial_count > request.maximum_count))
    return fail(IpcError::kInvalidArgument);

  IpcError error = IpcError::kNone;
  int system_error = 0;
  std::shared_ptr<Attachment> attachment = attach(error, system_error);
  if (!attachment) return fail(error, system_error);
  Table& table = *attachment->table;
  TableLock lock(attachment->table);
  if (!lock.held()) return fail(IpcError::kSystem, ENOTRECOVERABLE);
  clean_dead_processes(*attachment);

  int32_t slot = find_by_name(table, name);
  void* map = nullptr;
  std::size_t map_size = 0;
  bool existed = slot >= 0;
  if (existed) {
    ObjectSlot& o = table.objects[slot];
    if (!is_kind(o, request.kind)) return fail(IpcError::kWrongKind);
    if (request.kind == Kind::kSharedMemory) {
      if (request.size > o.size) return fail(IpcError::kTooLarge);
      map_size = request.size != 0 ? request.size : static_cast<std::size_t>(o.size);
      if (IpcError e = map_shared_memory(attachment->ns, o, false, map_size, map, system_error);
          e != IpcError::kNone)
        return fail(e, system_error);
    }
  } else {
    if (!request.create) return fail(IpcError::kNotFound);
    slot = allocate_slot(table);
    if (slot < 0) return fail(IpcError::kNoSpace);
    ObjectSlot& o = table.objects[slot];
    // Nobody can reach the new object before we hand out its handle, but a
    // thread that still looks at the slot's last object must see its kind
    // and generation change under the object lock.
    ObjectLock object_lock(o);
    if (!object_lock.held()) return fail(IpcError::kSystem, ENOTRECOVERABLE);
    clear_object(o);
    o.kind = static_cast<uint32_t>(request.kind);
    if (table.header.next_generation == 0) table.header.next_generation = 1;
    o.generation = table.header.next_generation++;
    o.name_length = static_cast<uint32_t>(name.size());
    std::memcpy(o.name, name.data(), name.size());
    switch (request.kind) {
      case Kind::kEvent:
        o.manual_reset = request.manual_reset ? 1 : 0;
        o.signaled = request.initially_set ? 1 : 0;
        break;
      case Kind::kSemaphore:
        o.count = request.initial_count;
        o.maximum = request.maximum_count;
        break;
      case Kind::kMutex:
        if (request.initially_owned) {
          const Identity me = current_identity();
          o.owner_pid = me.pid;
          o.owner_tid = me.tid;
          o.owner_start = current_thread_start();
          o.recursion = 1;
          note_owned(attachment, slot, o.generation);
        }
        break;
      case Kind::kSharedMemory:
        o.size = request.size;
        map_size = request.size;
        if (IpcError e = map_shared_memory(attachment->ns, o, true, map_size, map, system_error);
            e != IpcError::kNone) {
          free_object(table, attachment->ns, slot);
          return fail(e, system_error);
        }
        break;
      case Kind::kFree:
        break;
    }
  }
  ObjectSlot& o = table.objects[slot];
  set_user(o, attachment->process_slot);
  ++attachment->handle_counts[slot];

  handle.attachment_ = attachment;
  handle.slot_ = slot;
  handle.generation_ = o.generation;
  handle.epoch_ = static_cast<uint32_t>(attachment->pid);
  handle.map_ = map;
  handle.map_size_ = map_size;
  handle.error_ = IpcError::kNone;
  handle.already_existed_ = existed && request.create;
  handle.name_.assign(name);
}

void KernelObjectAccess::close_handle(KernelObject& handle) {
  Attachment& a = *handle.attachment_;
  // A child made by fork() inherited the handle but not the use: leave the
  // table to the parent.
  if (a.pid != ::getpid()) return;
  TableLock lock(a.table);
  if (!lock.held()) return;
  const ObjectSlot& o = a.table->objects[handle.slot_];
  if (is_kind(o, Kind::kFree) || o.generation != handle.generation_) return;
  auto it = a.handle_counts.find(handle.slot_);
  if (it == a.handle_counts.end() || --it->second > 0) return;
  a.handle_counts.erase(it);
  // No handle of this process is left to release a mutex it owns with: as
  // when its owner ends, the next taker learns that it was never released.
  forget_owned(&a, handle.slot_);
  drop_user(*a.table, a.ns, a.process_slot, handle.slot_);
}

ObjectSlot* KernelObjectAccess::slot_of(const KernelObject& handle) {
  const Attachment* a = handle.attachment_.get();
  if (handle.slot_ < 0 || a == nullptr || a->pid != ::getpid()) return nullptr;
  return &a->table->objects[handle.slot_];
}

KernelObject::KernelObject(KernelObject&& other) noexcept { *this = std::move(other); }

KernelObject& KernelObject::operator=(KernelObject&& other) noexcept {
  if (this == &other) return *this;
  close();
  attachment_ = std::move(other.attachment_);
  map_ = std::exchange(other.map_, nullptr);
  map_size_ = std::exchange(other.map_size_, 0);
  slot_ = std::exchange(other.slot_, -1);
  generation_ = other.generation_;
  epoch_ = other.epoch_;
  error_ = other.error_;
  system_error_ = other.system_error_;
  already_existed_ = other.already_existed_;
  name_ = std::move(other.name_);
  return *this;
}

KernelObject::~KernelObject() { close(); }

void KernelObject::close() {
  if (map_ != nullptr) ::munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
  if (slot_ >= 0 && attachment_) KernelObjectAccess::close_handle(*this);
  slot_ = -1;
  attachment_.reset();
}

// ---------------------------------------------------------------------------
// Shared memory.

SharedMemory SharedMemory::create_or_open(std::string_view name, std::size_t size) {
  SharedMemory memory;
  OpenRequest request;
  request.kind = Kind::kSharedMemory;
  request.name = name;
  request.create = true;
  request.size = size;
  KernelObjectAccess::open_object(memory, request);
  return memory;
}

SharedMemory SharedMemory::open(std::string_view name, std::size_t size) {
  SharedMemory memory;
  OpenRequest request;
  request.kind = Kind::kSharedMemory;
  request.name = name;
  request.size = size;
  KernelObjectAccess::open_object(memory, request);
  return memory;
}

// ---------------------------------------------------------------------------
// Waits.

namespace {

enum class Take { kNo, kYes, kAbandoned };

void take_mutex(ObjectSlot& o, const Identity& me) {
  o.owner_pid = me.pid;
  o.owner_tid = me.tid;
  o.owner_start = current_thread_start();
  o.recursion = 1;
}

// Takes the object if it is signalled for the caller. Sets `poll_owner` when
// it is a mutex held by a thread of another process, which no one will wake us
// for if that process is killed.
Take try_take(ObjectSlot& o, const Identity& me, bool& poll_owner) {
  switch (static_cast<Kind>(o.kind)) {
    case Kind::kEvent:
      if (!o.signaled) return Take::kNo;
      if (!o.manual_reset) o.signaled = 0;
      return Take::kYes;
    case Kind::kSemaphore:
      if (o.count <= 0) return Take::kNo;
      --o.count;
      return Take::kYes;
    case Kind::kMutex: {
      if (o.owner_tid == 0) {
        const bool abandoned = o.abandoned != 0;
        o.abandoned = 0;
        take_mutex(o, me);
        return abandoned ? Take::kAbandoned : Take::kYes;
      }
      if (o.owner_pid == me.pid && o.owner_tid == me.tid) {
        if (o.recursion == INT32_MAX) return Take::kNo;
        ++o.recursion;
        return Take::kYes;
      }
      if (!ipc_detail::thread_is_alive(o.owner_pid, o.owner_tid, o.owner_start)) {
        o.abandoned = 0;
        take_mutex(o, me);
        return Take::kAbandoned;
      }
      if (o.owner_pid != me.pid) poll_owner = true;
      return Take::kNo;
    }
    case Kind::kSharedMemory:
    case Kind::kFree:
      break;
  }
  return Take::kNo;
}

// The locks of the objects of one wait, each object once, taken in ascending
// slot order (the lock order between waiters) and given up in reverse.
class WaitLocks {
 public:
  WaitLocks(Table& table, std::span<const int32_t> slots) {
    for (int32_t slot : slots) slots_[count_++] = &table.objects[slot];
    std::sort(slots_.begin(), slots_.begin() + count_);
    count_ = static_cast<std::size_t>(std::unique(slots_.begin(), slots_.begin() + count_) - slots_.begin());
  }
  ~WaitLocks() { unlock(); }
  WaitLocks(const WaitLocks&) = delete;
  WaitLocks& operator=(const WaitLocks&) = delete;

  bool lock() {
    for (; locked_ < count_; ++locked_)
      if (!lock_robust(slots_[locked_]->lock)) {
        unlock();
        return false;
      }
    return true;
  }

  void unlock() {
    while (locked_ > 0) pthread_mutex_unlock(&slots_[--locked_]->lock);
  }

  // Leaves the locks and sleeps until one of the objects changes, a wake
  // comes, or `until` passes (CLOCK_MONOTONIC; null: no limit). Taken again
  // on return; false when they cannot be.
  bool sleep(const timespec* until) {
    std::array<uint32_t, kMaxWaitObjects> seen{};
    for (std::size_t k = 0; k < count_; ++k) {
      seen[k] = __atomic_load_n(&slots_[k]->sequence, __ATOMIC_SEQ_CST);
      ++slots_[k]->waiters;
    }
    unlock();
    sleep_on(seen, until);
    if (!lock()) return false;
    for (std::size_t k = 0; k < count_; ++k)
      if (slots_[k]->waiters > 0) --slots_[k]->waiters;
    return true;
  }

 private:
  void sleep_on(const std::array<uint32_t, kMaxWaitObjects>& seen, const timespec* until) {
    static std::atomic<bool> no_waitv{false};
    if (count_ > 1 && !no_waitv.load(std::memory_order_relaxed)) {
      std::array<futex_waitv, kMaxWaitObjects> words{};
      for (std::size_t k = 0; k < count_; ++k) {
        words[k].val = seen[k];
        words[k].uaddr = reinterpret_cast<uintptr_t>(&slots_[k]->sequence);
        words[k].flags = FUTEX_32;
      }
      if (::syscall(SYS_futex_waitv, words.data(), static_cast<unsigned>(count_), 0u, until, CLOCK_MONOTONIC) >= 0 ||
          (errno != ENOSYS && errno != EPERM))
        return;
      no_waitv.store(true, std::memory_order_relaxed);
    }
    // One object, or no futex_waitv: sleep on the first word, and with
    // several objects wake often enough to look at the others.
    timespec bounded{};
    if (count_ > 1) {
      bounded = add_ms(monotonic_now(), kSeveralPollMs);
      if (until == nullptr || before(bounded, *until)) until = &bounded;
    }
    ::syscall(SYS_futex, &slots_[0]->sequence, FUTEX_WAIT_BITSET, seen[0], until, nullptr, FUTEX_BITSET_MATCH_ANY);
  }

  std::array<ObjectSlot*, kMaxWaitObjects> slots_{};
  std::size_t count_ = 0;
  std::size_t locked_ = 0;
};

}  // namespace

WaitResult KernelObjectAccess::wait(std::span<Waitable* const> objects, uint32_t timeout_ms) {
  WaitResult result;
  auto failed = [&](IpcError error) {
    result.status = WaitStatus::kFailed;
    result.index = -1;
    result.error = error;
    return result;
  };
  if (objects.empty() || objects.size() > kMaxWaitObjects) return failed(IpcError::kInvalidArgument);
  Attachment* a = nullptr;
  std::array<int32_t, kMaxWaitObjects> slots{};
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Waitable* object = objects[i];
    if (object == nullptr || !object->valid()) return failed(IpcError::kInvalidHandle);
    Attachment* mine = object->attachment_.get();
    if (a == nullptr) a = mine;
    // Objects of two namespace folders live in two tables: no wait spans both.
    if (mine != a) return failed(IpcError::kInvalidArgument);
    slots[i] = object->slot_;
  }
  const Identity me = current_identity();
  if (a->pid != me.pid) return failed(IpcError::kInvalidHandle);
  std::shared_ptr<Attachment> shared = objects[0]->attachment_;
  Table& table = *a->table;

  const bool infinite = timeout_ms == kWaitInfinite;
  const timespec deadline = add_ms(monotonic_now(), infinite ? 0 : static_cast<long>(timeout_ms));

  WaitLocks locks(table, std::span<const int32_t>(slots.data(), objects.size()));
  if (!locks.lock()) return failed(IpcError::kSystem);
  for (;;) {
    bool poll_owner = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const Waitable& object = *objects[i];
      ObjectSlot& o = table.objects[object.slot_];
      if (is_kind(o, Kind::kFree) || o.generation != object.generation_) return failed(IpcError::kInvalidHandle);
      const Take take = try_take(o, me, poll_owner);
      if (take != Take::kNo) {
        if (is_kind(o, Kind::kMutex) && o.recursion == 1) note_owned(shared, object.slot_, o.generation);
        result.status = take == Take::kAbandoned ? WaitStatus::kAbandoned : WaitStatus::kSignaled;
        result.index = static_cast<int32_t>(i);
        result.error = IpcError::kNone;
        return result;
      }
    }
    const timespec now = monotonic_now();
    if (timeout_ms == 0 || (!infinite && !before(now, deadline))) {
      result.status = WaitStatus::kTimeout;
      result.index = -1;
      result.error = IpcError::kNone;
      return result;
    }
    timespec until = deadline;
    if (poll_owner) {
      const timespec poll = add_ms(now, kOwnerPollMs);
      if (infinite || before(poll, until)) until = poll;
    }
    const bool bounded = !infinite || poll_owner;
    if (!locks.sleep(bounded ? &until : nullptr)) return failed(IpcError::kSystem);
  }
}

WaitResult wait_any(std::span<Waitable* const> objects, uint32_t timeout_ms) {
  return KernelObjectAccess::wait(objects, timeout_ms);
}

WaitResult Waitable::wait(uint32_t timeout_ms) {
  Waitable* self = this;
  return KernelObjectAccess::wait(std::span<Waitable* const>(&self, 1), timeout_ms);
}

// Open-only: the object must exist (by name) with the kind asked for.
template <class Object>
Object open_existing(Kind kind, std::string_view name) {
  Object object;
  OpenRequest request;
  request.kind = kind;
  request.name = name;
  KernelObjectAccess::open_object(object, request);
  return object;
}

// ---------------------------------------------------------------------------
// Mutex.

Mutex Mutex::create(std::string_view name, bool initially_owned) {
  Mutex mutex;
  OpenRequest request;
  request.kind = Kind::kMutex;
  request.name = name;
  request.create = true;
  request.initially_owned = initially_owned;
  KernelObjectAccess::open_object(mutex, request);
  return mutex;
}

Mutex Mutex::open(std::string_view name) { return open_existing<Mutex>(Kind::kMutex, name); }

IpcError Mutex::release() {
  return change_slot(*this, Kind::kMutex, [&](Attachment& a, ObjectSlot& o, ObjectLock& lock) {
    const Identity me = current_identity();
    if (o.owner_tid == 0 || o.owner_pid != me.pid || o.owner_tid != me.tid) return IpcError::kNotOwner;
    if (--o.recursion > 0) return IpcError::kNone;
    o.owner_pid = o.owner_tid = 0;
    o.owner_start = 0;
    forget_owned(&a, slot_);
    lock.changed();
    return IpcError::kNone;
  });
}

MutexHold::MutexHold(Mutex& mutex, uint32_t timeout_ms) : mutex_(&mutex), result_(mutex.wait(timeout_ms)) {}

MutexHold::MutexHold(MutexHold&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), result_(other.result_) {}

MutexHold::~MutexHold() { release(); }

void MutexHold::release() {
  if (mutex_ != nullptr && result_.granted()) mutex_->release();
  mutex_ = nullptr;
}

// ---------------------------------------------------------------------------
// Event.

Event Event::create(std::string_view name, EventReset reset, bool initially_set) {
  Event event;
  OpenRequest request;
  request.kind = Kind::kEvent;
  request.name = name;
  request.create = true;
  request.manual_reset = reset == EventReset::kManual;
  request.initially_set = initially_set;
  KernelObjectAccess::open_object(event, request);
  return event;
}

Event Event::open(std::string_view name) { return open_existing<Event>(Kind::kEvent, name); }

IpcError Event::set() {
  return change_slot(*this, Kind::kEvent, [](Attachment&, ObjectSlot& o, ObjectLock& lock) {
    if (!o.signaled) {
      o.signaled = 1;
      lock.changed();
    }
    return IpcError::kNone;
  });
}

IpcError Event::reset() {
  return change_slot(*this, Kind::kEvent, [](Attachment&, ObjectSlot& o, ObjectLock&) {
    o.signaled = 0;
    return IpcError::kNone;
  });
}

// ---------------------------------------------------------------------------
// Semaphore.

Semaphore Semaphore::create(std::string_view name, int32_t initial_count, int32_t maximum_count) {
  Semaphore semaphore;
  OpenRequest request;
  request.kind = Kind::kSemaphore;
  request.name = name;
  request.create = true;
  request.initial_count = initial_count;
  request.maximum_count = maximum_count;
  KernelObjectAccess::open_object(semaphore, request);
  return semaphore;
}

Semaphore Semaphore::open(std::string_view name) { return open_existing<Semaphore>(Kind::kSemaphore, name); }

IpcError Semaphore::release(int32_t count, int32_t* previous) {
  if (count < 1) return IpcError::kInvalidArgument;
  return change_slot(*this, Kind::kSemaphore, [&](Attachment&, ObjectSlot& o, ObjectLock& lock) {
    if (o.count > o.maximum - count) return IpcError::kTooManyPosts;
    if (previous != nullptr) *previous = o.count;
    o.count += count;
    lock.changed();
    return IpcError::kNone;
  });
}

}  // namespace zep
