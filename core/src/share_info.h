// Share information: the four share columns of an account's row
// (share_type, share_fax_data, share_reserve1, share_reserve2). The read
// turns the stored fax-data folder into a full path below the shared-folders
// root; the write stores the texts as given.
//
// Resolution of share_fax_data (root = "QUORREL Shared Folders Root Path",
// default the Setting Path):
//   Null            account 1: "Fax Data Path" of the registry, else
//                   <Setting Path>/FaxData; other accounts: empty
//   absolute        unchanged, existing or not
//   v               v unchanged when it names a folder by itself and none
//                   below the root; else root/v ("\" in v is a separator),
//                   and for account 1 with v exactly "FaxData" the
//                   registry's "Fax Data Path" when it has one
// A result over 255 bytes is refused (kQuorrelTableNotOpened, fax_data empty).
//
// Both hold the account session bits (0x01) for their table work; every
// database error is kQuorrelTableNotOpened. Callers: exports_share.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

int32_t ShareGetInfo(int32_t account_id, QUORREL_SHAREINFO* info);
int32_t ShareSetInfo(int32_t account_id, const QUORREL_SHAREINFO* info);

// The fax-data folder of `account_id` for the stored value (nullopt: Null).
// `fax_data_path` is the registry's "Fax Data Path", nullopt when it has none.
std::string resolve_fax_data(int32_t account_id, const std::optional<std::string_view>& stored,
                             std::string_view root, std::string_view setting_path,
                             const std::optional<std::string>& fax_data_path);

}  // namespace zep::quorrel
