// GavrinConnectTest's work: a hand-made TCP test of an SMTP server. Connects,
// reads the greeting line, says QUIT when the greeting is positive, and
// reports what happened. Never raises; closes what it opened on every path.
#pragma once

#include <cstdint>

#include "zep/mail/gavrin.h"

namespace zep::gavrin {

int32_t connect_test(const GavrinServer& server, int32_t timeout_ms, char* reply, int32_t reply_size);

}  // namespace zep::gavrin
