// CorrinSendLogDelete: removes from the shared account's send fax log every
// entry that one computer entered (the ComName part of the entry's link to its
// job row), whatever the entry's status.
//
// The fax core is asked as the library's administrator: Corrin.cfg in the
// Setting Path, [Administrator] "Name" (default "admin") and "Password"
// (default empty). The file is not shipped; installs that need it create it
// mode 0600 (0660 for the suite's group). The password never reaches the log.
#pragma once

#include <cstdint>

namespace zep::corrin {

// 0, or the failing call's result (a refused login: -2 or -11).
int32_t send_log_delete(const char* computer_name);

}  // namespace zep::corrin
