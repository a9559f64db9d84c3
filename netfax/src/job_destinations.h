// Reading a channel's per-destination records: which of the job's
// destinations still wait for their result. The records belong to the
// channel; callers hold the data lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "port_table.h"

namespace zep::wyvel {

// Non-zero mark: the destination's result has not come yet.
inline bool destination_pending(const Destination& destination) {
  return std::any_of(std::begin(destination.pending), std::end(destination.pending), [](char c) { return c != 0; });
}

// The mark a job's waiting destinations carry: the first four bytes of its
// trap_jobid, or four '0' characters when it has none. A device result
// settles a destination only while its mark is the job's own.
inline std::array<char, 4> pending_mark(std::string_view trap_jobid) {
  std::array<char, 4> mark{'0', '0', '0', '0'};
  if (!trap_jobid.empty()) {
    mark.fill(0);
    std::memcpy(mark.data(), trap_jobid.data(), std::min(trap_jobid.size(), mark.size()));
  }
  return mark;
}

// The job's destinations that have a record.
inline std::size_t job_destination_count(const FaxNetInfo& channel) {
  const auto count = static_cast<std::size_t>(channel.job_destinations < 0 ? 0 : channel.job_destinations);
  return std::min(count, channel.szOpposite_addr.size());
}

inline std::size_t pending_destinations(const FaxNetInfo& channel) {
  const auto first = channel.szOpposite_addr.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(job_destination_count(channel));
  return static_cast<std::size_t>(std::count_if(first, last, destination_pending));
}

}  // namespace zep::wyvel
