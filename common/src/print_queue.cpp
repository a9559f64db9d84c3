// The print message queue (print_queue.h): open and create, post, block
// ids, close, and the service's wait, take and reply.
//
// A post, step by step:
//   1. take the queue mutex (named in the header), no time limit;
//   2. refuse a full ring (used + 1 reaches n);
//   3. advance the sequence, fill the slot at the write index, advance it;
//   4. create the slot's reply event while the mutex is still held, so that
//      a quick service never sets an event that nobody holds yet (a named
//      object with no holder is gone, and its signal with it);
//   5. release the mutex; for up to 100 rounds 10 ms apart, set event 2 as
//      soon as the service says it waits; without that flag the message
//      stays in the ring for the service's next look;
//   6. wait for the reply at most the given time.
#include "zep/print_queue.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zep/text.h"

namespace zep::print_queue {
namespace {

thread_local uint32_t t_last_error = 0;

constexpr int kServiceLookRounds = 100;
constexpr auto kServiceLookPause = std::chrono::milliseconds(10);
constexpr uint32_t kBlockCounterMask = 0x7FFFFFFFu;

std::size_t mapping_size(int32_t slot_count) {
  return sizeof(QueueHeader) + sizeof(QueueSlot) * static_cast<std::size_t>(slot_count);
}

std::string hex_name(const char* prefix, uint32_t value) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%X", prefix, value);
  return name;
}

std::string field_text(const char (&field)[48]) { return std::string(text::read_field(field)); }

}  // namespace

uint32_t last_error() { return t_last_error; }
void set_last_error(uint32_t code) { t_last_error = code; }

std::string block_name(uint32_t id) { return hex_name("MSGQ.MEMORY.", id); }

std::string reply_event_name(std::string_view queue_name, int32_t slot_index) {
  char index[16];
  std::snprintf(index, sizeof index, "%X", static_cast<uint32_t>(slot_index));
  return "MSGQ.GETEVENT." + std::string(queue_name) + "." + index;
}

std::optional<Queue> Queue::open(std::string_view name, int32_t slot_count) {
  if (name.empty() || slot_count < 0) {
    set_last_error(kErrorBadArgument);
    return std::nullopt;
  }
  Queue queue;
  if (slot_count == 0) {
    queue.mapping_ = SharedMemory::open(name, 0);
    if (!queue.mapping_.valid()) {
      set_last_error(queue.mapping_.error() == IpcError::kNotFound ? kErrorNoQueue : kErrorNoMapping);
      return std::nullopt;
    }
    // A header that names more slots than its mapping holds is no queue of ours.
    const QueueHeader* header = queue.header();
    if (queue.mapping_.size() < sizeof(QueueHeader) || header->slot_count < 2 ||
        queue.mapping_.size() < mapping_size(header->slot_count)) {
      set_last_error(kErrorNoView);
      return std::nullopt;
    }
    return queue;
  }

  queue.mapping_ = SharedMemory::create_or_open(name, mapping_size(slot_count));
  if (!queue.mapping_.valid()) {
    set_last_error(queue.mapping_.error() == IpcError::kTooLarge ? kErrorNoView : kErrorNoMapping);
    return std::nullopt;
  }
  if (queue.mapping_.already_existed()) return queue;

  // The creator: a zeroed header with the name, the slot count and object
  // names made unique by a value of this view (its address and our pid).
  queue.creator_ = true;
  QueueHeader* header = queue.header();
  std::memset(header, 0, sizeof(QueueHeader));
  text::copy_to_field(header->name, name);
  header->slot_count = slot_count;
  const auto unique = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header)) ^
                      static_cast<uint32_t>(::getpid());
  text::copy_to_field(header->event1_name, hex_name("MSGQ.EVENT1.", unique));
  text::copy_to_field(header->event2_name, hex_name("MSGQ.EVENT2.", unique));
  text::copy_to_field(header->mutex_name, hex_name("MSGQ.MUTEX.", unique));
  queue.event1_ = Event::create(field_text(header->event1_name), EventReset::kAuto);
  queue.event2_ = Event::create(field_text(header->event2_name), EventReset::kAuto);
  if (!queue.event1_.valid() || !queue.event2_.valid()) {
    set_last_error(kErrorNoMapping);
    return std::nullopt;
  }
  return queue;
}

Queue::~Queue() {
  if (mapping_.valid()) close();
}

std::string Queue::name() const { return std::string(text::read_field(header()->name)); }

Mutex Queue::queue_mutex() const { return Mutex::create(field_text(header()->mutex_name)); }

