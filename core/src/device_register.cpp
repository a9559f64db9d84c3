// Registration and removal of fax devices (see device_register.h).
#include "device_register.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "address_book.h"
#include "call_trace.h"
#include "db_session.h"
#include "device_address_import.h"
#include "device_capability_columns.h"
#include "device_engine.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr int32_t kPortTaken = -5;
constexpr int32_t kNoProductName = -14;
constexpr int32_t kStatusBusy = 1;
constexpr int32_t kStatusIdle = 2;
constexpr int32_t kStatusNotReady = 5;
constexpr int32_t kStarted = 1;
constexpr int32_t kStopWanted = 2;
constexpr int32_t kRestartWanted = 3;
constexpr int32_t kRowParameters = 8;
constexpr int32_t kCapabilityTries = 5;
constexpr int32_t kSharedDeviceBook = 1;
constexpr std::size_t kTextWidth = 255;

constexpr const char* kDeviceOfPortSql = "SELECT * FROM Device WHERE ([port]=?)";

QUORREL_SHAREMEM& block() { return *shared_block(); }

std::atomic_ref<int32_t> device_count_of(QUORREL_DEVCTRL& type) {
  return std::atomic_ref<int32_t>(type.device_count);
}

// A condition text "%" + one character + the most bytes: whether it sets a
// condition, and the most (0 when no digits follow).
struct Condition {
  bool set = false;
  std::size_t max_bytes = 0;
};
Condition condition_of(std::string_view text) {
  Condition condition;
  if (text.empty() || text.front() != '%') return condition;
  condition.set = true;
  for (std::size_t at = 2; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at)
    condition.max_bytes = condition.max_bytes * 10 + static_cast<std::size_t>(text[at] - '0');
  return condition;
}

std::string_view parameter(const QUORREL_DEVPARAM& param, int32_t i) { return text::read_field(param.param[i]); }

// The row's first status: idle, or not ready when a required parameter is
// empty. nullopt when a parameter is longer than its device type allows.
std::optional<int32_t> check_required(const CallTrace& trace, const QUORREL_DEVCTRL& type,
                                      const QUORREL_DEVPARAM& param) {
  int32_t status = kStatusIdle;
  for (int32_t i = 0; i < kRowParameters; ++i) {
    const Condition required = condition_of(text::read_field(type.parameter.param[i]));
    if (!required.set) continue;
    const std::string_view given = parameter(param, i);
    if (given.empty()) {
      if (status != kStatusNotReady)
        trace.note("必須パラメータがなし（準備できていないにセット）", i, TraceValue::number(i));
      status = kStatusNotReady;
    } else if (given.size() > required.max_bytes) {
      trace.note("パラメータエラー 最大文字数を超えています", i, TraceValue::text(given));
      return std::nullopt;
    }
  }
  return status;
}

// Each option whose conditions the parameters meet copies its values (all
// but "*") into them, in order; later options see earlier copies.
void apply_options(const QUORREL_DEVCTRL& type, QUORREL_DEVPARAM& param) {
  const int32_t options = std::clamp<int32_t>(type.option_num, 0, static_cast<int32_t>(kDriverOptionMax));
  const int32_t copied = std::clamp<int32_t>(type.parameter.param_num, 0, kRowParameters);
  for (int32_t k = 0; k < options; ++k) {
    bool applies = true;
    for (int32_t i = 0; i < kRowParameters && applies; ++i) {
      const Condition condition = condition_of(text::read_field(type.option_depend[k].param[i]));
      const std::string_view given = parameter(param, i);
      applies = !condition.set || (!given.empty() && given.size() <= condition.max_bytes);
    }
    if (!applies) continue;
    for (int32_t j = 0; j < copied; ++j) {
      const std::string_view value = text::read_field(type.option_param[k].param[j]);
      if (value != "*") text::copy_to_field(param.param[j], value);
    }
  }
}

