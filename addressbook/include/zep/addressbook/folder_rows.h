// The address folders of datFolda as the folder trees of the address book and
// the send panel show them, and the move of the shipped folders to the
// configured country.
//
// Folder ids (within one country code): 1-99 cover-sheet folders (never in
// these trees), 100 the hidden all-entries folder, 101 the root of the
// address folders, 102-199 address folders, 200 hidden, 201 the root of the
// groups, 202-301 groups.
//
// The tree's nodes, from datFolda rows read in foldaid order: the two roots,
// then each folder under the folder root and each group under the group
// root, in the order read. Every node carries its row's foldaid, so a node
// names exactly its row whatever other rows share its name (a folder and a
// group of one name are two nodes with two ids). A child whose root is
// missing is left out; with unique keys (the address book's tree: a root's
// or folder's name, a group's name followed by "key"), so is a row whose key
// an earlier row took.
//
// Callers: the address book's main window and the send panel, UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zep::db {
class Recordset;
}

namespace zep::addressbook {

inline constexpr int32_t kAllEntriesFolderId = 100;
inline constexpr int32_t kFolderRootId = 101;
inline constexpr int32_t kFirstFolderId = 102;
inline constexpr int32_t kLastFolderId = 199;
inline constexpr int32_t kHiddenGroupFolderId = 200;
inline constexpr int32_t kGroupRootId = 201;
inline constexpr int32_t kFirstGroupId = 202;
inline constexpr int32_t kLastGroupId = 301;

enum class FolderKind { FolderRoot, GroupRoot, Folder, Group, NotShown };
FolderKind folder_kind(int32_t foldaid);
inline bool is_group_id(int32_t foldaid) { return folder_kind(foldaid) == FolderKind::Group; }

struct FolderNode {
  int32_t foldaid = 0;
  std::string name;
  FolderKind kind = FolderKind::NotShown;
  bool operator==(const FolderNode&) const = default;
};

// The nodes of the rows of `rows` (columns foldaid and Foldaname; a Null
// foldaid is passed over), roots first, then the children in the order
// read.
std::vector<FolderNode> folder_tree_nodes(db::Recordset& rows, bool unique_keys);

// Folder rows still of the default country (1), up to the group root, become
// rows of `country`. A row whose id `country` already has stays where it is:
// the two would share the key (foldaid, countrycode). The result of
// GetDataBaseUpdate; label 139 unless `quiet`.
int16_t MoveDefaultCountryFolders(int32_t country, bool quiet);

}  // namespace zep::addressbook
