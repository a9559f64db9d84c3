// The machine-wide lock around database work on the journal and fax-core
// databases: a named mutex whose name Quorrel.ini [Setting] "DAO Mutex Name"
// gives. The fax core holds it for its database sessions, the job record store
// around each access, so both must always arrive at the same name: when the
// key is missing or empty, both fall back to kDefaultDaoMutexName.
//
// Callers: the fax core (Quorrel) and the job record store (Smarel).
#pragma once

#include <cstdint>

namespace zep::dao_lock {

inline constexpr const char* kSettingsFileName = "Quorrel.ini";
inline constexpr const char* kSettingSection = "Setting";
inline constexpr const char* kMutexNameKey = "DAO Mutex Name";
inline constexpr const char* kWaitKey = "DB Semaphore Timer";

// The one name both libraries use when the settings name none.
inline constexpr const char* kDefaultDaoMutexName = "TULK Corvex Desktop DAO Mutex";
// Longest wait for the lock, in ms, when "DB Semaphore Timer" is missing.
inline constexpr int32_t kDefaultWaitMs = 3000;
// The settings buffer the name is read into (the name is cut to one less).
// The fax core keeps the name in a 128-byte field of its shared block, so the
// store cuts it there too: a longer name must not make two mutexes.
inline constexpr int32_t kMutexNameBufferSize = 128;

}  // namespace zep::dao_lock
