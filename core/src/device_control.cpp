// The device start/stop state machine (see device_control.h for the states).
//
// Session rule: every row is read and written with the device session bits
// held; they are given back around each FaxCtrlStart and FaxCtrlEnd call and
// during the polling pauses, because the driver's status callback needs the
// same session to record what the driver reports.
#include "device_control.h"
#include "device_status_callback.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "db_session.h"
#include "debug_log.h"
#include "device_capability_columns.h"
#include "device_start_work.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "file_helpers.h"
#include "startup.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

// [start] values.
constexpr int32_t kStartWanted = 0;
constexpr int32_t kStarted = 1;
constexpr int32_t kStopWanted = 2;
constexpr int32_t kRestartWanted = 3;
constexpr int32_t kStartNoDriver = 4;
constexpr int32_t kStartFailed = 10;

// [status] values read or written here; the others are the driver's own.
constexpr int32_t kStatusBusy = 1;
constexpr int32_t kStatusFailure = 2;
constexpr int32_t kStatusRestartAsked = 4;
constexpr int32_t kStatusDisabled = 5;
constexpr int32_t kStatusBusyMailbox = 33;
constexpr int32_t kStatusStopping = 256;
constexpr int32_t kStatusStarting = 512;

// Results.
constexpr int32_t kEventDone = 0;
constexpr int32_t kEventBusy = 1;
constexpr int32_t kEventDatabaseError = -1;
constexpr int32_t kStopDone = 0;
constexpr int32_t kStopDriverFailed = -1;

// "Debug" bit: the device folders stay at a stop.
constexpr int32_t kDebugKeepFolders = 0x20;
// "TestFlag" bit: a start answered -1 counts as started.
constexpr int32_t kTestStartFailureIsSuccess = 0x2;
// The debug-log flags of the port-change line.
constexpr int32_t kLogPortChange = 0x400;

// Session attempts one second apart that a stop or a restart's wait may
// spend in all, and the pause of the waits for the stopping state.
constexpr int32_t kSessionAllowance = 60;
constexpr int32_t kSessionRetryMs = 1000;
constexpr int32_t kPollMs = 100;
// Parameters 0 to 7 come from the row; the capability query sets the rest.
constexpr int32_t kRowParameters = 8;
constexpr int32_t kMaskedParameter = 3;
// The longest port text a driver is given (its field less the zero).
constexpr std::size_t kPortWidth = 255;
constexpr std::size_t kParamWidth = 255;

constexpr const char* kPrepareSql =
    "SELECT * FROM Device WHERE (([start]=10) Or (([start]=1) And (([status]=?) Or ([status]=?))) Or "
    "(([start]=0) And (Not ([status]=?)))) ORDER BY [id]";
constexpr const char* kWaitingSql =
    "SELECT * FROM Device WHERE ((([start]=3) And (Not (([status]=?) Or ([status]=?) Or ([status]=?)))) Or "
    "(([start]=0) And (Not ([status]=?)))) ORDER BY [id]";
constexpr const char* kDisabledStartedSql = "SELECT * FROM Device WHERE (([start]=2) And ([status]=?)) ORDER BY [id]";
constexpr const char* kStoppingOfPortSql = "SELECT * FROM Device WHERE (([status]=?) And ([port]=?)) ORDER BY [id]";
constexpr const char* kStopOfPortSql = "SELECT * FROM Device WHERE (([start]=2) And ([port]=?)) ORDER BY [id]";
// The stop of every device also ends the drivers of rows marked for a stop
// of their own that has not run yet: the drivers are released after it.
constexpr const char* kStopAllSql = "SELECT * FROM Device WHERE (([start]=1) Or ([start]=2)) ORDER BY [id]";
constexpr const char* kStoppingSql = "SELECT * FROM Device WHERE ([status]=?) ORDER BY [id]";

QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }

bool keep_folders() { return (settings().debug_mask & kDebugKeepFolders) != 0; }

