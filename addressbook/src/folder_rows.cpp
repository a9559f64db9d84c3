// The address folders as the folder trees show them (see folder_rows.h).
#include "zep/addressbook/folder_rows.h"

#include <set>

#include "zep/addressbook/services.h"
#include "zep/db.h"

namespace zep::addressbook {

// Sorts address folder ids into kinds, turns folder rows into an ordered node list for the trees,
// and moves default-country folders to another country. folder_tree_nodes relies on folder_kind to
// drop ids that are not shown and to tell roots from children. The move goes through
// GetDataBaseUpdate and returns its code.
FolderKind folder_kind(int32_t foldaid) {
  if (foldaid == kFolderRootId) return FolderKind::FolderRoot;
  if (foldaid == kGroupRootId) return FolderKind::GroupRoot;
  if (foldaid >= kFirstFolderId && foldaid <= kLastFolderId) return FolderKind::Folder;
  if (foldaid >= kFirstGroupId && foldaid <= kLastGroupId) return FolderKind::Group;
  return FolderKind::NotShown;
}

std::vector<FolderNode> folder_tree_nodes(db::Recordset& rows, bool unique_keys) {
  std::vector<FolderNode> read;
  // Reads the recordset forward to its end, since the nodes need two passes with the roots first.
  for (; !rows.eof(); rows.move_next()) {
    if (rows.is_null("foldaid")) continue;
    const auto id = static_cast<int32_t>(rows.get_int("foldaid"));
    const FolderKind kind = folder_kind(id);
    if (kind != FolderKind::NotShown) read.push_back({id, rows.get_text("foldaname"), kind});
  }
  std::vector<FolderNode> nodes;
  std::set<std::string> keys;
  // With unique_keys the first holder of a key wins. A group "Ann" uses "Annkey", so it can stand
  // beside a folder "Ann". The call claims the key, so it must come after the root tests.
  const auto key_free = [&](const FolderNode& node) {
    if (!unique_keys) return true;
    return keys.insert(node.kind == FolderKind::Group ? node.name + "key" : node.name).second;
  };
  bool folder_root = false;
  bool group_root = false;
  // The roots first: a tree adds its children under them.
  for (const FolderNode& node : read) {
    const bool is_root = node.kind == FolderKind::FolderRoot || node.kind == FolderKind::GroupRoot;
    if (!is_root || !key_free(node)) continue;
    (node.kind == FolderKind::FolderRoot ? folder_root : group_root) = true;
    nodes.push_back(node);
  }
  for (const FolderNode& node : read) {
    const bool has_root = (node.kind == FolderKind::Folder && folder_root) ||
                          (node.kind == FolderKind::Group && group_root);
    if (has_root && key_free(node)) nodes.push_back(node);
  }
  return nodes;
}

int16_t MoveDefaultCountryFolders(int32_t country, bool quiet) {
  // A row moves only if its foldaid is not yet present for the new country. With country 1 each
  // candidate finds itself, so nothing changes.
  return GetDataBaseUpdate(
      "UPDATE datFolda SET countrycode = ? WHERE countrycode = 1 AND foldaid <= 201 AND NOT "
      "EXISTS (SELECT 1 FROM datFolda AS taken WHERE taken.foldaid = datFolda.foldaid AND "
      "taken.countrycode = ?)",
      {country, country}, quiet);
}

}  // namespace zep::addressbook
