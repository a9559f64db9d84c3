// The namespace folder of the named kernel objects, the mapping of object
// names to file names inside it, and the liveness test of threads that the
// object table uses to recognise dead owners and users.
//
// Who calls it: kernel_objects.cpp and named_lock.cpp, and through
// ipc_namespace()/ipc_file_name() the other facilities that keep files there.
//
// Without ZEP_IPC_NAMESPACE and XDG_RUNTIME_DIR the folder is one of ours in
// the temporary folder under a random name ("zep-<uid>.XXXXXX"), found again by
// every process of the user through the file ~/.cache/zep/ipc-namespace. A
// fixed name there could be made first by any local user and so deny us all
// IPC. Only a user without a usable home folder falls back to /tmp/zep-<uid>.
//
// Invariants kept here:
// - a folder is used only when it is a real directory (not a link), not
//   world-writable, and either ours (private unless configured as a group
//   folder) or a configured group folder of a group we belong to; a group
//   folder carries the sticky bit, so no member can remove or rename another
//   member's files;
// - namespace files are opened without following links and without blocking
//   (a FIFO in place of a file is refused, not waited on), are regular files
//   of ours or of the folder's group, and are replaced by a rename over the
//   name itself, never written through it;
// - a file name made from an object name never holds "/" and is never "." or
//   ".."; the same name always gives the same file name, different names give
//   different ones (escaping is reversible; the hashed long form keeps a
//   64-bit hash of the whole name).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ipc_internal.h"
#include "zep/fnv_hash.h"
#include "zep/kernel_objects.h"

namespace zep {

namespace {

constexpr std::size_t kMaxFileNameLength = 200;
constexpr std::size_t kHashedKeepLength = 150;

bool in_group(gid_t gid) {
  if (getegid() == gid) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

bool is_plain_file_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Makes `folder` when it is missing: its parents with the usual mode, the
// folder itself owner-only.
int make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits we want exact.
    ::chmod(folder.c_str(), 0700);
    return 0;
  }
  if (errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);
    return 0;
  }
  return errno == EEXIST ? 0 : errno;
}

// The user's home folder: $HOME, else the password entry's.
std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// True when `folder` is a real directory of ours that no one else may write.
bool private_folder_of_ours(const std::filesystem::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// Makes `folder` owner-only when it is missing; true when it then is a private
// folder of ours.
bool make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
  return private_folder_of_ours(folder);
}

// The folder the user's pointer file names, when it is still a private folder
// of ours.
std::optional<std::filesystem::path> pointed_folder(const std::filesystem::path& pointer) {
  int fd = ::open(pointer.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char text[4096];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
    n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string path(text, static_cast<std::size_t>(n));
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  if (!private_folder_of_ours(path)) return std::nullopt;
  return std::filesystem::path(path);
}

// Writes the pointer file anew: a temporary file renamed over it.
bool write_pointer(const std::filesystem::path& pointer, const std::string& text) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) return false;
  const std::filesystem::path temporary =
      pointer.parent_path() / ("." + pointer.filename().string() + ".tmp." + std::to_string(random));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temporary.c_str(), pointer.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

// The namespace folder when neither ZEP_IPC_NAMESPACE nor XDG_RUNTIME_DIR
// names one (see the top of the file).
std::filesystem::path fallback_folder() {
  const std::filesystem::path fixed = "/tmp/zep-" + std::to_string(::geteuid());
  const std::filesystem::path home = home_folder();
  if (home.empty()) return fixed;
  const std::filesystem::path cache = home / ".cache";
  const std::filesystem::path state = cache / "zep";
  if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return fixed;
  if (!make_private_folder(state)) return fixed;
  const std::filesystem::path pointer = state / "ipc-namespace";
  if (std::optional<std::filesystem::path> folder = pointed_folder(pointer)) return *folder;

  // Only one process of the user makes the folder; the others wait and then
  // find it through the pointer file.
  int lock = ::open((state / "ipc-namespace.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return fixed;
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::filesystem::path result = fixed;
  if (std::optional<std::filesystem::path> folder = pointed_folder(pointer)) {
    result = *folder;
  } else {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / ("zep-" + std::to_string(::geteuid()) + ".XXXXXX")).string();
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
      if (write_pointer(pointer, pattern + "\n"))
        result = pattern;
      else
        ::rmdir(pattern.c_str());
    }
  }
  ::close(lock);
  return result;
}

}  // namespace

