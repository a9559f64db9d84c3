// Folder rights by POSIX ACLs (folder_rights.h).
//
// The walk holds an O_PATH descriptor for every entry it changes and reaches
// the ACL through /proc/self/fd/<n>, which names exactly the opened inode:
// libacl has no call for a folder's default ACL by descriptor.
#include "zep/server_mode/folder_rights.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "zep/unique_fd.h"

namespace zep::server_mode {

namespace {

// Who an entry names: a user (with the groups it belongs to) or a group.
struct Subject {
  acl_tag_t tag = ACL_USER;
  id_t id = 0;
  std::vector<gid_t> groups;  // users only
};

std::optional<Subject> resolve(const Principal& who) {
  if (who.name.empty()) return std::nullopt;
  if (who.kind == Principal::Kind::Group) {
    const group* g = ::getgrnam(who.name.c_str());
    if (g == nullptr) return std::nullopt;
    return Subject{ACL_GROUP, g->gr_gid, {}};
  }
  const passwd* p = ::getpwnam(who.name.c_str());
  if (p == nullptr) return std::nullopt;
  Subject s{ACL_USER, p->pw_uid, {}};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(p->pw_name, p->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(p->pw_name, p->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(count));
  s.groups = std::move(groups);
  return s;
}

// An ACL owned for the scope.
class Acl {
 public:
  explicit Acl(acl_t acl = nullptr) : acl_(acl) {}
  ~Acl() {
    if (acl_ != nullptr) ::acl_free(acl_);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  acl_t get() const { return acl_; }
  acl_t* address() { return &acl_; }
  void reset(acl_t acl) {
    if (acl_ != nullptr) ::acl_free(acl_);
    acl_ = acl;
  }

 private:
  acl_t acl_;
};

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::optional<id_t> qualifier(acl_entry_t entry) {
  void* q = ::acl_get_qualifier(entry);
  if (q == nullptr) return std::nullopt;
  const id_t id = *static_cast<id_t*>(q);
  ::acl_free(q);
  return id;
}

acl_perm_t perms_of(acl_entry_t entry) {
  acl_permset_t set;
  ::acl_get_permset(entry, &set);
  acl_perm_t perms = 0;
  for (acl_perm_t p : {ACL_READ, ACL_WRITE, ACL_EXECUTE})
    if (::acl_get_perm(set, p) == 1) perms |= p;
  return perms;
}

// The entry of `tag` naming `id`, or nothing.
std::optional<acl_entry_t> find_entry(acl_t acl, acl_tag_t tag, id_t id) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t t;
    ::acl_get_tag_type(entry, &t);
    if (t == tag && qualifier(entry) == id) return entry;
  }
  return std::nullopt;
}

bool has_named_entries(acl_t acl) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t t;
    ::acl_get_tag_type(entry, &t);
    if (t == ACL_USER || t == ACL_GROUP) return true;
  }
  return false;
}

void set_entry(acl_t* acl, const Subject& who, acl_perm_t perms) {
  acl_entry_t entry;
  if (auto found = find_entry(*acl, who.tag, who.id)) {
    entry = *found;
  } else {
    if (::acl_create_entry(acl, &entry) != 0) return;
    ::acl_set_tag_type(entry, who.tag);
    id_t id = who.id;
    ::acl_set_qualifier(entry, &id);
  }
  acl_permset_t set;
  ::acl_get_permset(entry, &set);
  ::acl_clear_perms(set);
  for (acl_perm_t p : {ACL_READ, ACL_WRITE, ACL_EXECUTE})
    if ((perms & p) != 0) ::acl_add_perm(set, p);
  ::acl_set_permset(entry, set);
}

// Drops the mask when no named entry is left, so the ACL is the mode again.
void drop_mask_if_alone(acl_t acl) {
  if (has_named_entries(acl)) return;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t t;
    ::acl_get_tag_type(entry, &t);
    if (t == ACL_MASK) {
      ::acl_delete_entry(acl, entry);
      return;
    }
  }
}

bool store(const std::string& path, acl_type_t type, acl_t* acl) {
  if (has_named_entries(*acl) && ::acl_calc_mask(acl) != 0) return false;
  drop_mask_if_alone(*acl);
  return ::acl_set_file(path.c_str(), type, *acl) == 0;
}

// Grants or removes `who`'s entry on one opened file or folder.
void change_entry(int fd, bool is_folder, const Subject& who, bool grant) {
  const std::string path = fd_path(fd);
  Acl access(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (access.get() == nullptr) return;
  const acl_perm_t full = is_folder ? (ACL_READ | ACL_WRITE | ACL_EXECUTE) : (ACL_READ | ACL_WRITE);
  if (grant) {
    set_entry(access.address(), who, full);
    store(path, ACL_TYPE_ACCESS, access.address());
  } else if (auto entry = find_entry(access.get(), who.tag, who.id)) {
    ::acl_delete_entry(access.get(), *entry);
    store(path, ACL_TYPE_ACCESS, access.address());
  }
  if (!is_folder) return;

  Acl defaults(::acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));
  if (defaults.get() == nullptr) return;
  if (grant) {
    // A default ACL needs the owner, group and other entries: take them
    // from the folder's mode when it has none yet.
    if (::acl_entries(defaults.get()) == 0) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return;
      defaults.reset(::acl_from_mode(st.st_mode));
      if (defaults.get() == nullptr) return;
    }
    set_entry(defaults.address(), who, ACL_READ | ACL_WRITE | ACL_EXECUTE);
    store(path, ACL_TYPE_DEFAULT, defaults.address());
  } else if (auto entry = find_entry(defaults.get(), who.tag, who.id)) {
    ::acl_delete_entry(defaults.get(), *entry);
    // Without named entries the default ACL was only there for ours.
    if (!has_named_entries(defaults.get()))
      ::acl_delete_def_file(path.c_str());
    else
      store(path, ACL_TYPE_DEFAULT, defaults.address());
  }
}

