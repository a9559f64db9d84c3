// The reader: byte check at open, counting, line reading and quote removal.
// Every result code here is one of delvor.h; the exports pass them on unchanged.
#include "reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "delvor.h"

namespace zep::delvor {
namespace {

// Bytes that make the open check fail: 0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F, 0x7F.
// TAB and LF pass; a CR can only be a lone CR here and ends the check; 0x1A never
// arrives, since it ends the data.
constexpr std::array<bool, 256> make_refused_table() {
  std::array<bool, 256> t{};
  for (int c = 0x00; c <= 0x1F; ++c) t[c] = true;
  t[0x09] = false;
  t[0x0A] = false;
  t[0x0D] = false;
  t[0x7F] = true;
  return t;
}
constexpr std::array<bool, 256> kRefused = make_refused_table();

// Stands for "the previous byte was an ordinary one": never equal to a delimiter.
constexpr int kOrdinaryByte = 0x100;

const StopSet& check_stops() {
  static const StopSet stops = StopSet::control_bytes();
  return stops;
}

int32_t saturate(int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

// The quote flags shared by counting and line reading; fresh for every call.
struct QuoteState {
  bool quoted = false;
  bool just_closed = false;
  bool after_close = false;
  int previous;

  explicit QuoteState(unsigned char delimiter) : previous(delimiter) {}

  // After a run of n >= 1 ordinary bytes (no quote, delimiter or line end):
  // the first carries a just-closed flag into after-close, the next ones clear it.
  void skip(size_t n) {
    after_close = n == 1 ? just_closed : false;
    just_closed = false;
    previous = kOrdinaryByte;
  }

  // Before the byte is looked at: a quote inside a stretch closes it.
  void close_on(int c) {
    if (quoted && c == kQuote) {
      quoted = false;
      just_closed = true;
    }
  }
  // After the byte is taken: a quote after the delimiter, or right after a
  // closing quote, opens a stretch. A closing quote that itself follows the
  // delimiter therefore opens a new stretch at once.
  void open_on(int c, unsigned char delimiter) {
    if (c == kQuote && (previous == delimiter || after_close)) quoted = true;
    after_close = just_closed;
    just_closed = false;
  }
};

}  // namespace

size_t remove_quotes(unsigned char* item, size_t length) {
  const void* first = length == 0 ? nullptr : std::memchr(item, kQuote, length);
  if (first == nullptr) return length;
  // The bytes before the first quote stay where they are.
  size_t i = static_cast<size_t>(static_cast<const unsigned char*>(first) - item);
  size_t kept = i;
  bool opened = false;
  bool pending = false;
  for (; i < length; ++i) {
    const unsigned char b = item[i];
    bool drop = false;
    // The first rule that fits applies.
    if (b != kQuote) {
      pending = false;
    } else if (i == 0) {
      drop = true;  // the opening quote
      opened = true;
    } else if (i == length - 1) {
      drop = opened;  // the closing quote of an item that opened with one
    } else if (opened) {
      opened = false;  // the first of a pair is kept ...
      pending = true;
    } else if (pending) {
      drop = true;  // ... its second is dropped and the stretch goes on
      opened = true;
      pending = false;
    } else {
      pending = false;
    }
    if (!drop) item[kept++] = b;
  }
  return kept;
}

// The open check: ordinary bytes pass, a lone CR ends the check, a refused
// byte fails it. The stream delivers only stop bytes one by one, and with the
// check's stops those are the refused bytes, CR, and LF from a CR LF pair.
struct ByteCheck {
  bool any = false;
  int32_t result = kDelvorOk;

  size_t run(const unsigned char*, size_t n) {
    any = true;
    return n;
  }
  bool stop(int c) {
    any = true;
    if (c == kCarriageReturn) return false;  // the bytes after it are not examined
    if (kRefused[c]) {
      result = kDelvorRefusedByte;
      return false;
    }
    return true;
  }
};

int32_t Reader::open(const char* path) {
  // A file held from an earlier open is released first, so that it is not lost.
  stream_.reset();
  stream_ = TextStream::open(path);
  if (!stream_) return kDelvorCannotOpen;

  ByteCheck check;
  stream_->scan(check_stops(), check);
  int32_t result = check.any ? check.result : kDelvorNoData;
  if (!stream_->rewind()) result = kDelvorCannotRewind;
  return result;
}

// Counting: the first line's delimiters and all line ends outside quotes.
// After the first line a delimiter matters only as the byte before a quote,
// so from there on delimiters travel inside runs (far fewer stops) and a run
// that ends with one leaves it as the previous byte, as a stop would have.
struct Counter {
  explicit Counter(unsigned char d) : delimiter(d), q(d) {}
  unsigned char delimiter;
  QuoteState q;
  int64_t delimiters = 0;
  int64_t line_ends = 0;
  bool any = false;
  // While the first line is counted, its end halts the scan.
  bool first_line = true;

