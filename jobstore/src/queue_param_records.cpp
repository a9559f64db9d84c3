// Filling the parameter records from a journal row (see queue_param_records.h).
#include "queue_param_records.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "zep/text.h"

namespace zep::smarel {

namespace {

// Pairs a column name with a view of the record's own bytes. The span owns nothing, so an entry
// must not outlive the record it points into.
struct TextField {
  const char* column;
  std::span<char> field;
};

void put_text(std::span<char> field, std::string_view text) {
  // The cut is never longer than the field, so the copy below cannot run past its end.
  const std::string_view cut = text::utf8_cut(text, field.size());
  std::copy(cut.begin(), cut.end(), field.begin());
}

void put_texts(const db::Recordset& row, std::span<const TextField> fields) {
  for (const TextField& f : fields) put_text(f.field, row.get_text(f.column));
}

}  // namespace

// The numbers are narrowed by plain casts, so a Status of 70000 would arrive as 4464. The fill
// also replaces the caller's Status and OFName, which is why take_first_entry saves both
// beforehand; its UPDATE then uses the RecId set here.
void fill_send_param(const db::Recordset& row, SendJobParamRecord& record) {
  record.RecId = static_cast<int32_t>(row.get_int("RecId"));
  record.Status = static_cast<int16_t>(row.get_int("Status"));
  record.ErrCode = static_cast<int16_t>(row.get_int("ErrCode"));
  record.BcId = static_cast<int32_t>(row.get_int("BcId"));
  record.RestRecCnt = static_cast<int16_t>(row.get_int("RestRecCnt"));
  record.DeviceType = static_cast<int16_t>(row.get_int("DeviceType"));
  // In the order of kSendTextColumns.
  const std::span<char> fields[] = {
      record.JobId,    record.DRVName, record.DRVType,  record.PortId,   record.JobFile,
      record.Pages,    record.EntryTime, record.EndTime, record.APName,  record.OFName,
      record.ComName,  record.CSName,  record.CSNumber, record.CSSubAdr, record.CSPass,
      record.CSRemote, record.CSPages, record.CSBps,    record.CSRetry,  record.CSDuration,
      record.DelFlag,  record.DeviceId};
  // Only the counts are compared. Two swapped entries still compile and put texts into each
  // other's fields, so change both lists together.
  static_assert(std::size(fields) == std::size(kSendTextColumns));
  // The index joins the two lists: i = 4 copies column JobFile into record.JobFile.
  for (std::size_t i = 0; i < std::size(fields); ++i) put_text(fields[i], row.get_text(kSendTextColumns[i]));
}

void fill_receive_param(const db::Recordset& row, RecvJobParamRecord& record) {
  record.RecId = static_cast<int32_t>(row.get_int("RecId"));
  record.Status = static_cast<int16_t>(row.get_int("Status"));
  record.ErrCode = static_cast<int16_t>(row.get_int("ErrCode"));
  record.DeviceType = static_cast<int16_t>(row.get_int("DeviceType"));
  // Each column name stands beside its field, so the order is free here, but the compiler does not
  // check the names.
  const TextField texts[] = {
      {"JobId", record.JobId},         {"DRVType", record.DRVType},   {"PortId", record.PortId},
      {"JobFile", record.JobFile},     {"ScanPages", record.ScanPages}, {"EntryTime", record.EntryTime},
      {"EndTime", record.EndTime},     {"CSRemote", record.CSRemote}, {"CSSubAdr", record.CSSubAdr},
      {"CSPass", record.CSPass},       {"CSPages", record.CSPages},   {"CSBps", record.CSBps},
      {"CSDuration", record.CSDuration}, {"DelFlag", record.DelFlag}, {"DeviceId", record.DeviceId},
  };
  put_texts(row, texts);
}

}  // namespace zep::smarel
