// Folder rights of server mode as POSIX ACLs (libacl): full control of a
// folder tree for a user or group, and its removal.
//
// A grant gives `who` read, write and search on every folder of the tree and
// read and write on every file, in the access ACL and, on folders, in the
// default ACL so that what is made later inherits it; symbolic links are
// never followed. Every folder above the tree that `who` cannot search gets a
// search-only entry, so the tree can be reached at all. A revoke removes
// `who`'s entries from the tree and the search-only entries above it (an
// entry above with other rights is not ours and stays).
//
// Each entry of the tree is opened without following links and changed
// through its descriptor, so a file swapped for a link while the walk runs
// cannot carry the grant elsewhere. A file system that takes no ACLs gets no
// change at all, as a drive without the rights model did. An unknown name
// changes nothing. Results are not reported: callers go on either way.
#pragma once

#include <filesystem>

#include "zep/server_mode/server_backend.h"

namespace zep::server_mode {

// True when the folder's file system keeps POSIX ACLs.
bool folder_takes_acls(const Path& folder);

void grant_acl_rights(const Path& folder, const Principal& who);
void revoke_acl_rights(const Path& folder, const Principal& who);

}  // namespace zep::server_mode
