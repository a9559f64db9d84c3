// The work behind GavrinTransfer/GavrinTransferEx: one mail handed to the
// mail component, and the mapping of the component's error numbers (with
// the SMTP reply code parsed out of a refusal's description) to the results
// the caller acts on.
//
// Called only by gavrin_exports.cpp. Keeps no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zep/mail/gavrin.h"

namespace zep::gavrin {

int32_t transfer(const GavrinServer& server, const GavrinMail& mail, const GavrinHeader* headers,
                 const GavrinOption* option);

// The SMTP reply code in a refusal's description: its first 255 characters,
// from just after the first CR LF CR LF (from the start when there is none),
// the leading digits of the text up to the next blank; nullopt when no blank
// follows.
std::optional<int32_t> smtp_reply_code(std::string_view description);

// Component error number (and description) -> result of GavrinTransferEx.
int32_t map_transfer_error(int32_t component_code, std::string_view description);

}  // namespace zep::gavrin
