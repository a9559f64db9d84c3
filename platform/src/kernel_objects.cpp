// Named kernel objects across processes: shared memory, mutexes, events and
// semaphores, and waits on one or several of them.
//
// Design. Every namespace folder holds one table file ("objects-v1.table"),
// mapped by every process that uses an object there. The table has
//   - one robust, process-shared pthread mutex (the table lock) that guards
//     every word below;
//   - one 32-bit futex word, `sequence`, bumped under the lock at every change
//     a waiter may care for;
//   - 256 process slots (pid and start time of each attached process);
//   - 4096 object slots: kind, name, a bit per process slot that holds a
//     handle ("users"), and the object's state words (event: signalled;
//     semaphore: count; mutex: owner pid/tid/start time, recursion, abandoned;
//     shared memory: size; its bytes are a file "shm.<name>" beside the table).
// A waiter checks its objects under the lock, takes the lowest-index one that
// is signalled, or reads `sequence`, leaves the lock and sleeps in
// FUTEX_WAIT_BITSET on that value. A change bumps `sequence` under the lock and
// wakes, after unlocking, the sleepers whose bit set holds bit (slot % 32).
// Since the waiter read `sequence` under the same lock, a change made after its
// check either alters the word before it sleeps (the kernel then refuses to
// sleep) or wakes it: no wake-up is lost, and a wait on several objects needs
// nothing more. The futex keeps no state in our memory, so a waiter that dies
// leaves nothing behind.
//
// Dead users and owners. A process that dies keeps its slot until the next
// create or open in the namespace finds it dead (/proc: gone, zombie, or
// another start time for that pid): its user bits are cleared, objects left
// without users are removed, and mutexes it owned turn abandoned. A waiter on
// a mutex owned by a thread of another process looks at the owner every 50 ms
// (no one wakes it when that process is killed); a thread of ours that ends
// while owning mutexes abandons them from its thread-exit hook. The table lock
// itself is robust: when a process dies inside it the next locker recovers it.
//
// Handles hold (slot, generation); a generation is never reused, so a handle
// never reaches a later object that reuses its slot. The number of handles per
// object in this process is kept in the process's attachment (guarded by the
// table lock); the user bit goes when the last one closes.
//
// Lock order: the attachment registry mutex, then the table lock. The table
// lock is never held while calling out of this file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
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

constexpr uint64_t kTableMagic = 0x3154424f4b50455aull;  // "ZEPKOBT1"
constexpr uint32_t kTableVersion = 1;
constexpr uint32_t kObjectSlots = 4096;
constexpr uint32_t kProcessSlots = 256;
constexpr uint32_t kUserWords = kProcessSlots / 64;
constexpr char kTableFileName[] = "objects-v1.table";
constexpr char kSharedMemoryPrefix[] = "shm.";
constexpr long kOwnerPollMs = 50;
constexpr uint32_t kWakeAll = 0xFFFFFFFFu;

enum class Kind : uint32_t { kFree = 0, kSharedMemory = 1, kMutex = 2, kEvent = 3, kSemaphore = 4 };

struct ProcessSlot {
  int32_t pid;
  uint32_t in_use;
  uint64_t start_time;
  uint32_t waiting;  // threads of this process asleep in a wait (part of header.waiters)
  uint32_t reserved;
};

struct ObjectSlot {
  uint32_t kind;        // Kind; kFree for an unused slot
  uint32_t generation;  // unique per object ever made in this table; never 0 when in use
  uint32_t name_length; // 0: unnamed, never found by name
  uint32_t reserved;
  char name[kMaxObjectNameLength + 4];
  uint64_t users[kUserWords];  // bit p: process slot p holds a handle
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
};

struct TableHeader {
  uint64_t magic;
  uint32_t version;
  uint32_t high_water;  // object slots [0, high_water) may be in use
  pthread_mutex_t lock;
  uint32_t sequence;    // futex word
  uint32_t waiters;     // threads asleep on `sequence`, over all processes
  uint32_t next_generation;
  uint32_t reserved;
};

