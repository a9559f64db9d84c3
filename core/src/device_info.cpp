// QuorrelDeviceGetInfo and QuorrelDeviceSetParam (see device_info.h).
#include "device_info.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "device_engine.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// How long the change waits for a running device pass of the engine.
constexpr int32_t kPassWaitChecks = 100;
// With kPassWaitChecks at 100, the wait lasts about 100 * 100 ms = 10 s at most before the change
// answers busy.
constexpr int32_t kPassWaitPauseMs = 100;

// The record's field lines: "pDevInfo->" and the field padded to 23.
std::string field_label(std::string_view field) {
  std::string label = "pDevInfo->";
  label += field;
  // "id" gets 21 spaces. A name of 23 or more characters gets none, and the test also keeps the
  // unsigned subtraction from wrapping.
  if (field.size() < 23) label.append(23 - field.size(), ' ');
  return label + "=";
}

// The RET lines: every field of the record, the password masked.
void trace_record(const CallTrace& trace, const QUORREL_DEVINFO& info) {
  // Leaves before any field is read or formatted, so a call without tracing pays nothing for these
  // lines.
  if (!trace.on()) return;
  auto number = [&](std::string_view field, int32_t value) {
    trace.detail(field_label(field), TraceValue::number(value));
  };
  // Taking the value by reference keeps an array's type, size included, instead of letting it
  // decay to a pointer before read_field sees it.
  auto text = [&](std::string_view field, const auto& value) {
    trace.detail(field_label(field), TraceValue::text(text::read_field(value)));
  };
  number("id", info.id);
  text("cap.manufacturer", info.cap.manufacturer);
  text("cap.product_name", info.cap.product_name);
  text("cap.rom_ver", info.cap.rom_ver);
  number("cap.type", info.cap.type);
  // The numbers after the type, the password standing before the last one.
  for (const CapNumber& n : cap_numbers()) {
    const std::string column(n.column);
    // The type has its own line above and must not appear twice.
    if (column == "type") continue;
    // The password is tied to this column: its line is written only when cap_numbers() reaches
    // "pcsend_redialset", so renaming that column would drop it.
    if (column == "pcsend_redialset")
      trace.detail(field_label("cap.pcsend_password"), TraceValue::password(info.cap.pcsend_password));
    number("cap." + column, info.cap.*n.field);
  }
  number("ch.status", info.ch.status);
  number("ch.start", info.ch.start);
  number("ch.ch_num", info.ch.ch_num);
  text("param.name", info.param.name);
  text("param.port", info.param.port);
  number("param.recv_enable", info.param.recv_enable);
  number("param.send_priority", info.param.send_priority);
  number("param.redial_count", info.param.redial_count);
  number("param.redial_time", info.param.redial_time);
  // All entries share the label "param[x]"; the index passed as the last argument tells them
  // apart.
  for (std::size_t i = 0; i < kDeviceParamCount; ++i)
    trace.detail(field_label("param.param[x]"), TraceValue::text(text::read_field(info.param.param[i])),
                 static_cast<int32_t>(i));
}

void trace_end(const CallTrace& trace, int32_t result) {
  if (trace.on()) trace.note("*** APIEND ***  ", result, TraceValue::number(result));
}

// Id 0: the device at param.port of type cap.type, through the engine. The
// record is filled only when the query succeeds.
int32_t query_device(QUORREL_DEVINFO& info) {
  // Copied out because the engine call needs a terminated string, and because the same record is
  // handed over to be filled.
  const std::string port(text::read_field(info.param.port));
  if (port.empty()) return kQuorrelBadArgument;
  // The registration's ask_capabilities makes this call the other way round: no record, but its
  // own query parameters and a capability struct to fill.
  return DeviceCallGetDevCap(info.cap.type, port.c_str(), &info, nullptr, nullptr);
}

