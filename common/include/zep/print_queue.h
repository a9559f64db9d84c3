// The print message queue "QUORRELPRINT": a ring of fixed slots in named
// shared memory through which the fax core asks the print service for its
// printers, for a print job and for a job's state. Shared by the fax core
// (the client side) and the print service (which creates and serves it).
//
// Layout of the queue mapping (324 + 24 x n bytes, all numbers 32-bit
// little-endian): QueueHeader, then n QueueSlot. Each request travels in a
// memory block of its own, "MSGQ.MEMORY.%X" with the block id, whose first
// field is the result (the client stores -1, the service overwrites it). The
// reply to a slot that asked for one is the auto-reset event
// "MSGQ.GETEVENT.<queue name>.%X" with the slot index.
//
// Invariants: the slot ring, both indexes, the sequence number and the block
// counter change only while the queue mutex is held. A queue of n slots holds
// at most n - 1 messages. Client block ids carry the top bit (0x80000001 up),
// so they never meet the ids a service makes for itself.
//
// Failures of open and alloc set a last-error code per thread
// (last_error()), as the callers report it in their log lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/kernel_objects.h"

#pragma pack(push, 1)

// One printer as the service reports it (768 bytes).
struct QUORREL_PRINTERINFO {
  char printer_name[256];
  char port[256];
  char driver_name[256];
};
static_assert(sizeof(QUORREL_PRINTERINFO) == 768);

#pragma pack(pop)

namespace zep::print_queue {

inline constexpr const char* kQueueName = "QUORRELPRINT";

// Message codes and their block sizes.
inline constexpr int32_t kGetPrinterList = 0x3400;
inline constexpr int32_t kPrintImage = 0x3401;
inline constexpr int32_t kCheckPrintJob = 0x3402;

// Last-error codes of open and alloc.
inline constexpr uint32_t kErrorBadArgument = 0x20000001;  // no name, no queue, no memory
inline constexpr uint32_t kErrorNoMapping = 0x20000002;    // the mapping cannot be made
inline constexpr uint32_t kErrorNoQueue = 0x20000003;      // opened with 0 slots, and it does not exist
inline constexpr uint32_t kErrorNoView = 0x20000004;       // the mapping cannot be mapped

// Results of post and close.
inline constexpr int32_t kPostOk = 0;
inline constexpr int32_t kPostNoQueue = -1;
inline constexpr int32_t kPostFull = -4;
inline constexpr int32_t kPostNoMutex = -5;
inline constexpr int32_t kPostMutexWait = -6;
inline constexpr int32_t kPostNoEvent = -8;

inline constexpr int32_t kLastSequence = 0x7FFFFFFF;
inline constexpr uint32_t kClientBlockBit = 0x80000000u;

#pragma pack(push, 1)

struct QueueHeader {
  char name[128];
  int32_t slot_count;
  int32_t reserved0;        // 0 from the creator
  int32_t read_index;       // the next slot the service takes
  int32_t write_index;      // the next slot a client fills
  int32_t sequence;         // of the last message: 1 ... 0x7FFFFFFF, then 1
  int32_t reserved1;
  int32_t service_waiting;  // non-zero while the service waits on event 2
  char event1_name[48];
  char event2_name[48];
  char mutex_name[48];
  int32_t block_counter;    // advanced by 1 modulo 2^31 per client block
  char reserved2[20];
};
static_assert(sizeof(QueueHeader) == 324);
static_assert(offsetof(QueueHeader, slot_count) == 128);
static_assert(offsetof(QueueHeader, sequence) == 144);
static_assert(offsetof(QueueHeader, service_waiting) == 152);
static_assert(offsetof(QueueHeader, event1_name) == 156);
static_assert(offsetof(QueueHeader, mutex_name) == 252);
static_assert(offsetof(QueueHeader, block_counter) == 300);

struct QueueSlot {
  int32_t reply_wanted;
  int32_t sequence;
  int32_t code;
  uint32_t block_id;
  int32_t parameter;
  int32_t reserved;
};
static_assert(sizeof(QueueSlot) == 24);

// The printer-list request (780 bytes, then `capacity` printers).
struct PrinterListBlock {
  int32_t result;    // printers written, or a negative code
  int32_t filter;
  QUORREL_PRINTERINFO default_printer;
  int32_t capacity;
  QUORREL_PRINTERINFO printers[];
};
static_assert(sizeof(PrinterListBlock) == 780);
static_assert(offsetof(PrinterListBlock, capacity) == 776);

// The print request (276 bytes, then `path_count` paths of 256 bytes).
struct PrintBlock {
  int32_t result;    // the print job id, or a negative code
  int32_t abandon;   // set to 1 by a client that stopped waiting
  char printer_name[256];
  int32_t copies;
  int32_t option;
  int32_t path_count;
  char paths[][256];
};
static_assert(sizeof(PrintBlock) == 276);
static_assert(offsetof(PrintBlock, copies) == 264);

#pragma pack(pop)

inline constexpr std::size_t kPathSize = 256;
inline constexpr std::size_t kJobStateBlockSize = 4;

// The last-error code this thread's latest failed open or alloc set.
uint32_t last_error();
void set_last_error(uint32_t code);

// One view of the queue. Move-only; the destructor closes it.
class Queue {
 public:
  // Opens the queue `name`; slot_count 0 opens only an existing queue, more
  // creates it when missing (this caller is then its creator and keeps its
  // two events). nullopt with the last error set on failure.
  static std::optional<Queue> open(std::string_view name, int32_t slot_count);

