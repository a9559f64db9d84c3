// Atomic file replacement and the advisory lock beside a shared file.
//
// Owns: nothing between calls. Each replace() creates one temporary file
// ".<name>.tmp.<random>" in the target's folder and either renames it over the
// target or removes it; before that it removes the temporary files of the
// target that killed writers left. Each FileLock owns one descriptor of the lock file.
// Called by the profile and registry layers and by any module that rewrites a
// file that other processes read.
//
// Invariants: the target is only ever changed by rename(), so a reader without
// the lock sees a whole file; the temporary file is fsynced before the rename,
// so a crash leaves either the old or the new content, never a truncated file.
// A writer holds an flock on its temporary file from its creation to the
// rename; the kernel drops it when the writer dies, so a temporary file that
// can be locked is a dead writer's, and the next writer of the target
// (replace(), update(), the file copy and the image writers, which make their
// temporary files here too) removes it.
//
// Files of a folder shared by a group: the lock file is made with the target's
// permission bits and group and is locked through a read-only descriptor when
// read-write is refused (flock needs no write access), and a replacement keeps
// the target's group even where its owner cannot be kept.
//
// Links: a symbolic link standing at a file's name is followed only when
// nobody but this process's user (or root) can have put it there: the folder
// holding it is writable by its owner alone, and folder and link belong to
// this user or to root. Otherwise (a group or world-writable folder such as a
// shared Fax Data Path, or another user's folder when running as root) the
// read or write is refused and the refusal goes to the system log: another
// user could have pointed the name at any file the process may write. Lock
// files are never followed.
#include "zep/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::atomic_file {
namespace {

Path folder_of(const Path& file) {
  Path folder = file.parent_path();
  return folder.empty() ? Path(".") : folder;
}

// Links followed one after the other before a name counts as a loop.
constexpr int kMaxLinkHops = 40;

bool owned_by_us_or_root(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Whether the link `link` (lstat in `link_status`) may be followed: only its
// folder's owner can change the folder's names, and both are us or root.
bool link_trusted(const Path& link, const struct stat& link_status) {
  struct stat folder {};
  if (::stat(folder_of(link).c_str(), &folder) != 0) return false;
  // With an ACL the group bits are its mask: a named entry that may write
  // shows there too.
  const bool others_write = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write && owned_by_us_or_root(folder.st_uid) && owned_by_us_or_root(link_status.st_uid);
}

void log_refused_link(const Path& link) {
  ::syslog(LOG_USER | LOG_WARNING, "zep: not following the symbolic link %s: its folder may be written by others",
           link.c_str());
}

// The file a read or write of `requested` really reaches: a trusted link at
// the name is followed (each hop checked), so that the link itself survives
// a rename; nullopt (errno ELOOP, logged) for a link that may not be
// followed, or a chain too long.
std::optional<Path> reached_file(const Path& requested) {
  Path current = requested;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    if (!link_trusted(current, status)) {
      log_refused_link(current);
      errno = ELOOP;
      return std::nullopt;
    }
    std::error_code ec;
    const Path pointed = std::filesystem::read_symlink(current, ec);
    if (ec) return current;  // gone meanwhile: the name is what is there now
    current = pointed.is_absolute() ? pointed : folder_of(current) / pointed;
  }
  errno = ELOOP;
  return std::nullopt;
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

int lock_waiting(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens the lock file of `target`, creating it like the target: its permission
// bits (less the execute bits) and its group, so that whoever may write the
// target may take the lock. A new target's lock gets `new_file_mode`, or 0666
// less the umask. Members of the group whom the lock file's mode allows only
// to read take the lock through a read-only descriptor.
int open_lock_file(const Path& target, std::optional<mode_t> new_file_mode) {
  const Path lock_file = lock_path_for(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() >= 0) {
      struct stat model {};
      if (::stat(target.c_str(), &model) == 0) {
        // The group first: a change of group may clear mode bits.
        if (model.st_gid != ::getegid()) (void)::fchown(fd.get(), static_cast<uid_t>(-1), model.st_gid);
        (void)::fchmod(fd.get(), model.st_mode & 0666);
      } else if (new_file_mode) {
        (void)::fchmod(fd.get(), *new_file_mode & 0666);
      }
      return fd.release();
    }
    if (errno != EEXIST) return -1;
    // O_NONBLOCK: a FIFO in the lock file's place must not block the open.
    // O_NOFOLLOW: a link in the lock file's place is nobody's lock.
    fd.reset(::open(lock_file.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 && errno == EACCES)
      fd.reset(::open(lock_file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) return fd.release();
    // Lock files are never removed, but one may be replaced by hand: try again.
    if (errno != ENOENT) return -1;
  }
  return -1;
}

// Creates the temporary file with O_EXCL under a random name and locks it; the
// mode is reduced by the umask exactly as for any new file of the process. A file that a cleaner removed between our create and our lock (it
// saw an unlocked temporary file and took it for a dead writer's) is dropped
// and another name is tried.
int create_locked(const Path& target, Path& temporary, mode_t mode) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::string stem = "." + target.filename().string() + ".tmp.";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder_of(target) / (stem + std::to_string(generator() % 1000000000ULL));
    UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st {};
    if (lock_waiting(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
      ::unlink(temporary.c_str());
      return -1;
    }
    if (st.st_nlink == 0) continue;
    return fd.release();
  }
  return -1;
}

// Removes the temporary files in `folder` whose names `matches` takes and
// whose writer is gone: nobody holds their lock any more. A file we may not
// open is left alone, as is anything that is not a regular file.
void remove_dead(const Path& folder, const std::function<bool(const std::string&)>& matches) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const Path candidate = it->path();
    if (!matches(candidate.filename().string())) continue;
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (lock_waiting(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    // Only the inode we hold goes, even if the name was reused meanwhile.
    struct stat named {};
    if (::lstat(candidate.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlink(candidate.c_str());
  }
}

// Removes the temporary files of `target` (of any spelling of its name) that
// no live writer holds.
void remove_dead_temporaries(const Path& target) {
  const std::string stem = "." + target.filename().string() + ".tmp.";
  remove_dead(folder_of(target), [&](const std::string& name) { return text::starts_with_ignore_case(name, stem); });
}

}  // namespace

std::optional<std::string> read_whole(const Path& requested) {
  const std::optional<Path> file = reached_file(requested);
  if (!file) return std::nullopt;
  // O_NONBLOCK: opening a FIFO in the file's place would otherwise wait for a
  // writer for ever. It changes nothing for the regular file that is read.
  // O_NOFOLLOW: a link put there since the look above is not followed.
  UniqueFd fd(::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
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

int create_held_temporary(const Path& target, Path& temporary, mode_t mode) {
  remove_dead_temporaries(target);
  return create_locked(target, temporary, mode);
}

void remove_dead_temporaries_in(const Path& folder, std::string_view target_prefix) {
  const std::string stem = "." + std::string(target_prefix);
  remove_dead(folder, [&](const std::string& name) {
    const std::size_t infix = name.find(".tmp.", 1);
    return text::starts_with_ignore_case(name, stem) && infix != std::string::npos && infix + 5 < name.size();
  });
}

bool replace(const Path& requested, std::string_view bytes, std::optional<mode_t> new_file_mode) {
  const std::optional<Path> reached = reached_file(requested);
  if (!reached) return false;
  const Path& target = *reached;
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;

  Path temporary;
  UniqueFd fd(create_held_temporary(target, temporary));
  if (fd.get() < 0) return false;
  // A second descriptor keeps the temporary file's lock after the checked
  // close below, until the rename or the removal is done.
  UniqueFd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));

  // Each step must succeed before the rename; any failure removes the
  // temporary file and leaves the target as it was.
  bool ok = held.get() >= 0;
  if (ok && existed) {
    // Keeping the owner works only for a privileged writer. The group is kept
    // on its own where the owner cannot be: a member of a shared folder's
    // group must not take the file away from the other members. A writer
    // outside the group cannot keep it, and that is no error either.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    // After the change of group, which may clear mode bits.
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
  } else if (ok && new_file_mode) {
    ok = ::fchmod(fd.get(), *new_file_mode & 07777) == 0;
  }
  ok = ok && write_all(fd.get(), bytes);
  ok = ok && ::fsync(fd.get()) == 0;
  ok = fd.close() == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

Path lock_path_for(const Path& target) {
  // One lock for every spelling of a name: writers that spell it in two cases
  // must exclude each other while they look for the file.
  std::string name = target.filename().string();
  for (char& c : name) c = text::ascii_lower(c);
  return folder_of(target) / ("." + name + ".lock");
}

FileLock::FileLock(const Path& target, std::optional<mode_t> new_file_mode) {
  UniqueFd fd(open_lock_file(target, new_file_mode));
  if (fd.get() < 0 || lock_waiting(fd.get(), LOCK_EX) != 0) return;
  fd_ = fd.release();
}

FileLock::~FileLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

UpdateResult update(const Path& requested, const Edit& edit, std::optional<mode_t> new_file_mode,
                    const Locate& locate) {
  auto located = [&] { return locate ? locate(requested) : requested; };
  // The name's lock is taken first and the file looked up again under it:
  // another writer may create the file under another spelling meanwhile, and
  // then we must write that file, not make a second one. Should the second
  // look end in another folder (one was created meanwhile), start over.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const Path named = located();
    FileLock name_lock(named, new_file_mode);
    if (!name_lock.locked()) return UpdateResult::kFailed;
    const Path found = located();
    if (lock_path_for(found) != lock_path_for(named)) continue;

    // A link is resolved, and its target's own lock taken as well, so that
    // every name of one file excludes the others.
    const std::optional<Path> reached = reached_file(found);
    if (!reached) return UpdateResult::kFailed;
    const Path& target = *reached;
    std::optional<FileLock> file_lock;
    if (lock_path_for(target) != lock_path_for(found)) {
      file_lock.emplace(target, new_file_mode);
      if (!file_lock->locked()) return UpdateResult::kFailed;
    }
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
  return UpdateResult::kFailed;
}

}  // namespace zep::atomic_file
