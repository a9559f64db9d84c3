// File copy, move, delete, read-only marks and wildcard search.
//
// Invariants:
//   - a copy never leaves a half-written target under the target's name: the
//     data goes to a temporary file in the target's folder (same file system),
//     is flushed, takes the source's mode and modification time, and is then
//     renamed into place; on any failure the temporary file is removed, and
//     the one of a killed copy, which nobody holds any more, goes with the
//     next copy onto the target (atomic_file's temporary files);
//   - "fail if the target exists" is decided by the kernel (renameat2 with
//     RENAME_NOREPLACE, else link + unlink), not by a look-then-act test, so
//     two processes copying onto one name cannot both win; only a file system
//     that offers neither (some network shares) falls back to a test;
//   - a read-only target (no owner write bit) is never deleted or replaced.
#include "zep/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "zep/atomic_file.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::files {
namespace {

// A temporary file beside a target (atomic_file's kind: held from its
// creation until it is renamed or removed, so that a killed copy's file is
// known as dead and goes with the next writer of the target); removed unless
// committed.
class TempFile {
 public:
  explicit TempFile(const Path& target) {
    Path temporary;
    // Private until the copy has the source's mode.
    fd_.reset(atomic_file::create_held_temporary(target, temporary, 0600));
    if (!fd_.valid()) {
      error_ = errno;
      return;
    }
    path_ = temporary;
    // Holds the file after the checked close of fd_, until the rename.
    held_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!held_.valid()) error_ = errno;
  }
  ~TempFile() {
    fd_.close();
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_.get(); }
  const Path& path() const { return path_; }
  int close() { return fd_.close(); }
  void committed() { committed_ = true; }

 private:
  UniqueFd fd_;
  UniqueFd held_;
  Path path_;
  int error_ = 0;
  bool committed_ = false;
};

Outcome fail(int error) { return Outcome{error != 0 ? error : EIO}; }

bool is_read_only_mode(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// Copies every byte of `in` to `out`: copy_file_range where the kernel can,
// plain reads and writes otherwise.
int copy_bytes(int in, int out) {
  bool use_range = true;
  std::vector<char> buf;
  for (;;) {
    if (use_range) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EPERM)
        return errno;
      use_range = false;  // nothing was copied by the failed call; go on by hand
      buf.resize(1 << 16);
    }
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      off += w;
    }
  }
}

// Renames `from` to `to` only when `to` does not exist. Returns 0 or errno
// (EEXIST when the target is there).
int rename_no_replace(const Path& from, const Path& to, bool from_is_folder) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) ==
      0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (!from_is_folder) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (errno == EEXIST) return EEXIST;
  }
  // The file system offers no atomic form: test, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Checks that may refuse a copy or move before any byte moves: a target that
// is a folder, or that exists under the Fail rule, or that is read-only.
int check_target(const Path& to, IfTargetExists rule) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return rule == IfTargetExists::Fail ? EEXIST : EISDIR;
  if (rule == IfTargetExists::Fail) return EEXIST;
  if (is_read_only_mode(st)) return EACCES;
  return 0;
}

bool same_file(const struct stat& a, const Path& other) {
  struct stat st {};
  return ::stat(other.c_str(), &st) == 0 && st.st_dev == a.st_dev && st.st_ino == a.st_ino;
}

}  // namespace

std::string Outcome::text() const {
  if (error == 0) return {};
  return std::error_code(error, std::generic_category()).message();
}

Outcome copy_file(const Path& from, const Path& to, IfTargetExists rule) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(errno);
  return copy_open_file(in.get(), to, rule);
}

Outcome copy_open_file(int from_fd, const Path& to, IfTargetExists rule) {
  struct stat src {};
  if (::fstat(from_fd, &src) != 0) return fail(errno);
  if (S_ISDIR(src.st_mode)) return fail(EISDIR);
  if (int rc = check_target(to, rule)) return fail(rc);

  TempFile temp(to);
  if (temp.error() != 0) return fail(temp.error());
  if (int rc = copy_bytes(from_fd, temp.fd())) return fail(rc);
  // The copy keeps the source's mode and modification time, as the copy it
  // replaces keeps attributes and the last write time.
  if (::fchmod(temp.fd(), src.st_mode & 07777) != 0) return fail(errno);
  const timespec times[2] = {{0, UTIME_OMIT}, src.st_mtim};
  if (::futimens(temp.fd(), times) != 0) return fail(errno);
  if (::fsync(temp.fd()) != 0) return fail(errno);
  if (int rc = temp.close()) return fail(rc);

  if (rule == IfTargetExists::Fail) {
    if (int rc = rename_no_replace(temp.path(), to, false)) return fail(rc);
  } else {
    // Checked again just before the swap: the target may have been marked
    // read-only while the data was copied.
    if (int rc = check_target(to, rule)) return fail(rc);
    if (::rename(temp.path().c_str(), to.c_str()) != 0) return fail(errno);
  }
  temp.committed();
  return {};
}