struct Table {
  TableHeader header;
  ProcessSlot processes[kProcessSlots];
  ObjectSlot objects[kObjectSlots];
};

uint32_t wake_bit(int32_t slot) { return 1u << (static_cast<uint32_t>(slot) % 32); }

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
  static ObjectSlot* checked_slot(const KernelObject& handle, Kind kind, IpcError& error);
  static WaitResult wait(std::span<Waitable* const> objects, uint32_t timeout_ms);
  static Attachment* attachment_of(const KernelObject& handle) { return handle.attachment_.get(); }
  static std::shared_ptr<Attachment> shared_attachment_of(const KernelObject& handle) {
    return handle.attachment_;
  }
};

using Attachment = KernelObjectAccess::Attachment;

namespace {

// The table lock as an RAII hold. Wakes recorded with changed() are sent
// after the lock is given up, so that the woken threads do not run into it.
class TableLock {
 public:
  explicit TableLock(Table* table) : table_(table) { lock(); }
  ~TableLock() {
    if (held_) unlock();
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  bool held() const { return held_; }

  void lock() {
    int result = pthread_mutex_lock(&table_->header.lock);
    if (result == EOWNERDEAD) {
      // A process died inside the lock. Every change under it is a few word
      // writes that leave the table usable, so we carry on.
      pthread_mutex_consistent(&table_->header.lock);
      result = 0;
    }
    held_ = result == 0;
  }

  void unlock() {
    const uint32_t bits = wake_bits_;
    const bool sleepers = table_->header.waiters > 0;
    wake_bits_ = 0;
    pthread_mutex_unlock(&table_->header.lock);
    held_ = false;
    if (bits != 0 && sleepers)
      ::syscall(SYS_futex, &table_->header.sequence, FUTEX_WAKE_BITSET, INT_MAX, nullptr, nullptr, bits);
  }

  // Something waiters of objects in `bits` look for has changed.
  void changed(uint32_t bits) {
    __atomic_add_fetch(&table_->header.sequence, 1, __ATOMIC_SEQ_CST);
    wake_bits_ |= bits;
  }

 private:
  Table* table_;
  bool held_ = false;
  uint32_t wake_bits_ = 0;
};

// Runs `change(attachment, slot, lock)` on the handle's slot of the given kind
// with the table locked; the change records wakes on the lock.
template <class Change>
IpcError change_slot(const KernelObject& handle, Kind kind, Change&& change) {
  Attachment* a = KernelObjectAccess::attachment_of(handle);
  if (a == nullptr) return IpcError::kInvalidHandle;
  TableLock lock(a->table);
  if (!lock.held()) return IpcError::kSystem;
  IpcError error = IpcError::kNone;
  ObjectSlot* o = KernelObjectAccess::checked_slot(handle, kind, error);
  if (o == nullptr) return error;
  return change(*a, *o, lock);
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
    TableLock lock(m.attachment->table);
    if (!lock.held()) continue;
    ObjectSlot& o = m.attachment->table->objects[m.slot];
    if (o.kind == static_cast<uint32_t>(Kind::kMutex) && o.generation == m.generation &&
        o.owner_pid == me.pid && o.owner_tid == me.tid) {
      o.owner_pid = o.owner_tid = 0;
      o.owner_start = 0;
      o.recursion = 0;
      o.abandoned = 1;
      lock.changed(wake_bit(m.slot));
    }
  }
  owned.clear();
}

std::string shared_memory_file(const ObjectSlot& o) {
  return ipc_file_name(kSharedMemoryPrefix, std::string_view(o.name, o.name_length));
}

void free_object(Table& table, const IpcNamespace& ns, int32_t slot) {
  ObjectSlot& o = table.objects[slot];
  if (o.kind == static_cast<uint32_t>(Kind::kSharedMemory))
    ::unlink((ns.folder / shared_memory_file(o)).c_str());
  const uint32_t generation = o.generation;
  std::memset(&o, 0, sizeof o);
  o.generation = generation;
}

// Clears what process slot `p` (whose process has ended) left behind.
void release_process(Table& table, const IpcNamespace& ns, int32_t p, TableLock& lock) {
  ProcessSlot& proc = table.processes[p];
  for (uint32_t i = 0; i < table.header.high_water; ++i) {
    ObjectSlot& o = table.objects[i];
    if (o.kind == static_cast<uint32_t>(Kind::kFree) || !has_user(o, static_cast<int32_t>(p))) continue;
    clear_user(o, p);
    if (o.kind == static_cast<uint32_t>(Kind::kMutex) && o.owner_tid != 0 && o.owner_pid == proc.pid) {
      o.owner_pid = o.owner_tid = 0;
      o.owner_start = 0;
      o.recursion = 0;
      o.abandoned = 1;
    }
    if (no_users(o)) free_object(table, ns, static_cast<int32_t>(i));
  }
  table.header.waiters -= std::min(table.header.waiters, proc.waiting);
  std::memset(&proc, 0, sizeof proc);
  lock.changed(kWakeAll);
}

// Recognises processes that ended without closing their handles.
void clean_dead_processes(Attachment& a, TableLock& lock) {
  Table& table = *a.table;
  for (uint32_t p = 0; p < kProcessSlots; ++p) {
    const ProcessSlot& proc = table.processes[p];
    if (!proc.in_use || static_cast<int32_t>(p) == a.process_slot) continue;
    if (!ipc_detail::thread_is_alive(proc.pid, proc.pid, proc.start_time))
      release_process(table, a.ns, static_cast<int32_t>(p), lock);
  }
}

IpcError init_table(Table& table) {
  std::memset(&table, 0, sizeof table);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const int result = pthread_mutex_init(&table.header.lock, &attributes);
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
  clean_dead_processes(*attachment, lock);
  Table& table = *attachment->table;
  for (uint32_t p = 0; p < kProcessSlots; ++p) {
    if (!table.processes[p].in_use) {
      table.processes[p] = ProcessSlot{attachment->pid, 1, attachment->start_time, 0, 0};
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
    if (lock.held()) release_process(*table, ns, process_slot, lock);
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
    if (o.kind != static_cast<uint32_t>(Kind::kFree) && o.name_length == name.size() &&
        std::memcmp(o.name, name.data(), name.size()) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t allocate_slot(Table& table) {
  for (uint32_t i = 0; i < kObjectSlots; ++i) {
    if (table.objects[i].kind == static_cast<uint32_t>(Kind::kFree)) {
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
  clean_dead_processes(*attachment, lock);

  int32_t slot = find_by_name(table, name);
  void* map = nullptr;
  std::size_t map_size = 0;
  bool existed = slot >= 0;
  if (existed) {
    ObjectSlot& o = table.objects[slot];
    if (o.kind != static_cast<uint32_t>(request.kind)) return fail(IpcError::kWrongKind);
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
    std::memset(&o, 0, sizeof o);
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
          ::unlink((attachment->ns.folder / shared_memory_file(o)).c_str());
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
  ObjectSlot& o = a.table->objects[handle.slot_];
  if (o.kind == static_cast<uint32_t>(Kind::kFree) || o.generation != handle.generation_) return;
  auto it = a.handle_counts.find(handle.slot_);
  if (it == a.handle_counts.end() || --it->second > 0) return;
  a.handle_counts.erase(it);
  clear_user(o, a.process_slot);
  if (o.kind == static_cast<uint32_t>(Kind::kMutex) && o.owner_tid != 0 && o.owner_pid == a.pid) {
    // No handle of this process is left to release it with: as when its
    // owner ends, the next taker learns that it was never released.
    if (o.owner_tid == ipc_detail::current_tid()) forget_owned(&a, handle.slot_);
    o.owner_pid = o.owner_tid = 0;
    o.owner_start = 0;
    o.recursion = 0;
    o.abandoned = 1;
    lock.changed(wake_bit(handle.slot_));
  }
  if (no_users(o)) free_object(*a.table, a.ns, handle.slot_);
}

ObjectSlot* KernelObjectAccess::checked_slot(const KernelObject& handle, Kind kind, IpcError& error) {
  const Attachment* a = handle.attachment_.get();
  if (handle.slot_ < 0 || a == nullptr || a->pid != ::getpid()) {
    error = IpcError::kInvalidHandle;
    return nullptr;
  }
  ObjectSlot& o = a->table->objects[handle.slot_];
  if (o.kind != static_cast<uint32_t>(kind) || o.generation != handle.generation_) {
    error = IpcError::kInvalidHandle;
    return nullptr;
  }
  return &o;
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
  for (Waitable* object : objects) {
    if (object == nullptr || !object->valid()) return failed(IpcError::kInvalidHandle);
    Attachment* mine = object->attachment_.get();
    if (a == nullptr) a = mine;
    // Objects of two namespace folders share no lock and cannot be waited together.
    if (mine != a) return failed(IpcError::kInvalidArgument);
  }
  const Identity me = current_identity();
  if (a->pid != me.pid) return failed(IpcError::kInvalidHandle);
  std::shared_ptr<Attachment> shared = objects[0]->attachment_;
  Table& table = *a->table;

  const bool infinite = timeout_ms == kWaitInfinite;
  const timespec deadline = add_ms(monotonic_now(), infinite ? 0 : static_cast<long>(timeout_ms));

  TableLock lock(a->table);
  if (!lock.held()) return failed(IpcError::kSystem);
  for (;;) {
    bool poll_owner = false;
    uint32_t bits = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const Waitable& object = *objects[i];
      const int32_t slot = object.slot_;
      ObjectSlot& o = table.objects[slot];
      if (o.kind == static_cast<uint32_t>(Kind::kFree) || o.generation != object.generation_)
        return failed(IpcError::kInvalidHandle);
      const Take take = try_take(o, me, poll_owner);
      if (take != Take::kNo) {
        if (o.kind == static_cast<uint32_t>(Kind::kMutex) && o.recursion == 1)
          note_owned(shared, slot, o.generation);
        result.status = take == Take::kAbandoned ? WaitStatus::kAbandoned : WaitStatus::kSignaled;
        result.index = static_cast<int32_t>(i);
        result.error = IpcError::kNone;
        return result;
      }
      bits |= wake_bit(slot);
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

    const uint32_t seen = __atomic_load_n(&table.header.sequence, __ATOMIC_SEQ_CST);
    ++table.header.waiters;
    ++table.processes[a->process_slot].waiting;
    lock.unlock();
    ::syscall(SYS_futex, &table.header.sequence, FUTEX_WAIT_BITSET, seen, bounded ? &until : nullptr,
              nullptr, bits);
    lock.lock();
    if (!lock.held()) return failed(IpcError::kSystem);
    if (table.header.waiters > 0) --table.header.waiters;
    if (table.processes[a->process_slot].waiting > 0) --table.processes[a->process_slot].waiting;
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
  return change_slot(*this, Kind::kMutex, [&](Attachment& a, ObjectSlot& o, TableLock& lock) {
    const Identity me = current_identity();
    if (o.owner_tid == 0 || o.owner_pid != me.pid || o.owner_tid != me.tid) return IpcError::kNotOwner;
    if (--o.recursion > 0) return IpcError::kNone;
    o.owner_pid = o.owner_tid = 0;
    o.owner_start = 0;
    forget_owned(&a, slot_);
    lock.changed(wake_bit(slot_));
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
  return change_slot(*this, Kind::kEvent, [&](Attachment&, ObjectSlot& o, TableLock& lock) {
    if (!o.signaled) {
      o.signaled = 1;
      lock.changed(wake_bit(slot_));
    }
    return IpcError::kNone;
  });
}

IpcError Event::reset() {
  return change_slot(*this, Kind::kEvent, [](Attachment&, ObjectSlot& o, TableLock&) {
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
  return change_slot(*this, Kind::kSemaphore, [&](Attachment&, ObjectSlot& o, TableLock& lock) {
    if (o.count > o.maximum - count) return IpcError::kTooManyPosts;
    if (previous != nullptr) *previous = o.count;
    o.count += count;
    lock.changed(wake_bit(slot_));
    return IpcError::kNone;
  });
}

}  // namespace zep
