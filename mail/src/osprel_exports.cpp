// Exports of Osprel.so: argument checks and the exception boundary. The work
// is in osprel_polling.cpp.
#include <exception>

#include "osprel_polling.h"
#include "zep/mail/osprel.h"

extern "C" {

ZEP_MAIL_EXPORT int32_t OsprelPolling(const OsprelParam* param, const char* save_folder,
                                      OsprelCallback callback, intptr_t context) {
  if (param == nullptr || save_folder == nullptr || callback == nullptr)
    return zep::osprel::kOsprelFailed;
  try {
    return zep::osprel::poll_mailbox(*param, save_folder, callback, context);
  } catch (...) {
    return zep::osprel::kOsprelFailed;
  }
}

ZEP_MAIL_EXPORT int32_t OsprelCheckAccount(const OsprelParam* param) {
  if (param == nullptr) return zep::osprel::kOsprelFailed;
  try {
    return zep::osprel::check_account(*param);
  } catch (...) {
    return zep::osprel::kOsprelFailed;
  }
}

}  // extern "C"
