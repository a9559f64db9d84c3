// Entering a received job into T_InLog of RcvRavelle.mdb from its receive-job
// entry record: choosing the row (the first free row, else a new RecId),
// naming the image after the RecId, and the one write.
//
// Callers: the export ZepCreateRecvRecord, and the queue interface's
// FaxReception_Entry, which passes its row limit so that the limit check and
// the entry happen under one hold of the machine-wide lock: two entries at the
// same moment can never both pass the check and overfill the table.
//
// Invariants:
// - The whole entry (the limit check, the choice of the row and the write)
//   runs under one hold of the lock and in one transaction, so two entries
//   never take the same free row or the same new RecId, and a failure leaves
//   the table as it was.
// - Every value is bound; the statement text in Smarel.log is made for the
//   log alone, with CSPass as "********".
// - A free row that is taken over gets every column of the new job: counters
//   the record leaves blank become Null, as in a new row, instead of keeping
//   the old job's values.
// - The image name is made only from the RecId and an extension that is a
//   bare file name (no separator, not "." or ".."), since the sharing library copies
//   the received image to that name in the data folder.
// - Of the caller's record only bytes 0 to 273 are read, and only RecId,
//   Status, ErrCode and JobFile are written (receive_job_records.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zep/db.h"
#include "zep/receive_job_records.h"

namespace zep::smarel {

// Status values of a receive row.
inline constexpr int32_t kReceiveStatusReceiving = 2;
inline constexpr int32_t kReceiveStatusDone = 16;

// The record's bytes that the store reads (bytes 0 to 273), in a zero-filled
// record of full size.
RecvJobEntryRecord copy_receive_record(const RecvJobEntryRecord& caller);

// "RCV", the RecId in five digits, "." and the extension ("tif" when the
// extension is empty).
std::string receive_image_name(int32_t rec_id, std::string_view extension);

// The entry's work on the open database, inside the access frame: chooses the
// RecId, writes it to `rec_id` and the image name to `image_name`, and writes
// the row. With `row_limit`, the live rows are counted first and the entry is
// refused with -103 when there is at least one and their number is not below
// the limit (the limit is unsigned, as the callers pass it). `on_admitted`
// runs once the limit has let the entry through, before anything is chosen.
// Answers 1, or -103, -704 (a read, a refused value or the statement failed)
// or -708 (the live rows not counted).
int32_t enter_received_job(db::Database& database, const RecvJobEntryRecord& record,
                           std::optional<uint32_t> row_limit, int32_t& rec_id, std::string& image_name,
                           const std::function<void()>& on_admitted);

// The whole operation ZepCreateRecvRecord: its entry line, the access frame
// on RcvRavelle.mdb (made when missing), the work above and the outcome
// line. Writes Status 2 and ErrCode 0 into the caller's record, and once the
// row is chosen its RecId and the image name (left-aligned, at most 24
// bytes, no terminator; the rest of the field keeps the caller's bytes) and
// the RecId into *rec_id. Answers 1, -100 (a null argument), -103 (the limit
// refused the entry), -700, -701, -702, -703, -704 or -705.
int32_t create_receive_record(const char* folder, RecvJobEntryRecord* record, int32_t* rec_id,
                              std::optional<uint32_t> row_limit = std::nullopt);

}  // namespace zep::smarel