Outcome move_file(const Path& from, const Path& to, IfTargetExists rule) {
  struct stat src {};
  if (::lstat(from.c_str(), &src) != 0) return fail(errno);
  // Moving a file onto itself (another spelling of the same name) is a rename
  // that changes at most the name's case.
  const bool onto_itself = same_file(src, to);
  if (!onto_itself) {
    if (int rc = check_target(to, rule)) return fail(rc);
  }
  const bool folder = S_ISDIR(src.st_mode);
  int rc = (rule == IfTargetExists::Fail && !onto_itself)
               ? rename_no_replace(from, to, folder)
               : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
  if (rc != EXDEV) return rc == 0 ? Outcome{} : fail(rc);

  // Another file system: copy, then delete the source. Folders do not move
  // across file systems this way (move_matching does that by walking them).
  if (folder) return fail(EXDEV);
  const Path source_folder = from.has_parent_path() ? from.parent_path() : Path(".");
  if (::access(source_folder.c_str(), W_OK | X_OK) != 0) return fail(errno);
  if (Outcome copied = copy_file(from, to, rule); !copied) return copied;
  // A source that cannot be deleted now leaves both files: nothing is lost,
  // and the caller hears that the move did not complete.
  if (::unlink(from.c_str()) != 0) return fail(errno);
  return {};
}

Outcome delete_file(const Path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (is_read_only_mode(st)) return fail(EACCES);
  if (::unlink(file.c_str()) != 0) return fail(errno);
  return {};
}

Outcome set_read_only(const Path& file, bool read_only) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail(errno);
  mode_t mode = st.st_mode & 07777;
  if (read_only) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
    if (mode & S_IRGRP) mode |= S_IWGRP;
  }
  if (::chmod(file.c_str(), mode) != 0) return fail(errno);
  return {};
}

bool is_read_only(const Path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && is_read_only_mode(st);
}

