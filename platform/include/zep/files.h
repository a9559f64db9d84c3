// File copy, move and delete with the overwrite rules the suite's programs
// expect, read-only marks, and wildcard search in one folder.
//
// Results are an Outcome: success, or the errno-style error that made the call
// fail, with its text, so that callers can log "CopyFile Error(a->b)" with the
// system error and go on.
//
// Rules kept from the calls these replace:
//   - copy with FailIfExists fails with EEXIST when the target exists; with
//     Overwrite it replaces it. The copy keeps the source's permission bits and
//     its modification time. A replaced target is swapped in atomically (the
//     data goes to a temporary file beside it, which is renamed over it), so a
//     reader sees the old file or the new one, never half of one.
//   - move renames, and across file systems copies and then deletes the
//     source (files only). Without Replace an existing target fails with
//     EEXIST, decided atomically by the kernel where the file system allows.
//   - a read-only file (no owner write bit) cannot be deleted, overwritten by a
//     copy or replaced by a move: EACCES, as on the system this mirrors. Clear
//     the mark with set_read_only(path, false) first.
//   - delete removes files only; a folder gives EISDIR.
//
// Wildcards ("*.tif", "SND?????.tif", "*.*") match names case-insensitively
// (ASCII), with the rules of the system's file search:
//   *        any run of characters, dots included;
//   ?        one character, or nothing where the name has a "." or ends there
//            ("SND?????.tif" takes "SND1.tif", not "SND123456.tif");
//   .        a "." in the name, or the end of the name when the rest of the
//            pattern is only "*" and "?" ("abc.*" takes "abc" and "abc.tif";
//            "*." takes names without a dot);
//   "*.*"    every name.
// "." and ".." are never listed. Results are sorted by name (ignoring case).
//
// Callers: the scheduler's backups and scan hand-off, the job store's image
// files, the journal's old-data conversion, the device manager. Stateless.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zep/api.h"

namespace zep::files {

using Path = std::filesystem::path;

// The result of one file operation.
struct Outcome {
  int error = 0;  // errno value; 0 on success

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // The system's text for the error ("File exists"); "" on success.
  ZEP_API std::string text() const;
};

enum class IfTargetExists { Fail, Overwrite };

ZEP_API Outcome copy_file(const Path& from, const Path& to, IfTargetExists rule);
// The same from a file the caller opened and checked (read from where its
// offset stands), so that what is copied is what was checked, whatever the
// name points at meanwhile.
ZEP_API Outcome copy_open_file(int from_fd, const Path& to, IfTargetExists rule);
ZEP_API Outcome move_file(const Path& from, const Path& to, IfTargetExists rule);
ZEP_API Outcome delete_file(const Path& file);

// Read-only mark: set clears every write bit, clear gives the owner write
// again (the group's too when the group may read).
ZEP_API Outcome set_read_only(const Path& file, bool read_only);
ZEP_API bool is_read_only(const Path& file);

// True when `name` matches the wildcard `pattern` by the rules above.
ZEP_API bool wildcard_match(std::string_view pattern, std::string_view name);

enum class Entries { Files, Folders, All };

// Names in `folder` that match `pattern` (sorted); empty when there is no
// match or the folder cannot be read.
ZEP_API std::vector<std::string> find_names(const Path& folder, std::string_view pattern,
                                            Entries which = Entries::Files);
// The same as full paths (folder / name).
ZEP_API std::vector<Path> find_paths(const Path& folder, std::string_view pattern,
                                     Entries which = Entries::Files);

// What a copy or move by pattern did: how many entries were handled, and the
// first failure (ok when every entry succeeded).
struct BatchOutcome {
  std::size_t done = 0;
  Outcome first_failure;
  Path failed_entry;
  bool ok() const { return first_failure.ok(); }
};

// Copy or move every file and folder of `folder` that matches `pattern` into
// `target_folder` (created when missing), replacing what is there, with no
// questions: the shell's file operation without its confirmations. Folders are
// copied whole; a move renames them, or copies and removes them across file
// systems. Entries that fail are skipped and the rest go on; no match is
// success with done == 0.
ZEP_API BatchOutcome copy_matching(const Path& folder, std::string_view pattern,
                                   const Path& target_folder);
// A move by pattern with `rule` for files already at the target: with Fail an
// existing file is never replaced; the source stays where it is (EEXIST), and
// a folder already there takes what of the source folder it can.
ZEP_API BatchOutcome move_matching(const Path& folder, std::string_view pattern,
                                   const Path& target_folder,
                                   IfTargetExists rule = IfTargetExists::Overwrite);

}  // namespace zep::files
