// The reader instance: opens a delimited file, checks its bytes, counts the
// items of its first line and delivers it line by line as item texts.
//
// State (one reader, one thread at a time):
//
//   created --open() 0/-20/-100--> open at start --set_delimiter()--> ...
//      |  open() -5/-10: no file        |
//      |                                +--count()--> item count N, at start
//      |                                +--read_line()--> next line, in file order
//      |                                +--rewind()--> at start
//      +<------------- close() 0 -------+   (close() -40: stays open)
//
// Quoting, both in count() and read_line(): a quote opens a quoted stretch when
// the byte before it is the delimiter (the first byte of a call counts as
// following one) or when it directly follows a quote that has just closed a
// stretch; inside a stretch the delimiter, LF and CR are ordinary bytes and the
// next quote closes it. A line ends at the first LF or CR outside quotes.
//
// Limits with N items per line: a line, its line end included, holds at most
// 261 x N - 1 bytes; items after the N-th are dropped; an item of 260 bytes or
// more keeps its first 259 before its quotes are removed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "stop_set.h"
#include "text_stream.h"

namespace zep::delvor {

// Per line, per item, as the reader's limits count them.
inline constexpr int64_t kLineBytesPerItem = 261;
inline constexpr size_t kItemCutAt = 260;     // an item this long or longer is cut ...
inline constexpr size_t kItemKeptBytes = 259;  // ... to this many bytes
inline constexpr unsigned char kQuote = 0x22;

// Removes the quotes of one item in place, as the reader delivers it: the
// opening quote, a closing quote at the end, and the first of each doubled pair
// inside a quoted stretch (QabcQ -> abc, QaQQbQ -> aQb, abQc unchanged). Returns
// the new length.
size_t remove_quotes(unsigned char* item, size_t length);

// The bytes of the line being read. Keeps its memory from line to line (a long
// import does not allocate per line) unless a huge line made it grow. Its
// memory always reaches kCopyBlock bytes past the stored ones, so that a short
// run from the stream's padded buffer is copied as one fixed-size block (no
// call per run) and the bytes copied past the run are simply overwritten later.
class LineBuffer {
 public:
  static constexpr size_t kCopyBlock = TextStream::kReadPadding;

  void clear() {
    size_ = 0;
    if (capacity_ > kKeepCapacity) {
      data_.reset();
      capacity_ = 0;
    }
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  unsigned char* data() { return data_.get(); }
  unsigned char operator[](size_t i) const { return data_[i]; }
  // p must be readable for max(n, kCopyBlock) bytes (the stream's buffer is).
  void append_padded(const unsigned char* p, size_t n) {
    if (size_ + n + kCopyBlock > capacity_) grow(size_ + n);
    if (n <= kCopyBlock) {
      copy_block(data_.get() + size_, p);
    } else {
      std::memcpy(data_.get() + size_, p, n);
    }
    size_ += n;
  }
  void push_back(unsigned char c) {
    if (size_ + 1 + kCopyBlock > capacity_) grow(size_ + 1);
    data_[size_++] = c;
  }

 private:
  static constexpr size_t kKeepCapacity = size_t{1} << 20;
  static void copy_block(unsigned char* to, const unsigned char* from) {
#ifdef __SSE2__
    // Four plain vector moves; a fixed-size memcpy may become a slow string move.
    for (size_t k = 0; k < kCopyBlock; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
#else
    std::memcpy(to, from, kCopyBlock);
#endif
  }
  // Room for `needed` bytes and the copy block after them.
  void grow(size_t needed) {
    size_t capacity = capacity_ == 0 ? 4096 : capacity_;
    while (capacity < needed + kCopyBlock) capacity *= 2;
    auto bigger = std::make_unique<unsigned char[]>(capacity);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<unsigned char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// One line's items, views into the reader's buffer; valid until the next call
// on the same reader. Odd-length items already carry their appended zero byte.
using LineItems = std::vector<std::string_view>;

class Reader {
 public:
  // Opens path (closing any file held before) and checks its bytes up to the end
  // of the data or the first lone CR; the file is left at its start.
  // 0, -10, -20, -40, -100 (delvor.h); the file stays open for 0, -20, -40, -100.
  int32_t open(const char* path);
  bool is_open() const { return stream_ != nullptr; }

  void set_delimiter(unsigned char d) {
    delimiter_ = d;
    stops_ = line_stops(d);
    in_place_ = reads_in_place(d);
  }
  int32_t item_count() const { return item_count_; }

  // Counts from the current position: items of the first line and lines.
  // 0, -20, -40; writes both outs in every case (0 and 0 for -20). Right
  // after open(), or after an earlier count, with no line read since and the
  // same delimiter, the count open() made is answered without reading again.
  int32_t count(int32_t* items, int32_t* lines);

  // 0 or -40.
  int32_t rewind();

  // Reads the next line. 0 with the line's items in items() (none when the
  // line starts with a zero byte), -20 at the end of the data, -70 when the line
  // is longer than its buffer (the position is then inside that line).
  int32_t read_line();
  const LineItems& items() const { return items_; }

  // 0, -40 (the file stays open) or -30 when no file is open.
  int32_t close();

 private:
  // The line straight from the stream's buffer (reader.cpp); false, with
  // nothing consumed, when the byte-wise way must read it.
  bool read_line_in_place();
  // What a count found; items and lines are 0 when it found no data.
  struct Counted {
    unsigned char delimiter = ',';
    bool any = false;
    int32_t items = 0;
    int32_t lines = 0;
  };
  // Counts from the current position to the end of the data.
  Counted count_from_here();
  // Items from the line at `line`: `found` items, each beginning at its
  // starts_ entry, the last one ending before `end`.
  void deliver(unsigned char* line, size_t found, int64_t end);

  std::unique_ptr<TextStream> stream_;
  int32_t item_count_ = 0;
  // The last count from the file's start, kept only while the position is
  // still there (from open() to the first line read); empty otherwise.
  std::optional<Counted> counted_;
  // The delimiter before the first set_delimiter(): a comma, the delimiter of
  // the address book's default file type.
  unsigned char delimiter_ = ',';
  // The bytes that counting and line reading must look at one by one.
  static StopSet line_stops(unsigned char delimiter) {
    return StopSet::any_of({kQuote, delimiter, kLineFeed});
  }
  StopSet stops_ = line_stops(',');
  // A delimiter that is itself a quote or a byte that text mode translates
  // or ends on leaves every line to the byte-wise way.
  static bool reads_in_place(unsigned char delimiter) {
    return delimiter != kQuote && delimiter != kLineFeed && delimiter != kCarriageReturn &&
           delimiter != kEndOfFileMark;
  }
  bool in_place_ = reads_in_place(',');
  // Kept between calls so that a long import does not allocate per line.
  LineBuffer line_;
  std::vector<int64_t> starts_;
  std::vector<uint8_t> quote_counts_;  // per item found, its quotes (up to 255)
  LineItems items_;
};

}  // namespace zep::delvor
