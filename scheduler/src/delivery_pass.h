// What the delivery thread shares with its passes: the main window that the
// poll command goes to, and the names of the named events, built from
// Norbel.cfg [Configuration] "OEM Event Prefix" of the Setting Path.
#pragma once

#include <cstdint>
#include <string>

namespace zep::scheduler::delivery {

inline constexpr const char* kTempEntryEvent = "_QUORREL Share Service TempEntry Event";
inline constexpr const char* kStartSendEvent = "_QUORREL Share Service StartSend Event";

// Set by ZepDeliveryCreate before the thread runs; read by the passes.
void set_main_window(uint32_t window);
// The prefix (read afresh at each call) followed by `suffix`.
std::string event_name(const char* suffix);

}  // namespace zep::scheduler::delivery
