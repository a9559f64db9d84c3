// One job as journal saving sees it: the columns of a T_OutLog or T_InLog row
// that naming, copying, describing and freeing a saved job need, taken from
// the queue interface's parameter records (SendJobParamRecord,
// RecvJobParamRecord). Texts are the fields' bytes up to their first zero,
// with blanks kept (the saving trims where it uses them).
//
// Callers: journal_save.cpp (the job step) and journal_save_xml.cpp (the
// document's elements); the export layer converts the records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/job_param_records.h"
#include "zep/job_queue.h"

namespace zep::smarel {

enum class JournalKind { Send, Receive };

struct SavedJob {
  JournalKind kind = JournalKind::Send;
  int32_t rec_id = 0;
  int32_t status = 0;
  int32_t err_code = 0;
  int32_t rest_rec_cnt = 0;  // send jobs: later members of the broadcast group
  int32_t device_type = 0;
  std::string job_file;      // image name in the data folder
  std::string entry_time;    // "yy/MM/dd hh:mm:ss"
  std::string pages;         // send: Pages
  std::string cs_pages;      // pages sent (send) or received (receive)
  std::string com_name;      // send: the computer that entered the job
  std::string cs_name;       // send: recipient name
  std::string cs_number;     // send: number dialled, with its PIN stretch
  std::string cs_remote;     // receive: the sending station's id
  std::string device_id;     // device section ("Device01"), set to the one found
};

SavedJob saved_job_from(const SendJobParamRecord& record);
SavedJob saved_job_from(const RecvJobParamRecord& record);

// Removes blanks (spaces and tabs) at both ends.
std::string trim_blanks(std::string_view text);

// One "[ZepLogSave] ..." line of Smarel.log, with the code it reports.
void save_log(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zep::smarel