void log_database_error(const char* label, const db::Error& error) {
  engine_log(label, error.number(), error.description().c_str());
}

// The most calls of a driver entry per start or stop: a count below 1 still
// makes one call.
int32_t driver_call_limit() { return std::max(settings().device_busy_retry_count, 1); }

// FaxCtrlEnd for `port`, again after each failure up to the call limit.
int32_t end_driver(const DriverEntries& driver, const std::string& port, const std::string& label,
                   const char* retry_line) {
  int32_t result = kFaxCtrlFailed;
  for (int32_t call = 1; call <= driver_call_limit(); ++call) {
    engine_log(label + " FaxCtrlEnd() CALL            ", 0, port.c_str());
    result = driver.end(port.c_str());
    engine_log(label + " FaxCtrlEnd() RETURN          ", result, port.c_str());
    if (result == kFaxCtrlOk) break;
    engine_log(label + retry_line, result, std::to_string(settings().device_busy_retry_wait).c_str());
    if (call < driver_call_limit()) pause_ms(settings().device_busy_retry_wait);
  }
  return result;
}

// The session taken for a stop's work or a wait: while it is busy and the
// allowance lasts, `busy_line`, a pause of a second and one less allowance.
// With the allowance used up, one attempt. The caller works with or without
// what it got.
Session take_with_allowance(int32_t& allowance, const char* busy_line) {
  for (;;) {
    Session session(kSessionDevice);
    if (session || allowance <= 0) return session;
    engine_log(busy_line, allowance);
    pause_ms(kSessionRetryMs);
    --allowance;
  }
}

// The session, waited for without limit (the device start's answer must be
// recorded whatever else is running).
Session wait_for_session(const char* busy_line) {
  for (;;) {
    Session session(kSessionDevice);
    if (session) return session;
    engine_log(busy_line);
    pause_ms(kSessionRetryMs);
  }
}

// Parameter i of the row, or the type's default when the row has none.
std::string row_parameter(const db::Recordset& row, const QUORREL_DEVCTRL& type, int32_t i) {
  const std::string column = "param" + std::to_string(i);
  std::string value = row.is_null(column) ? std::string() : row.get_text(column);
  if (value.empty()) value = text::read_field(type.parameter.param[i]);
  return value;
}

// A placeholder left unreplaced in a row parameter is passed as empty.
void clear_placeholders(FaxCtrl_DevParam& param) {
  for (int32_t i = 0; i < kRowParameters; ++i)
    if (param.param[i][0] == '$' || param.param[i][0] == '%') std::memset(param.param[i], 0, sizeof param.param[i]);
}

void log_start_call(const std::string& port, const FaxCtrl_DevParam& param) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", reinterpret_cast<const void*>(&DeviceNotifyStatus));
  engine_log("QuorrelDeviceControl @@@ NORBELデバイス制御の開始 @@@ ");
  engine_log("QuorrelDeviceControl port                          = ", 0, port.c_str());
  engine_log("QuorrelDeviceControl fpNotifyStatus                = ", 0, address);
  engine_log("QuorrelDeviceControl param.recv_enable             = ", 0, std::to_string(param.recv_enable).c_str());
  engine_log("QuorrelDeviceControl param.redial_count            = ", 0, std::to_string(param.redial_count).c_str());
  engine_log("QuorrelDeviceControl param.redial_time             = ", 0, std::to_string(param.redial_time).c_str());
  engine_log("QuorrelDeviceControl param.rcv_path                = ", 0, std::string(text::read_field(param.rcv_path)).c_str());
  engine_log("QuorrelDeviceControl param.param_num               = ", 0, std::to_string(param.param_num).c_str());
  for (int32_t i = 0; i < std::clamp(param.param_num, 0, kFaxCtrlParamMax); ++i) {
    // Parameter 3 carries a network device's mail-account password.
    const std::string value = i == kMaskedParameter ? "********" : std::string(text::read_field(param.param[i]));
    engine_log("QuorrelDeviceControl param.param[i]                = ", i, value.c_str());
  }
}

