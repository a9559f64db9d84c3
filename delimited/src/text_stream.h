// The reader's byte source: a file read in text mode, one byte at a time.
//
// Text mode means what the address book's files were written for: each CR LF
// pair is read as one LF, a CR that no LF follows is read as CR, and a byte 0x1A
// ends the data (nothing after it is read until the stream is set back to its
// start). Every other byte, 0x00 and 0x80..0xFF included, comes through as it is.
//
// Owns the file descriptor and a read buffer. Used by the reader (reader.cpp)
// only; one thread at a time. Invariants: buf_[pos_, len_) are file bytes not yet
// handed out; once ended_ is set, next() answers kEndOfData until rewind().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stop_set.h"
#include "zep/unique_fd.h"

namespace zep::delvor {

inline constexpr int kEndOfData = -1;
inline constexpr int kLineFeed = 0x0A;
inline constexpr int kCarriageReturn = 0x0D;
inline constexpr int kEndOfFileMark = 0x1A;

// Sees every buffer the stream reads from its file, raw, before any of it is
// handed out: the open check rides along the counting pass this way, so the
// file is read once for both.
class RefillWatcher {
 public:
  // p[0..n) are the bytes just read (n >= 1); the memory reaches
  // TextStream::kReadPadding bytes past them.
  virtual void seen(const unsigned char* p, size_t n) = 0;
  // The file has no more bytes (or could not be read further).
  virtual void ended() = 0;

 protected:
  ~RefillWatcher() = default;
};

class TextStream {
 public:
  // The read buffer's memory reaches this many bytes past its end, so that a
  // short run handed to a visitor may be read as one fixed-size block.
  static constexpr size_t kReadPadding = 64;

  // Opens a file for reading; null when it cannot be opened (absent, a folder,
  // no permission). Opening never blocks, not even on a FIFO without a writer.
  static std::unique_ptr<TextStream> open(const char* path);

  // The next byte (0..255) as text mode reads it, or kEndOfData.
  int next() {
    if (pos_ == len_ && !refill()) return kEndOfData;
    const unsigned char c = buf_[pos_++];
    if (c == kEndOfFileMark) {
      ended_ = true;
      pos_ = len_;
      return kEndOfData;
    }
    if (c == kCarriageReturn) {
      // A CR at the very end of the data stays a CR; refill() then marks the end.
      if (pos_ == len_ && !refill()) return kCarriageReturn;
      if (buf_[pos_] == kLineFeed) {
        ++pos_;
        return kLineFeed;
      }
    }
    return c;
  }

  // Reads on in bulk, as next() would deliver the bytes, and hands them to v:
  //   size_t v.run(const unsigned char* p, size_t n): n >= 1 bytes in a row,
  //       none of them a stop byte; answers how many it took. Taking fewer
  //       halts the scan with the bytes taken and one more consumed (the byte
  //       that did not fit, as a one-by-one reader would have read it).
  //   bool v.stop(int c): one stop byte, after text mode (a CR LF pair arrives
  //       as one LF); false halts the scan after it.
  // Answers true when the data ended, false when v halted the scan.
  template <typename Visitor>
  bool scan(const StopSet& stops, Visitor& v) {
    for (;;) {
      if (pos_ == len_ && !refill()) return true;
      switch (scan_buffer(stops, v)) {
        case ScanStep::kEnded:
          return true;
        case ScanStep::kHalted:
          return false;
        case ScanStep::kBufferDone:
          break;
      }
    }
  }

  // The bytes buffered and not yet handed out, raw (no text-mode translation),
  // refilling first when none are; empty at the end of the data. The caller
  // may change them in place (they are its own once consumed) and must call
  // consume() for those it took; the memory reaches kReadPadding bytes past
  // them. Valid until the next call that reads, refills or rewinds.
  unsigned char* buffered(size_t* size) {
    if (pos_ == len_ && !refill()) {
      *size = 0;
      return buf_.get();
    }
    *size = len_ - pos_;
    return buf_.get() + pos_;
  }
  // n <= the size buffered() gave.
  void consume(size_t n) { pos_ += n; }

  // Sets the file back to its start. False when the file cannot be positioned
  // (a pipe); the stream is then left as it was.
  bool rewind();

  // True for a regular file: its end is known, so reading to it never waits
  // for a writer (a pipe's may).
  bool regular_file() const { return regular_file_; }

  // Shows every buffer read from now on to w (null: to nobody).
  void watch_refills(RefillWatcher* w) { watcher_ = w; }

  // Takes an open descriptor; open() is the way in for a path.
  TextStream(UniqueFd fd, bool regular_file);

 private:
  enum class ScanStep { kBufferDone, kEnded, kHalted };

  // scan() over the bytes buffered now; kBufferDone when they are all handed
  // out (or a refill happened underway) and pos_ says where to go on.
  template <typename Visitor>
  ScanStep scan_buffer(const StopSet& stops, Visitor& v) {
    const unsigned char* base = buf_.get();
    size_t cur = pos_;  // the first byte not yet handed to v
    while (cur < len_) {
      // One block of up to 64 bytes: its stop bytes in order, the runs
      // between them, then the run up to the block's end.
      const size_t block = cur;
      const size_t block_end = block + std::min<size_t>(64, len_ - block);
      uint64_t stops_here = stops.mask(base + block, block_end - block);
      while (stops_here != 0) {
        const size_t k = block + static_cast<size_t>(__builtin_ctzll(stops_here));
        stops_here &= stops_here - 1;
        if (k < cur) continue;  // the LF of a CR LF pair, already taken
        if (k > cur) {
          const size_t taken = v.run(base + cur, k - cur);
          if (taken < k - cur) {
            pos_ = cur + taken + 1;
            return ScanStep::kHalted;
          }
        }
        const unsigned char c = base[k];
        if (c == kEndOfFileMark || (c == kCarriageReturn && k + 1 == len_)) {
          // The end mark, or a CR whose follower is not buffered yet: next()
          // knows both, refilling as needed, and leaves pos_ right.
          pos_ = k;
          const int translated = next();
          if (translated == kEndOfData) return ScanStep::kEnded;
          return v.stop(translated) ? ScanStep::kBufferDone : ScanStep::kHalted;
        }
        size_t after = k + 1;
        int translated = c;
        if (c == kCarriageReturn && base[after] == kLineFeed) {
          translated = kLineFeed;
          ++after;
        }
        cur = after;
        if (!v.stop(translated)) {
          pos_ = after;
          return ScanStep::kHalted;
        }
      }
      if (block_end > cur) {
        const size_t taken = v.run(base + cur, block_end - cur);
        if (taken < block_end - cur) {
          pos_ = cur + taken + 1;
          return ScanStep::kHalted;
        }
        cur = block_end;
      }
    }
    pos_ = cur;
    return ScanStep::kBufferDone;
  }

  bool refill();

  // The fuzz build makes the buffer tiny, so that its edges fall everywhere.
#ifdef ZEP_DELVOR_READ_BUFFER
  static constexpr size_t kBufferSize = ZEP_DELVOR_READ_BUFFER;
#else
  static constexpr size_t kBufferSize = 64 * 1024;
#endif
  UniqueFd fd_;
  std::unique_ptr<unsigned char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
  RefillWatcher* watcher_ = nullptr;
  bool regular_file_ = false;
};

}  // namespace zep::delvor
