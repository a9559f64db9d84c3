// Smarel.log: the store's own debug log, a ring of 1,024-byte records in the
// line layout of the shared ring log (stamp, code as "%5d", text from byte 28,
// at most 994 bytes), wrapping at 1 MiB. Every store operation writes its
// entry line, the statements it runs and its outcome line here.
//
// A line that cannot be written is lost; the operation goes on. Passwords
// never reach the log: statements are logged with CSPass as "********" and the
// PIN stretch of CSNumber starred (mask_statement_value).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/pin_stretch.h"

namespace zep::smarel {

inline constexpr std::size_t kLogRecordSize = 1024;
inline constexpr std::size_t kLogTextLimit = 994;
inline constexpr int64_t kLogWrapSize = 1048576;

// Writes one line with `code` (0 for every operation but journal saving).
// Results of the ring log: 0, -61, -63, -64.
int32_t write_smarel_log(int32_t code, std::string_view text);

// printf-style lines, as the operations format them.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a code and the arguments as a va_list.
void vlog_line(int32_t code, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The failure line "Error [ERROR CODE]=<code>".
void log_failure(int32_t code);

// The PIN stretch rule, shared with the sharing library's log.
using zep::mask_pin_stretch;
using zep::replace_pin_stretches;

}  // namespace zep::smarel