// The limits, with the device session held by the caller: the port free,
// fewer than DeviceMax devices, fewer than "Device Max" of the type. 0 or the
// refusal; throws db::Error.
int32_t check_limits(const std::string& port, QUORREL_DEVCTRL& type) {
  {
    Table same_port(kDeviceOfPortSql, kOpenSnapshot, {port});
    if (!same_port) return kQuorrelTableNotOpened;
    if (!same_port->eof()) return kPortTaken;
  }
  const std::optional<int32_t> devices = count_devices();
  if (!devices) return kQuorrelTableNotOpened;
  if (static_cast<uint32_t>(*devices) >= static_cast<uint32_t>(block().cfg.DeviceMax)) return kQuorrelDeviceLimit;
  if (device_count_of(type).load() >= type.device_max) return kQuorrelNotSupported;
  return kQuorrelOk;
}

// The driver's capabilities through the engine's thread: five tries, a
// failed one being a negative answer or one without a product name. 0 with
// `cap` filled, or the last negative answer (kNoProductName when every
// answer came without a name).
int32_t ask_capabilities(const CallTrace& trace, int32_t type, const std::string& port, FaxCtrl_DevCap& cap) {
  const QUORREL_SHAREMEM& shared = block();
  GetCapParam getcap{};
  std::memcpy(&getcap, shared.devctrl[type].getcap_param, sizeof getcap);
  const int32_t safe_wait = shared.settings.device_safe_wait;
  int32_t result = kNoProductName;
  for (int32_t tries_left = kCapabilityTries - 1;; --tries_left) {
    pause_ms(safe_wait);
    cap.product_name[0] = '\0';
    result = DeviceCallGetDevCap(type, port.c_str(), nullptr, &getcap, &cap);
    if (result >= 0 && cap.product_name[0] != '\0') return kQuorrelOk;
    if (tries_left == 0) break;
    trace.note("デバイス能力取得リトライ実行", tries_left, TraceValue::number(tries_left));
    pause_ms(4 * safe_wait);
  }
  trace.note("デバイス能力取得エラー", result, TraceValue::number(result));
  return result < 0 ? result : kNoProductName;
}

// Adds the row; the new id, or the refusal.
int32_t add_row(const CallTrace& trace, int32_t type, const QUORREL_DEVPARAM& param, int32_t status,
                const FaxCtrl_DevCap& cap) {
  QUORREL_DEVCTRL& spec = block().devctrl[type];
  const std::string port = column_text(param.port, sizeof param.port, kTextWidth);
  const Session session(kSessionDevice);
  if (!session) {
    trace.note("ビジー(2)", kQuorrelBusy, TraceValue::number(kQuorrelBusy));
    return kQuorrelBusy;
  }
  try {
    // The query ran without the lock: another registration may have taken
    // the port (or the last place) meanwhile.
    if (const int32_t refused = check_limits(port, spec); refused != kQuorrelOk) {
      trace.note("デバイスチェックエラー", refused, TraceValue::number(refused));
      return refused;
    }
    Table table(kDeviceByIdSql, kOpenDynaset, {0});
    if (!table.updatable()) return kQuorrelTableNotOpened;
    db::Recordset& row = table.recordset();
    row.add_new();
    row.set("name", column_text(param.name, sizeof param.name, kTextWidth));
    row.set("port", port);
    row.set("recv_enable", param.recv_enable);
    row.set("send_priority", param.send_priority);
    row.set("redial_count", param.redial_count);
    row.set("redial_time", param.redial_time);
    for (int32_t i = 0; i < kFaxCtrlParamMax; ++i) {
      std::string value;
      if (i < kRowParameters) {
        value = column_text(param.param[i], sizeof param.param[i], kTextWidth);
        trace.note("@@@", i, TraceValue::text(value));
      } else {
        value = column_text(spec.parameter.param[i], sizeof spec.parameter.param[i], kTextWidth);
      }
      row.set("param" + std::to_string(i), value);
    }
    row.set("type", type);
    row.set("address", kSharedDeviceBook);
    row.set("status", status);
    write_capability_columns(row, cap, type);
    const auto id = static_cast<int32_t>(row.update());
    device_count_of(spec).fetch_add(1);
    return id;
  } catch (const db::Error& error) {
    trace.engine_error("", error);
    return kQuorrelBadArgument;
  }
}