// FaxCtrlStart with the busy retries and the test flag's reading of -1.
int32_t start_driver(const DriverEntries& driver, const std::string& port, const FaxCtrl_DevParam& param) {
  log_start_call(port, param);
  pause_ms(settings().device_safe_wait);
  int32_t result = kFaxCtrlFailed;
  for (int32_t call = 1; call <= driver_call_limit(); ++call) {
    engine_log("QuorrelDeviceControl FaxCtrlStart() CALL            ", 0, port.c_str());
    result = driver.start(port.c_str(), &param, &DeviceNotifyStatus);
    engine_log("QuorrelDeviceControl FaxCtrlStart() RETURN          ", result, port.c_str());
    if (result == kFaxCtrlFailed && (settings().test_flag & kTestStartFailureIsSuccess) != 0) {
      engine_log("QuorrelDeviceControl FaxCtrlStart() RETURN -1を0に置き換えます 2003.6.10 ");
      result = kFaxCtrlOk;
      break;
    }
    if (result != kFaxCtrlBusy) break;
    engine_log("QuorrelDeviceControl FaxCtrlStart() BUSY, RETRY", result,
               std::to_string(settings().device_busy_retry_wait).c_str());
    if (call < driver_call_limit()) pause_ms(settings().device_busy_retry_wait);
  }
  pause_ms(settings().device_safe_wait);
  return result;
}

// The control event's state across its steps: the session it holds (given
// back around driver calls) and the "control event running" bit, cleared on
// every way out.
class ControlEvent {
 public:
  ControlEvent() = default;
  ~ControlEvent() { event_word(block()).fetch_and(~kEventControlRunning); }
  ControlEvent(const ControlEvent&) = delete;
  ControlEvent& operator=(const ControlEvent&) = delete;

  int32_t run();

 private:
  enum class Turn { kNext, kEnd };
  void prepare();
  // Ends the drivers of started rows taken out of service.
  int32_t stop_disabled();
  Turn start_one(int32_t& result);
  // The stop phase of a restart; the row to go on with, or none (the result
  // says why).
  std::optional<Table> restart_stop(Table& selection, int32_t id, const std::string& port, const DriverEntries& driver,
                                    int32_t& result);
  void mark_start_failed(int32_t id, const std::string& port);

  std::optional<Session> session_;
};

int32_t ControlEvent::run() {
  QUORREL_SHAREMEM& shared = block();
  // 2. A status callback in progress records a report: let it finish first.
  if (const int32_t callbacks = callback_count_word(shared).load(); callbacks > 0) {
    engine_log("QuorrelDeviceControlEvent Wait Callback ended", callbacks);
    if (callback_count_word(shared).load() > 0) {
      engine_log("QuorrelDeviceControlEvent Wait Callback timeout");
      return kEventBusy;
    }
  }
  // 3. The session, one attempt.
  session_.emplace(kSessionDevice);
  if (!*session_) {
    engine_log("QuorrelDeviceControlEvent SemOpen BUSY #2");
    return kEventBusy;
  }
  // 4. Running; the refresh asked for is being done.
  event_word(shared).fetch_or(kEventControlRunning);
  const int32_t word = event_word(shared).fetch_and(~kEventRefresh) & ~kEventRefresh;
  engine_log("QuorrelDeviceControlEvent DevCtrl Event change", word);

  prepare();
  if (const int32_t stopped = stop_disabled(); stopped != kEventDone) return stopped;

  // 6. One device per turn, until none waits.
  int32_t result = kEventDone;
  while (start_one(result) == Turn::kNext) {
  }
  return result;
}