// The number read from a parameter text's third character on (0 when no
// digits stand there).
int32_t text_limit(std::string_view spec) {
  // Guards substr(2), which throws when the text is shorter than two characters. "%a20" gives 20,
  // while "%a" leaves an empty rest and gives 0.
  if (spec.size() < 2) return 0;
  const std::string rest(spec.substr(2));
  return static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 10));
}

// Only the first character decides; the second is not looked at here or in text_limit.
bool marks_condition(std::string_view spec) { return !spec.empty() && spec.front() == '%'; }

}  // namespace

// Answers from the engine for id 0 and from the Device row for any other id. Both ways meet at the
// closing trace lines, but a null record or a busy session returns early without them. On those
// early returns the caller's record is untouched.
int32_t DeviceGetInfo(QUORREL_DEVINFO* info) {
  const CallTrace trace("QuorrelDeviceGetInfo");
  trace.call();
  trace.argument("pDevInfo             =", TraceValue::pointer(info));
  if (info != nullptr && info->id == 0) {
    trace.argument("pDevInfo->id         =", TraceValue::number(info->id));
    trace.argument("pDevInfo->cap.type   =", TraceValue::number(info->cap.type));
    trace.argument("pDevInfo->param.port =", TraceValue::text(text::read_field(info->param.port)));
  }
  // The null test comes after the pointer is traced, so a refused call still shows its argument,
  // and before anything below dereferences it.
  if (info == nullptr) {
    trace.note(kParameterErrorText, kQuorrelBadArgument, TraceValue::number(kQuorrelBadArgument));
    return kQuorrelBadArgument;
  }

  int32_t result = kQuorrelOk;
  if (info->id == 0) {
    result = query_device(*info);
  } else {
    // Held for the whole of the table work. The table is declared after it and so is closed first;
    // both are gone before the closing trace lines run.
    const Session session(kSessionDevice);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy, TraceValue::number(kQuorrelBusy));
      return kQuorrelBusy;
    }
    // The id must be taken from the record here, since the memset below clears it along with
    // everything else.
    Table table(kDeviceByIdSql, kOpenSnapshot, {info->id});
    if (!table) {
      result = kQuorrelTableNotOpened;
    } else {
      try {
        // Cleared only once the table is open, so a failed open leaves the caller's values in
        // place.
        std::memset(static_cast<void*>(info), 0, sizeof *info);
        const DevicePorts ports = read_device_ports(table.recordset());
        // The two ports are only traced here; this test does not change what the record receives.
        if (ports.moved()) {
          trace.note("port     =", kQuorrelOk, TraceValue::text(ports.port));
          trace.note("port_new =", kQuorrelOk, TraceValue::text(ports.reported()));
        }
        fill_device_info(table.recordset(), *info, 0.0);
      } catch (const db::Error& error) {
        // The record was already cleared, so after this failure it holds zeros or whatever was
        // filled before the error.
        trace.engine_error("", error);
        result = kQuorrelBadArgument;
      }
    }
  }
  trace.ret(result, TraceValue::number(result), "  ");
  // Runs after failures too, showing the record as the caller gets it back.
  trace_record(trace, *info);
  trace_end(trace, result);
  return result;
}

