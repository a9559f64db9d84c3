// The fax-server search's shared lists (see search_lists.h).
#include "zep/dovrik/search_lists.h"

#include "zep/secret_codec.h"
#include "zep/devmgr/search_ranges.h"
#include "zep/devmgr/settings_files.h"
#include "zep/text.h"

namespace zep::dovrik {

namespace {

// Holds the lists a fax-server search works through: names, single PCs and workgroups. Load picks
// the stored range values whose last character matches the flag for its kind, and the Pop and Next
// methods then hand them out by moving a cursor, removing nothing. A search kind without a range
// section gives -1 before a list is touched.
constexpr char kWorkgroupFlag = '0';
constexpr char kPcFlag = '1';

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return zep::text::compare_ignore_case(a, b) == 0;
}

// The entries of one flag of a server range section, passwords opened.
std::vector<ServerEntry> read_entries(const zep::devmgr::SettingsFiles& files, int range_kind, char flag) {
  const zep::SecretCodec codec(files.FaxSettingPath());
  std::vector<ServerEntry> entries;
  for (const std::string& value : zep::devmgr::ReadRanges(files, range_kind)) {
    if (value.back() != flag) continue;
    const zep::devmgr::ServerRange range = zep::devmgr::ParseServerRange(value, codec);
    entries.push_back(ServerEntry{range.name, range.account, range.password});
  }
  return entries;
}

}  // namespace

int ServerRangeKind(int search_kind) {
  if (search_kind == 2) return zep::devmgr::kRangeKindServerNetwork;
  if (search_kind == 3) return zep::devmgr::kRangeKindServerLocal;
  return -1;
}

void SearchNameQueue::Push(const std::string& text) {
  const std::lock_guard hold(lock_);
  texts_.push_back(text);
}

// An empty string marks the end, so a pushed empty text looks the same to the caller.
std::string SearchNameQueue::Pop() {
  const std::lock_guard hold(lock_);
  if (cursor_ >= texts_.size()) return "";
  return texts_[cursor_++];
}

void SearchNameQueue::Clear() {
  const std::lock_guard hold(lock_);
  texts_.clear();
  cursor_ = 0;
}

// Counts everything pushed since the last Clear: after three pushes and two pops it is still 3.
int SearchNameQueue::GetCount() const {
  const std::lock_guard hold(lock_);
  return static_cast<int>(texts_.size());
}

// Appends to what is already held and returns the new total, so a second Load of the same section
// doubles the entries.
int ServerPcList::Load(const zep::devmgr::SettingsFiles& files, int search_kind) {
  const int range_kind = ServerRangeKind(search_kind);
  if (range_kind < 0) return -1;
  const std::lock_guard hold(lock_);
  for (ServerEntry& entry : read_entries(files, range_kind, kPcFlag)) entries_.push_back(std::move(entry));
  return static_cast<int>(entries_.size());
}

int ServerPcList::Pop(ServerEntry& entry) {
  const std::lock_guard hold(lock_);
  if (cursor_ >= entries_.size()) return -1;
  entry = entries_[cursor_++];
  entry.name = zep::text::to_ascii_upper(entry.name);
  return 0;
}

// Counts without loading anything. Bits are only added to flag, so the caller has to set its
// starting value. The own workgroup is needed when the section is empty or a workgroup value
// begins with ':'.
int ServerWorkgroupList::CountWorkgroupEntries(const zep::devmgr::SettingsFiles& files, int search_kind,
                                               uint32_t& flag) {
  const int range_kind = ServerRangeKind(search_kind);
  if (range_kind < 0) return -1;
  const std::vector<std::string> values = zep::devmgr::ReadRanges(files, range_kind);
  if (values.empty()) flag |= kNeedsOwnWorkgroup;
  int count = 0;
  for (const std::string& value : values) {
    if (value.back() != kWorkgroupFlag) continue;
    ++count;
    if (value.front() == ':') flag |= kNeedsOwnWorkgroup;
  }
  return count;
}

int ServerWorkgroupList::Load(const zep::devmgr::SettingsFiles& files, int search_kind,
                              const std::string& own_workgroup) {
  const int range_kind = ServerRangeKind(search_kind);
  if (range_kind < 0) return -1;
  for (ServerEntry& entry : read_entries(files, range_kind, kWorkgroupFlag)) {
    if (entry.name.empty()) entry.name = own_workgroup;
    // Names are kept once, entries every time: "OFFICE" and "office" with two accounts give one
    // name and two entries. ContainsWorkgroup takes lock_ itself, so the lock here is taken only
    // after it has answered.
    if (!ContainsWorkgroup(entry.name)) {
      const std::lock_guard hold(lock_);
      names_.push_back(entry.name);
    }
    entries_.push_back(std::move(entry));
  }
  // Without any workgroup entry, the search falls back to the own workgroup, with the
  // Default_ShareDir text in the account's place.
  if (!entries_.empty()) return static_cast<int>(entries_.size());
  const std::lock_guard hold(lock_);
  names_.push_back(own_workgroup);
  entries_.push_back(ServerEntry{own_workgroup, files.NorbelText(zep::devmgr::kDovrikSection, "Default_ShareDir"), ""});
  return 1;
}

bool ServerWorkgroupList::ContainsWorkgroup(const std::string& name) const {
  const std::lock_guard hold(lock_);
  for (const std::string& known : names_)
    if (same_ignoring_case(known, name)) return true;
  return false;
}

std::string ServerWorkgroupList::NextWorkgroup() {
  const std::lock_guard hold(lock_);
  if (names_cursor_ >= names_.size()) return "";
  return names_[names_cursor_++];
}

void ServerWorkgroupList::ResetEntries() {
  const std::lock_guard hold(lock_);
  entries_cursor_ = 0;
}

// The cursor also moves past entries of other workgroups. With entries A, B, A, asking for B stops
// after the second, and asking for A then finds only the third. ResetEntries has to come before
// the pass for each workgroup.
bool ServerWorkgroupList::NextEntryFor(const std::string& workgroup, ServerEntry& entry) {
  while (entries_cursor_ < entries_.size()) {
    const ServerEntry& candidate = entries_[entries_cursor_++];
    if (same_ignoring_case(candidate.name, workgroup)) {
      entry = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace zep::dovrik