// 5. Failed starts and started devices that report a failure are marked for
// a new start or a restart; waiting devices are marked "starting".
void ControlEvent::prepare() {
  try {
    Table rows(kPrepareSql, kOpenDynaset, {kStatusFailure, kStatusRestartAsked, kStatusDisabled});
    if (!rows.updatable()) return;
    for (; !rows->eof(); rows->move_next()) {
      const int32_t id = static_cast<int32_t>(rows->get_int("id"));
      const int64_t start = rows->get_int("start");
      rows->edit();
      if (start == kStartFailed) {
        engine_log("QuorrelDeviceControlEvent 開始中をセット", id);
        rows->set("start", kStartWanted);
        rows->set("status", kStatusStarting);
      } else if (start == kStarted) {
        engine_log("QuorrelDeviceControlEvent リスタート：停止中をセット", id);
        rows->set("start", kRestartWanted);
        rows->set("status", kStatusStopping);
      } else {
        engine_log("QuorrelDeviceControlEvent 開始中をセット", id);
        rows->set("status", kStatusStarting);
      }
      rows->update();
    }
  } catch (const db::Error& error) {
    log_database_error("QuorrelDeviceControlEvent#2", error);
  }
}

// A started row that the device API took out of service ([start] 2, [status]
// 5) is stopped here, since no stop of its port is asked for: its driver is
// ended (with the busy retries) and the row gets [start] 0, keeping status 5.
int32_t ControlEvent::stop_disabled() {
  for (;;) {
    int32_t type = 0;
    std::string port;
    try {
      Table rows(kDisabledStartedSql, kOpenDynaset, {kStatusDisabled});
      if (!rows.updatable() || rows->eof()) return kEventDone;
      type = static_cast<int32_t>(rows->get_int("type"));
      port = rows->get_text("port");
      engine_log("QuorrelDeviceControlEvent 停止中をセット", static_cast<int32_t>(rows->get_int("id")));
      rows->edit();
      rows->set("start", kStartWanted);
      rows->update();
    } catch (const db::Error& error) {
      log_database_error("QuorrelDeviceControlEvent#5", error);
      return kEventDatabaseError;
    }
    if (const DriverEntries* driver = driver_of(type)) {
      session_.reset();
      end_driver(*driver, port, "QuorrelDeviceControlEvent", " NG..RETRY");
      session_.emplace(wait_for_session("QuorrelDeviceControlEvent Busy, Retry"));
    }
  }
}

