// The send-log clean-up: this PC's jobs removed from the local send-job
// tables and from those of the servers it sends through, when the network
// side starts and stops; and the question asked before the scheduler exits
// while such jobs exist. Called by the network side (without a caption) and
// by the exit request (with the caption). Binds the job record store
// (Smarel.so in the Directory Path) for the time of one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

class NetworkSide;

// Buttons of the exit question.
inline constexpr int32_t kQuestionOk = 1;
inline constexpr int32_t kQuestionCancel = 2;

// SendingFaxLogDelete. Without a caption: clears and returns the last
// clearing result. With a caption: asks [DisplayItem] "SchedulerConfirm3" of
// `bravctrl` when jobs of this PC exist and returns the button (kQuestionOk or
// kQuestionCancel) without clearing. `network` (may be null) removes the PC's
// entries of the fax core's shared account.
int32_t SendingFaxLogDelete(SchedulerHost& host, NetworkSide* network, const std::string& caption,
                            const std::filesystem::path& bravctrl);

}  // namespace zep::scheduler