void trace_call(const CallTrace& trace, int32_t type, const QUORREL_DEVPARAM* param) {
  trace.call("type                      =", TraceValue::number(type));
  trace.argument("pDevParam                 =", TraceValue::pointer(param));
  if (param == nullptr || !trace.on()) return;
  trace.argument("pDevParam->name           =", TraceValue::text(text::read_field(param->name)));
  trace.argument("pDevParam->port           =", TraceValue::text(text::read_field(param->port)));
  trace.argument("pDevParam->recv_enable    =", TraceValue::number(param->recv_enable));
  trace.argument("pDevParam->send_priority  =", TraceValue::number(param->send_priority));
  trace.argument("pDevParam->redial_count   =", TraceValue::number(param->redial_count));
  trace.argument("pDevParam->redial_time    =", TraceValue::number(param->redial_time));
  for (int32_t i = 0; i < kRowParameters; ++i)
    trace.argument("pDevParam->param[x]       =", TraceValue::text(parameter(*param, i)));
}

int32_t add(const CallTrace& trace, int32_t type, QUORREL_DEVPARAM* param) {
  QUORREL_SHAREMEM& shared = block();
  if (param == nullptr) {
    trace.note("パラメータにNULLは指定できません", kQuorrelBadArgument, TraceValue::number(kQuorrelBadArgument));
    return kQuorrelBadArgument;
  }
  if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(kDeviceTypes) || !type_has_driver(shared, type)) {
    trace.note("未知のデバイスが指定されました", kQuorrelNotSupported, TraceValue::number(kQuorrelNotSupported));
    return kQuorrelNotSupported;
  }
  QUORREL_DEVCTRL& spec = shared.devctrl[type];
  if (device_count_of(spec).load() >= spec.device_max) {
    trace.note("同種のデバイスはこれ以上登録できません", kQuorrelNotSupported,
               TraceValue::number(kQuorrelNotSupported));
    return kQuorrelNotSupported;
  }
  const std::optional<int32_t> status = check_required(trace, spec, *param);
  if (!status) return kQuorrelBadArgument;
  apply_options(spec, *param);

  const std::string port = column_text(param->port, sizeof param->port, kTextWidth);
  {
    const Session session(kSessionDevice | kSessionAddressBook);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy, TraceValue::number(kQuorrelBusy));
      return kQuorrelBusy;
    }
    int32_t refused = kQuorrelOk;
    try {
      refused = check_limits(port, spec);
    } catch (const db::Error& error) {
      trace.engine_error("(同ポート名のデバイス検索)", error);
      refused = kQuorrelTableNotOpened;
    }
    if (refused != kQuorrelOk) {
      trace.note("デバイスチェックエラー", refused, TraceValue::number(refused));
      return refused;
    }
  }

  FaxCtrl_DevCap cap{};
  if (const int32_t asked = ask_capabilities(trace, type, port, cap); asked != kQuorrelOk) return asked;

  const int32_t result = add_row(trace, type, *param, *status, cap);
  if (result >= 0) DeviceEventControl(1, kEventRefresh);
  return result;
}

// What the removal read of the row before its stop.
struct RowState {
  int32_t type = 0;
  std::string port;
  int32_t status = 0;
  int32_t start = 0;
};

