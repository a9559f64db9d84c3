// Atomic replacement of small files that several processes share (profiles,
// the registry files, other modules' settings), and the advisory lock that
// serialises their read-modify-write cycles.
//
// A replacement writes a temporary file in the target's own folder, flushes and
// fsyncs it, then renames it over the target: a reader sees the old file or the
// new one, never a mixture, and needs no lock. The new file keeps the old one's
// permission bits (and owner, where the process may set it); a new file gets
// the mode asked for, or 0666 less the umask.
//
// The lock is flock() on a lock file ".<name>.lock" beside the target, never on
// the target itself, because the rename gives the target a new inode and a lock
// on the old inode would no longer exclude anyone. The name in it is in lower
// case, so every spelling of a name shares one lock. The kernel frees the lock
// when its holder dies. Lock files are left in place: removing one would let a
// waiter lock a file that a newcomer no longer sees.
//
// A symbolic link at a file's name is followed only where nobody but the
// process's user (or root) can have put it: its folder is writable by its
// owner alone, and folder and link are ours or root's. A link in a group or
// world-writable folder, or one another user could have placed, is refused
// (a read gives nothing, a write fails with errno ELOOP) and logged to the
// system log, so that no process, root above all, writes or reads through a
// name another user pointed at a file of its choosing.
//
// A folder shared by a group works for every member: the lock file is made
// with the target's permission bits and group and may be locked read-only, and
// a replacement keeps the target's group.
//
// Temporary files: every writer of the suite that puts a file in place by a
// rename (replace(), the file copy, the image writers) makes its temporary
// file ".<name>.tmp.<random>" with create_held_temporary() and holds its flock
// from its creation to the rename. A writer killed in between leaves the file
// behind, and nobody holds it any more: the next writer of the same target
// removes it, and a program may sweep the folders of its targets at its start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zep/api.h"

namespace zep::atomic_file {

using Path = std::filesystem::path;

// The whole content of a file; nullopt when it does not exist or cannot be read
// (a folder, no permission, a link that may not be followed).
ZEP_API std::optional<std::string> read_whole(const Path& file);

// Replaces `target` with `bytes` atomically (no lock taken: callers that read
// first hold a FileLock). A symbolic link that may be followed (above) stays,
// and its target is replaced; one that may not fails the write. True on
// success; on failure the target is unchanged and no temporary file is left.
ZEP_API bool replace(const Path& target, std::string_view bytes,
                     std::optional<mode_t> new_file_mode = std::nullopt);

// A new temporary file for `target` in the target's folder, made exclusively
// (`mode` less the umask), open for reading and writing, and held: the returned descriptor, and every
// duplicate of it, holds the file's flock until the last of them is closed.
// The dead writers' temporary files of the target go first. -1 on failure
// (errno set).
ZEP_API int create_held_temporary(const Path& target, Path& temporary, mode_t mode = 0666);

// Removes every temporary file in `folder` that no live writer holds, of the
// targets whose names begin with `target_prefix` (any case; "" for all), for
// a program's start over the folders it writes.
ZEP_API void remove_dead_temporaries_in(const Path& folder, std::string_view target_prefix = "");

// The lock file that guards `target`: ".<name>.lock" in the target's folder.
ZEP_API Path lock_path_for(const Path& target);

// Exclusive advisory lock on the lock file of a target, held for the object's
// life. locked() is false when the lock file could not be opened or locked. A
// lock file made here takes the mode and group of the target, or
// `new_file_mode` when the target does not exist yet.
class ZEP_API FileLock {
 public:
  explicit FileLock(const Path& target, std::optional<mode_t> new_file_mode = std::nullopt);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class UpdateResult {
  kWritten,    // the edit asked for new content and it is in place
  kUnchanged,  // the edit asked for no change; the file was not touched
  kFailed,     // the lock, the read or the replacement failed; file unchanged
};

// The edit receives the current content (nullopt for a missing file) and
// returns the new content, or nullopt to leave the file as it is.
using Edit = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

// Where the file of a name is, asked again once the name's lock is held (the
// profile and registry layers look names up without regard to case).
using Locate = std::function<Path(const Path& requested)>;

// Read-modify-write under the target's lock: lock, locate, remove the
// temporary files of killed writers, read, edit, replace, unlock. Processes
// that change the same file through update() never lose each other's changes,
// and writers of two spellings of one name write one file.
ZEP_API UpdateResult update(const Path& target, const Edit& edit,
                            std::optional<mode_t> new_file_mode = std::nullopt,
                            const Locate& locate = {});

}  // namespace zep::atomic_file
