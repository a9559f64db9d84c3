// Atomic file replacement and the advisory lock beside a shared file.
//
// Owns: nothing between calls. Each replace() creates one temporary file
// ".<name>.tmp.<random>" in the target's folder and either renames it over the
// target or removes it. Each FileLock owns one descriptor of the lock file.
// Called by the profile and registry layers and by any module that rewrites a
// file that other processes read.
//
// Invariants: the target is only ever changed by rename(), so a reader without
// the lock sees a whole file; the temporary file is fsynced before the rename,
// so a crash leaves either the old or the new content, never a truncated file.
#include "zep/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace zep::atomic_file {
namespace {

// A descriptor closed on every path out of a function.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a delayed write error
  // on some file systems shows only here).
  bool close_checked() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The file a write really changes: a symbolic link is followed so that the link
// itself survives the rename.
Path write_target(const Path& target) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
    Path resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) return resolved;
  }
  return target;
}

Path folder_of(const Path& file) {
  Path folder = file.parent_path();
  return folder.empty() ? Path(".") : folder;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates the temporary file with O_EXCL under a random name; the mode 0666 is
// reduced by the umask exactly as for any new file of the process.
int create_temporary(const Path& target, Path& temporary) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::string stem = "." + target.filename().string() + ".tmp.";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder_of(target) / (stem + std::to_string(generator() % 1000000000ULL));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<std::string> read_whole(const Path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  // One byte more than the size, so that the end of file shows in the second
  // read without growing the buffer. The size is a hint only (writers rename,
  // but /proc-like files report 0), so the loop reads until end of file.
  content.resize(static_cast<size_t>(st.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() * 2);
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  content.resize(filled);
  return content;
}

bool replace(const Path& requested, std::string_view bytes, std::optional<mode_t> new_file_mode) {
  const Path target = write_target(requested);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;

  Path temporary;
  UniqueFd fd(create_temporary(target, temporary));
  if (fd.get() < 0) return false;

  // Each step must succeed before the rename; any failure removes the
  // temporary file and leaves the target as it was.
  bool ok = true;
  if (existed) {
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    // Keeping the owner works only for a privileged writer; for others the
    // file was theirs or their group's already, so a refusal is not an error.
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);
  } else if (new_file_mode) {
    ok = ::fchmod(fd.get(), *new_file_mode & 07777) == 0;
  }
  ok = ok && write_all(fd.get(), bytes);
  ok = ok && ::fsync(fd.get()) == 0;
  ok = fd.close_checked() && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

Path lock_path_for(const Path& target) {
  return folder_of(target) / ("." + target.filename().string() + ".lock");
}

FileLock::FileLock(const Path& target) {
  int fd = ::open(lock_path_for(target).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

UpdateResult update(const Path& requested, const Edit& edit, std::optional<mode_t> new_file_mode) {
  // Resolve a link first so that every name of one file shares one lock.
  const Path target = write_target(requested);
  FileLock lock(target);
  if (!lock.locked()) return UpdateResult::kFailed;

  std::optional<std::string> current = read_whole(target);
  if (!current) {
    // Missing is a normal state; present but unreadable must not be taken for
    // empty, or the edit would wipe the file.
    std::error_code ec;
    if (std::filesystem::exists(target, ec) || ec) return UpdateResult::kFailed;
  }
  std::optional<std::string> next = edit(current);
  if (!next) return UpdateResult::kUnchanged;
  return replace(target, *next, new_file_mode) ? UpdateResult::kWritten : UpdateResult::kFailed;
}

}  // namespace zep::atomic_file