const char* ipc_error_text(IpcError error) {
  switch (error) {
    case IpcError::kNone: return "no error";
    case IpcError::kNotFound: return "no object of that name";
    case IpcError::kAccessDenied: return "namespace folder or object file refused";
    case IpcError::kWrongKind: return "the name belongs to an object of another kind";
    case IpcError::kNoSpace: return "the namespace table is full";
    case IpcError::kInvalidHandle: return "invalid handle";
    case IpcError::kInvalidArgument: return "invalid argument";
    case IpcError::kInvalidName: return "invalid object name";
    case IpcError::kNotOwner: return "the calling thread does not own the mutex";
    case IpcError::kTooManyPosts: return "the semaphore would pass its maximum count";
    case IpcError::kTooLarge: return "the shared memory is smaller than asked";
    case IpcError::kTimeout: return "timed out";
    case IpcError::kSystem: return "system call failed";
  }
  return "unknown error";
}

IpcError ipc_namespace(IpcNamespace& out) {
  const char* configured_env = std::getenv("ZEP_IPC_NAMESPACE");
  const bool configured = configured_env != nullptr && *configured_env != '\0';
  std::filesystem::path folder;
  if (configured) {
    folder = configured_env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folder = std::filesystem::path(runtime) / "zep";
  } else {
    folder = fallback_folder();
  }
  if (!folder.is_absolute()) {
    std::error_code ec;
    folder = std::filesystem::absolute(folder, ec);
    if (ec) return IpcError::kAccessDenied;
  }
  if (folder.has_filename() == false) folder = folder.parent_path();

  if (int err = make_folder(folder); err != 0) {
    errno = err;
    return IpcError::kSystem;
  }
  // lstat: a link in place of the folder (a classic trap in /tmp) is refused.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return IpcError::kSystem;
  if (!S_ISDIR(st.st_mode)) return IpcError::kAccessDenied;
  const mode_t mode = st.st_mode & 07777;
  if (mode & S_IWOTH) return IpcError::kAccessDenied;

  const bool group_writable = (mode & S_IWGRP) != 0;
  // Without the sticky bit a member could swap another member's file for a
  // link or a file of its own.
  if (group_writable && (mode & S_ISVTX) == 0) return IpcError::kAccessDenied;
  bool group_shared = false;
  if (st.st_uid == geteuid()) {
    if (group_writable) {
      // Only an installation that configured the folder may share it with
      // its group; a default folder that others can write into is a trap.
      if (!configured) return IpcError::kAccessDenied;
      group_shared = true;
    }
  } else {
    if (!configured || !group_writable || (mode & S_IXGRP) == 0 || !in_group(st.st_gid))
      return IpcError::kAccessDenied;
    group_shared = true;
  }
  out.folder = folder;
  out.group_shared = group_shared;
  out.file_mode = group_shared ? 0660 : 0600;
  out.group = st.st_gid;
  return IpcError::kNone;
}

mode_t private_file_mode() {
  IpcNamespace names;
  return ipc_namespace(names) == IpcError::kNone ? names.file_mode : 0600;
}

std::string ipc_file_name(std::string_view prefix, std::string_view name) {
  std::string result;
  for (unsigned char c : prefix)
    result += (c == '/' || c == '\0') ? '_' : static_cast<char>(c);
  if (result.empty() || result == "." || result == "..") result.insert(0, "o");
  const std::size_t prefix_length = result.size();
  for (unsigned char c : name) {
    if (is_plain_file_char(c)) {
      result += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      result += escaped;
    }
  }
  if (result.size() > kMaxFileNameLength) {
    std::size_t keep = std::max(prefix_length, kHashedKeepLength);
    // Do not cut inside a %XX escape.
    while (keep > prefix_length && keep < result.size() &&
           (result[keep - 1] == '%' || (keep >= 2 && result[keep - 2] == '%')))
      --keep;
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a64(name)));
    result.resize(keep);
    result += hash;
    if (result.size() > kMaxFileNameLength) result.erase(0, result.size() - kMaxFileNameLength);
  }
  return result;
}

namespace ipc_detail {

bool acceptable_file(const IpcNamespace& ns, const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || (ns.group_shared && st.st_gid == ns.group));
}

std::optional<std::string> read_namespace_file(const IpcNamespace& ns, const std::string& file_name) {
  const std::string path = (ns.folder / file_name).string();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && acceptable_file(ns, st)) {
    content.emplace();
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.reset();
        break;
      }
      if (n == 0) break;
      content->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