namespace {

// The stored values of the row that the change compares with.
struct StoredDevice {
  int32_t type = 0;
  int32_t start = 0;
  int32_t status = 0;
  std::string port;
  // Null is kept apart from an empty text; for the port comparison in DeviceSetParam, either one
  // means that a different, non-empty port is news.
  std::optional<std::string> port_new;  // nullopt: Null
  int32_t recv_enable = 0;
  int32_t redial_count = 0;
  int32_t redial_time = 0;
  std::string param[kDeviceParamCount];
};

// Copies the row's values out before the edit begins, so that every later decision compares with
// what was stored and not with what the change has just set.
StoredDevice read_stored(const db::Recordset& row) {
  StoredDevice s;
  s.type = static_cast<int32_t>(row.get_int("type", 0));
  s.start = static_cast<int32_t>(row.get_int("start", 0));
  s.status = static_cast<int32_t>(row.get_int("status", 0));
  s.port = row.get_text("port");
  if (!row.is_null("port_new")) s.port_new = row.get_text("port_new");
  s.recv_enable = static_cast<int32_t>(row.get_int("recv_enable", 0));
  s.redial_count = static_cast<int32_t>(row.get_int("redial_count", 0));
  s.redial_time = static_cast<int32_t>(row.get_int("redial_time", 0));
  for (std::size_t i = 0; i < kDeviceParamCount; ++i) s.param[i] = row.get_text("param" + std::to_string(i));
  return s;
}

// Decides whether a running device needs a restart for reasons other than its port, which the
// caller compares separately. The record has been through apply_options by then, so a value put in
// by an option counts as a change as well.
bool settings_changed(const StoredDevice& s, const QUORREL_DEVPARAM& p) {
  if (p.recv_enable != s.recv_enable || p.redial_count != s.redial_count || p.redial_time != s.redial_time)
    return true;
  for (std::size_t i = 0; i < kDeviceParamCount; ++i)
    if (text::read_field(p.param[i]) != s.param[i]) return true;
  return false;
}

// The type's parameter texts against the record: a missing required one
// makes the device not ready, a too long one refuses the change.
struct RequiredCheck {
  int32_t status;
  bool too_long = false;
};

RequiredCheck check_required(const CallTrace& trace, const QUORREL_DEVCTRL& type, const QUORREL_DEVPARAM& p,
                             int32_t status) {
  RequiredCheck check{status};
  for (std::size_t i = 0; i < kDeviceParamCount; ++i) {
    const std::string_view spec = text::read_field(type.parameter.param[i]);
    // An entry without the mark is neither required nor limited in length.
    if (!marks_condition(spec)) continue;
    const std::string_view value = text::read_field(p.param[i]);
    // Only the first missing parameter is noted, because the status is already not ready when the
    // next one is met.
    if (value.empty() && check.status != kDeviceStatusNotReady) {
      trace.note("必須パラメータがなし（準備できていないにセット）", static_cast<int32_t>(i));
      check.status = kDeviceStatusNotReady;
    }
    // With "%a4" a value of 5 bytes is too long and one of 4 passes. A mark without digits has
    // limit 0, so only an empty value passes. The loop goes on after a hit, so each long value is
    // traced.
    if (static_cast<int64_t>(value.size()) > text_limit(spec)) {
      trace.note("パラメータエラー 最大文字数を超えています", static_cast<int32_t>(i), TraceValue::text(value));
      check.too_long = true;
    }
  }
  return check;
}

// The type's options: each whose eight dependencies hold writes its values
// into the caller's record (a value beginning with "*" leaves the entry).
void apply_options(const CallTrace& trace, const QUORREL_DEVCTRL& type, QUORREL_DEVPARAM& p) {
  // The counts are capped from above; a zero or negative one simply keeps its loop from running.
  const int32_t options = std::min<int32_t>(type.option_num, 4);
  const int32_t count = std::min<int32_t>(type.parameter.param_num, static_cast<int32_t>(kDeviceParamCount));
  for (int32_t n = 0; n < options; ++n) {
    bool holds = true;
    // Stops at the first dependency that fails. The values are read from the record as earlier
    // options left it, so the order of the options matters.
    for (std::size_t j = 0; j < kDeviceParamCount && holds; ++j) {
      const std::string_view depend = text::read_field(type.option_depend[n].param[j]);
      if (!marks_condition(depend)) continue;
      const std::string_view value = text::read_field(p.param[j]);
      if (value.empty() || static_cast<int64_t>(value.size()) > text_limit(depend)) {
        trace.note("オプションパラメータの依存関係を満たしていません", static_cast<int32_t>(j), TraceValue::text(depend));
        holds = false;
      }
    }
    if (!holds) continue;
    trace.note("オプションパラメータ適用", n);
    for (int32_t k = 0; k < count; ++k) {
      const std::string_view value = text::read_field(type.option_param[n].param[k]);
      trace.note("オプションパラメータ適用 # ", k, TraceValue::text(value));
      // An empty option text is not skipped: it is copied and so overwrites the caller's entry.
      if (!value.empty() && value.front() == '*') continue;
      text::copy_to_field(p.param[k], value);
    }
  }
}

void trace_parameters(const CallTrace& trace, int32_t id, const QUORREL_DEVPARAM* p) {
  trace.call();
  trace.argument("id                        =", TraceValue::number(id));
  trace.argument("pDevParam                 =", TraceValue::pointer(p));
  // The pointer itself is traced above even when null; the fields need a record to read.
  if (p == nullptr || !trace.on()) return;
  trace.argument("pDevParam->name           =", TraceValue::text(text::read_field(p->name)));
  trace.argument("pDevParam->port           =", TraceValue::text(text::read_field(p->port)));
  trace.argument("pDevParam->recv_enable    =", TraceValue::number(p->recv_enable));
  trace.argument("pDevParam->send_priority  =", TraceValue::number(p->send_priority));
  trace.argument("pDevParam->redial_count   =", TraceValue::number(p->redial_count));
  trace.argument("pDevParam->redial_time    =", TraceValue::number(p->redial_time));
  for (std::size_t i = 0; i < kDeviceParamCount; ++i)
    trace.argument("pDevParam->param[" + std::to_string(i) + "]       =",
                   TraceValue::text(text::read_field(p->param[i])));
}

// Waits while the engine's device pass runs; false when it did not end.
bool wait_for_device_pass(const CallTrace& trace) {
  QUORREL_SHAREMEM& block = *shared_block();
  // Looks once without pausing, so a change made while no pass runs is not delayed.
  if ((event_word(block).load() & kEventControlRunning) == 0) return true;
  trace.note("制御中のためWait", kQuorrelOk);
  for (int32_t check = 0; check < kPassWaitChecks; ++check) {
    // Pauses before each look, and loads the shared word anew each time, since the engine may
    // clear the bit from another process.
    pause_ms(kPassWaitPauseMs);
    if ((event_word(block).load() & kEventControlRunning) == 0) return true;
  }
  trace.note("制御待ちタイムアウト", kQuorrelBusy);
  return false;
}

}  // namespace

