// Wyvel.so's seven driver exports and its load and unload.
//
// Load: the two locks exist from static initialisation; the log is set to
// its defaults, then Pardell, Sorvin, Gavrin, Osprel and Ferrad are bound.
// Without Pardell, Gavrin or Ferrad the load is recorded as failed and every
// export answers its failure code (FaxCtrlGetDevCap -7, the others -1).
// Unload stops any port still running, then releases the libraries.
#include <cstring>
#include <string>

#include "device_capability.h"
#include "library_bindings.h"
#include "port_threads.h"
#include "wyvel_log.h"
#include "snmp_access.h"
#include "wyvel_settings.h"
#include "zep/settings_chain.h"

// C linkage keeps the names unmangled, so a program can look them up as plain "FaxCtrlStart";
// default visibility keeps them exported even in a build that hides other symbols.
#define WYVEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace wyvel = zep::wyvel;

// Written only by the load function. FaxCtrlStart and FaxCtrlGetDevCap test it before they do any
// work.
bool loaded = false;

// Runs while the dynamic loader brings the library in, so no exception may leave it: the loader
// has no handler for one.
__attribute__((constructor)) void wyvel_load() {
  try {
    wyvel::init_log(nullptr, 0, 0);
    loaded = wyvel::load_libraries({wyvel::directory_path(zep::settings::kSchedulerSubkey),
                                    wyvel::directory_path(zep::settings::kFaxSubkey)});
    // A partial bind is undone, so a failed load does not keep hold of the libraries that were
    // found.
    if (!loaded) wyvel::free_libraries();
    wyvel::set_snmp_get_devcap(wyvel::ZepSnmpGetDevCap);
  } catch (...) {
    // The exception may come after loaded was already set to true, so it is put back here.
    loaded = false;
  }
}

__attribute__((destructor)) void wyvel_unload() { wyvel::free_libraries(); }

// A null port prints as "(Port=)"; building a std::string from a null pointer would be undefined
// behaviour.
std::string port_args(const char* port) { return std::string("(Port=") + (port == nullptr ? "" : port) + ")"; }

// The frame of an export: ">> name Start(Port=...)" and "<< name End  (Port=...)".
wyvel::Frame export_frame(const char* name, const char* port) {
  // The two leading spaces of the end text make up for "End" being two letters shorter than
  // "Start", so both log lines align.
  return wyvel::Frame(wyvel::Frame::Kind::kExport, name, port_args(port), "  " + port_args(port));
}

}  // namespace

WYVEL_EXPORT int32_t FaxCtrlStart(const char* port, const FaxCtrl_DevParam* param, FaxCtrl_NotifyStatus callback) {
  auto frame = export_frame("FaxCtrlStart", port);
  try {
    if (!loaded || port == nullptr || param == nullptr) return frame.result(kFaxCtrlFailed);
    // The limit only bounds the logging loop below; param itself is passed on unchanged. A zero or
    // negative param_num logs nothing.
    const int32_t count = param->param_num > kFaxCtrlParamMax ? kFaxCtrlParamMax : param->param_num;
    for (int32_t i = 0; i < count; ++i) {
      // Neither the mailbox password nor the SNMP community reaches the log.
      const bool secret = i == wyvel::kParamPassword || i == wyvel::kParamCommunity;
      const std::string value = secret ? "********" : wyvel::param_text(param, i);
      wyvel::log_line(0, "$$ DevParam->param[%d] = '%s'", i, value.c_str());
    }
    // Tested after the parameters are logged, so a start refused for its missing callback still
    // leaves them in the log.
    if (callback == nullptr) {
      wyvel::log_line(-1, "[FaxCtrlStart] ｺｰﾙﾊﾞｯｸ関数の指定がされていません。");
      return frame.result(kFaxCtrlFailed);
    }
    // A second start for a running port must return here, before the cleanup further down, which
    // would close the port that is already at work.
    if (wyvel::FaxCtrlFaxNetJmng(port, wyvel::TableMode::kFind) != nullptr) {
      wyvel::log_line(-1, "[FaxCtrlStart] 制御スレッドは既に存在します(Port=%s)", port);
      return frame.result(kFaxCtrlFailed);
    }
    bool created = false;
    const int32_t result = wyvel::FaxCtrlCommCreate(port, param, callback, &created);
    if (result != 0) {
      // Clears away whatever the failed creation left under this port. The close result is dropped
      // and the creation's own code is replaced by kFaxCtrlFailed.
      wyvel::FaxCtrlCommClose(port);
      return frame.result(kFaxCtrlFailed);
    }
    return frame.result(kFaxCtrlOk);
  } catch (...) {
    // Callers come in through a C interface, so every exception is turned into a return code here.
    return frame.result(kFaxCtrlFailed);
  }
}