// Walks the folder opened as `fd` and everything below it, links left alone.
void walk(int fd, const Subject& who, bool grant, int depth) {
  change_entry(fd, true, who, grant);
  // Deeper than any fax data tree: a loop of bind mounts must not run away.
  if (depth > 64) return;
  const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    UniqueFd child(::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!child) continue;
    struct stat st;
    if (::fstat(child.get(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      walk(child.get(), who, grant, depth + 1);
    else if (S_ISREG(st.st_mode))
      change_entry(child.get(), false, who, grant);
  }
}

// Whether `who` may search the folder opened as `fd` (the POSIX ACL check).
bool can_search(int fd, const Subject& who) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (who.tag == ACL_USER && who.id == 0) return true;
  Acl acl(::acl_get_file(fd_path(fd).c_str(), ACL_TYPE_ACCESS));
  if (acl.get() == nullptr) acl.reset(::acl_from_mode(st.st_mode));
  if (acl.get() == nullptr) return false;

  auto in_group = [&](gid_t gid) {
    if (who.tag == ACL_GROUP) return who.id == gid;
    for (gid_t g : who.groups)
      if (g == gid) return true;
    return false;
  };
  acl_perm_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  acl_perm_t other = 0;
  std::optional<acl_perm_t> user_entry;
  bool group_matched = false, group_allows = false;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    ::acl_get_tag_type(entry, &tag);
    const acl_perm_t perms = perms_of(entry);
    switch (tag) {
      case ACL_USER_OBJ:
        if (who.tag == ACL_USER && st.st_uid == who.id) return (perms & ACL_EXECUTE) != 0;
        break;
      case ACL_USER:
        if (who.tag == ACL_USER && qualifier(entry) == who.id) user_entry = perms;
        break;
      case ACL_GROUP_OBJ:
        if (in_group(st.st_gid)) {
          group_matched = true;
          group_allows = group_allows || (perms & ACL_EXECUTE) != 0;
        }
        break;
      case ACL_GROUP:
        if (auto id = qualifier(entry); id && in_group(*id)) {
          group_matched = true;
          group_allows = group_allows || (perms & ACL_EXECUTE) != 0;
        }
        break;
      case ACL_MASK:
        mask = perms;
        break;
      case ACL_OTHER:
        other = perms;
        break;
      default:
        break;
    }
  }
  if (user_entry) return (*user_entry & mask & ACL_EXECUTE) != 0;
  if (group_matched) return group_allows && (mask & ACL_EXECUTE) != 0;
  return (other & ACL_EXECUTE) != 0;
}

// Adds (grant) or removes (revoke) the search-only entries on the folders
// above `folder`, opened from "/" one component at a time without links.
void change_ancestors(const Path& folder, const Subject& who, bool grant) {
  UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<Path> parts(folder.begin(), folder.end());
  if (parts.size() < 2) return;
  parts.pop_back();  // the folder itself is the tree's
  for (std::size_t i = 1; i < parts.size() && current; ++i) {
    const std::string name = parts[i].string();
    if (name.empty()) continue;
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!next) return;
    const std::string path = fd_path(next.get());
    Acl access(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (access.get() != nullptr) {
      auto entry = find_entry(access.get(), who.tag, who.id);
      if (grant && !entry && !can_search(next.get(), who)) {
        set_entry(access.address(), who, ACL_EXECUTE);
        store(path, ACL_TYPE_ACCESS, access.address());
      } else if (!grant && entry && perms_of(*entry) == ACL_EXECUTE) {
        ::acl_delete_entry(access.get(), *entry);
        store(path, ACL_TYPE_ACCESS, access.address());
      }
    }
    current = std::move(next);
  }
}

void change_rights(const Path& folder, const Principal& who, bool grant) {
  std::optional<Subject> subject = resolve(who);
  if (!subject || !folder_takes_acls(folder)) return;
  std::error_code ec;
  const Path real = std::filesystem::canonical(folder, ec);
  if (ec) return;
  change_ancestors(real, *subject, grant);
  UniqueFd top(::open(real.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (top) walk(top.get(), *subject, grant, 0);
}

}  // namespace

bool folder_takes_acls(const Path& folder) {
  Acl acl(::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS));
  return acl.get() != nullptr;
}

void grant_acl_rights(const Path& folder, const Principal& who) { change_rights(folder, who, true); }

void revoke_acl_rights(const Path& folder, const Principal& who) { change_rights(folder, who, false); }

}  // namespace zep::server_mode
