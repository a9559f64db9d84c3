// Job completion helpers (see job_completion.h).
#include "job_completion.h"

#include "core_binding.h"
#include "share_settings.h"
#include "zep/smarel.h"

namespace zep::corrin {

// Maps the store's answers to what the steps test for, and runs the save loop that brings finished
// jobs down to a limit. Other failures pass through unchanged.
int32_t completion_answer(int32_t store_result) {
  if (store_result == zep::smarel::kLockNotTaken || store_result == zep::smarel::kDatabaseBusy) return kStoreNotNow;
  return store_result;
}

std::string store_folder(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

int32_t trim_journal(const std::string& folder, int32_t remaining, int32_t limit, uint32_t save_type,
                     uint32_t page_type, DocumentRegisterCallback docreg) {
  const std::string settings = store_folder(setting_path());
  const std::string directory = store_folder(directory_path().string());
  int32_t result = 0;
  bool saved = false;
  while (remaining > limit) {
    // Each answer replaces the count: if 12 are left, the limit is 10 and each save frees one, two
    // saves run. A negative answer is a failure.
    remaining = store_log_save(save_type, 0, folder.c_str(), folder.c_str(), settings.c_str(), directory.c_str(),
                               docreg, 1);
    if (remaining < 0) {
      result = remaining;
      break;
    }
    saved = true;
  }
  // Also runs when a later save failed, so the jobs already saved get their page.
  if (saved)
    store_log_save(page_type, 0, folder.c_str(), folder.c_str(), settings.c_str(), directory.c_str(), docreg, 1);
  return result;
}

}  // namespace zep::corrin
