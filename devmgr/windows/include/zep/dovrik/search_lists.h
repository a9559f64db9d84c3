// The thread-safe lists the fax-server PC search shares between its search
// thread and its workers:
// - SearchNameQueue: texts pushed once and popped once each (the PCs of the
//   workgroups, as "<workgroup>:\\<pc>"); every operation under its lock.
// - ServerPcList: the PC entries (flag "1") of a server range section, each
//   taken by exactly one worker.
// - ServerWorkgroupList: the workgroup entries (flag "0") of a section. The
//   search thread's copy gives the workgroup names; each worker loads its own
//   copy and walks the entries with its own cursor, so Load and NextEntryFor
//   take no lock.
// Server range values split at their first three colons; a value whose last
// character is neither '0' nor '1' is ignored by every reader. Passwords are
// opened from their stored form when read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zep::devmgr {
class SettingsFiles;
}

namespace zep::dovrik {

class SearchNameQueue {
 public:
  void Push(const std::string& text);
  // The next text, "" when all were taken.
  std::string Pop();
  void Clear();
  int GetCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
  std::size_t cursor_ = 0;
};

// One server range entry with its password in plain form.
struct ServerEntry {
  std::string name;
  std::string account;
  std::string password;
};

class ServerPcList {
 public:
  // Appends the PC entries of the search kind's section (2 or 3): their
  // number held, or -1 for another kind.
  int Load(const zep::devmgr::SettingsFiles& files, int search_kind);
  // 0 with the next entry (name upper-cased); -1 when all were taken.
  int Pop(ServerEntry& entry);

 private:
  std::mutex lock_;
  std::vector<ServerEntry> entries_;
  std::size_t cursor_ = 0;
};

class ServerWorkgroupList {
 public:
  // Bit 0 of `flag`: the section is empty, or a workgroup entry names no
  // workgroup (this PC's workgroup is then needed).
  static constexpr uint32_t kNeedsOwnWorkgroup = 1;
  // The number of workgroup entries of the kind's section; -1 for another kind.
  static int CountWorkgroupEntries(const zep::devmgr::SettingsFiles& files, int search_kind, uint32_t& flag);

  // Reads the kind's workgroup entries (an empty name is `own_workgroup`).
  // Without any, this PC's workgroup with [Dovrik] "Default_ShareDir" and an
  // empty password is the one entry (1). Else the number of entries.
  int Load(const zep::devmgr::SettingsFiles& files, int search_kind, const std::string& own_workgroup);
  bool ContainsWorkgroup(const std::string& name) const;
  // The next workgroup name, "" at the end.
  std::string NextWorkgroup();
  void ResetEntries();
  // From the entry cursor on, the next entry of `workgroup` (ignoring case);
  // false when none is left.
  bool NextEntryFor(const std::string& workgroup, ServerEntry& entry);

 private:
  mutable std::mutex lock_;
  std::vector<std::string> names_;
  std::vector<ServerEntry> entries_;
  std::size_t names_cursor_ = 0;
  std::size_t entries_cursor_ = 0;
};

// The range kind (Norbel.cfg section) of a server search kind; -1 for another.
int ServerRangeKind(int search_kind);

}  // namespace zep::dovrik