int32_t Queue::post(int32_t code, uint32_t block_id, int32_t parameter, uint32_t wait_ms) {
  if (!mapping_.valid()) return kPostNoQueue;
  QueueHeader* head = header();
  Event reply;
  {
    Mutex mutex = queue_mutex();
    if (!mutex.valid()) return kPostNoMutex;
    MutexHold hold(mutex);
    if (!hold.granted()) return kPostMutexWait;
    const int32_t n = head->slot_count;
    int32_t read = head->read_index;
    int32_t write = head->write_index;
    if (read < 0 || read >= n || write < 0 || write >= n) return kPostFull;  // a damaged ring takes nothing
    const int32_t used = ((write - read) % n + n) % n;
    if (used + 1 >= n) return kPostFull;
    head->sequence = head->sequence >= kLastSequence || head->sequence < 0 ? 1 : head->sequence + 1;
    QueueSlot& slot = ring_slots()[write];
    slot.reply_wanted = wait_ms != 0 ? 1 : 0;
    slot.sequence = head->sequence;
    slot.code = code;
    slot.block_id = block_id;
    slot.parameter = parameter;
    slot.reserved = 0;
    if (wait_ms != 0) reply = Event::create(reply_event_name(name(), write), EventReset::kAuto);
    head->write_index = write + 1 >= n ? 0 : write + 1;
  }

  for (int round = 0; round < kServiceLookRounds; ++round) {
    if (__atomic_load_n(&head->service_waiting, __ATOMIC_ACQUIRE) != 0) {
      Event wake = Event::open(field_text(head->event2_name));
      if (!wake.valid()) return kPostNoEvent;
      wake.set();
      break;
    }
    std::this_thread::sleep_for(kServiceLookPause);
  }

  ::sched_yield();
  if (reply.valid()) reply.wait(wait_ms);
  return kPostOk;
}

uint32_t Queue::next_block_id() {
  Mutex mutex = queue_mutex();
  if (!mutex.valid()) return 0;
  MutexHold hold(mutex);
  if (!hold.granted()) return 0;
  QueueHeader* head = header();
  const uint32_t counter = (static_cast<uint32_t>(head->block_counter) + 1) & kBlockCounterMask;
  head->block_counter = static_cast<int32_t>(counter);
  return counter | kClientBlockBit;
}

int32_t Queue::close() {
  if (!mapping_.valid()) return kPostNoQueue;
  int32_t result = kPostOk;
  {
    Mutex mutex = queue_mutex();
    if (!mutex.valid()) {
      result = kPostNoMutex;
    } else {
      MutexHold hold(mutex);
      if (!hold.granted()) result = kPostMutexWait;
      mapping_.close();
    }
  }
  mapping_.close();
  event1_.close();
  event2_.close();
  return result;
}

void Queue::wait_for_post(uint32_t timeout_ms) {
  QueueHeader* head = header();
  Event wake = event2_.valid() ? Event() : Event::open(field_text(head->event2_name));
  Event& event = event2_.valid() ? event2_ : wake;
  if (!event.valid()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  __atomic_store_n(&head->service_waiting, 1, __ATOMIC_RELEASE);
  // A message posted just before the flag went up would wait a whole round.
  if (head->read_index == head->write_index) event.wait(timeout_ms);
  __atomic_store_n(&head->service_waiting, 0, __ATOMIC_RELEASE);
}

std::optional<QueueSlot> Queue::take(int32_t& slot_index) {
  Mutex mutex = queue_mutex();
  if (!mutex.valid()) return std::nullopt;
  MutexHold hold(mutex);
  if (!hold.granted()) return std::nullopt;
  QueueHeader* head = header();
  const int32_t n = head->slot_count;
  const int32_t read = head->read_index;
  if (read == head->write_index || read < 0 || read >= n) return std::nullopt;
  slot_index = read;
  const QueueSlot slot = ring_slots()[read];
  head->read_index = read + 1 >= n ? 0 : read + 1;
  return slot;
}

void Queue::reply(int32_t slot_index) const {
  // Opened, never created: a client that gave up has closed its event, and
  // a signal on a new one would wake the slot's next client too early.
  Event event = Event::open(reply_event_name(name(), slot_index));
  if (event.valid()) event.set();
}

std::optional<MemoryBlock> MemoryBlock::allocate(Queue& queue, uint32_t id, uint64_t size) {
  if (queue.header() == nullptr || size == 0 || size > SIZE_MAX) {
    set_last_error(kErrorBadArgument);
    return std::nullopt;
  }
  if (id == 0) id = queue.next_block_id();
  if (id == 0) {
    set_last_error(kErrorNoMapping);
    return std::nullopt;
  }
  MemoryBlock block;
  block.id_ = id;
  block.mapping_ = SharedMemory::create_or_open(block_name(id), static_cast<std::size_t>(size));
  if (!block.mapping_.valid()) {
    set_last_error(block.mapping_.error() == IpcError::kTooLarge ? kErrorNoView : kErrorNoMapping);
    return std::nullopt;
  }
  return block;
}

std::optional<MemoryBlock> MemoryBlock::open(uint32_t id) {
  MemoryBlock block;
  block.id_ = id;
  block.mapping_ = SharedMemory::open(block_name(id), 0);
  if (!block.mapping_.valid() || block.mapping_.size() < sizeof(int32_t)) {
    set_last_error(kErrorNoMapping);
    return std::nullopt;
  }
  return block;
}

int32_t MemoryBlock::result() const {
  return __atomic_load_n(static_cast<const int32_t*>(mapping_.data()), __ATOMIC_ACQUIRE);
}

void MemoryBlock::set_result(int32_t value) const {
  __atomic_store_n(static_cast<int32_t*>(mapping_.data()), value, __ATOMIC_RELEASE);
}

}  // namespace zep::print_queue
