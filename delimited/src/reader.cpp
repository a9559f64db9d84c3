// The reader: byte check at open, counting, line reading and quote removal.
// Every result code here is one of delvor.h; the exports pass them on unchanged.
//
// Counting and line reading each have a byte-wise way (the stream's scan with
// a visitor, stop byte by stop byte), which defines the behaviour, and a fast
// way for the common case: a line that lies whole in the stream's buffer is
// read where it lies, and the lines after the first are counted 64 bytes at a
// time. The fast ways give exactly what the byte-wise ones would and hand
// everything else to them.
//
// A regular file is read once for the open check and the count together: the
// check looks at each buffer as the count's pass reads it, and the count is
// kept for the count() that follows the open. A pipe gets the check alone,
// which stops where it ends rather than wait for the writer's end.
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

// Counts one more quote of an item; the count stops at 255 (only 0 and 2 are
// told apart from the rest).
inline void count_quote(uint8_t& count) { count = static_cast<uint8_t>(count + (count != 255)); }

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
  // Items are short (the reader cuts them to 259 bytes first), so one plain
  // pass over the bytes beats searching for each quote. Bytes other than
  // quotes move down over the quotes dropped so far and clear `pending`.
  size_t kept = 0;
  bool opened = false;
  bool pending = false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = item[i];
    if (c != kQuote) {
      pending = false;
      item[kept++] = c;
      continue;
    }
    // A quote: the first rule that fits applies.
    bool drop = false;
    if (i == 0) {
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
    if (!drop) item[kept++] = kQuote;
  }
  return kept;
}

// The open check: ordinary bytes pass, a lone CR ends the check, a refused
// byte fails it. It rides along the counting pass that open() makes, looking
// at each buffer the stream reads, raw: a CR LF pair is an ordinary line end,
// a CR before anything else is a lone CR, and 0x1A ends the data (text_stream.h).
class OpenCheck final : public RefillWatcher {
 public:
  bool any() const { return any_; }
  int32_t result() const { return result_; }

  void seen(const unsigned char* p, size_t n) override {
    if (done_) return;
    size_t i = 0;
    if (cr_pending_) {
      cr_pending_ = false;
      if (p[0] != kLineFeed) {
        done_ = true;  // a lone CR: the bytes after it are not examined
        return;
      }
      i = 1;
    } else if (!any_) {
      if (p[0] == kEndOfFileMark) {
        done_ = true;  // the data ends before its first byte
        return;
      }
      any_ = true;
    }
    const StopSet& stops = check_stops();
    for (; i < n; i += 64) {
      const size_t block = std::min<size_t>(64, n - i);
      for (uint64_t m = stops.mask(p + i, block); m != 0; m &= m - 1) {
        const size_t k = i + static_cast<size_t>(__builtin_ctzll(m));
        const unsigned char c = p[k];
        if (c == kCarriageReturn) {
          if (k + 1 == n) {
            cr_pending_ = true;  // its follower is in the next buffer, if any
            return;
          }
          if (p[k + 1] == kLineFeed) continue;
          done_ = true;
          return;
        }
        done_ = true;
        if (c != kEndOfFileMark) result_ = kDelvorRefusedByte;
        return;
      }
    }
  }
  void ended() override { done_ = true; }

  // The same check fed byte by byte through the stream's scan, for a pipe:
  // the stream delivers only stop bytes one by one, and with the check's
  // stops those are the refused bytes, CR, and LF from a CR LF pair.
  void saw_run() { any_ = true; }
  bool saw_stop(int c) {
    any_ = true;
    if (c == kCarriageReturn) return false;  // the bytes after it are not examined
    if (kRefused[c]) {
      result_ = kDelvorRefusedByte;
      return false;
    }
    return true;
  }

 private:
  bool any_ = false;
  bool done_ = false;
  bool cr_pending_ = false;
  int32_t result_ = kDelvorOk;
};

struct PipeCheck {
  OpenCheck& check;
  size_t run(const unsigned char*, size_t n) {
    check.saw_run();
    return n;
  }
  bool stop(int c) { return check.saw_stop(c); }
};

