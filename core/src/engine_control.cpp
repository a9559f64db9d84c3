// QuorrelDeviceControl (see engine_control.h).
#include "engine_control.h"

#include <span>
#include <string>
#include <vector>

#include "call_trace.h"
#include "db_session.h"
#include "debug_log.h"
#include "device_engine.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/process.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// Carries out one control request, chosen by the low sixteen bits of the control word, and traces
// its arguments and result. Start and stop go on to DeviceControl, restarts are written into the
// Device table, and the liveness query reads the owner record in the shared block. The result
// begins as this refusal value and keeps it for an unknown code, or for a nonzero id where the
// request concerns the engine as a whole.
constexpr int32_t kControlRefused = -1;
// The folder listings at start: the call-tracing category, record kind 90.
constexpr int32_t kFolderListingFlags = kLogTrace | kKindFolder;
constexpr const char* kSystemDirectory = "/usr/lib";

// The three status marks are filled by position from the values built in request_restarts.
constexpr const char* kRestartSql =
    "SELECT * FROM Device WHERE ((([status]=?) Or ([status]=?) Or ([status]=?)) And ([start]=1)) "
    "ORDER BY [send_priority],[id]";
// The fourth mark is the id, which must therefore come last in the values.
constexpr const char* kRestartOneSql =
    "SELECT * FROM Device WHERE ((([status]=?) Or ([status]=?) Or ([status]=?)) And ([start]=1) And ([id]=?)) "
    "ORDER BY [send_priority],[id]";

void list_folders() {
  const std::string directory(text::read_field(shared_block()->cfg.DirectoryPath));
  debug_log(kFolderListingFlags, "QuorrelDeviceControl Directory Path   = ", 0, directory.c_str(), 0);
  debug_log(kFolderListingFlags, "QuorrelDeviceControl SystemDirectory  = ", 0, kSystemDirectory,
            static_cast<uint32_t>(-1));
}

// "Kill Proc" with "Kill Option" as its arguments, left to run on its own.
void run_kill_program(const CallTrace& trace) {
  const QUORREL_SETTINGS& settings = shared_block()->settings;
  const std::string program(text::read_field(settings.kill_proc));
  const std::string options(text::read_field(settings.kill_option));
  // Both settings must be filled; a program without options is not started.
  if (program.empty() || options.empty()) return;
  trace.note("デーモンプロセス終了", kQuorrelOk, TraceValue::text(program));
  process::Process child = process::Process::start(program, process::split_command_line(options));
  // A failed start is only traced, so the result of the stop stays as it was.
  if (!child.started()) {
    trace.note("デーモンプロセス終了", -1, TraceValue::text(child.start_error_text()));
    return;
  }
  child.detach();
}

// Codes 2 and 0x200: start 3 for the matching started devices with a driver.
int32_t request_restarts(const CallTrace& trace, int32_t id, uint32_t code) {
  // The states asked for, and the id when one is named (bound in order).
  std::vector<db::Param> values = code == kControlRecvRestart
                                      ? std::vector<db::Param>{kDeviceStatusIdle, 4, kDeviceDriverIdleAlt}
                                      : std::vector<db::Param>{kDeviceDriverIdle, 3, kDeviceDriverIdleAlt};
  // An id of 0 means all devices and selects the statement without the fourth mark.
  if (id != 0) values.emplace_back(id);
  bool restarted = false;
  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionDevice);
    if (!session) {
      trace.note("DBビジー", kQuorrelBusy);
      return kQuorrelBusy;
    }
    Table table(id == 0 ? kRestartSql : kRestartOneSql, kOpenDynaset, std::span<const db::Param>(values));
    if (!table.updatable()) {
      trace.note("(Device DB) テーブルオープン失敗", kQuorrelTableNotOpened);
      result = kQuorrelTableNotOpened;
    } else {
      const QUORREL_SHAREMEM& block = *shared_block();
      db::Recordset& rows = table.recordset();
      try {
        for (; !rows.eof(); rows.move_next()) {
          const auto type = static_cast<int32_t>(rows.get_int("type", -1));
          // A type that cannot be read falls back to -1 and is skipped here, like one outside 0 to
          // 15.
          if (type < 0 || type >= kDeviceTypes || !type_has_driver(block, type)) continue;
          rows.edit();
          rows.set("start", kDeviceRestartRequested);
          rows.update();
          restarted = true;
        }
      } catch (const db::Error& error) {
        trace.engine_error("(Device DB)", error);
        // An error between edit and update leaves the row in edit mode, so the pending change is
        // dropped.
        if (rows.edit_mode() != db::EditMode::None) rows.cancel_update();
        result = kQuorrelTableNotOpened;
      }
    }
  }
  // Raised after the session's scope has closed. Rows updated before an error still count, so the
  // refresh can go out together with a failure result.
  if (restarted) DeviceEventControl(1, kEventRefresh);
  return result;
}

}  // namespace

int32_t EngineControl(int32_t id, uint32_t control) {
  const CallTrace trace("QuorrelDeviceControl");
  trace.call();
  trace.argument("id        =", TraceValue::number(id));
  trace.argument("dwDevCtrl =", TraceValue::hex(static_cast<int32_t>(control)));
  // The upper bits do not affect the choice, but DeviceControl gets the whole word: 0x10001 is
  // handled as code 1 with its high bit passed on.
  const uint32_t code = control & 0xffffu;
  int32_t result = kControlRefused;
  switch (code) {
    case kControlStart:
      if (id != 0) break;
      list_folders();
      result = DeviceControl(0, control);
      break;
    case kControlStop:
      if (id != 0) break;
      result = DeviceControl(0, control);
      // 1: not this process's engine; the stop program belongs to the owner.
      if (result != 1) run_kill_program(trace);
      break;
    case kControlRecvRestart:
    case kControlDevRestart:
      result = request_restarts(trace, id, code);
      // Busy was already noted in request_restarts, and this return leaves out the closing trace
      // line.
      if (result == kQuorrelBusy) return result;
      break;
    case kControlIsStarted:
      if (id != 0) break;
      // The owner's pid is reduced to 1 or 0 and not passed to the caller.
      result = live_engine_owner(*shared_block()) != 0 ? 1 : 0;
      break;
    default:
      break;
  }
  trace.ret(result, TraceValue::number(result), "  ");
  return result;
}

}  // namespace zep::quorrel