ControlEvent::Turn ControlEvent::start_one(int32_t& result) {
  QUORREL_SHAREMEM& shared = block();
  FaxCtrl_DevParam param{};
  FaxCtrl_DevCap cap{};
  int32_t id = 0;
  std::string port;
  const DriverEntries* driver = nullptr;
  try {
    // 6.2 The first device that waits.
    Table selection(kWaitingSql, kOpenDynaset, {kStatusBusy, kStatusBusyMailbox, kStatusStarting, kStatusDisabled});
    if (!selection.updatable() || selection->eof()) return Turn::kEnd;

    // 6.3 A type without a driver is marked and passed over.
    const int32_t type = static_cast<int32_t>(selection->get_int("type"));
    driver = type >= 0 && type < kDeviceTypes ? driver_of(type) : nullptr;
    if (driver == nullptr) {
      selection->edit();
      selection->set("status", kStatusFailure);
      selection->set("start", kStartNoDriver);
      selection->update();
      return Turn::kNext;
    }
    const QUORREL_DEVCTRL& spec = shared.devctrl[type];

    // 6.4 The parameter block from the row and the type's defaults.
    const int64_t start = selection->get_int("start");
    id = static_cast<int32_t>(selection->get_int("id"));
    port = std::string(text::utf8_cut(selection->get_text("port"), kPortWidth));
    param.recv_enable = static_cast<int32_t>(selection->get_int("recv_enable"));
    param.redial_count = static_cast<int32_t>(selection->get_int("redial_count"));
    param.redial_time = static_cast<int32_t>(selection->get_int("redial_time"));
    param.param_num = kRowParameters;
    for (int32_t i = 0; i < kRowParameters; ++i)
      text::copy_to_field(param.param[i], row_parameter(selection.recordset(), spec, i));

    // 6.5 The device folder is the driver's receive folder.
    const std::string folder = device_folder(id);
    std::error_code ignored;
    fs::create_directory(folder, ignored);
    text::copy_to_field(param.rcv_path, folder);

    // 6.6 Started, or first stopped when it is a restart.
    const bool restart = start == kRestartWanted;
    std::optional<Table> restarted = restart ? restart_stop(selection, id, port, *driver, result) : std::nullopt;
    if (restart) {
      if (!restarted) return Turn::kEnd;
    } else {
      engine_log("QuorrelDeviceControlEvent 開始中をセット", id);
      selection->edit();
      selection->set("status", kStatusStarting);
      selection->set("start", kStarted);
      selection->set("refresh", 0);
    }
    db::Recordset& row = restarted ? restarted->recordset() : selection.recordset();

    // 6.7 A waiting port change takes effect now.
    const std::string port_new = row.is_null("port_new") ? std::string() : row.get_text("port_new");
    if (!port_new.empty() && port_new != port) {
      port = port_new;
      debug_log(kLogPortChange | kKindText, "QuorrelDeviceSetParam port_new =", 0, port.c_str(), 0);
      row.set("port", port);
      row.set("port_new", "");
    }

    // 6.8 The capabilities, as "GetCap before Start" says.
    char model_path[256] = {};
    int32_t query = kFaxCtrlOk;
    if (shared.getcap_before_start != 0) {
      GetCapParam getcap{};
      std::memcpy(&getcap, spec.getcap_param, sizeof getcap);
      const int32_t flags = shared.getcap_before_start == 1 ? kGetCapApplyDefaults : 0;
      query = DeviceControlGetDevCap(type, port.c_str(), &cap, &getcap, &param, model_path, flags);
    }
    if (query != kFaxCtrlOk) {
      engine_log("QuorrelDeviceControlEvent GetCap..NG...Retry Next", 0, port.c_str());
      row.set("status", kStatusFailure);
      row.set("start", kStartFailed);
      row.update();
      return Turn::kNext;
    }

    // 6.9 What the query found goes into the row.
    engine_log("QuorrelDeviceControlEvent devcap.product_name set", 0,
               column_text(cap.product_name, sizeof cap.product_name, sizeof cap.product_name - 1).c_str());
    engine_log("QuorrelDeviceControlEvent devcap.manufacturer set", 0,
               column_text(cap.manufacturer, sizeof cap.manufacturer, sizeof cap.manufacturer - 1).c_str());
    write_capability_columns(row, cap, type);
    row.set("param_num", param.param_num);
    for (int32_t i = kRowParameters; i < std::clamp(param.param_num, 0, kFaxCtrlParamMax); ++i)
      row.set("param" + std::to_string(i), column_text(param.param[i], sizeof param.param[i], kParamWidth));
    row.update();
  } catch (const db::Error& error) {
    // 6.10 The device is not started and the event ends.
    log_database_error("QuorrelDeviceControlEvent#3", error);
    result = kEventDatabaseError;
    return Turn::kEnd;
  }

  // 6.11 - 6.13 The driver, without the session.
  session_.reset();
  clear_placeholders(param);
  const int32_t started = start_driver(*driver, port, param);

  // 6.14 - 6.15 The answer is recorded, whatever else is running.
  session_.emplace(wait_for_session("QuorrelDeviceControlEvent Busy, Retry"));
  if (started != kFaxCtrlOk) mark_start_failed(id, port);
  return Turn::kNext;
}

