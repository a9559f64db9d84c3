// QuorrelLogDeleteEntry (see log_entry_delete.h). The steps:
//
//   trace the call and the id
//   id 0 ---------------------------------------------------> -8
//   take the fax-log bits (0x10) --------------------------> -6
//   open the entry for update ------------------------------> -12
//   read its log f and recycle log r (no row: -8)
//   unless the files are kept: delete each named file, empty its column,
//     remove the entry folder
//   r > 0 and Recycle not 0: move the row to log r; else delete it  (-8)
//   f not 0: stamp log f's lastupdate ----------------------> -3 / -8
//   give the bits back; the RET line
#include "log_entry_delete.h"

#include <filesystem>
#include <string>

#include "call_trace.h"
#include "db_session.h"
#include "file_helpers.h"
#include "log_entry.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/paths.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSelectEntry = "SELECT * FROM FaxLogEntry WHERE ([id]=?)";

// "Recycle" values with a meaning of their own; any other value moves rows
// with their files.
constexpr int32_t kRecycleOff = 0;
constexpr int32_t kRecycleWithoutFiles = 2;

// The label column of the argument line: the name padded to 21 characters.
constexpr std::size_t kLabelWidth = 21;

void trace_line(const CallTrace& trace, std::string_view what, int32_t result, const TraceValue& value = {}) {
  if (trace.on()) trace.note(what, result, value);
}

void trace_return(const CallTrace& trace, int32_t result) {
  trace.ret(result, TraceValue::number(result), "    = ");
}

// Deletes the entry's files and empties their columns (the row is being
// edited), then removes the entry folder.
void delete_files(const CallTrace& trace, db::Recordset& row, const fs::path& image_folder, int32_t id) {
  for (const EntryFile file : kEntryFiles) {
    const char* column = entry_file_column(file);
    const std::string stored = row.get_text(column);
    if (stored.empty()) continue;
    if (is_entry_file_name(stored, id))
      remove_entry_file(image_folder, file, stored);
    else
      trace.note("パスエラー = ", 0, TraceValue::text(stored));
    row.set(column, std::string());
  }
  (void)RemoveFolder(paths::join(image_folder.string(), entry_folder_name(id)).c_str());
}

struct DeleteOutcome {
  int32_t result = kQuorrelOk;
  int32_t log_id = 0;
};

DeleteOutcome delete_entry(const CallTrace& trace, const QUORREL_SHAREMEM& block, int32_t id) {
  DeleteOutcome outcome;
  Table entry(kSelectEntry, kOpenDynaset, {id});
  if (!entry.updatable()) {
    outcome.result = kQuorrelTableNotOpened;
    return outcome;
  }
  const int32_t recycle = block.settings.recycle;
  try {
    db::Recordset& row = entry.recordset();
    // A missing row fails here: no current record.
    const auto log_id = static_cast<int32_t>(row.get_int("faxlog"));
    const auto recycle_log = static_cast<int32_t>(row.get_int("faxlog_recycle"));
    const bool move = recycle_log > 0 && recycle != kRecycleOff;
    const bool keep_files =
        (move && recycle != kRecycleWithoutFiles) || (block.settings.debug_mask & kMaskKeepFiles) != 0;

    row.edit();
    if (!keep_files) delete_files(trace, row, fs::path(std::string(text::read_field(block.cfg.ImagePath))), id);
    if (move) {
      trace_line(trace, "Move Recyecle Box", recycle_log);
      row.set("faxlog", recycle_log);
      row.set("faxlog_recycle", -log_id);
      row.update();
    } else {
      trace_line(trace, "Delete Record (faxlog_recycle=", recycle, TraceValue::number(recycle_log));
      row.cancel_update();
      row.remove();
    }
    outcome.log_id = log_id;
  } catch (const db::Error& error) {
    trace.note(std::to_string(id), error.number(), TraceValue::text(error.description()));
    outcome.result = kQuorrelBadArgument;
    return outcome;
  }

  if (outcome.log_id != 0) outcome.result = stamp_entry_log(trace, entry.database(), outcome.log_id);
  return outcome;
}

}  // namespace

int32_t LogDeleteEntry(int32_t id) {
  const CallTrace trace("QuorrelLogDeleteEntry");
  if (trace.on()) {
    trace.call();
    trace.note(padded_label("id", kLabelWidth), 0, TraceValue::number(id));
  }
  if (id == 0) {
    trace.note({}, kQuorrelBadArgument, TraceValue::text("パラメータエラー"));
    trace_return(trace, kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  const QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return kQuorrelNotLoaded;

  DeleteOutcome outcome;
  {
    const Session session(kSessionFaxLog);
    if (!session) {
      trace.note({}, kQuorrelBusy, TraceValue::text("ビジー"));
      trace_return(trace, kQuorrelBusy);
      return kQuorrelBusy;
    }
    outcome = delete_entry(trace, *block, id);
  }
  trace_return(trace, outcome.result);
  return outcome.result;
}

}  // namespace zep::quorrel