  size_t run(const unsigned char* p, size_t n) {
    any = true;
    q.skip(n);
    if (p[n - 1] == delimiter) q.previous = delimiter;
    return n;
  }
  bool stop(int c) {
    any = true;
    q.close_on(c);
    q.open_on(c, delimiter);
    if (!q.quoted) {
      if (c == delimiter && line_ends == 0) ++delimiters;
      if (c == kLineFeed || c == kCarriageReturn) ++line_ends;
    }
    q.previous = c;
    return !first_line || line_ends == 0;
  }
};

int32_t Reader::count(int32_t* items, int32_t* lines) {
  Counter counter(delimiter_);
  if (!stream_->scan(stops_, counter)) {
    // The first line is counted; the delimiter stops the scan no more,
    // unless it is one of these bytes itself.
    static const StopSet later_lines = StopSet::any_of({kQuote, static_cast<unsigned char>(kLineFeed)});
    counter.first_line = false;
    stream_->scan(later_lines, counter);
  }

  int32_t result = kDelvorOk;
  int32_t item_out = 0;
  int32_t line_out = 0;
  if (counter.any) {
    item_out = saturate(counter.delimiters + 1);
    line_out = saturate(counter.line_ends + 1);
  } else {
    result = kDelvorNoData;
  }
  item_count_ = item_out;
  if (items != nullptr) *items = item_out;
  if (lines != nullptr) *lines = line_out;
  if (!stream_->rewind()) result = kDelvorCannotRewind;
  return result;
}

int32_t Reader::rewind() { return stream_->rewind() ? kDelvorOk : kDelvorCannotRewind; }

// Collects one line into the reader's buffer and finds its item boundaries:
// starts[j] is where item j begins, `end` the boundary after the last item
// (one past its delimiter or line end).
struct LineCollector {
  LineCollector(unsigned char d, int32_t n, LineBuffer& line, std::vector<int64_t>& starts,
                std::vector<uint8_t>& quoted_items)
      : delimiter(d), items(n), limit(kLineBytesPerItem * n - 1), q(d), line(line),
        starts(starts), quoted_items(quoted_items) {}

  unsigned char delimiter;
  int64_t items;
  // With N of 0 or less nothing fits: the first byte already overflows the line.
  int64_t limit;
  QuoteState q;
  LineBuffer& line;
  std::vector<int64_t>& starts;
  std::vector<uint8_t>& quoted_items;  // per item: holds a quote (needs quote removal)
  int64_t delimiters = 0;
  bool full = false;
  bool too_long = false;
  bool ended = false;
  int64_t end = 0;

  [[gnu::always_inline]] size_t run(const unsigned char* p, size_t n) {
    const int64_t room = limit - static_cast<int64_t>(line.size());
    const size_t take = room <= 0 ? 0 : std::min<size_t>(n, static_cast<size_t>(room));
    line.append_padded(p, take);
    if (take < n) {
      too_long = true;  // the byte after the last one taken found the buffer full
      return take;
    }
    q.skip(n);
    return n;
  }

  [[gnu::always_inline]] bool stop(int c) {
    q.close_on(c);
    if (static_cast<int64_t>(line.size()) >= limit) {
      too_long = true;
      return false;
    }
    line.push_back(static_cast<unsigned char>(c));
    const int64_t stored = static_cast<int64_t>(line.size());
    if (c == kQuote) quoted_items.back() = 1;
    q.open_on(c, delimiter);
    if (!q.quoted) {
      if (c == delimiter) {
        ++delimiters;
        if (delimiters == items) {
          full = true;  // the N-th delimiter ends the last item; the rest is dropped
          end = stored;
        } else if (!full) {
          starts.push_back(stored);
          quoted_items.push_back(0);
        }
      }
      if (c == kLineFeed || c == kCarriageReturn) {
        if (!full) end = stored;
        ended = true;
        return false;
      }
    }
    q.previous = c;
    return true;
  }
};

int32_t Reader::read_line() {
  line_.clear();
  starts_.assign(1, 0);  // boundary[0]; the boundary after the last item is `end`
  quoted_items_.assign(1, 0);

  LineCollector collector(delimiter_, item_count_, line_, starts_, quoted_items_);
  stream_->scan(stops_, collector);
  if (collector.too_long) return kDelvorLineTooLong;
  if (!collector.ended) {
    if (line_.empty()) return kDelvorNoData;
    // The data ended: the line ends as if a line end followed its last byte.
    if (!collector.full) collector.end = static_cast<int64_t>(line_.size()) + 1;
  }
  const int64_t end = collector.end;

  items_.clear();
  if (line_[0] == 0) return kDelvorOk;  // a line that starts with a zero byte delivers nothing

  // One spare byte: the zero appended to an odd last item may sit where the
  // line end would have been.
  line_.push_back(0);
  const size_t found = starts_.size();
  for (size_t j = 0; j < found; ++j) {
    const int64_t begin = starts_[j];
    const int64_t next = j + 1 < found ? starts_[j + 1] : end;
    // The item runs up to the byte before its delimiter or line end. When the
    // delimiter is itself LF or CR, one byte both ends an item and the line, and
    // the item after it is empty rather than of negative length.
    size_t length = next - begin - 1 > 0 ? static_cast<size_t>(next - begin - 1) : 0;
    unsigned char* p = line_.data() + begin;
    if (length >= kItemCutAt) length = kItemKeptBytes;
    if (quoted_items_[j]) length = remove_quotes(p, length);
    // Odd lengths get one zero byte, which the address book strips again. The
    // byte written over is this item's own or the separator after it.
    if (length % 2 != 0) p[length++] = 0;
    items_.emplace_back(reinterpret_cast<const char*>(p), length);
  }
  return kDelvorOk;
}

int32_t Reader::close() {
  if (!stream_) return kDelvorNoOpenFile;
  if (!stream_->rewind()) return kDelvorCannotRewind;
  stream_.reset();
  return kDelvorOk;
}

}  // namespace zep::delvor
