// CorrinSendLogDelete (see send_log_delete.h).
#include "send_log_delete.h"

#include <string>

#include "account_sync.h"
#include "core_binding.h"
#include "core_lists.h"
#include "corrin_log.h"
#include "send_link.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

// Logs in with the configured administrator account, lists the shared account's send log and
// deletes the entries whose link names the given computer. A refused login ends the run with its
// own code, while a missing shared account means there is nothing to delete and gives 0. The list
// is read once and entries are deleted by id, so deletions do not shift the loop's index. The
// first failing delete stops the run, and entries deleted before it stay deleted.
int32_t delete_entries(const char* computer_name) {
  const std::string cfg = paths::join(setting_path(), "Corrin.cfg");
  const std::string name = profile::get_string(cfg, "Administrator", "Name", "admin");
  const std::string password = profile::get_string(cfg, "Administrator", "Password", "");
  AccountList accounts;
  const int32_t login = get_account_info(accounts, name.c_str(), password.c_str());
  if (login != 0) return login;
  const QUORREL_ACNTINFO* shared = find_shared_account(accounts);
  if (shared == nullptr) return 0;
  const int32_t count = core_log_get_list(shared->faxlog_send, nullptr, nullptr);
  if (count <= 0) return 0;
  LogList entries(static_cast<std::size_t>(count));
  const QUORREL_QUERY query = first_entries(count);
  const int32_t listed = core_log_get_list(shared->faxlog_send, entries.header(), &query);
  if (listed < 0) return listed;
  // Cut the same way as the stored names, otherwise a long host name would fail the size
  // comparison below.
  const std::string wanted = as_com_name(computer_name);
  for (std::size_t i = 0; i < filled(entries, entries.header()->entry_num); ++i) {
    const QUORREL_LOGENTRY& entry = entries.at(i);
    const std::string stored = linked_com_name(entry.p.cover_title);
    log_line(0, "$$$ LogInfo->entry[%d].id(%d) status(%d) ComName(%s:%s)", static_cast<int>(i), entry.id, entry.status,
             stored.c_str(), computer_name);
    // Both names must match in full, ignoring case: "PC1" matches "pc1" but not "PC10".
    if (stored.size() != wanted.size() || !zep::text::equals_ignore_case(stored, wanted)) continue;
    const int32_t deleted = core_log_delete_entry(entry.id);
    if (deleted < 0) return deleted;
  }
  return 0;
}

}  // namespace

int32_t send_log_delete(const char* computer_name) {
  write_log(0, ">> CorrinSendLogDelete Start");
  const int32_t result = computer_name != nullptr ? delete_entries(computer_name) : kStepFailed;
  write_log(result, "<< CorrinSendLogDelete End");
  return result;
}

}  // namespace zep::corrin
