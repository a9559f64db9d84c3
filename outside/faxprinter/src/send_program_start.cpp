// The send program's start after a print (see send_program_start.h).
#include "send_program_start.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <systemd/sd-login.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/windows.h"

namespace zep::faxprinter {
namespace {

// The form programs' main windows share this class; the send program's has
// its label "FormCaption" as caption.
constexpr std::string_view kFormWindowClass = "ZepForm";
constexpr std::string_view kMissingLabel = "LOSS";

// What CUPS sets for the job and its filters: never handed on (AUTH_* may
// hold the user's credentials).
constexpr std::array<std::string_view, 4> kJobPrefixes = {"CUPS_", "AUTH_", "IPP_", "PRINTER"};
constexpr std::array<std::string_view, 12> kJobNames = {
    "DEVICE_URI", "CONTENT_TYPE", "FINAL_CONTENT_TYPE", "PPD",          "CLASS",      "CHARSET",
    "SOFTWARE",   "RIP_MAX_CACHE", "SERVER_ADMIN",      "APPLE_LANGUAGE", "TMPDIR", "OUTPUTFORMAT"};

constexpr const char* kSystemPath = "/usr/local/bin:/usr/bin:/bin";

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool job_variable(std::string_view name) {
  for (std::string_view prefix : kJobPrefixes)
    if (name.substr(0, prefix.size()) == prefix) return true;
  for (std::string_view job_name : kJobNames)
    if (name == job_name) return true;
  return false;
}

bool exists_owned(const std::string& path, uid_t owner) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_uid == owner;
}

// A socket (not a link to one) that `owner` owns and whose server takes a
// connection: a compositor that ended leaves its socket behind, refusing.
bool accepting_socket(const std::filesystem::path& path, uid_t owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != owner) return false;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A full backlog answers EAGAIN: the server is there, only busy.
  const bool taken = connected == 0 || errno == EAGAIN;
  ::close(fd);
  return taken;
}

// The send program's first instance, listed as its main window.
bool first_instance_listed(const std::filesystem::path& directory_path) {
  const std::filesystem::path labels = paths::resolve_case_insensitive(directory_path / "Language.ini");
  const std::string caption = profile::get_string(labels, "NorbelLabelName", "FormCaption", kMissingLabel);
  return windows::find_window(kFormWindowClass, caption).has_value();
}

}  // namespace

std::vector<std::string> job_environment(char** environ) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.find('=') == std::string_view::npos || job_variable(name_of(text))) continue;
    result.emplace_back(text);
  }
  // CUPS's search path leads to its filters; the programs started from here
  // (Ghostscript by its full name, the send program and what it starts) get
  // the system's.
  set_variable(result, "PATH", kSystemPath);
  return result;
}

void set_variable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
  for (std::string& entry : environment)
    if (name_of(entry) == name) {
      entry = name + "=" + value;
      return;
    }
  environment.push_back(name + "=" + value);
}

std::optional<std::string> variable(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment)
    if (name_of(entry) == name) return entry.substr(name.size() + 1);
  return std::nullopt;
}

std::string wayland_socket(const std::filesystem::path& runtime, uid_t user) {
  constexpr std::string_view kStem = "wayland-";
  // The number as the compositor writes it: no sign, no leading zero.
  std::optional<unsigned long> best;
  std::string found;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(runtime, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= kStem.size() || name.compare(0, kStem.size(), kStem) != 0) continue;
    const std::string digits = name.substr(kStem.size());
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 1 && digits.front() == '0'))
      continue;
    const unsigned long number = std::stoul(digits);
    if ((best && number >= *best) || !accepting_socket(entry->path(), user)) continue;
    best = number;
    found = name;
  }
  return found;
}

std::optional<DesktopSession> graphical_session(uid_t user, const std::filesystem::path& runtime) {
  char* session = nullptr;
  if (sd_uid_get_display(user, &session) < 0 || session == nullptr) return std::nullopt;
  DesktopSession result;
  char* type = nullptr;
  char* display = nullptr;
  if (sd_session_get_display(session, &display) >= 0 && display != nullptr) result.display = display;
  if (sd_session_get_type(session, &type) >= 0 && type != nullptr && std::string_view(type) == "wayland" &&
      !runtime.empty())
    result.wayland_display = wayland_socket(runtime, user);
  std::free(display);
  std::free(type);
  std::free(session);
  if (result.display.empty() && result.wayland_display.empty()) return std::nullopt;
  return result;
}

SendProgramStart plan_send_program_start(std::vector<std::string> environment,
                                         const std::optional<DesktopSession>& session,
                                         const std::filesystem::path& directory_path,
                                         const std::filesystem::path& message_log) {
  SendProgramStart plan;
  const uid_t user = ::getuid();
  const std::string runtime = variable(environment, "XDG_RUNTIME_DIR").value_or("");
  const std::string home = variable(environment, "HOME").value_or("");
  bool shown = false;
  if (session) {
    if (!session->display.empty()) {
      set_variable(environment, "DISPLAY", session->display);
      shown = true;
      std::vector<std::string> authorities;
      if (!runtime.empty()) authorities.push_back(runtime + "/gdm/Xauthority");
      if (!home.empty()) authorities.push_back(home + "/.Xauthority");
      for (const std::string& authority : authorities)
        if (exists_owned(authority, user)) {
          set_variable(environment, "XAUTHORITY", authority);
          break;
        }
    }
    if (!session->wayland_display.empty() && !runtime.empty() &&
        exists_owned(runtime + "/" + session->wayland_display, user)) {
      set_variable(environment, "WAYLAND_DISPLAY", session->wayland_display);
      shown = true;
    }
    if (shown && !runtime.empty() && exists_owned(runtime + "/bus", user))
      set_variable(environment, "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
  }
  if (!shown) {
    // No desktop: only a hand-over to a running first instance can show the document.
    if (!first_instance_listed(directory_path)) return plan;
    set_variable(environment, "QT_QPA_PLATFORM", "offscreen");
    if (!variable(environment, "ZEP_MESSAGE_LOG")) set_variable(environment, "ZEP_MESSAGE_LOG", message_log.string());
  }
  plan.start = true;
  plan.environment = std::move(environment);
  return plan;
}

}  // namespace zep::faxprinter
