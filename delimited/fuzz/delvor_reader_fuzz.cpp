// libFuzzer target for Delvor's reader: every input is a file, read the way the
// address book reads one (open, set the delimiter, count, read every line, close),
// once with a comma and once with the input's first byte as the delimiter, so
// that a quote, CR, LF or zero byte as delimiter gets its turn.
//
// Beyond the sanitizers it checks what callers rely on: only documented codes
// come back, no delivered item is longer than 260 bytes or of odd length, every
// successful read consumes data (so the loop ends), the elements past the
// line's items keep their contents, and the item count matches the count.
//
// The input lives in a memory file reached through /proc/self/fd, so the reader
// opens it by path like any other file and nothing touches the disk.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "delvor.h"
#include "fuzz_input.h"
#include "zep/strarray.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void read_all(const std::string& path, size_t size, int32_t delimiter) {
  const int32_t h = CreateIns(kDelvorReader);
  check(h != 0);
  const char* p = path.c_str();
  const int32_t opened = ImFileOpen(h, &p);
  check(opened == kDelvorOk || opened == kDelvorNoData || opened == kDelvorRefusedByte);
  check(ImSetDelimiter(h, delimiter) == delimiter);
  int32_t items = -1;
  int32_t lines = -1;
  const int32_t counted = ImGetCsvInfo(h, &items, &lines);
  check(counted == kDelvorOk || counted == kDelvorNoData);
  check(counted == kDelvorNoData ? items == 0 && lines == 0 : items >= 1 && lines >= 1);
  check(static_cast<size_t>(items) <= size + 1);

  zep::StrArrayPtr array(zep_strarray_create(items));
  ZepStrArray* raw = array.get();
  // Odd length: a delivered item is always even, so it never equals the marker.
  static constexpr char kMarker[] = "~untouched~";
  // Each successful read consumes at least one byte; one more call sees the end.
  size_t calls = 0;
  for (;; ++calls) {
    check(calls <= size + 1);
    for (int32_t i = 0; i < items; ++i) zep_strarray_put(raw, i, kMarker, sizeof kMarker - 1);
    const int32_t r = ImGetLineData(h, &raw);
    if (r == kDelvorNoData || r == kDelvorLineTooLong) break;
    check(r == kDelvorOk);
    bool untouched_seen = false;
    for (int32_t i = 0; i < items; ++i) {
      const char* bytes = nullptr;
      int32_t length = 0;
      check(zep_strarray_get(raw, i, &bytes, &length) == 0);
      const bool untouched = std::string(bytes, length) == kMarker;
      // Delivered items form a prefix of the array.
      check(!untouched_seen || untouched);
      untouched_seen = untouched_seen || untouched;
      if (!untouched) check(length <= 260 && length % 2 == 0);
    }
  }
  // Counted again from the start after the reads (a pass of its own), the
  // file gives what the count that rode along the open's check gave.
  check(ImResetFilePointer(h) == kDelvorOk);
  int32_t items_again = -1;
  int32_t lines_again = -1;
  check(ImGetCsvInfo(h, &items_again, &lines_again) == counted);
  check(items_again == items && lines_again == lines);
  check(ImFileClose(h) == kDelvorOk);
  int32_t unused = 0;
  DeleteIns(h, &unused);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zep::testing::fuzz_input_file(data, size);
  read_all(path, size, ',');
  if (size > 0) read_all(path, size, data[0]);
  return 0;
}
