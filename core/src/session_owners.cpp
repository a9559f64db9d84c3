// The system session bits and their owners record (see session_owners.h for
// the ordering rule every function here keeps).
//
// The system bits lie in the shared block, whose layout is fixed, so the
// owner of each bit is kept in a small record of our own beside it: pid and
// start time per bit. Every process keeps that record open from its first
// SemOpen on (not making and removing it with every session spares the file
// system); the namespace removes it when the last process that had it open
// closes it or ends.
//
// Shared words: the system bits and the record are read and written only
// under the database flag mutex. Per process: the record's handle, changed
// under the flag mutex or at the library's last detach.
#include "session_owners.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "debug_log.h"
#include "kill_point.h"
#include "startup.h"
#include "zep/kernel_objects.h"
#include "zep/process.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr int32_t kLogSession = 0x10000;
constexpr const char* kOwnersSuffix = " QUORREL Session Owners";
constexpr std::size_t kSessionBitCount = 32;

// The owner of one session bit: the process and its start time (clock ticks
// since boot), so that a pid used again by a later process is not taken for
// the owner. pid 0: nobody.
#pragma pack(push, 1)
struct SessionOwner {
  int32_t pid;
  uint32_t reserved;
  uint64_t start_time;
};
struct SessionOwners {
  SessionOwner bit[kSessionBitCount];
};
#pragma pack(pop)
static_assert(sizeof(SessionOwners) == 512);

// This process's handle of the record. Never destroyed: the platform's own
// state may be gone when static objects are destroyed at exit.
std::optional<SharedMemory>& owners_handle() {
  alignas(std::optional<SharedMemory>) static std::byte storage[sizeof(std::optional<SharedMemory>)];
  static auto* const handle = std::construct_at(reinterpret_cast<std::optional<SharedMemory>*>(storage));
  return *handle;
}

SessionOwners* owners_record() {
  auto& handle = owners_handle();
  return handle ? static_cast<SessionOwners*>(handle->data()) : nullptr;
}

std::atomic_ref<int32_t> system_word(QUORREL_SHAREMEM& block) {
  return shared_word<offsetof(QUORREL_SHAREMEM, system_session_bits)>(block);
}

template <typename F>
void for_each_bit(int32_t bits, F&& f) {
  for (std::size_t i = 0; i < kSessionBitCount; ++i)
    if ((static_cast<uint32_t>(bits) >> i) & 1u) f(i);
}

}  // namespace


namespace {

bool owner_alive(const SessionOwner& owner) {
  if (owner.pid == 0) return false;
  if (owner.start_time == 0) {
    // Recorded without a start time: the pid alone decides.
    return ::kill(owner.pid, 0) == 0 || errno == EPERM;
  }
  const auto start = zep::process::start_time(owner.pid);
  return start && *start == owner.start_time;
}

// Opens the record. Answers whether it was made anew; nullopt when it cannot
// be had.
std::optional<bool> open_owners(const QUORREL_SHAREMEM& block) {
  auto& handle = owners_handle();
  if (handle) return false;
  SharedMemory memory = SharedMemory::create_or_open(
      session_owners_name(text::read_field(block.settings.oem_object_prefix)), sizeof(SessionOwners));
  if (!memory.valid()) {
    debug_log(kLogSession | kKindText, " SemOpen owners record NG", static_cast<int32_t>(memory.error()), nullptr,
              0);
    return std::nullopt;
  }
  const bool made = !memory.already_existed();
  handle.emplace(std::move(memory));
  return made;
}

void forget_owners(int32_t bits) {
  SessionOwners* record = owners_record();
  if (record == nullptr) return;
  for_each_bit(bits, [record](std::size_t i) { record->bit[i] = SessionOwner{}; });
}

}  // namespace

std::string session_owners_name(std::string_view prefix) { return std::string(prefix) + kOwnersSuffix; }

int32_t system_session_bits(QUORREL_SHAREMEM& block) { return system_word(block).load(); }

std::optional<int32_t> clear_ended_holders(QUORREL_SHAREMEM& block, int32_t own_bits) {
  const std::optional<bool> made = open_owners(block);
  if (!made) return std::nullopt;
  int32_t system = system_word(block).load();
  if (system == 0) return system;
  const SessionOwners* record = owners_record();

  // The free bits, per recorded owner (0 for a record made anew, whose
  // entries name nobody).
  std::vector<std::pair<int32_t, int32_t>> freed;
  for_each_bit(system & ~own_bits, [&](std::size_t i) {
    const SessionOwner& owner = record->bit[i];
    if (!*made && owner_alive(owner)) return;
    const int32_t pid = *made ? 0 : owner.pid;
    const auto bit = static_cast<int32_t>(1u << i);
    for (auto& [who, bits] : freed)
      if (who == pid) {
        bits |= bit;
        return;
      }
    freed.emplace_back(pid, bit);
  });
  if (freed.empty()) return system;

  // The bits first, then the owners; the lines only after both.
  int32_t cleared = 0;
  for (const auto& entry : freed) cleared |= entry.second;
  system &= ~cleared;
  system_word(block).store(system);
  ZEP_KILL_POINT("session-clear-bits-stored");
  forget_owners(cleared);
  for (const auto& [pid, bits] : freed) {
    debug_log(kLogSession | kKindHex, " SemOpen clear bits of ended process", pid, &bits, 1);
  }
  return system;
}

void take_system_bits(QUORREL_SHAREMEM& block, int32_t bits) {
  SessionOwners* record = owners_record();
  if (record != nullptr) {
    // This process's own entry, read once per process (a forked child has a
    // pid of its own).
    static SessionOwner self{};
    if (self.pid != ::getpid())
      self = SessionOwner{static_cast<int32_t>(::getpid()), 0, zep::process::start_time(::getpid()).value_or(0)};
    for_each_bit(bits, [record](std::size_t i) { record->bit[i] = self; });
  }
  ZEP_KILL_POINT("session-take-owner-written");
  system_word(block).fetch_or(bits);
}

void give_back_system_bits(QUORREL_SHAREMEM& block, int32_t bits) {
  system_word(block).fetch_and(~bits);
  ZEP_KILL_POINT("session-give-back-bits-cleared");
  forget_owners(bits);
}

void close_session_owners() { owners_handle().reset(); }

}  // namespace zep::quorrel
