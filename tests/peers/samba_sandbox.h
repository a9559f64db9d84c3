// Test peer: a private Samba server for the device manager's server-mode
// tests (tests/peers/samba-sandbox-run). The case starts with
//
//   if (zep::testing::rerun_in_samba_sandbox()) return;
//
// Outside the sandbox that runs this test again inside it, filtered to this
// case, reports its result as this case's (a skip where no sandbox can be
// made: not root, no namespace, Samba missing), and checks that the machine's
// accounts, groups, Samba configuration, passwords and usershares are exactly
// as before. Inside it answers false and the body goes on, free to add
// system accounts, Samba users and usershares: they live in copies that go
// with the sandbox.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local_user.h"
#include "netns_rerun.h"

namespace zep::testing {

inline bool inside_samba_sandbox() {
  const char* mark = std::getenv("ZEP_SAMBA_SANDBOX");
  return mark != nullptr && std::string(mark) == "1";
}

// True for an account-file line of a test user of local_user.h: tests
// running beside this one make and remove those on the machine itself, and a
// sandbox never does.
inline bool is_side_test_user_line(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon != std::string::npos && is_test_user_name(std::string_view(line).substr(0, colon));
}

// The account and Samba state of the machine as one text: the account files
// (less the lines of test users of tests running beside), Samba's
// configuration, and every file of Samba's state folders with its size and
// time.
inline std::string machine_account_state() {
  std::string state;
  for (const char* file : {"/etc/passwd", "/etc/group", "/etc/shadow", "/etc/gshadow", "/etc/samba/smb.conf"}) {
    std::ifstream in(file, std::ios::binary);
    state += std::string(file) + "\n";
    for (std::string line; std::getline(in, line);)
      if (!is_side_test_user_line(line)) state += line + "\n";
    state += "\n";
  }
  for (const char* folder : {"/var/lib/samba", "/var/cache/samba", "/run/samba"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      state += it->path().string();
      if (it->is_regular_file(ignored))
        state += " " + std::to_string(it->file_size(ignored)) + " " +
                 std::to_string(it->last_write_time(ignored).time_since_epoch().count());
      state += "\n";
    }
  }
  return state;
}

// True when the case ran (or was skipped) in the sandbox and the caller
// returns.
inline bool rerun_in_samba_sandbox() {
  if (inside_samba_sandbox()) return false;
  const std::string before = machine_account_state();
  run_this_test_through({std::string(ZEP_SOURCE_DIR) + "/tests/peers/samba-sandbox-run"},
                        "no Samba sandbox can be made here (needs root, unshare, samba and smbclient)");
  EXPECT_EQ(machine_account_state(), before) << "the sandbox changed the machine's accounts or Samba state";
  return true;
}

}  // namespace zep::testing
