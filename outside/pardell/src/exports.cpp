// The exports of Pardell.so. Each checks its arguments, calls the C++ below it
// and turns every exception into a failure code; nothing else is visible.
#include <exception>
#include <span>
#include <string_view>

#include "icmp_ping.h"
#include "lpr_client.h"
#include "zep/lpr_records.h"
#include "zep/pardell.h"

namespace {
// More tag records than any job header holds; bounds what a bad count can make us read.
constexpr int32_t kMaxTagRecords = 4096;
// The ping's limits: a caller's slip cannot make it wait for hours.
constexpr int32_t kMaxPingTimeoutMs = 60000;
constexpr int32_t kMaxPingCount = 100;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PardellTransfer(const LprJobRecord* job,
                                                                         const LprControlSlot* controls,
                                                                         const LprTagRecord* tags) {
  using namespace zep::pardell;
  if (job == nullptr || job->control_count < 0 || job->control_count > kLprMaxControlSlots ||
      job->tag_count < 0 || job->tag_count > kMaxTagRecords ||
      (job->control_count > 0 && controls == nullptr) || (job->tag_count > 0 && tags == nullptr))
    return kBadArgument;
  try {
    return send_lpr_job(*job, std::span(controls, static_cast<std::size_t>(job->control_count)),
                        std::span(tags, static_cast<std::size_t>(job->tag_count)));
  } catch (const std::exception&) {
    return kIoError;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t ZepPingSender(const char* address, int32_t timeout_ms,
                                                                       int32_t count) {
  using namespace zep::pardell;
  if (address == nullptr || address[0] == '\0' || timeout_ms <= 0 || timeout_ms > kMaxPingTimeoutMs ||
      count <= 0 || count > kMaxPingCount)
    return kBadArgument;
  try {
    return ping_address(address, timeout_ms, count);
  } catch (const std::exception&) {
    return kNoSocket;
  }
}
