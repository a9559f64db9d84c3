// What the whole run of the journal program shares: the command-line
// argument (argv[1..] joined by blanks) and the access mode (0 client PC,
// 2 server PC as a user, 3 server PC as the administrator; it only rises).
#pragma once

#include <string>

namespace zep::journal {

inline constexpr int kAccessClient = 0;
inline constexpr int kAccessServerUser = 2;
inline constexpr int kAccessAdministrator = 3;

struct JournalSession {
  std::string argument;
  int access_mode = kAccessClient;
};

}  // namespace zep::journal
