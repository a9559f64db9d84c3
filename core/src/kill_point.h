// Kill points: named places between two steps where a test build of the fax
// core ends its own process at once (SIGKILL, nothing cleaned up), so that
// tests can show what a process killed in that gap leaves to the next one.
//
// Only the core's test library is compiled with ZEP_KILL_POINTS; in
// Quorrel.so every point is nothing. A point fires when the environment
// variable ZEP_KILL_POINT holds its name. Names in use:
//   session-take-owner-written     a grant wrote the owner, not yet the bit
//   session-clear-bits-stored      a clearing stored the bits, owners not yet forgotten
//   session-give-back-bits-cleared a give-back cleared the bits, owners not yet forgotten
//   entry-files-copied             an add copied its files, the row not yet committed
//   account-row-stored             an account add stored its row, its owner record not yet taken
//   account-copies-made            an account add made its logs and book, the row not yet linked
//   send-rows-marked               a send selection marked its rows (102, jobid -100), the driver not yet called
//   callback-counted               a status callback raised the callback count, nothing else done
//   callback-entries-saved         a status callback saved the device and entries, the session still held
#pragma once

#ifdef ZEP_KILL_POINTS

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace zep::quorrel {

inline void kill_point(const char* name) {
  const char* armed = std::getenv("ZEP_KILL_POINT");
  if (armed != nullptr && std::strcmp(armed, name) == 0) std::raise(SIGKILL);
}

}  // namespace zep::quorrel

#define ZEP_KILL_POINT(name) ::zep::quorrel::kill_point(name)

#else

#define ZEP_KILL_POINT(name) static_cast<void>(0)

#endif