  Queue(Queue&&) noexcept = default;
  Queue& operator=(Queue&&) noexcept = default;
  ~Queue();

  QueueHeader* header() const { return static_cast<QueueHeader*>(mapping_.data()); }
  // Not "slots": Qt programs that read this header take that name as a keyword.
  QueueSlot* ring_slots() const { return reinterpret_cast<QueueSlot*>(header() + 1); }
  std::string name() const;
  bool creator() const { return creator_; }

  // Puts one message into the ring and, when wait_ms is not 0, waits at most
  // that long for the service's reply. kPost* results; a reply that does not
  // come is not an error (the caller reads the block's result either way).
  int32_t post(int32_t code, uint32_t block_id, int32_t parameter, uint32_t wait_ms);

  // Takes the queue mutex, then drops the view. kPostOk, kPostNoMutex or
  // kPostMutexWait (the view is dropped in every case).
  int32_t close();

  // A new client block id, advanced under the queue mutex. 0 when the mutex
  // cannot be had.
  uint32_t next_block_id();

  // ---- the service's side ----
  // Waits up to timeout_ms for event 2 with the waiting flag raised.
  void wait_for_post(uint32_t timeout_ms);
  // Takes the message at the read index under the mutex; nullopt when the
  // ring is empty. `slot_index` gets its slot.
  std::optional<QueueSlot> take(int32_t& slot_index);
  // Sets the reply event of a slot, when its client still waits for it.
  void reply(int32_t slot_index) const;

 private:
  Queue() = default;
  Mutex queue_mutex() const;

  SharedMemory mapping_;
  Event event1_;  // the creator's: the events live as long as it serves
  Event event2_;
  bool creator_ = false;
};

// One request block. Move-only; the mapping goes with it.
class MemoryBlock {
 public:
  // Makes a block of `size` bytes, zero-filled; id 0 takes a new client id
  // from the queue. nullopt with the last error set on failure.
  static std::optional<MemoryBlock> allocate(Queue& queue, uint32_t id, uint64_t size);
  // Opens an existing block whole (the service's side).
  static std::optional<MemoryBlock> open(uint32_t id);

  void* data() const { return mapping_.data(); }
  std::size_t size() const { return mapping_.size(); }
  uint32_t id() const { return id_; }
  int32_t result() const;
  void set_result(int32_t value) const;

 private:
  SharedMemory mapping_;
  uint32_t id_ = 0;
};

// "MSGQ.MEMORY.%X" and "MSGQ.GETEVENT.%s.%X".
std::string block_name(uint32_t id);
std::string reply_event_name(std::string_view queue_name, int32_t slot_index);

}  // namespace zep::print_queue
