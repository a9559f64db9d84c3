// The Debian server-mode backend (debian_server_backend.h).
#include "zep/server_mode/debian_server_backend.h"

#include <grp.h>
#include <cctype>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tool_run.h"
#include "zep/server_mode/folder_rights.h"

namespace zep::server_mode {

namespace {

// useradd's exit code for a name in use.
constexpr int kUseraddNameInUse = 9;
// Longest account name the shadow tools take.
constexpr std::size_t kAccountNameMax = 32;
// Characters Samba refuses in a share name.
constexpr std::string_view kShareNameRefused = "%<>*?|/\\+=;:\",";
constexpr std::size_t kShareNameMax = 80;
constexpr const char* kEveryoneFull = "Everyone:F";

bool is_root() { return ::geteuid() == 0; }

// An account name the tools take as a name and never as an option (smbpasswd
// and net know no "--"; names and share names never start with "-").
bool account_name_usable(const std::string& name) {
  if (name.empty() || name.size() > kAccountNameMax || name[0] == '-') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

bool share_name_usable(const std::string& share) {
  if (share.empty() || share.size() > kShareNameMax || share[0] == '-') return false;
  for (unsigned char c : share)
    if (c < 0x20 || c == 0x7f || kShareNameRefused.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// The password goes twice (new, repeated) on smbpasswd's standard input: a
// line break inside it would be read as the end of the password.
bool password_usable(const std::string& password) {
  return password.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos;
}

bool made_by_suite(const passwd& account) {
  return account.pw_gecos != nullptr && std::string_view(account.pw_gecos) == kShareAccountComment;
}

struct UsershareInfo {
  std::string path;
  bool guests = false;
};

// What Samba knows of a usershare; nothing when there is no such share.
std::optional<UsershareInfo> usershare_info(const std::string& share) {
  const ToolResult r = run_tool("net", {"usershare", "info", share});
  if (r.exit_code != 0) return std::nullopt;
  std::istringstream lines(r.output);
  std::string line;
  std::optional<UsershareInfo> info;
  while (std::getline(lines, line)) {
    if (line.rfind("path=", 0) == 0) {
      if (!info) info.emplace();
      info->path = line.substr(5);
    } else if (line.rfind("guest_ok=", 0) == 0) {
      if (!info) info.emplace();
      info->guests = line.substr(9) == "y";
    }
  }
  if (info && info->path.empty()) return std::nullopt;
  return info;
}

// Adds the usershare, or changes it when it exists (Samba's rule for add).
int write_usershare(const std::string& share, const Path& folder, bool guests) {
  const ToolResult r = run_tool("net", {"usershare", "add", share, folder.string(), "", kEveryoneFull,
                                        guests ? "guest_ok=y" : "guest_ok=n"});
  return r.exit_code == 0 ? kNetOk : kNetGenFailure;
}

int set_share_guests(const std::string& share, bool guests) {
  std::optional<UsershareInfo> info = usershare_info(share);
  if (!info) return guests ? kNetShareNotFound : kNetOk;  // no share, no guests
  if (info->guests == guests) return kNetOk;
  return write_usershare(share, info->path, guests);
}

}  // namespace

int DebianServerBackend::add_share_account(const std::string& name, const std::string& password) {
  if (!is_root()) return kNetAccessDenied;
  if (!account_name_usable(name) || !password_usable(password)) return kNetInvalidParameter;
  if (password.empty()) return kNetPasswordTooShort;
  if (::getpwnam(name.c_str()) != nullptr) return kNetUserExists;

  const ToolResult made = run_tool("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                               "--comment", kShareAccountComment, "--", name});
  if (made.exit_code == kUseraddNameInUse) return kNetUserExists;
  if (made.exit_code != 0) return kNetGenFailure;
  const ToolResult samba = run_tool("smbpasswd", {"-s", "-a", name}, password + "\n" + password + "\n");
  if (samba.exit_code != 0) {
    // An account clients cannot log in with is of no use: take it back.
    run_tool("userdel", {"--", name});
    return kNetGenFailure;
  }
  return kNetOk;
}

int DebianServerBackend::delete_share_account(const std::string& name) {
  if (!account_name_usable(name)) return kNetUserNotFound;
  const passwd* account = ::getpwnam(name.c_str());
  if (account == nullptr || !made_by_suite(*account)) return kNetUserNotFound;
  if (!is_root()) return kNetAccessDenied;
  // The Samba entry may be missing already (a half-made account); the
  // system account decides.
  run_tool("smbpasswd", {"-x", name});
  return run_tool("userdel", {"--", name}).exit_code == 0 ? kNetOk : kNetGenFailure;
}

int DebianServerBackend::add_hidden_share(const Path& folder, const std::string& share, bool guests) {
  if (!share_name_usable(share)) return kNetInvalidName;
  if (!folder.is_absolute()) return kNetInvalidParameter;
  if (usershare_info(share)) return kNetShareNameTaken;
  return write_usershare(share, folder, guests);
}

int DebianServerBackend::delete_hidden_share(const std::string& share) {
  if (!share_name_usable(share) || !usershare_info(share)) return kNetShareNotFound;
  return run_tool("net", {"usershare", "delete", share}).exit_code == 0 ? kNetOk : kNetGenFailure;
}

std::string DebianServerBackend::guest_account_name() {
  const ToolResult r = run_tool("testparm", {"-s", "--parameter-name", "guest account"});
  std::string name = "nobody";  // Samba's own default
  if (r.exit_code == 0) {
    std::istringstream lines(r.output);
    std::string line;
    if (std::getline(lines, line) && !line.empty()) name = line;
  }
  return ::getpwnam(name.c_str()) != nullptr ? name : std::string();
}

std::string DebianServerBackend::users_group_name() {
  return ::getgrnam("users") != nullptr ? "users" : std::string();
}

int DebianServerBackend::is_guest_disabled(const std::string& share, bool& disabled) {
  std::optional<UsershareInfo> info = usershare_info(share);
  if (!info) return kNetShareNotFound;
  disabled = !info->guests;
  return kNetOk;
}

int DebianServerBackend::enable_guest(const std::string& share) { return set_share_guests(share, true); }

int DebianServerBackend::disable_guest(const std::string& share) { return set_share_guests(share, false); }

void DebianServerBackend::grant_folder_rights(const Path& folder, const Principal& who) {
  grant_acl_rights(folder, who);
}

void DebianServerBackend::revoke_folder_rights(const Path& folder, const Principal& who) {
  revoke_acl_rights(folder, who);
}

}  // namespace zep::server_mode
