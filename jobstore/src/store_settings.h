// The settings the job record store reads at every call (nothing is cached):
// BravCtrl.cfg in the current directory of the calling process names the fax
// product's registry key ([initialization] "fax_subkey"); that key holds the
// "Directory Path" (the folder of Quorrel.ini) and the "Debug Log Path" (the
// folder of Smarel.log); Quorrel.ini [Setting] names the machine-wide lock and
// the longest wait for it.
//
// Callers: the log writer and the access frame of every store operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::smarel {

struct LockSettings {
  std::string mutex_name;  // never empty: the shared default when unset
  uint32_t wait_ms = 0;
};

// A text value of HKEY_LOCAL_MACHINE\<fax_subkey>, or empty when the key does
// not open or the value is missing.
std::string fax_machine_value(std::string_view value_name);

// "DAO Mutex Name" and "DB Semaphore Timer" of Quorrel.ini in the Directory
// Path (in the suite root when no Directory Path is set). Always succeeds.
LockSettings read_lock_settings();

// The full path of Smarel.log: the "Debug Log Path" folder, or the temporary
// folder when that setting is empty.
std::string log_file_path();

}  // namespace zep::smarel
