// Conversion of the queue interface's parameter records into the job that
// journal saving works on (see journal_save_job.h).
#include "journal_save_job.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "smarel_log.h"
#include "zep/text.h"

namespace zep::smarel {

// Turns the send and receive parameter records, by overload, into one SavedJob, and supplies the
// blank trimming and the log line that the saving steps share. A field its record does not fill
// keeps the SavedJob default, so later code has to look at kind before it relies on one.
SavedJob saved_job_from(const SendJobParamRecord& record) {
  SavedJob job;
  job.kind = JournalKind::Send;
  job.rec_id = record.RecId;
  job.status = record.Status;
  job.err_code = record.ErrCode;
  job.rest_rec_cnt = record.RestRecCnt;
  job.device_type = record.DeviceType;
  job.job_file = text::read_field(record.JobFile);
  job.entry_time = text::read_field(record.EntryTime);
  job.pages = text::read_field(record.Pages);
  job.cs_pages = text::read_field(record.CSPages);
  job.com_name = text::read_field(record.ComName);
  job.cs_name = text::read_field(record.CSName);
  job.cs_number = text::read_field(record.CSNumber);
  job.cs_remote = text::read_field(record.CSRemote);
  job.device_id = text::read_field(record.DeviceId);
  return job;
}

// Leaves rest_rec_cnt at 0 and com_name, cs_name and cs_number empty, since nothing here sets
// them.
SavedJob saved_job_from(const RecvJobParamRecord& record) {
  SavedJob job;
  job.kind = JournalKind::Receive;
  job.rec_id = record.RecId;
  job.status = record.Status;
  job.err_code = record.ErrCode;
  job.device_type = record.DeviceType;
  job.job_file = text::read_field(record.JobFile);
  job.entry_time = text::read_field(record.EntryTime);
  job.pages = text::read_field(record.ScanPages);
  job.cs_pages = text::read_field(record.CSPages);
  job.cs_remote = text::read_field(record.CSRemote);
  job.device_id = text::read_field(record.DeviceId);
  return job;
}

std::string trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Empty or all-blank text ends here, so the search from the end is sure to find a character.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // For " \tA B " first is 2 and last is 4, so three characters, "A B", remain; inner blanks stay.
  return std::string(text.substr(first, last - first + 1));
}

void save_log(int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlog_line(code, format, args);
  va_end(args);
}

}  // namespace zep::smarel
