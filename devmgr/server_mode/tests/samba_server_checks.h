// What the server-mode sandbox tests look at from the outside: the machine's
// own tools (the account database, Samba's user list, net usershare, getfacl, smbclient)
// and a settings-sheet stand-in that answers the Guest question from a list.
// Used inside the Samba sandbox (tests/peers/samba_sandbox.h) by the server
// mode's tests and by the uninstall clean-up's.
#pragma once

#include <pwd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "zep/server_mode/server_mode.h"

namespace zep::testing {

class AnsweringUi : public zep::server_mode::ServerModeUi {
 public:
  std::deque<bool> answers;
  std::vector<std::string> seen;
  void show_message(const std::string& text) override { seen.push_back(text); }
  bool ask_yes_no(const std::string& text, bool default_yes) override {
    seen.push_back(text);
    if (answers.empty()) return default_yes;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool journal_window_open() override { return false; }
};

// dev.ini as a client reads it through the share; nothing when refused.
// `login` is "account%password", or empty for an anonymous client.
inline std::optional<std::string> client_reads_dev_ini(const std::string& share, const std::string& login) {
  std::vector<std::string> argv{"/usr/bin/smbclient", "//127.0.0.1/" + share};
  if (login.empty())
    argv.push_back("-N");
  else
    argv.insert(argv.end(), {"-U", login});
  argv.insert(argv.end(), {"-c", "get dev.ini -"});
  ChildProcess client(argv, {.pipe_stdout = true});
  ChildResult result = client.finish(std::chrono::seconds(60));
  if (result.exit_code != 0) return std::nullopt;
  return result.output;
}

inline std::string getfacl(const std::filesystem::path& path) {
  ChildProcess run({"/usr/bin/getfacl", "--omit-header", "--absolute-names", path.string()}, {.pipe_stdout = true});
  return run.finish().output;
}

inline bool account_exists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }

// Samba's own user list (its passdb), apart from the system account.
inline bool samba_user_exists(const std::string& name) {
  ChildProcess run({"/usr/bin/pdbedit", "-L"}, {.pipe_stdout = true});
  return ("\n" + run.finish().output).find("\n" + name + ":") != std::string::npos;
}

inline bool share_exists(const std::string& share) {
  ChildProcess run({"/usr/bin/net", "usershare", "info", share}, {.pipe_stdout = true});
  return run.finish().output.find("path=") != std::string::npos;
}

}  // namespace zep::testing
