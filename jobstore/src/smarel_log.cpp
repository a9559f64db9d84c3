// Smarel.log writer over the shared ring log's record code (see smarel_log.h).
#include "smarel_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "store_settings.h"
#include "zep/ring_log.h"

namespace zep::smarel {

// The copy supplies the closing zero byte that a view need not have; whatever is thrown here comes
// back as kWriteFailed.
int32_t write_smarel_log(int32_t code, std::string_view text) {
  try {
    static constexpr ring_log::Layout kLayout{kLogRecordSize, kLogTextLimit, kLogWrapSize};
    const std::string line(text);
    return ring_log::write_text_line(log_file_path(), kLayout, code, line.c_str());
  } catch (...) {
    return ring_log::kWriteFailed;
  }
}

// Formats twice: the first pass only measures and uses up args, so the second needs its own copy.
// On a negative length no line is written.
void vlog_line(int32_t code, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length >= 0) {
    // One byte more for the closing zero, which the view passed on leaves out.
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    write_smarel_log(code, std::string_view(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(again);
}

void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlog_line(0, format, args);
  va_end(args);
}

void log_failure(int32_t code) { log_line("%s [ERROR CODE]=%ld", "Error", static_cast<long>(code)); }

}  // namespace zep::smarel
