// Case-insensitive lookup of existing files and folders.
//
// The system spells some of its files in more than one case ("BravCtrl.Cfg"
// and "BravCtrl.cfg"), which on Windows name one file. Here a path that does
// not exist as spelled is matched component by component against the folder
// listings, comparing ASCII letters without regard to case.
//
// Called by the profile and registry layers and by any module that opens a
// file by a name the system gives. Invariants: an exact match always wins over
// a case-folded one; among several case-folded matches in one folder the
// smallest name (byte order) is taken, so the answer does not depend on the
// order of the folder listing. Nothing is cached: another process may create
// or rename files at any time.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "zep/paths.h"
#include "zep/text.h"

namespace zep::paths {
namespace {

bool exists_no_follow(const Path& p) {
  std::error_code ec;
  // A dangling link is still an entry of its folder; it counts as existing,
  // as it does for the exact spelling.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Entries of `folder` other than `name` itself that equal it without regard to
// case, in byte order.
std::vector<Path> case_folded_matches(const Path& folder, const std::string& name) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? Path(".") : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry != name && text::equals_ignore_case(entry, name)) names.push_back(std::move(entry));
  }
  std::sort(names.begin(), names.end());
  std::vector<Path> found;
  for (const std::string& entry : names) found.push_back(folder / entry);
  return found;
}

std::optional<Path> search(const Path& folder, const std::vector<std::string>& parts, size_t index);

std::optional<Path> descend(const Path& next, const std::vector<std::string>& parts, size_t index) {
  if (index + 1 < parts.size()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(next, ec)) return std::nullopt;
  }
  return search(next, parts, index + 1);
}

// Depth-first over the remaining components, the exact spelling first, so that
// "A/b" is found even when only the second of two folders "A" and "a" holds a
// "B". A folder is listed only when its exact spelling leads nowhere.
std::optional<Path> search(const Path& folder, const std::vector<std::string>& parts, size_t index) {
  if (index == parts.size()) return folder;
  const std::string& name = parts[index];
  const Path exact = folder / name;
  if (exists_no_follow(exact)) {
    if (auto found = descend(exact, parts, index)) return found;
  }
  if (name == "." || name == "..") return std::nullopt;
  for (const Path& next : case_folded_matches(folder, name)) {
    if (auto found = descend(next, parts, index)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Path> find_case_insensitive(const Path& path) {
  if (path.empty()) return std::nullopt;
  if (exists_no_follow(path)) return path;

  Path start = path.root_path();
  std::vector<std::string> parts;
  for (const Path& part : path.relative_path()) {
    std::string text = part.string();
    // A trailing "/" yields an empty last element; it adds nothing to find.
    if (!text.empty()) parts.push_back(std::move(text));
  }
  if (parts.empty()) return std::nullopt;
  return search(start, parts, 0);
}

Path resolve_case_insensitive(const Path& path) {
  std::optional<Path> found = find_case_insensitive(path);
  return found ? *found : path;
}

}  // namespace zep::paths
