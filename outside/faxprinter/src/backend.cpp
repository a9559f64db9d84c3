// zepfax: the CUPS backend of the fax printer, the queue "PRINTER DRIVER NAME"
// whose device URI is "zepfax:<suite root>".
//
// CUPS runs a backend installed with mode 0700 as root, so that it can act as
// the printing user. This program is that small privileged part and nothing
// else: it runs with the system's libraries only (it lives in CUPS's own
// folder, apart from the suite) and does, in order,
//   1. take the suite root from the device URI (an absolute path, no "." or
//      ".." in it, "%xx" decoded);
//   2. open the job's file while it is still root (CUPS's spool is not the
//      user's to read), or take the job from standard input;
//   3. refuse a job whose user does not own the suite root, or whose root
//      could be swapped by someone else (a parent folder others may write
//      without the sticky bit);
//   4. become that user (groups, group, user; no way back);
//   5. start the job's work as that user: the program "zepfax-job" of the
//      root's Directory Path, with the document on its standard input and the
//      user's own environment (HOME, USER, XDG_RUNTIME_DIR) and the root's
//      (ZEP_ROOT, ZEP_REGISTRY_MACHINE) set.
// Nothing of the job's title or options is used: they reach no command, path
// or file. Copies are ignored (the fax document gets the pages once).
//
// Exit codes are CUPS's: a refused job ends with "cancel" (the job goes, the
// queue stays), a failure to start the work with "failed", which the queue's
// error policy "abort-job" turns into an aborted job.
#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kScheme = "zepfax:";
constexpr const char* kJobProgram = "zepfax-job";

void say(const char* level, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
  std::fflush(stderr);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The suite root a device URI names: "zepfax:/srv/zep" or "zepfax:///srv/zep";
// nullopt for anything else, or a path that is not plainly absolute.
std::optional<std::string> suite_root_of(std::string_view uri) {
  if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.substr(0, 3) == "///") rest.remove_prefix(2);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      const int high = hex_value(rest[i + 1]), low = hex_value(rest[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return std::nullopt;
  // Every component a plain name.
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

// A folder nobody but root and the user can rename or replace entries of.
bool safe_parent(const struct stat& st, const passwd& user) {
  if (st.st_uid != 0 && st.st_uid != user.pw_uid) return false;
  if (st.st_mode & S_ISVTX) return true;
  if (st.st_mode & S_IWOTH) return false;
  return !(st.st_mode & S_IWGRP) || st.st_gid == user.pw_gid;
}

// Why the user may not have the root's job, or nullopt when they may.
std::optional<std::string> refusal(const std::string& root, const passwd& user) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the fax root " + root + " is no folder";
  if (st.st_uid != user.pw_uid) return std::string("the fax root belongs to another user than ") + user.pw_name;
  for (std::string folder = root; folder != "/";) {
    folder = folder.substr(0, std::max<std::size_t>(1, folder.rfind('/')));
    struct stat parent {};
    if (::lstat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) || !safe_parent(parent, user))
      return "others may replace the folder " + folder + " of the fax root";
  }
  return std::nullopt;
}

// Becomes `user` for good.
bool become(const passwd& user) {
  if (::geteuid() != 0) return ::geteuid() == user.pw_uid && ::getuid() == user.pw_uid;
  if (::initgroups(user.pw_name, user.pw_gid) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
    return false;
  return ::geteuid() == user.pw_uid && ::getegid() == user.pw_gid && (user.pw_uid == 0 || ::setuid(0) != 0);
}

void set_user_environment(const passwd& user, const std::string& root) {
  ::setenv("HOME", user.pw_dir, 1);
  ::setenv("USER", user.pw_name, 1);
  ::setenv("LOGNAME", user.pw_name, 1);
  ::setenv("ZEP_ROOT", root.c_str(), 1);
  ::setenv("ZEP_REGISTRY_MACHINE", (root + "/registry/machine.reg").c_str(), 1);
  // The user's runtime folder, where their session keeps its sockets and the
  // suite its named objects, when logind made one for them.
  const std::string runtime = "/run/user/" + std::to_string(user.pw_uid);
  struct stat st {};
  if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user.pw_uid)
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    // Device discovery: the scheme is offered, its root is set by the installer.
    std::printf("direct zepfax \"Unknown\" \"Fax document of the suite\"\n");
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    say("ERROR", "Usage: zepfax job-id user title copies options [file]");
    return CUPS_BACKEND_FAILED;
  }
  const char* uri = std::getenv("DEVICE_URI");
  const std::optional<std::string> root = suite_root_of(uri != nullptr ? uri : argv[0]);
  if (!root) {
    say("ERROR", "The device URI names no fax root (zepfax:/absolute/folder).");
    return CUPS_BACKEND_STOP;
  }

  // The document, opened while we may still read CUPS's spool.
  int document = STDIN_FILENO;
  if (argc == 7) {
    document = ::open(argv[6], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (document < 0) {
      say("ERROR", std::string("The job's file cannot be read: ") + std::strerror(errno));
      return CUPS_BACKEND_FAILED;
    }
  }

  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* user = nullptr;
  if (::getpwnam_r(argv[2], &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) {
    say("ERROR", "The job's user is unknown here.");
    return CUPS_BACKEND_CANCEL;
  }
  if (const std::optional<std::string> why = refusal(*root, *user)) {
    say("ERROR", "Job refused: " + *why + ".");
    return CUPS_BACKEND_CANCEL;
  }
  if (!become(*user)) {
    say("ERROR", std::string("The job cannot run as ") + user->pw_name + ".");
    return CUPS_BACKEND_CANCEL;
  }
  if (document != STDIN_FILENO && ::dup2(document, STDIN_FILENO) < 0) {
    say("ERROR", "The job's file cannot be handed on.");
    return CUPS_BACKEND_FAILED;
  }
  set_user_environment(*user, *root);

  const std::string program = *root + "/bin/" + kJobProgram;
  char* const job_argv[] = {const_cast<char*>(kJobProgram), argv[1], nullptr};
  ::execv(program.c_str(), job_argv);
  say("ERROR", "The fax printer's program " + program + " cannot be started: " + std::strerror(errno));
  return CUPS_BACKEND_FAILED;
}
