// Exports of Gavrin.so: argument checks and the exception boundary. The work
// is in gavrin_transfer.cpp and gavrin_connect_test.cpp.
#include "gavrin_connect_test.h"
#include "gavrin_transfer.h"
#include "zep/mail/gavrin.h"

extern "C" {

ZEP_MAIL_EXPORT int32_t GavrinTransferEx(const GavrinServer* server, const GavrinMail* mail,
                                         const GavrinHeader* headers, const GavrinOption* option) {
  if (server == nullptr || mail == nullptr) return zep::gavrin::kGavrinFailed;
  // A count of 0 allows a null array. With a null array transfer skips the headers without an
  // error, so a mail would go out lacking them if it were not stopped here.
  if (mail->header_count > 0 && headers == nullptr) return zep::gavrin::kGavrinFailed;
  try {
    return zep::gavrin::transfer(*server, *mail, headers, option);
  } catch (...) {
    // transfer has already mapped component errors; anything else, such as std::bad_alloc, must
    // not cross the C interface.
    return zep::gavrin::kGavrinFailed;
  }
}

ZEP_MAIL_EXPORT int32_t GavrinTransfer(const GavrinServer* server, const GavrinMail* mail,
                                       const GavrinHeader* headers) {
  return GavrinTransferEx(server, mail, headers, nullptr);
}

ZEP_MAIL_EXPORT int32_t GavrinConnectTest(const GavrinServer* server, int32_t timeout_ms,
                                          char* reply, int32_t reply_size) {
  // The reply buffer stays untouched on this path, whereas a server record without a name gets it
  // emptied.
  if (server == nullptr) return zep::gavrin::kConnectNoAddress;
  try {
    return zep::gavrin::connect_test(*server, timeout_ms, reply, reply_size);
  } catch (...) {
    return zep::gavrin::kConnectNoLine;
  }
}

}  // extern "C"