int32_t Reader::open(const char* path) {
  // A file held from an earlier open is released first, so that it is not lost.
  stream_.reset();
  counted_.reset();
  stream_ = TextStream::open(path);
  if (!stream_) return kDelvorCannotOpen;

  OpenCheck check;
  if (!stream_->regular_file()) {
    // A pipe's end may be far off: the check alone, stopping where it ends.
    PipeCheck pipe_check{check};
    stream_->scan(check_stops(), pipe_check);
    return stream_->rewind() ? (check.any() ? check.result() : kDelvorNoData) : kDelvorCannotRewind;
  }
  // One pass both checks the bytes and counts with the delimiter in effect;
  // the count is kept for count() until a line is read or the delimiter
  // changes, which is the address book's calling order.
  stream_->watch_refills(&check);
  const Counted counted = count_from_here();
  stream_->watch_refills(nullptr);
  const int32_t result = check.any() ? check.result() : kDelvorNoData;
  if (!stream_->rewind()) return kDelvorCannotRewind;
  counted_ = counted;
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

// Counting after the first line, 64 bytes at a time with one byte to look
// ahead: only quotes and line ends matter there, and a delimiter only as the
// byte before a quote. When every quote in the block toggles the quoted
// state, as well-formed quoting does (an opening quote follows the delimiter
// or a closing quote, a closing quote follows neither, else it would open a
// new stretch at once), the quoted state after each byte is the running
// parity of the quotes and the block is counted without a branch per stop.
// Otherwise its quotes and line ends are taken one by one, as the byte-wise
// count would. A block holding the end mark answers false and is left to the
// byte-wise count.
static bool count_block(const unsigned char* p, Counter& counter) {
  const BlockMasks m = block_masks(p, counter.delimiter);
  if (m.end_mark) return false;
  const uint64_t quotes = m.quotes;
  const uint64_t delimiters = m.delimiters;
  const uint64_t lfs = m.lfs;
  const uint64_t crs = m.crs;
  // A CR whose LF follows is read as that LF, counted once.
  const uint64_t next_lf = (lfs >> 1) | (p[64] == kLineFeed ? uint64_t{1} << 63 : 0);
  const uint64_t line_ends = lfs | (crs & ~next_lf);
  const uint64_t after_delimiter = (delimiters << 1) | (counter.q.previous == counter.delimiter ? 1 : 0);
  QuoteState& q = counter.q;

  // Bit j: quoted after byte j, were every quote a toggle.
  uint64_t quoted = quotes;
  for (int shift = 1; shift < 64; shift *= 2) quoted ^= quoted << shift;
  if (q.quoted) quoted = ~quoted;
  const uint64_t opening = quotes & quoted;
  const uint64_t closing = quotes & ~quoted;
  const uint64_t opens = after_delimiter | (closing << 1) | (q.after_close ? 1 : 0);
  if ((opening & ~opens) == 0 && (closing & opens) == 0) {
    counter.line_ends += count_bits(line_ends & ~quoted);
    q.quoted = (quoted >> 63) != 0;
    q.after_close = (closing >> 63) != 0;
  } else {
    bool in_quotes = q.quoted;
    int last_close = q.after_close ? -1 : -2;  // where a quote last closed a stretch
    for (uint64_t stops = quotes | line_ends; stops != 0; stops &= stops - 1) {
      const int j = __builtin_ctzll(stops);
      if ((quotes >> j & 1) != 0) {
        const bool opens = (after_delimiter >> j & 1) != 0 || last_close == j - 1;
        if (in_quotes) last_close = j;
        in_quotes = opens;
      } else if (!in_quotes) {
        ++counter.line_ends;
      }
    }
    q.quoted = in_quotes;
    q.after_close = last_close == 63;
  }
  counter.any = true;
  q.just_closed = false;
  q.previous = (delimiters >> 63) != 0 ? counter.delimiter : kOrdinaryByte;
  return true;
}

// The rest of the data after the first line: whole blocks through
// count_block, byte-wise the end of each buffer (under a block and its byte
// to look ahead) and the block with the end mark.
static void count_in_blocks(TextStream& stream, Counter& counter) {
  constexpr size_t kBlock = 64;
  for (;;) {
    size_t available = 0;
    const unsigned char* p = stream.buffered(&available);
    if (available == 0) return;
    size_t done = 0;
    while (done + kBlock < available && count_block(p + done, counter)) done += kBlock;
    stream.consume(done);
    size_t left = available - done;
    const size_t stop_at = left > kBlock ? left - kBlock : 0;
    for (;;) {
      const int c = stream.next();
      if (c == kEndOfData) return;
      counter.stop(c);
      size_t now = 0;
      stream.buffered(&now);
      // Back to the blocks once the refused one is behind, or after a refill.
      if (now <= stop_at || now >= left) break;
      left = now;
    }
  }
}

Reader::Counted Reader::count_from_here() {
  Counter counter(delimiter_);
  if (!stream_->scan(stops_, counter)) {
    // The first line is counted; the delimiter stops the scan no more.
    counter.first_line = false;
    if (in_place_) {
      count_in_blocks(*stream_, counter);
    } else {
      // The delimiter is one of these bytes itself, or one that ends the data.
      static const StopSet later_lines = StopSet::any_of({kQuote, static_cast<unsigned char>(kLineFeed)});
      stream_->scan(later_lines, counter);
    }
  }
  Counted counted;
  counted.delimiter = delimiter_;
  counted.any = counter.any;
  if (counter.any) {
    counted.items = saturate(counter.delimiters + 1);
    counted.lines = saturate(counter.line_ends + 1);
  }
  return counted;
}

int32_t Reader::count(int32_t* items, int32_t* lines) {
  // counted_ is only ever a count from the file's start, kept while the
  // position is there.
  const bool from_start = counted_.has_value();
  const Counted counted = from_start && counted_->delimiter == delimiter_ ? *counted_ : count_from_here();
  int32_t result = counted.any ? kDelvorOk : kDelvorNoData;
  item_count_ = counted.items;
  if (items != nullptr) *items = counted.items;
  if (lines != nullptr) *lines = counted.lines;
  counted_.reset();
  if (!stream_->rewind()) {
    result = kDelvorCannotRewind;
  } else if (from_start) {
    counted_ = counted;
  }
  return result;
}

int32_t Reader::rewind() { return stream_->rewind() ? kDelvorOk : kDelvorCannotRewind; }

// Collects one line into the reader's buffer and finds its item boundaries:
// starts[j] is where item j begins, `end` the boundary after the last item
// (one past its delimiter or line end).
struct LineCollector {
  LineCollector(unsigned char d, int32_t n, LineBuffer& line, std::vector<int64_t>& starts,
                std::vector<uint8_t>& quote_counts)
      : delimiter(d), items(n), limit(kLineBytesPerItem * n - 1), q(d), line(line),
        starts(starts), quote_counts(quote_counts) {}

  unsigned char delimiter;
  int64_t items;
  // With N of 0 or less nothing fits: the first byte already overflows the line.
  int64_t limit;
  QuoteState q;
  LineBuffer& line;
  std::vector<int64_t>& starts;
  std::vector<uint8_t>& quote_counts;  // per item: its quotes, up to 255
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
    if (c == kQuote) count_quote(quote_counts.back());
    q.open_on(c, delimiter);
    if (!q.quoted) {
      if (c == delimiter) {
        ++delimiters;
        if (delimiters == items) {
          full = true;  // the N-th delimiter ends the last item; the rest is dropped
          end = stored;
        } else if (!full) {
          starts.push_back(stored);
          quote_counts.push_back(0);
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

// Most lines lie whole inside the stream's buffer and hold no byte that text
// mode changes: they are read where they lie, with no copy, and their items
// are cut out of the buffer itself. Stop bytes are handled as LineCollector
// does; with the raw bytes at hand, "the previous byte" is simply the one
// before (the line's start counting as a delimiter), and the stretch of
// ordinary bytes between two stops needs no step at all.
//
// Left to the byte-wise way, before anything is consumed or changed: a line
// not ended inside the buffer (its CR LF may be split, or the data may end),
// a CR inside quotes (CR LF there reads as LF), the end mark, a line over the
// limit (the stop at the limit is the byte-wise way's), no item count, and a
// delimiter that is itself one of those bytes (in_place_).
bool Reader::read_line_in_place() {
  if (!in_place_ || item_count_ <= 0) return false;
  size_t available = 0;
  unsigned char* p = stream_->buffered(&available);
  const int64_t items = item_count_;
  const int64_t limit = kLineBytesPerItem * items - 1;
  // A line end at k stores k + 1 bytes, so it must lie before the limit.
  const size_t scan_end = std::min<size_t>(available, static_cast<size_t>(limit));

  // Room for every item's start and quote count, written by index: a line
  // holds at most `items` of them.
  if (starts_.size() < static_cast<size_t>(items)) {
    starts_.resize(static_cast<size_t>(items));
    quote_counts_.resize(static_cast<size_t>(items));
  }
  int64_t* const starts = starts_.data();
  uint8_t* const quote_counts = quote_counts_.data();
  starts[0] = 0;
  size_t found = 1;  // items begun
  const unsigned char delimiter = delimiter_;
  bool quoted = false;
  ptrdiff_t last_close = -2;   // where a quote last closed a stretch
  size_t quotes_before = 0;    // the quotes of the line in the blocks before this one
  size_t item_first_quote = 0;  // the count of the line's quotes where this item began
  int64_t delimiters = 0;
  bool full = false;
  int64_t end = 0;
  size_t consumed = 0;

  // The line's quotes before bit j of the block whose quotes are `quotes`.
  const auto quotes_before_bit = [&](uint64_t quotes, size_t j) {
    return quotes_before + static_cast<size_t>(count_bits(quotes & ((uint64_t{1} << j) - 1)));
  };
  const auto close_item = [&](size_t line_quotes) {
    quote_counts[found - 1] = static_cast<uint8_t>(std::min<size_t>(line_quotes - item_first_quote, 255));
    item_first_quote = line_quotes;
  };
  // A delimiter outside quotes at k ends an item; line_quotes are the quotes before it.
  const auto item_ends_at = [&](size_t k, size_t line_quotes) {
    if (full) return;
    close_item(line_quotes);
    const int64_t stored = static_cast<int64_t>(k) + 1;
    if (++delimiters == items) {
      full = true;  // the N-th delimiter ends the last item; the rest is dropped
      end = stored;
    } else {
      starts[found++] = stored;
    }
  };
  // An LF or CR outside quotes at k ends the line; false when it is a CR
  // whose follower is not buffered.
  const auto line_ends_at = [&](size_t k, size_t line_quotes) {
    if (p[k] == kLineFeed) {
      consumed = k + 1;
    } else if (k + 1 < available) {
      consumed = p[k + 1] == kLineFeed ? k + 2 : k + 1;
    } else {
      return false;
    }
    if (!full) {
      end = static_cast<int64_t>(k) + 1;
      close_item(line_quotes);
    }
    return true;
  };

  for (size_t block = 0; block < scan_end && consumed == 0; block += 64) {
    const unsigned char* b = p + block;
    const size_t n = std::min<size_t>(64, scan_end - block);
    const uint64_t in_range = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    // The buffer's padding makes the 64 bytes from b readable.
    const BlockMasks m = block_masks(b, delimiter);
    if (m.end_mark && (equal_mask(b, kEndOfFileMark) & in_range) != 0) return false;
    const uint64_t quotes = m.quotes & in_range;
    const uint64_t delims = m.delimiters & in_range;
    const uint64_t lfs = m.lfs & in_range;
    const uint64_t line_bytes = lfs | (m.crs & in_range);

    // As in count_block: where every quote toggles, the quoted state after
    // each byte is the running parity of the quotes, and the item ends and
    // the line end come from masks, with no branch per stop.
    uint64_t after = quotes;
    for (int shift = 1; shift < 64; shift *= 2) after ^= after << shift;
    if (quoted) after = ~after;
    const uint64_t opening = quotes & after;
    const uint64_t closing = quotes & ~after;
    const bool delimiter_before = block == 0 || p[block - 1] == delimiter;
    const bool close_before = last_close + 1 == static_cast<ptrdiff_t>(block);
    const uint64_t opens = (delims << 1) | (closing << 1) | (delimiter_before || close_before ? 1 : 0);
    if ((opening & ~opens) == 0 && (closing & opens) == 0) {
      const uint64_t ends = line_bytes & ~after;
      const uint64_t before_end = ends != 0 ? (ends & (~ends + 1)) - 1 : ~uint64_t{0};
      // A CR inside quotes reads as LF with the LF after it: byte-wise.
      if ((line_bytes & after & before_end & ~lfs) != 0) return false;
      for (uint64_t ds = delims & ~after & before_end; ds != 0; ds &= ds - 1) {
        const size_t j = static_cast<size_t>(__builtin_ctzll(ds));
        item_ends_at(block + j, quotes_before_bit(quotes, j));
      }
      if (ends != 0) {
        const size_t j = static_cast<size_t>(__builtin_ctzll(ends));
        if (!line_ends_at(block + j, quotes_before_bit(quotes, j))) return false;
        break;
      }
      quotes_before += static_cast<size_t>(count_bits(quotes));
      quoted = (after >> 63) != 0;
      if ((closing >> 63) != 0) last_close = static_cast<ptrdiff_t>(block + 63);
      continue;
    }

    // Stop by stop.
    for (uint64_t stops_here = quotes | delims | line_bytes; stops_here != 0; stops_here &= stops_here - 1) {
      const size_t k = block + static_cast<size_t>(__builtin_ctzll(stops_here));
      const unsigned char c = p[k];
      if (c == kQuote) {
        // It opens a stretch after the delimiter (the line's start counts as
        // one) or right after a closing quote; a closing quote right after
        // the delimiter therefore opens a new stretch at once.
        const bool opens_here = k == 0 || p[k - 1] == delimiter ||
                                last_close + 1 == static_cast<ptrdiff_t>(k);
        if (quoted) last_close = static_cast<ptrdiff_t>(k);
        quoted = opens_here;
      } else if (c == delimiter) {
        if (!quoted) item_ends_at(k, quotes_before_bit(quotes, k - block));
      } else if (!quoted) {
        if (!line_ends_at(k, quotes_before_bit(quotes, k - block))) return false;
        break;
      } else if (c == kCarriageReturn) {
        return false;  // CR LF inside quotes reads as LF: byte-wise
      }
    }
    quotes_before += static_cast<size_t>(count_bits(quotes));
  }
  if (consumed == 0) return false;
  stream_->consume(consumed);
  deliver(p, found, end);
  return true;
}

int32_t Reader::read_line() {
  counted_.reset();  // the position moves on: a count must look again
  items_.clear();
  if (read_line_in_place()) return kDelvorOk;

  line_.clear();
  starts_.assign(1, 0);  // boundary[0]; the boundary after the last item is `end`
  quote_counts_.assign(1, 0);

  LineCollector collector(delimiter_, item_count_, line_, starts_, quote_counts_);
  stream_->scan(stops_, collector);
  if (collector.too_long) return kDelvorLineTooLong;
  if (!collector.ended) {
    if (line_.empty()) return kDelvorNoData;
    // The data ended: the line ends as if a line end followed its last byte.
    if (!collector.full) collector.end = static_cast<int64_t>(line_.size()) + 1;
  }
  // One spare byte: the zero appended to an odd last item may sit where the
  // line end would have been.
  line_.push_back(0);
  deliver(line_.data(), starts_.size(), collector.end);
  return kDelvorOk;
}

void Reader::deliver(unsigned char* line, size_t found, int64_t end) {
  if (line[0] == 0) return;  // a line that starts with a zero byte delivers nothing
  items_.resize(found);
  std::string_view* const out = items_.data();
  for (size_t j = 0; j < found; ++j) {
    const int64_t begin = starts_[j];
    const int64_t next = j + 1 < found ? starts_[j + 1] : end;
    // The item runs up to the byte before its delimiter or line end. When the
    // delimiter is itself LF or CR, one byte both ends an item and the line, and
    // the item after it is empty rather than of negative length.
    size_t length = next - begin - 1 > 0 ? static_cast<size_t>(next - begin - 1) : 0;
    unsigned char* p = line + begin;
    if (length >= kItemCutAt) length = kItemKeptBytes;
    if (quote_counts_[j] == 2 && length >= 2 && p[0] == kQuote && p[length - 1] == kQuote) {
      // Just the two quotes around it: the item is what lies between.
      ++p;
      length -= 2;
    } else if (quote_counts_[j] != 0) {
      length = remove_quotes(p, length);
    }
    // Odd lengths get one zero byte, which the address book strips again. The
    // byte written over is this item's own or the separator after it.
    if (length % 2 != 0) p[length++] = 0;
    out[j] = std::string_view(reinterpret_cast<const char*>(p), length);
  }
}

int32_t Reader::close() {
  if (!stream_) return kDelvorNoOpenFile;
  if (!stream_->rewind()) return kDelvorCannotRewind;
  stream_.reset();
  counted_.reset();
  return kDelvorOk;
}

}  // namespace zep::delvor