std::optional<Table> ControlEvent::restart_stop(Table& selection, int32_t id, const std::string& port,
                                                const DriverEntries& driver, int32_t& result) {
  // R1. Stopping.
  engine_log("QuorrelDeviceControlEvent 停止中をセット", id);
  selection->edit();
  selection->set("status", kStatusStopping);
  selection->set("start", kRestartWanted);
  selection->update();
  selection.close();
  session_.reset();
  engine_log("QuorrelDeviceControlEvent @@@ NORBELデバイス制御終了 @@@    ");
  engine_log("QuorrelDeviceControlEvent port                           = ", 0, port.c_str());

  // R2. The driver lets the port go.
  const int32_t ended = end_driver(driver, port, "QuorrelDeviceControlEvent", " NG..RETRY");

  // R3. The driver's report ends the stopping state; wait for it a while.
  if (ended == kFaxCtrlOk) {
    int32_t budget = settings().device_stop_timer;
    int32_t allowance = kSessionAllowance;
    for (;;) {
      budget -= kPollMs;
      if (budget <= 0) break;
      std::optional<Session> session;
      session.emplace(kSessionDevice);
      while (!*session && allowance > 0) {
        engine_log("QuorrelDeviceControlEvent Device Stop DB BUSY", allowance);
        pause_ms(kSessionRetryMs);
        --allowance;
        budget -= kSessionRetryMs;
        session.emplace(kSessionDevice);
      }
      if (allowance <= 0) break;
      try {
        Table stopping(kStoppingOfPortSql, kOpenSnapshot, {kStatusStopping, port});
        if (!stopping || stopping->eof()) break;
      } catch (const db::Error& error) {
        log_database_error("QuorrelDeviceControlEvent", error);
        break;
      }
      session.reset();
      pause_ms(kPollMs);
      budget -= kPollMs;
      engine_log("QuorrelDeviceControlEvent Wait for Stopping", budget);
    }
  }

  // R4 - R5. The row again.
  session_.emplace(kSessionDevice);
  if (!*session_) {
    engine_log("QuorrelDeviceControlEvent SemOpen BUSY #3");
    result = kEventBusy;
    return std::nullopt;
  }
  std::optional<Table> row;
  row.emplace(kDeviceByIdSql, kOpenDynaset, db::Params{id});
  if (!row->updatable() || (*row)->eof()) {
    result = kEventBusy;
    return std::nullopt;
  }
  // R6. Started again; a device whose stop failed is started all the same.
  (*row)->edit();
  if (ended == kFaxCtrlOk) {
    engine_log("QuorrelDeviceControlEvent 開始中をセット", id);
    (*row)->set("status", kStatusStarting);
    (*row)->set("start", kStarted);
    (*row)->set("refresh", 0);
  } else {
    (*row)->set("status", kStatusFailure);
    (*row)->set("start", kStartWanted);
  }
  return row;
}

void ControlEvent::mark_start_failed(int32_t id, const std::string& port) {
  try {
    Table row(kDeviceByIdSql, kOpenDynaset, {id});
    if (!row.updatable() || row->eof()) return;
    engine_log("QuorrelDeviceControlEvent START..NG...Retry Next", 0, port.c_str());
    row->edit();
    row->set("status", kStatusFailure);
    row->set("start", kStartFailed);
    row->update();
  } catch (const db::Error& error) {
    log_database_error("QuorrelDeviceControlEvent#4", error);
  }
}

// ---------------------------------------------------------------------------
// The stop.

