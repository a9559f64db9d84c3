// The first steps of every pass: the fax core's accounts and their share
// folders, and the rule that finds the shared account ("_all_user") and its
// fax-data folder, where the device registry, the phone book and the job
// store of network-direct devices live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_lists.h"

namespace zep::corrin {

inline constexpr const char* kSharedAccountName = "_all_user";
inline constexpr int32_t kStepFailed = -1;

// GetAccountInfo: every account, or (with a name and password) every account
// after the core checked that they name an administrator. 0, -1 for no
// account, or the core's code.
int32_t get_account_info(AccountList& accounts, const char* name, const char* password);

// GetFolderInfo: one share record per account. The last account's result;
// -1 with no accounts.
int32_t get_folder_info(const AccountList& accounts, FolderList& folders);

// The shared account of the list, or null.
const QUORREL_ACNTINFO* find_shared_account(const AccountList& accounts);

struct SharedAccount {
  const QUORREL_ACNTINFO* account = nullptr;
  std::string folder;  // the fax-data folder, never empty
};
// The shared account and its fax-data folder; a folder beginning with "." is
// below the Setting Path. nullopt when there is no such account, or its
// folder is empty (its share record was never filled): the work would
// otherwise land in the file system's root.
std::optional<SharedAccount> find_shared_account(const AccountList& accounts, const FolderList& folders);

}  // namespace zep::corrin
