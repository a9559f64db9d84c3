// The delivery thread's binding of the job record store and its call
// wrappers. BindJobStore loads SMAREL.DLL from the Directory Path of
// fax_subkey (BravCtrl.cfg in the current folder) and binds nine exports, all
// required; the wrappers write the start and end lines of each call and
// repeat a failed call up to kStoreTries times, kStoreRetryPauseMs apart.
//
// One binding per process, made by ZepDeliveryCreate (or
// ZepDeliveryBindStore) before the thread runs and freed by ZepDeliveryClose
// after it has ended; in between only the delivery thread calls it.
#pragma once

#include <cstdint>
#include <string>

#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"
#include "zep/system_table.h"

namespace zep::scheduler::delivery {

// BindJobStore: true when all nine exports are bound.
bool bind_job_store();
// FreeJobStore.
void free_job_store();
bool job_store_bound();

// The wrappers: 0 when the call is done, else the last result (and, for
// take_queued_job, the store's own result: 1 taken, 0 none, negative
// failure). `folder` ends in "/"; `shown` is the folder as the log shows it.
int32_t create_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, const SendJobEntryRecord& entry,
                        int32_t group_id, int32_t& new_rec_id);
int32_t rename_send_image(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id);
int32_t make_send_rows_waiting(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id);
int32_t finish_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, SendJobParamRecord& record,
                        int32_t rec_id);
int32_t take_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, QueuedJobParamRecord& record);
int32_t finish_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, QueuedJobParamRecord& record,
                          int32_t rec_id);
int32_t free_queued_job(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id);
// Frees a send row that a killed pass made and never released (ZepDelSendRecord,
// without a question); its image goes with the group's last row. Bound
// besides the nine: without it such a row is finished as not sent instead.
int32_t free_send_row(const ZEP_SYSTEM_TABLE& table, const std::string& folder, int32_t rec_id);

}  // namespace zep::scheduler::delivery
