// The device command service's shared buffers: the send, reply and demand
// buffers it creates at start and keeps for its whole run, and the count
// buffer it maps for one step at a time.
//
// A buffer that already exists at start means another copy of the service
// runs: creation fails and the copy ends. The buffers live in the one
// namespace folder, so the session recorded for each name in Protocol.Cfg
// [MemoryMap Information] is always 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zep/kernel_objects.h"
#include "zep/system_table.h"
#include "zep/tamsel_buffers.h"

namespace zep::tamsel {

// Writes one ring-log line (code, text) for the caller.
using LogLine = std::function<void(int32_t code, const std::string& text)>;

class ServiceBuffers {
 public:
  enum class Which { kSend, kReply, kDemand };

  // Creates one buffer (send and reply `buffer_size` bytes, demand 128),
  // logging a failure with the system's lines. False when it could not be
  // made or already existed.
  bool create(Which which, const ZEP_SYSTEM_TABLE& table, std::size_t buffer_size, const LogLine& log);
  void release();

  SendBufferHead* send_head() const { return static_cast<SendBufferHead*>(send_.data()); }
  uint8_t* send_data() const { return static_cast<uint8_t*>(send_.data()) + kSendDataOffset; }
  std::size_t send_area() const { return send_.size() - kSendDataOffset; }
  ReplyBufferHead* reply_head() const { return static_cast<ReplyBufferHead*>(reply_.data()); }
  uint8_t* reply_data() const { return static_cast<uint8_t*>(reply_.data()) + kReplyDataOffset; }
  std::size_t reply_area() const { return reply_.size() - kReplyDataOffset; }
  DemandBuffer* demand() const { return static_cast<DemandBuffer*>(demand_.data()); }

 private:
  SharedMemory send_;
  SharedMemory reply_;
  SharedMemory demand_;
};

// The count buffer, mapped for as long as this object lives (created when no
// client holds it). valid() false when it could not be mapped.
class CountBufferHold {
 public:
  // `tag` names the caller in the log lines ("WinMain", "TamselRecovery").
  CountBufferHold(const ZEP_SYSTEM_TABLE& table, const LogLine& log);
  bool valid() const { return memory_.valid(); }
  CountBuffer* operator->() const { return static_cast<CountBuffer*>(memory_.data()); }

 private:
  SharedMemory memory_;
};

// Records the session (always 0 here) of a buffer name in Protocol.Cfg
// [MemoryMap Information] when the stored one differs.
void record_buffer_session(const ZEP_SYSTEM_TABLE& table, const std::string& name);

}  // namespace zep::tamsel
