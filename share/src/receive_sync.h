// The receive step of passes in modes 1 and 2: every entry of the shared
// account's receive fax log becomes a row of the job store's receive table,
// its image is copied into the shared fax-data folder under the row's file
// name, the row is completed (the receive journal kept within
// "RecvLogValue"), the core's entry is deleted and a received-fax notice goes
// to the host.
//
// Owns, while loaded, what was done for each core entry not yet deleted (its
// row, whether completed): a pass that ended part-way is gone on from, never
// redone, so a fax is entered, completed and noticed once.
//
// Image names come from the core's log and are taken below the core's image
// folder only: an absolute name or one with a ".." component fails its copy.
// Caller: the pass dispatcher, one pass at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_lists.h"
#include "zep/corrin.h"
#include "zep/receive_job_records.h"

namespace zep::corrin {

// FaxReception_Entry's answer while the receive table holds `limit` rows.
inline constexpr int32_t kStoreRowLimitReached = -103;
// The journal save of FaxLog_Save for one finished received job (freed), and
// the closing call that only makes the save folder's page.
inline constexpr uint32_t kSaveReceivedWithoutPage = 13;
inline constexpr uint32_t kSaveReceivedPageOnly = 23;

// GetRecvLogInfo. 0; -1 (no shared account, a row not entered or not
// completed, store unbound or busy); a negative core code; or the entry count
// when the entry list cannot be made.
int32_t get_recv_log_info(const AccountList& accounts, const FolderList& folders, const DeviceList& devices,
                          CorrinNotifyCallback notify, DocumentRegisterCallback docreg);

// CompleteReceiveJob: the row finished, then the oldest finished rows saved
// and freed while more than "RecvLogValue" are left. The store's result, its
// lock and busy failures as kStoreNotNow (job_completion.h).
int32_t complete_receive_job(const std::string& folder, const RecvJobEntryRecord& record, int32_t rec_id,
                             DocumentRegisterCallback docreg);

// The image's extension: the text after its last "." (empty without one),
// not counting dots of its folders.
std::string_view image_extension(std::string_view name);

// The image's path below `image_folder`; nullopt when the name is empty,
// absolute or has a ".." component ("\" counts as a separator).
std::optional<std::string> image_source(const std::string& image_folder, std::string_view name);

}  // namespace zep::corrin
