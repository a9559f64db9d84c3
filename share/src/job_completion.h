// Completing a job row in the job store, as the send and the receive steps
// both do: the store's answers that mean "not now" and the trimming of a
// journal to the number of finished jobs it keeps.
//
// The store answers kStoreNotNow (-1) when a change is not possible now, and
// its lock and busy failures (-700, -702) for the same thing seen from
// another PC: the shared fax-data folder's databases are locked by whichever
// PC uses them. A step treats all three alike: the core's entry is kept and a
// later pass completes it, so no row is left unfinished for ever.
// Callers: the send and receive steps, one pass at a time.
#pragma once

#include <cstdint>
#include <string>

#include "zep/corrin.h"

namespace zep::corrin {

inline constexpr int32_t kStoreNotNow = -1;

// The completion's answer as the steps judge it: the lock and busy failures
// become kStoreNotNow; every other answer stands.
int32_t completion_answer(int32_t store_result);

// A folder as the store takes it: ending in "/".
std::string store_folder(std::string folder);

// While more than `limit` finished jobs are left (`remaining`), FaxLog_Save of
// `save_type` saves and frees the oldest; when one was saved, a closing
// FaxLog_Save of `page_type` makes the saved set's page (its answer is not
// looked at). 0, or the first failing save's answer.
int32_t trim_journal(const std::string& folder, int32_t remaining, int32_t limit, uint32_t save_type,
                     uint32_t page_type, DocumentRegisterCallback docreg);

}  // namespace zep::corrin