// Waits for the pass, checks and completes the parameters, writes the row, then wakes the engine
// if a start value was written. The record is both input and output: when the check passes, the
// type's options may have rewritten its entries on return.
int32_t DeviceSetParam(int32_t id, QUORREL_DEVPARAM* param) {
  const CallTrace trace("QuorrelDeviceSetParam");
  trace_parameters(trace, id, param);
  if (param == nullptr || id == 0) {
    trace.note(kParameterErrorText, kQuorrelBadArgument, TraceValue::number(kQuorrelBadArgument));
    return kQuorrelBadArgument;
  }
  // The wait comes before the session is taken, so the device bits are not held during it.
  if (!wait_for_device_pass(trace)) return kQuorrelBusy;

  int32_t result = kQuorrelOk;
  // -1 stands for "no start written" and matches none of the values tested at the end, so the
  // engine is then not asked for a pass.
  int32_t written_start = -1;
  {
    const Session session(kSessionDevice);
    if (!session) {
      trace.note("DBビジー", kQuorrelBusy);
      return kQuorrelBusy;
    }
    Table table(kDeviceByIdSql, kOpenDynaset, {id});
    if (!table.updatable()) {
      result = kQuorrelTableNotOpened;
    } else {
      db::Recordset& row = table.recordset();
      try {
        const StoredDevice stored = read_stored(row);
        const QUORREL_SHAREMEM& block = *shared_block();
        // A stored type outside the table leaves the pointer null: the check and the options are
        // skipped, and the row is still written.
        const bool typed = stored.type >= 0 && stored.type < kDeviceTypes;
        const QUORREL_DEVCTRL* type = typed ? &block.devctrl[stored.type] : nullptr;

        // New status: a not-ready device is to start unless a required
        // parameter is still missing.
        int32_t status = stored.status == kDeviceStatusNotReady ? kDeviceStatusStarting : stored.status;
        RequiredCheck check{status};
        if (type != nullptr) check = check_required(trace, *type, *param, status);
        status = check.status;
        // Refused before the options and before the edit, so neither the caller's record nor the
        // row changes.
        if (check.too_long) {
          result = kQuorrelBadArgument;
        } else {
          if (type != nullptr) apply_options(trace, *type, *param);
          row.edit();
          write_device_parameters(row, *param);
          const std::string port(text::read_field(param->port));
          // A device that was not ready and still lacks a parameter matches neither inner case, so
          // nothing is written to its status here.
          if (stored.status == kDeviceStatusNotReady) {
            if (status == kDeviceStatusStarting) {
              row.set("status", kDeviceStatusStarting);
              written_start =
                  stored.start == kDeviceRestartRequested ? kDeviceRestartRequested : kDeviceStartRequested;
              row.set("start", written_start);
            }
          } else if (stored.status == kDeviceStatusIdle && status == kDeviceStatusNotReady) {
            row.set("status", kDeviceStatusNotReady);
          }
          // Chooses by the stored start, not by one written just above. With stored status 5 and
          // start 1, all parameters given and a setting changed, start is first set to 10 and then
          // to 3; the later value wins.
          switch (stored.start) {
            case kDeviceNotRunning:
            case kDeviceNoDriver:
            case kDeviceStartRequested:
              // The device is not running on the old port, so the new one goes straight in, and
              // emptying port_new drops a move that was still waiting.
              row.set("port", port);
              row.set("port_new", std::string());
              break;
            case kDeviceRunning:
              // A stop takes precedence: the break skips the port and settings comparisons, so no
              // restart can replace the stop request.
              if (status == kDeviceStatusNotReady) {
                row.set("status", kDeviceStatusNotReady);
                written_start = kDeviceStopRequested;
                row.set("start", written_start);
                break;
              }
              // Stored port "A" with port_new Null and a given "B" writes port_new "B" and asks
              // for a restart. Giving "B" again while it is still waiting does not ask a second
              // time on account of the port.
              if (port != stored.port && (!stored.port_new || *stored.port_new != port)) {
                trace.note("port_new =", kQuorrelOk, TraceValue::text(port));
                row.set("port_new", port);
                written_start = kDeviceRestartRequested;
                row.set("start", written_start);
              }
              // Independent of the port test: either one alone is enough for a restart, and both
              // together write the same value.
              if (settings_changed(stored, *param)) {
                written_start = kDeviceRestartRequested;
                row.set("start", written_start);
              }
              break;
            default:  // stop or restart requested: the port waits
              break;
          }
          row.update();
        }
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        // An error before edit() leaves nothing to cancel; one between edit() and the end of
        // update() may leave the edit open, and it must be dropped.
        if (row.edit_mode() != db::EditMode::None) row.cancel_update();
        result = kQuorrelBadArgument;
      }
    }
  }
  // The engine's next device pass acts on the new start value; the request
  // is made once the table and the session are given back.
  if (written_start == kDeviceStopRequested || written_start == kDeviceRestartRequested ||
      written_start == kDeviceStartRequested)
    DeviceEventControl(1, kEventRefresh);
  // The answer tells only how the row change went; what DeviceEventControl returns is not looked
  // at.
  trace.ret(result, TraceValue::number(result), " ");
  return result;
}

}  // namespace zep::quorrel
