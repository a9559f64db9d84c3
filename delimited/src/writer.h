// The writer instance: creates a delimited file and appends lines of items.
//
// State (one writer, one thread at a time):
//
//   created (no file) --create() 0--> file open, empty --set_item_count()-->
//        ^   create() -50: no file          |
//        |                                  +--write_line()--> line appended
//        +------------- close() 0 ----------+
//
// Items are written unchanged (quoting them is the caller's task), each cut to
// 260 bytes, separated by one delimiter byte, and every line ends with CR LF.
// Each line goes to the file before write_line() returns; nothing is buffered
// between calls, so a failed write leaves exactly the part written so far.
// The line is gathered first and written at once: one system call per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zep/unique_fd.h"
#include "zep/strarray.h"

namespace zep::delvor {

inline constexpr int32_t kWrittenItemMaxBytes = 260;

class Writer {
 public:
  // Creates path, or empties it when it exists; 0 or -50 (no file afterwards).
  int32_t create(const char* path);
  void set_item_count(int32_t count) { item_count_ = count; }
  void set_delimiter(unsigned char d) { delimiter_ = d; }  // kept; writing does not use it

  // Writes elements 0 .. count-1 of items, separated by the first byte of
  // delimiter_text (a zero byte when it is empty or absent), then CR LF.
  // 0, or -60 when a write fails or is short, when no file is open, or when the
  // array has fewer elements than the item count (then nothing is written).
  int32_t write_line(const ZepStrArray* items, const char* delimiter_text);

  // 0, or -30 when no file is open.
  int32_t close();

 private:
  UniqueFd fd_;
  int32_t item_count_ = 0;
  unsigned char delimiter_ = 0;
  std::string line_;  // the line being written; its memory is kept between lines
  std::vector<std::string_view> items_;  // the line's items, taken at once
};

}  // namespace zep::delvor
