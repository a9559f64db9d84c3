// The sharing library's only roads to the fax core (Quorrel.so) and the job
// record store (Smarel.so): entry points bound by name from the Directory Path
// at run time, and one logged wrapper per entry point that the passes call.
//
// Binding:
//   bind_core()  at load: the ten core entry points, all or none; a library
//                or entry point that is missing leaves the core unbound, and
//                the exports then answer kCorrinFailed.
//   bind_store() at each start: the six store entry points, all or none; an
//                unbound store is no reason to refuse a start.
//   free_store() at each end; free_core() at unload.
// The entry points change only while no worker thread runs (load, start, end,
// unload), so the worker threads read them without a lock.
//
// Wrappers: a start line "--> Name Start..." with code 0 and an end line
// "<-- Name End..." with the result as its code, in Corrin.Log; a password is
// written "********" and the PIN stretch of a fax number is starred. An
// unbound entry point answers kNotBound.
#pragma once

#include <cstdint>
#include <filesystem>

#include "zep/job_queue.h"
#include "zep/quorrel.h"
#include "zep/smarel.h"
#include "zep/smarel_journal.h"

namespace zep::corrin {

inline constexpr int32_t kBindOk = 0;
inline constexpr int32_t kBindFailed = -1;
inline constexpr int32_t kNotBound = -1;

inline constexpr const char* kCoreLibrary = "Quorrel.dll";
inline constexpr const char* kStoreLibrary = "Smarel.dll";

// BindQuorrel from `folder` (the Directory Path). kBindOk or kBindFailed.
int32_t bind_core(const std::filesystem::path& folder);
void free_core();
bool core_bound();

// BindSmarel from `folder`. kBindOk or kBindFailed.
int32_t bind_store(const std::filesystem::path& folder);
void free_store();
bool store_bound();

// The Directory Path of fax_subkey, where both libraries lie ("" when unset).
std::filesystem::path directory_path();

// Fax core.
int32_t core_device_get_list(QUORREL_DEVLIST* list);
int32_t core_account_get_list(const char* name, const char* password, QUORREL_ACNTLIST* list,
                              const QUORREL_QUERY* query);
int32_t core_log_get_list(int32_t faxlog_id, QUORREL_LOGINFO* list, const QUORREL_QUERY* query);
int32_t core_log_add_entry(int32_t faxlog_id, int32_t device_id, const QUORREL_LOGENTRYPARAM* param);
int32_t core_log_delete_entry(int32_t entry_id);
int32_t core_log_set_entry(int32_t entry_id, const QUORREL_LOGENTRYPARAM* param);
int32_t core_address_get_list(int32_t book_id, QUORREL_ADDRBOOK* book, const QUORREL_QUERY* query);
int32_t core_share_get_info(int32_t account_id, QUORREL_SHAREINFO* info);
int32_t core_uty_get_cfg(QUORREL_CFGINFO* cfg);

// Job record store.
int32_t store_send_record(const char* folder, int32_t device_type, SendJobParamRecord* record, int32_t* count);
int32_t store_doing_now_done(const char* folder, SendJobParamRecord* record, int32_t rec_id, int32_t* count);
int32_t store_create_recv_record(const char* folder, RecvJobEntryRecord* record, uint32_t row_limit, int32_t* rec_id);
int32_t store_wait_recv_ready(const char* folder, const RecvJobEntryRecord* record, int32_t rec_id, int32_t* count);
int32_t store_log_save(uint32_t save_type, int32_t rec_id, const char* data_folder, const char* device_folder,
                       const char* setting_folder, const char* label_folder, ZepDocumentRegistration docreg,
                       int32_t del_flag);

}  // namespace zep::corrin
