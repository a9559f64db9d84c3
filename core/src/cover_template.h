// Cover-sheet templates: the Cover table of Quorrel.mdb (one row per
// template) and each template's pictures in a folder of its own below the
// image folder, "cover" + the id in ten digits, holding at most image.tif,
// image.pdf and image.jpg. The picture columns name those files relative to
// the image folder ("cover0000000007/image.tif").
//
// What it owns: the template folders. Every operation holds the cover
// session bits (0x04) around its table and file work.
//
// Invariants:
//   - A template is added with its pictures or not at all.
//   - A picture is copied to a temporary name in the folder and renamed into
//     place; a file is never copied onto itself (same device and inode).
//   - The delete removes only the template's own files, whatever its columns
//     name, and its folder.
//   - "\" in picture fields and columns is a separator, as "/".
//
// Callers: exports_cover.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

int32_t CoverGetList(QUORREL_COVERLIST* list, const QUORREL_QUERY* query);
int32_t CoverAddSheet(const QUORREL_COVERENTRY* entry);
int32_t CoverDeleteSheet(int32_t id);
int32_t CoverSetSheet(const QUORREL_COVERENTRY* entry);

// "cover0000000007": the folder of template 7 below the image folder.
std::string cover_folder_name(int32_t id);

}  // namespace zep::quorrel
