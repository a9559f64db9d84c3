// Where and how the fax printer starts the send program after a print: the
// environment it gets (the job's own, without what CUPS sets for the job, and
// with the user's desktop session), and whether it may start at all.
//
// The desktop session is the user's graphical session as logind knows it
// (sd-login): its X display, or its Wayland socket in the user's runtime
// folder (the live compositor's, see wayland_socket), with the X authority
// and the session bus found there. Without one the send program can only
// hand the document to a first instance already running (listed as a window
// of the form programs' class with the send program's caption): it then
// runs on Qt's offscreen platform with its message boxes written to
// ZEP_MESSAGE_LOG; with no first instance it is not started and the
// document waits in the fax document for the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zep::faxprinter {

// NAME=VALUE entries of `environ` without the variables CUPS sets for a job
// (its folders, the job's printer, document types and any credentials).
std::vector<std::string> job_environment(char** environ);

// The entry of `name` set to `value`, replacing one there.
void set_variable(std::vector<std::string>& environment, const std::string& name, const std::string& value);
std::optional<std::string> variable(const std::vector<std::string>& environment, const std::string& name);

struct DesktopSession {
  std::string display;          // X11 ":0"; empty when none
  std::string wayland_display;  // "wayland-1", in the runtime folder; empty when none
};

// The user's Wayland socket in their runtime folder: the lowest-numbered
// "wayland-<n>" there that is a socket (not a link) the user owns and whose
// server takes a connection (a compositor that ended leaves its socket
// behind); "" when there is none.
std::string wayland_socket(const std::filesystem::path& runtime, uid_t user);

// The user's graphical session, or nullopt when logind knows none. A
// Wayland session's socket is looked for in `runtime`, the user's runtime
// folder (XDG_RUNTIME_DIR).
std::optional<DesktopSession> graphical_session(uid_t user, const std::filesystem::path& runtime);

struct SendProgramStart {
  bool start = false;                  // false: the document waits
  std::vector<std::string> environment;
};

// What to start the send program with. `directory_path` holds Language.ini
// (the caption of the send program's window); `message_log` is the file for
// message boxes when it runs offscreen.
SendProgramStart plan_send_program_start(std::vector<std::string> environment,
                                         const std::optional<DesktopSession>& session,
                                         const std::filesystem::path& directory_path,
                                         const std::filesystem::path& message_log);

}  // namespace zep::faxprinter
