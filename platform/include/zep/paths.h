// Paths of the suite on Linux.
//
// Paths use "/". Stored relative names written by the system with "\" are
// accepted by join(). "Absolute" means starting with "/"; there are no drive
// letters. A file name that the system spells in two cases is found by
// find_case_insensitive(); new files use the case their owner writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zep/api.h"

namespace zep::paths {

using Path = std::filesystem::path;

// The suite root: $ZEP_ROOT when set and not empty, else the parent of the
// folder that holds libzepplatform.so (an installed root keeps its programs and
// libraries in <root>/bin).
ZEP_API Path suite_root();

// A default that the system gives as a Windows path ("C:\Program Files\X",
// "\Temp") becomes the matching folder under the suite root
// (<root>/Program Files/X, <root>/Temp); ".." in it never climbs above the
// root. Other texts (a Linux path, a relative name, a "\\server\share"
// network path) come back with "\" as "/".
ZEP_API Path from_windows_default(std::string_view windows_path);

// folder + "/" + name, where "\" inside name counts as a separator and runs
// of separators in name collapse, so no "/" is doubled ("a/" + "\b" is
// "a/b"). An empty folder gives name alone (its "\" turned to "/"); an empty
// name gives the folder unchanged.
ZEP_API std::string join(std::string_view folder, std::string_view name);

// The existing file or folder whose path equals `path` when every component is
// compared case-insensitively (exact matches first); nullopt when none exists.
ZEP_API std::optional<Path> find_case_insensitive(const Path& path);
// The existing match of find_case_insensitive(), or `path` unchanged.
ZEP_API Path resolve_case_insensitive(const Path& path);

// Creates the folder and every missing parent, one component at a time from
// the left. True when the folder exists afterwards.
ZEP_API bool create_folder_chain(const Path& folder);

// The user's temporary folder: $TMPDIR when it names a folder, else /tmp.
ZEP_API Path temp_folder();

// Network paths. A text "\\host\share\rest" stays as it is in records,
// settings and log lines; where it meets the file system it is the folder
// <network root>/<host>/<share>/rest, where an administrator mounts other PCs'
// shares. The network root is $ZEP_NETWORK_ROOT when set and not empty, else
// <suite root>/net.
ZEP_API Path network_root();
// True for a text that starts with two backslashes (a network path).
ZEP_API bool is_network_path(std::string_view text);
// The folder a network path names, or nullopt when it names none: a text that
// is not a network path, one without a host or a share ("\\", "\\\share",
// "\\host"), or one with a component that would leave its share (".." or a
// "/" inside the host or share). "\" and "/" both separate the rest; "." and
// empty components of the rest are dropped. Nothing is checked on disk.
ZEP_API std::optional<Path> map_network_path(const std::string& text);

// Full file name of the running program (/proc/self/exe).
ZEP_API Path program_path();
// Full file name of the loaded module that contains `address` (dladdr).
ZEP_API Path module_path_of(const void* address);
// Full file name of a module already loaded in this process, by the name the
// system gives it: "Vantrel.dll" or "Vantrel" finds a loaded "Vantrel.so"
// (compared case-insensitively); nullopt when no such module is loaded.
ZEP_API std::optional<Path> loaded_module_path(std::string_view module_name);

}  // namespace zep::paths
