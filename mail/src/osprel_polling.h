// The work behind Osprel's exports: one mailbox poll and one account check
// over the mail component, and the mapping of the component's error numbers
// to the results the callers act on.
//
// Called only by osprel_exports.cpp, which checks the arguments and catches
// everything. Keeps no state between calls; each call has its own component.
#pragma once

#include <cstdint>
#include <string_view>

#include "zep/mail/osprel.h"

namespace zep::osprel {

int32_t poll_mailbox(const OsprelParam& param, std::string_view save_folder,
                     OsprelCallback callback, intptr_t context);
int32_t check_account(const OsprelParam& param);

// Component error number -> result of OsprelPolling / OsprelCheckAccount.
int32_t map_polling_error(int32_t component_code);
int32_t map_check_error(int32_t component_code);

}  // namespace zep::osprel
