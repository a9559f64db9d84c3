// The five exports of Corrin.so: thin boundaries that log their start and end
// lines, call the library's C++ code, catch everything and answer 0 or
// kCorrinFailed. With the fax core unbound at load every export fails.
#include "core_binding.h"
#include "corrin_log.h"
#include "send_log_delete.h"
#include "sync_threads.h"
#include "zep/corrin.h"

namespace {

namespace zc = zep::corrin;

// Any failure of the start or the end becomes kCorrinFailed.
int32_t as_export_result(int32_t result) { return result == zc::kCorrinOk ? zc::kCorrinOk : zc::kCorrinFailed; }

int32_t start(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify, DocumentRegisterCallback docreg) {
  if (!zc::core_bound()) return zc::kCorrinFailed;
  try {
    return as_export_result(zc::create_sync(sync_time, pbget_time, notify, docreg));
  } catch (...) {
    return zc::kCorrinFailed;
  }
}

}  // namespace

CORRIN_API int32_t CorrinStart(int32_t sync_time) {
  zc::log_line(0, ">> CorrinStart Start(sync_time=%dms)", sync_time);
  const int32_t result = start(sync_time, sync_time, nullptr, nullptr);
  zc::write_log(result, "<< CorrinStart End");
  return result;
}

CORRIN_API int32_t CorrinStartEx(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify) {
  zc::log_line(0, ">> CorrinStartEx Start(sync_time=%dms pbget_time=%dms)", sync_time, pbget_time);
  const int32_t result = start(sync_time, pbget_time, notify, nullptr);
  zc::write_log(result, "<< CorrinStartEx End");
  return result;
}

CORRIN_API int32_t CorrinStart35(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify,
                                 DocumentRegisterCallback docreg) {
  zc::log_line(0, ">> CorrinStart35 Start(sync_time=%dms pbget_time=%dms)", sync_time, pbget_time);
  const int32_t result = start(sync_time, pbget_time, notify, docreg);
  zc::write_log(result, "<< CorrinStart35 End");
  return result;
}

CORRIN_API int32_t CorrinEnd() {
  zc::write_log(0, ">> CorrinEnd Start");
  int32_t result = zc::kCorrinFailed;
  if (zc::core_bound()) {
    try {
      result = as_export_result(zc::close_sync());
    } catch (...) {
      result = zc::kCorrinFailed;
    }
  }
  zc::write_log(result, "<< CorrinEnd End");
  return result;
}

CORRIN_API int32_t CorrinSendLogDelete(const char* computer_name) {
  if (!zc::core_bound()) return zc::kCorrinFailed;
  try {
    return zc::send_log_delete(computer_name);
  } catch (...) {
    return zc::kCorrinFailed;
  }
}