WYVEL_EXPORT int32_t FaxCtrlEnd(const char* port) {
  auto frame = export_frame("FaxCtrlEnd", port);
  try {
    // Unlike in the other exports, a null port is a success here: there is nothing to end.
    if (port == nullptr) return frame.result(kFaxCtrlOk);
    return frame.result(wyvel::FaxCtrlCommClose(port));
  } catch (...) {
    return frame.result(kFaxCtrlFailed);
  }
}

WYVEL_EXPORT int32_t FaxCtrlSendData(const char* port, const FaxCtrl_SendData* data) {
  auto frame = export_frame("FaxCtrlSendData", port);
  try {
    if (port == nullptr || data == nullptr) return frame.result(kFaxCtrlFailed);
    int32_t job_id = 0;
    const int32_t result = wyvel::FaxCtrlCommSendData(port, data, &job_id);
    // One return value carries both outcomes: the new job's id when the call gave 0, otherwise the
    // error code unchanged.
    return frame.result(result == 0 ? job_id : result);
  } catch (...) {
    return frame.result(kFaxCtrlFailed);
  }
}

WYVEL_EXPORT int32_t FaxCtrlJobCancel(const char* port, int32_t job_id) {
  char args[320];
  // Used for logging only. Besides the port, the text needs at most 25 characters and a NUL, which
  // leaves 294 for the port; snprintf cuts a longer one.
  std::snprintf(args, sizeof args, "(Port=%s JobID=%d)", port == nullptr ? "" : port, job_id);
  wyvel::Frame frame(wyvel::Frame::Kind::kExport, "FaxCtrlJobCancel", args, std::string("  ") + args);
  try {
    if (port == nullptr) return frame.result(kFaxCtrlFailed);
    return frame.result(wyvel::FaxCtrlCommJobCancel(port, job_id));
  } catch (...) {
    return frame.result(kFaxCtrlFailed);
  }
}

WYVEL_EXPORT int32_t FaxCtrlGetDevCap(const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param) {
  auto frame = export_frame("FaxCtrlGetDevCap", port);
  try {
    if (!loaded || port == nullptr || cap == nullptr) return frame.result(kFaxCtrlNoCapability);
    // param is optional: null is passed on as it is. Only non-zero entries are logged, to keep the
    // log short.
    if (param != nullptr)
      for (int i = 0; i < 16; ++i)
        if (param->param[i] != 0) wyvel::log_line(0, "$$ GetCapParam->param[%d] = '%d'", i, param->param[i]);
    return frame.result(wyvel::ExecuteGetDevCap(port, cap, param));
  } catch (...) {
    return frame.result(kFaxCtrlNoCapability);
  }
}

WYVEL_EXPORT int32_t FaxCtrlGetRoutingTable(const char* port, FaxCtrl_RoutingTable* table) {
  auto frame = export_frame("FaxCtrlGetRoutingTable", port);
  try {
    if (port == nullptr || table == nullptr) return frame.result(kFaxCtrlFailed);
    return frame.result(wyvel::FaxCtrlCommGetRouting(port, table));
  } catch (...) {
    return frame.result(kFaxCtrlFailed);
  }
}

WYVEL_EXPORT int32_t FaxCtrlSetRoutingTable(const char* port, FaxCtrl_RoutingTable* table) {
  auto frame = export_frame("FaxCtrlSetRoutingTable", port);
  try {
    // Only the pointers are checked here. Whether the port exists is left to
    // FaxCtrlCommSetRouting, whose code is returned unchanged.
    if (port == nullptr || table == nullptr) return frame.result(kFaxCtrlFailed);
    return frame.result(wyvel::FaxCtrlCommSetRouting(port, table));
  } catch (...) {
    return frame.result(kFaxCtrlFailed);
  }
}