// One device of the stop's selection taken out of service: [start] 0 and
// "stopping" (a device kept out of service keeps its status 5), its driver
// ended, its folder removed. False when no device is left or the table could
// not be read.
bool stop_one(const char* port_filter, int32_t& allowance, int32_t& result) {
  int32_t id = 0;
  int32_t type = 0;
  std::string port;
  {
    Session session = take_with_allowance(allowance, "QuorrelDeviceControlStop Device Stop BUSY");
    try {
      std::optional<Table> rows;
      if (port_filter != nullptr)
        rows.emplace(kStopOfPortSql, kOpenDynaset, db::Params{port_filter});
      else
        rows.emplace(kStopAllSql, kOpenDynaset);
      if (!rows->updatable()) {
        engine_log("QuorrelDeviceControlStop Table Open Error");
        return false;
      }
      if ((*rows)->eof()) {
        engine_log("QuorrelDeviceControlStop Table not found", 0, port_filter);
        return false;
      }
      id = static_cast<int32_t>((*rows)->get_int("id"));
      type = static_cast<int32_t>((*rows)->get_int("type"));
      port = (*rows)->get_text("port");
      const bool disabled = (*rows)->get_int("status") == kStatusDisabled;
      (*rows)->edit();
      (*rows)->set("start", kStartWanted);
      if (!disabled) (*rows)->set("status", kStatusStopping);
      (*rows)->update();
    } catch (const db::Error& error) {
      log_database_error("QuorrelDeviceControlStop", error);
      return false;
    }
  }
  const DriverEntries* driver = type >= 0 && type < kDeviceTypes ? driver_of(type) : nullptr;
  if (driver == nullptr) {
    engine_log("QuorrelDeviceControlStop not lording DLL");
  } else if (end_driver(*driver, port, "QuorrelDeviceControlStop", " NG, RETRY") != kFaxCtrlOk) {
    result = kStopDriverFailed;
  }
  if (!keep_folders()) {
    const std::string folder = device_folder(id);
    engine_log("QuorrelDeviceControlStop RemoveFolder() CALL", 0, folder.c_str());
    RemoveFolder(folder.c_str());
  }
  return true;
}

// Waits up to three "Device Stop Timer" for every stopping device to report;
// false when the budget or the session allowance ran out first.
bool wait_for_stopped(int32_t& allowance) {
  int32_t budget = 3 * settings().device_stop_timer;
  while (budget > 0) {
    Session session = take_with_allowance(allowance, "QuorrelDeviceControlStop2 Device Stop DB BUSY");
    if (!session) return false;
    try {
      Table stopping(kStoppingSql, kOpenSnapshot, {kStatusStopping});
      if (!stopping || stopping->eof()) return true;
    } catch (const db::Error& error) {
      log_database_error("QuorrelDeviceControlStop 2", error);
      return true;
    }
    session.close();
    pause_ms(kPollMs);
    budget -= kPollMs;
    engine_log("QuorrelDeviceControlStop2 Wait for Stop", budget);
  }
  return false;
}

// Devices still stopping after the wait did not finish: a failure, to be
// started again.
void reset_stopping(int32_t& allowance) {
  const Session session = take_with_allowance(allowance, "QuorrelDeviceControlStop2 Wait for Stop DB BUSY");
  try {
    Table rows(kStoppingSql, kOpenDynaset, {kStatusStopping});
    if (!rows.updatable()) return;
    for (; !rows->eof(); rows->move_next()) {
      rows->edit();
      rows->set("start", kStartWanted);
      rows->set("status", kStatusFailure);
      rows->update();
    }
  } catch (const db::Error& error) {
    log_database_error("QuorrelDeviceControlStop 3", error);
  }
}

}  // namespace

int32_t DeviceControlEvent() {
  engine_log("QuorrelDeviceControlEvent START ");
  pause_ms(settings().device_safe_wait);
  int32_t result = kEventDone;
  {
    ControlEvent event;
    result = event.run();
  }
  engine_log("QuorrelDeviceControlEvent RETURN", result);
  return result;
}

int32_t DeviceControlStop(const char* port) {
  int32_t result = kStopDone;
  int32_t allowance = kSessionAllowance;
  while (stop_one(port, allowance, result)) {
  }
  if (!wait_for_stopped(allowance)) reset_stopping(allowance);
  if (port == nullptr && !keep_folders()) {
    const std::string common = device_folder(0);
    engine_log("QuorrelDeviceControlStop RemoveFolder() CALL", 0, common.c_str());
    RemoveFolder(common.c_str());
  }
  DeviceControlFaxLogCleanUp(port);
  return result;
}

}  // namespace zep::quorrel
