// The device phone book: the shared account's address book written as
// DevPhoneNet.csv in the shared fax-data folder, for the send and
// address-book programs to import.
//
// The file is replaced atomically: written as "$$DevPhoneNet.csv", flushed,
// then renamed over the old one, so a reader sees the old file or the new
// one. Only an empty book removes it; a core that fails or is busy leaves the
// old file in place.
#pragma once

#include <cstdint>
#include <string>

#include "account_sync.h"
#include "core_lists.h"

namespace zep::corrin {

inline constexpr const char* kPhoneBookName = "DevPhoneNet.csv";
inline constexpr const char* kPhoneBookTemporaryName = "$$DevPhoneNet.csv";

// GetAddressInfo(address flag, mode). 0, or a failure.
int32_t get_address_info(const AccountList& accounts, const FolderList& folders, bool address_flag, int32_t mode);

}  // namespace zep::corrin