// Step one of a removal: the row read and, when it runs idle, marked for its
// stop. The row state (all 0 when there is no row), or the failure that ends
// the removal.
int32_t mark_for_stop(const CallTrace& trace, int32_t id, RowState& state) {
  const Session session(kSessionDevice);
  if (!session) {
    trace.note("DBビジー", kQuorrelBusy, TraceValue::number(kQuorrelBusy));
    return kQuorrelBusy;
  }
  try {
    Table row(kDeviceByIdSql, kOpenDynaset, {id});
    if (!row.updatable()) return kQuorrelTableNotOpened;
    if (row->eof()) return kQuorrelOk;  // nothing to stop; the clean-up still runs
    state.type = static_cast<int32_t>(row->get_int("type"));
    state.port = row->get_text("port");
    state.status = static_cast<int32_t>(row->get_int("status"));
    state.start = static_cast<int32_t>(row->get_int("start"));
    if (state.status != kStatusBusy && state.start == kStarted) {
      row->edit();
      row->set("start", kStopWanted);
      row->update();
    }
    return kQuorrelOk;
  } catch (const db::Error& error) {
    trace.engine_error("", error);
    return kQuorrelBadArgument;
  }
}

// The row deleted and its type's count lowered; its address book in
// `address`.
int32_t delete_row(const CallTrace& trace, int32_t id, int32_t& address) {
  const Session session(kSessionDevice);
  if (!session) {
    trace.note("DBビジー2", kQuorrelBusy, TraceValue::number(kQuorrelBusy));
    return kQuorrelBusy;
  }
  try {
    Table row(kDeviceByIdSql, kOpenDynaset, {id});
    if (!row.updatable()) return kQuorrelTableNotOpened;
    if (row->eof()) {
      trace.note("", kQuorrelBadArgument, TraceValue::text("no row"));
      return kQuorrelBadArgument;
    }
    address = static_cast<int32_t>(row->get_int("address"));
    const int32_t row_type = static_cast<int32_t>(row->get_int("type"));
    row->remove();
    if (row_type >= 0 && row_type < kDeviceTypes) device_count_of(block().devctrl[row_type]).fetch_sub(1);
    return kQuorrelOk;
  } catch (const db::Error& error) {
    trace.engine_error("", error);
    return kQuorrelBadArgument;
  }
}

int32_t remove(const CallTrace& trace, int32_t id) {
  if (id == 0) {
    trace.note(kParameterErrorText, kQuorrelBadArgument, TraceValue::number(kQuorrelBadArgument));
    return kQuorrelBadArgument;
  }
  RowState state;
  // A row that could not be read may still run: it is left alone.
  if (const int32_t marked = mark_for_stop(trace, id, state); marked != kQuorrelOk) return marked;
  if (state.status == kStatusBusy || state.start == kStopWanted || state.start == kRestartWanted) return kQuorrelBusy;
  // The stop's own result does not keep the row: a device whose stop was
  // busy or late is removed all the same.
  if (state.start == kStarted) DeviceCallEnd(state.type, state.port.c_str());

  int32_t address = 0;
  const int32_t result = delete_row(trace, id, address);
  if (result == kQuorrelBusy) return result;
  if (static_cast<uint32_t>(address) > static_cast<uint32_t>(kSharedDeviceBook)) {
    AddressDeleteBook(address);
  } else {
    const int32_t type = state.type >= 0 && state.type < kDeviceTypes ? state.type : 0;
    QuorrelDeviceClearAddress(static_cast<int32_t>(block().devctrl[type].capability.routing_ptn), id, address);
  }
  return result;
}

}  // namespace

int32_t DeviceAdd(int32_t type, QUORREL_DEVPARAM* param) {
  const CallTrace trace("QuorrelDeviceAdd");
  trace_call(trace, type, param);
  const int32_t result = add(trace, type, param);
  trace.ret(result);
  return result;
}

int32_t DeviceDelete(int32_t id) {
  const CallTrace trace("QuorrelDeviceDelete");
  trace.call("id =", TraceValue::number(id));
  const int32_t result = remove(trace, id);
  trace.ret(result);
  return result;
}

}  // namespace zep::quorrel
