// Sending one job to a device's LPD service (RFC 1179), for PardellTransfer.
#pragma once

#include <cstdint>
#include <span>

#include "zep/lpr_records.h"

namespace zep::pardell {

// Sends the image of `job` to the queue "lp" of the device in job.port (up to
// its first "#") on job.tcp_port. The job's files: the tagged header made of
// `tags` as the first data file when there are tags, the image as the next;
// the control file holds the `controls` lines (an empty 'H' becomes this
// computer's name) and an 'l' line per data file. Nothing is sent when a
// control text holds a control character. Returns kOk or a failure code of
// zep/pardell.h.
int32_t send_lpr_job(const LprJobRecord& job, std::span<const LprControlSlot> controls,
                     std::span<const LprTagRecord> tags);

}  // namespace zep::pardell
