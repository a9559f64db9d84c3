// The document store: a folder tree on disk and the index that names it.
//
// Layout, in the Directory Path of the brindon_subkey registry key:
//   Documents/               the top folder (id HARVOLT_TOP_FOLDER_ID)
//   Documents/<name>/...     one directory per folder, named after it
//   Harvolt.idx              the index (SQLite): Folders (id, parent, name,
//                            path, flags, kind, creator, company, extra) and
//                            Documents (id, folder, document name, stored
//                            file name, flags, creator, company)
// Files and directories are made with the suite's mode (0600/0700, or
// 0660/0770 where the suite's processes share a group).
//
// Invariants:
//   - the index is the truth: a folder or document exists when its row does;
//   - a folder name is one path component, checked before it meets the disk;
//     names under one parent are unique without regard to case;
//   - an imported file is written under a temporary name (".harvolt-*") in
//     its folder and takes its final, unique name by link() only when whole,
//     so no half file ever stands under a document's name; its row follows.
//   A process that dies between two steps leaves at most a directory without
//   a row (taken over by the next create of that name), a temporary file, or
//   a whole file without a row; never a row without its file.
//
// Callers: the exports (exports.cpp), one call per store opened. A store
// belongs to one thread; processes meet in the index through SQLite's locks
// (a locked index is tried again, 10 times 200 ms apart).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zep/db.h"

namespace zep::harvolt {

// The store's folder: "Directory Path" of HKEY_LOCAL_MACHINE\<brindon_subkey>,
// where BravCtrl.cfg in `settings_folder` names the subkey. nullopt when the
// key cannot be opened or the value is not an absolute path.
std::optional<std::filesystem::path> store_folder(const std::filesystem::path& settings_folder);

// True for a name that may become one path component: not empty, not "." or
// "..", no "/", "\" or NUL.
bool is_folder_name(std::string_view name);

struct NewFolder {
  int32_t parent_id = 0;
  std::string name;
  int32_t flags = 0;
  int32_t kind = 0;
  const char* creator = nullptr;  // null: none
  const char* company = nullptr;
  const char* extra = nullptr;
};

struct NewDocument {
  int32_t folder_id = 0;
  int32_t flags = 0;
  const char* name = nullptr;
  const char* creator = nullptr;
  const char* company = nullptr;
  std::string file_path;  // absolute
};

class DocumentStore {
 public:
  // Opens the store in `folder`, making its tree and index on first use.
  // Throws db::Error or std::system_error when it cannot.
  explicit DocumentStore(const std::filesystem::path& folder);

  // The folder named `name` under `parent_id` whose creator and company are
  // the ones given (null: any); 0 when there is none.
  int32_t find_folder(int32_t parent_id, std::string_view name, const char* creator, const char* company);
  // The new folder's id; 0 for a bad name, a missing parent, a name already
  // used under the parent, or a directory that cannot be made.
  int32_t create_folder(const NewFolder& folder);
  // Copies the file into the folder under a unique name and records it; false
  // when the folder or the file is missing or the copy fails.
  bool import_document(const NewDocument& document);

 private:
  std::optional<std::string> folder_path(int32_t folder_id);
  std::filesystem::path on_disk(const std::string& relative) const;

  std::filesystem::path tree_;
  mode_t file_mode_;
  mode_t folder_mode_;
  zep::db::Database index_;
};

}  // namespace zep::harvolt