// Wildcard matching over tokens. A pattern byte becomes:
//   '*' before '.'          AnyBeforeLastDot: any run that stops short of the
//                           name's last "." (so "*." takes only dotless names)
//   '*' elsewhere           Any: any run
//   '?'                     One: one character, or nothing at a "." or the end
//   '.' before '*', '?' or the end
//                           DotOrEnd: a "." or the end of the name
//   anything else           the byte itself, ASCII case ignored
// The match is a table over (token, name position), filled from the end, so a
// pattern with many stars costs tokens x name length and never backtracks.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  enum class Kind { Literal, Any, AnyBeforeLastDot, One, DotOrEnd };
  struct Token {
    Kind kind;
    char byte;
  };
  std::vector<Token> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    const char next = k + 1 < pattern.size() ? pattern[k + 1] : '\0';
    if (c == '*') tokens.push_back({next == '.' ? Kind::AnyBeforeLastDot : Kind::Any, c});
    else if (c == '?') tokens.push_back({Kind::One, c});
    else if (c == '.' && (next == '*' || next == '?' || k + 1 == pattern.size()))
      tokens.push_back({Kind::DotOrEnd, c});
    else tokens.push_back({Kind::Literal, c});
  }

  const std::size_t n = name.size();
  const std::size_t last_dot = name.rfind('.');
  const std::size_t width = n + 1;
  // match[i * width + j]: tokens i.. match name[j..].
  std::vector<char> match((tokens.size() + 1) * width, 0);
  match[tokens.size() * width + n] = 1;
  for (std::size_t i = tokens.size(); i-- > 0;) {
    const Token& t = tokens[i];
    const char* next = &match[(i + 1) * width];
    char* here = &match[i * width];
    for (std::size_t j = n + 1; j-- > 0;) {
      const bool at_end = j == n;
      const std::size_t step = at_end ? 0 : text::utf8_char_length(name, j);
      bool ok = false;
      switch (t.kind) {
        case Kind::Literal:
          ok = !at_end && text::ascii_lower(name[j]) == text::ascii_lower(t.byte) && next[j + 1];
          break;
        case Kind::Any:
          ok = next[j] || (!at_end && here[j + step]);
          break;
        case Kind::AnyBeforeLastDot:
          ok = next[j] || (!at_end && (last_dot == std::string_view::npos || j < last_dot) &&
                           here[j + step]);
          break;
        case Kind::One:
          ok = (!at_end && next[j + step]) || ((at_end || name[j] == '.') && next[j]);
          break;
        case Kind::DotOrEnd:
          ok = (!at_end && name[j] == '.' && next[j + 1]) || (at_end && next[j]);
          break;
      }
      here[j] = ok ? 1 : 0;
    }
  }
  return match[0] != 0;
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool entry_wanted(const Path& folder, const dirent* entry, Entries which) {
  if (which == Entries::All) return true;
  bool is_folder;
  if (entry->d_type == DT_DIR) {
    is_folder = true;
  } else if (entry->d_type == DT_REG) {
    is_folder = false;
  } else {
    // Links and file systems that do not say: ask, following links, and
    // leave out what is neither a file nor a folder (a dangling link).
    struct stat st {};
    if (::stat((folder / entry->d_name).c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    is_folder = S_ISDIR(st.st_mode);
  }
  return which == Entries::Folders ? is_folder : !is_folder;
}

}  // namespace

std::vector<std::string> find_names(const Path& folder, std::string_view pattern,
                                    Entries which) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!wildcard_match(pattern, name)) continue;
    if (!entry_wanted(folder, entry, which)) continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = text::compare_ignore_case(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

std::vector<Path> find_paths(const Path& folder, std::string_view pattern, Entries which) {
  std::vector<Path> paths;
  for (const std::string& name : find_names(folder, pattern, which)) paths.push_back(folder / name);
  return paths;
}

namespace {

Outcome copy_tree(const Path& from, const Path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return copy_file(from, to, IfTargetExists::Overwrite);
  if (::mkdir(to.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST) return fail(errno);
  Outcome first;
  for (const std::string& name : find_names(from, "*", Entries::All)) {
    Outcome r = copy_tree(from / name, to / name);
    if (!r && first) first = r;
  }
  return first;
}

Outcome move_tree(const Path& from, const Path& to, IfTargetExists rule) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return move_file(from, to, rule);
  // A folder that is not at the target yet moves by one rename; one that is
  // there already is merged into it, and one on another file system is
  // rebuilt there, entry by entry.
  struct stat target {};
  if (::lstat(to.c_str(), &target) != 0) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return fail(errno);
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return fail(errno);
  } else if (!S_ISDIR(target.st_mode)) {
    return fail(ENOTDIR);
  }
  Outcome first;
  for (const std::string& name : find_names(from, "*", Entries::All)) {
    Outcome r = move_tree(from / name, to / name, rule);
    if (!r && first) first = r;
  }
  if (first && ::rmdir(from.c_str()) != 0) first = fail(errno);
  return first;
}

// True when `inner` is `outer` or lies inside it (compared after resolving
// both as far as they exist).
bool is_within(const Path& inner, const Path& outer) {
  std::error_code ec;
  const Path a = std::filesystem::weakly_canonical(inner, ec);
  const Path b = std::filesystem::weakly_canonical(outer, ec);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing "/" of a folder
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

template <typename Op>
BatchOutcome for_each_match(const Path& folder, std::string_view pattern,
                            const Path& target_folder, Op op) {
  BatchOutcome result;
  std::error_code ec;
  std::filesystem::create_directories(target_folder, ec);
  if (!std::filesystem::is_directory(target_folder)) {
    result.first_failure = fail(ec ? ec.value() : ENOTDIR);
    result.failed_entry = target_folder;
    return result;
  }
  for (const std::string& name : find_names(folder, pattern, Entries::All)) {
    const Path source = folder / name;
    // The target folder may lie inside what matched ("*.*" of its parent);
    // it is never moved or copied into itself.
    if (is_within(target_folder, source)) continue;
    Outcome r = op(source, target_folder / name);
    if (r) {
      ++result.done;
    } else if (result.first_failure) {
      result.first_failure = r;
      result.failed_entry = source;
    }
  }
  return result;
}

}  // namespace

BatchOutcome copy_matching(const Path& folder, std::string_view pattern,
                           const Path& target_folder) {
  return for_each_match(folder, pattern, target_folder, copy_tree);
}

BatchOutcome move_matching(const Path& folder, std::string_view pattern,
                           const Path& target_folder, IfTargetExists rule) {
  return for_each_match(folder, pattern, target_folder, [rule](const Path& from, const Path& to) {
    return move_tree(from, to, rule);
  });
}

}  // namespace zep::files
