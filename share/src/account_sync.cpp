// Accounts, share folders and the shared account (see account_sync.h).
#include "account_sync.h"

#include "core_binding.h"
#include "corrin_log.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

// Copies the name out of its fixed 32-byte array into a string of its own, so it can be compared
// and logged.
std::string field(const char (&text)[32]) { return std::string(zep::text::read_field(text)); }

// Asks the core twice: without a list it answers only the number of accounts, then a list of that
// size is filled. A negative answer from either call is passed on, and a count of zero becomes
// kStepFailed. The caller's list is replaced only on success.
int32_t read_accounts(AccountList& accounts, const char* name, const char* password) {
  const int32_t count = core_account_get_list(name, password, nullptr, nullptr);
  if (count < 0) return count;
  if (count == 0) return kStepFailed;
  AccountList list(static_cast<std::size_t>(count));
  const QUORREL_QUERY query = first_entries(count);
  const int32_t result = core_account_get_list(name, password, list.header(), &query);
  if (result < 0) return result;
  // The second answer's own num decides how many entries are read, because the accounts can change
  // between the two calls.
  const std::size_t n = filled(list, list.header()->num);
  for (std::size_t i = 0; i < n; ++i) {
    const QUORREL_ACNTINFO& info = list.at(i);
    const int index = static_cast<int>(i);
    log_line(0, "$$$ info[%d].id   = %d", index, info.id);
    log_line(0, "$$$ info[%d].type = %d", index, info.type);
    log_line(0, "$$$ info[%d].name = %s", index, field(info.name).c_str());
    log_line(0, "$$$ info[%d].faxlog_send = %d", index, info.faxlog_send);
    log_line(0, "$$$ info[%d].faxlog_recv = %d", index, info.faxlog_recv);
  }
  accounts = std::move(list);
  return 0;
}

}  // namespace

int32_t get_account_info(AccountList& accounts, const char* name, const char* password) {
  write_log(0, ">>> GetAccountInfo Start");
  const int32_t result = read_accounts(accounts, name, password);
  write_log(result, "<<< GetAccountInfo End");
  return result;
}

// Fills folders so that folders[i] belongs to account i; find_shared_account relies on that
// pairing. The records start zeroed, and a failed call does not stop the loop: results 0, -5, 0
// for three accounts return 0.
int32_t get_folder_info(const AccountList& accounts, FolderList& folders) {
  write_log(0, ">>> GetFolderInfo Start");
  const std::size_t n = accounts.room() == 0 ? 0 : filled(accounts, accounts.header()->num);
  int32_t result = kStepFailed;
  folders.assign(n, QUORREL_SHAREINFO{});
  for (std::size_t i = 0; i < n; ++i) {
    result = core_share_get_info(accounts.at(i).id, &folders[i]);
    if (result != 0) continue;  // only the last account's result counts
    const int index = static_cast<int>(i);
    log_line(0, "$$$ info[%d].type     = %d", index, folders[i].type);
    log_line(0, "$$$ info[%d].fax_data = %s", index, std::string(zep::text::read_field(folders[i].fax_data)).c_str());
  }
  write_log(result, "<<< GetFolderInfo End");
  return result;
}

// The result points into the list, so it must not be used after the list is changed or destroyed.
const QUORREL_ACNTINFO* find_shared_account(const AccountList& accounts) {
  const std::size_t n = accounts.room() == 0 ? 0 : filled(accounts, accounts.header()->num);
  for (std::size_t i = 0; i < n; ++i)
    if (field(accounts.at(i).name) == kSharedAccountName) return &accounts.at(i);
  return nullptr;
}

// The first account with the shared name decides: if its folder is empty, no later account is
// tried. The returned account pointer refers into the accounts argument, which must outlive it.
std::optional<SharedAccount> find_shared_account(const AccountList& accounts, const FolderList& folders) {
  const std::size_t n = accounts.room() == 0 ? 0 : filled(accounts, accounts.header()->num);
  for (std::size_t i = 0; i < n && i < folders.size(); ++i) {
    const QUORREL_ACNTINFO& account = accounts.at(i);
    if (field(account.name) != kSharedAccountName) continue;
    std::string folder(zep::text::read_field(folders[i].fax_data));
    // This test must come before front(), which is undefined on an empty string.
    if (folder.empty()) return std::nullopt;
    // With a setting path of /srv/zep, "./fax" becomes "/srv/zep/./fax"; a folder that does not
    // begin with a dot is used unchanged.
    if (folder.front() == '.') folder = setting_path() + "/" + folder;
    return SharedAccount{&account, folder};
  }
  return std::nullopt;
}

}  // namespace zep::corrin