bool replace_namespace_file(const IpcNamespace& ns, const std::string& file_name, std::string_view bytes) {
  if (file_name.empty() || file_name.find('/') != std::string::npos || file_name[0] == '.') return false;
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) return false;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".tmp.%016llx", static_cast<unsigned long long>(random));
  const std::string temporary = (ns.folder / ("." + file_name + suffix)).string();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ns.file_mode);
  if (fd < 0) return false;
  // The umask may have cleared group bits; a group folder needs them. The
  // file is runtime state, lost with the folder at a reboot anyway: no fsync.
  bool ok = !ns.group_shared || ::fchown(fd, static_cast<uid_t>(-1), ns.group) == 0;
  ok = ok && ::fchmod(fd, ns.file_mode) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  // rename() replaces the name itself: a link standing there goes, and the
  // file it pointed to stays as it was.
  ok = ok && ::rename(temporary.c_str(), (ns.folder / file_name).c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

OpenedFile open_namespace_file(const IpcNamespace& ns, const std::string& file_name, bool create) {
  OpenedFile out;
  if (file_name.empty() || file_name.find('/') != std::string::npos || file_name == "." ||
      file_name == "..") {
    out.error = IpcError::kInvalidName;
    return out;
  }
  const std::string path = (ns.folder / file_name).string();
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (create) {
    // Try to create first so that we know whether the file is new.
    out.fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, ns.file_mode);
    if (out.fd >= 0) {
      out.created = true;
    } else if (errno != EEXIST) {
      out.error = IpcError::kSystem;
      out.system_error = errno;
      return out;
    }
  }
  if (out.fd < 0) {
    out.fd = ::open(path.c_str(), flags);
    if (out.fd < 0) {
      out.error = (errno == ENOENT) ? IpcError::kNotFound
                  : (errno == ELOOP) ? IpcError::kAccessDenied
                                     : IpcError::kSystem;
      out.system_error = errno;
      return out;
    }
  }
  struct stat st {};
  bool acceptable = ::fstat(out.fd, &st) == 0 && acceptable_file(ns, st);
  if (acceptable && out.created) {
    // The umask may have cleared group bits; a group folder needs them.
    if (ns.group_shared && st.st_gid != ns.group) (void)::fchown(out.fd, static_cast<uid_t>(-1), ns.group);
    (void)::fchmod(out.fd, ns.file_mode);
  }
  if (!acceptable) {
    ::close(out.fd);
    out.fd = -1;
    out.error = IpcError::kAccessDenied;
  }
  return out;
}

namespace {

struct StatFields {
  char state = '?';
  long threads = 0;
  uint64_t start_time = 0;
};

// Reads a /proc stat file: "pid (comm) S ppid ...". The command may hold
// blanks and ")", so fields are counted from the last ")".
bool read_stat(const char* path, StatFields& out) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  char* close_paren = std::strrchr(buffer, ')');
  if (close_paren == nullptr) return false;
  // Field 3 is the state; field 20 the thread count; field 22 the start time.
  char* cursor = close_paren + 1;
  int field = 2;
  char* save = nullptr;
  for (char* token = strtok_r(cursor, " ", &save); token != nullptr; token = strtok_r(nullptr, " ", &save)) {
    ++field;
    if (field == 3) out.state = token[0];
    if (field == 20) out.threads = std::strtol(token, nullptr, 10);
    if (field == 22) {
      out.start_time = std::strtoull(token, nullptr, 10);
      return true;
    }
  }
  return false;
}

}  // namespace

uint64_t thread_start_time(pid_t pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
  StatFields fields;
  return read_stat(path, fields) ? fields.start_time : 0;
}

bool thread_is_alive(pid_t pid, pid_t tid, uint64_t start_time) {
  if (pid <= 0 || tid <= 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
  StatFields fields;
  if (read_stat(path, fields)) {
    if (start_time != 0 && fields.start_time != start_time) return false;
    if (fields.state == 'Z' || fields.state == 'X') {
      // A leader that ended while other threads run shows as a zombie, yet
      // its process lives; for a process slot (tid == pid) that is alive.
      return tid == pid && fields.threads > 1;
    }
    return true;
  }
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // The process exists. A visible /proc entry without the thread means the
  // thread ended; an invisible one (hidepid) leaves us unable to tell.
  std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
  struct stat st {};
  return ::stat(path, &st) != 0;
}

pid_t current_tid() {
  // Not cached: a child made by fork() keeps the parent's thread-locals.
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

}  // namespace ipc_detail
}  // namespace zep
