// A set of "stop" bytes and a fast way to find them in a buffer.
//
// The reader's loops only need to look at few byte values one by one (quotes,
// the delimiter, line ends, control bytes); everything between them is taken
// in bulk. mask() marks the stop bytes of up to 64 bytes at once, exactly as a
// byte-by-byte test of contains() would (with SSE2, 16 bytes per compare).
//
// Invariant: CR and 0x1A are always stop bytes, because the text-mode stream
// must translate CR LF and end the data at 0x1A itself (text_stream.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zep::delvor {

// Bit j set when p[j] == b, for the 64 bytes from p.
inline uint64_t equal_mask(const unsigned char* p, unsigned char b) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(b));
  uint64_t m = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, wanted)));
    m |= static_cast<uint64_t>(bits) << (16 * part);
  }
  return m;
#else
  uint64_t m = 0;
  for (size_t j = 0; j < 64; ++j) {
    if (p[j] == b) m |= uint64_t{1} << j;
  }
  return m;
#endif
}

// The bytes the reader's block loops look at, for the 64 bytes from p, from
// one pass over them: bit j of a mask is set when p[j] is that byte.
// end_mark says whether any of the 64 is 0x1A (its place: equal_mask).
struct BlockMasks {
  uint64_t quotes;
  uint64_t delimiters;
  uint64_t lfs;
  uint64_t crs;
  bool end_mark;
};
inline BlockMasks block_masks(const unsigned char* p, unsigned char delimiter) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8(0x22);
  const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i mark = _mm_set1_epi8(0x1A);
  BlockMasks m{0, 0, 0, 0, false};
  __m128i marks = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const int shift = 16 * part;
    m.quotes |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)))) << shift;
    m.delimiters |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, delim))))
                    << shift;
    m.lfs |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)))) << shift;
    m.crs |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr)))) << shift;
    marks = _mm_or_si128(marks, _mm_cmpeq_epi8(x, mark));
  }
  m.end_mark = _mm_movemask_epi8(marks) != 0;
  return m;
#else
  return {equal_mask(p, 0x22), equal_mask(p, delimiter), equal_mask(p, 0x0A), equal_mask(p, 0x0D),
          equal_mask(p, 0x1A) != 0};
#endif
}

// The number of set bits, in a few plain operations: the portable builtin
// becomes a library call on the baseline instruction set.
inline int count_bits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

class StopSet {
 public:
  // Stops at any of the given bytes, plus CR and 0x1A (five bytes at most in
  // all; the reader needs quote, delimiter and LF).
  static StopSet any_of(std::initializer_list<unsigned char> bytes) {
    StopSet s;
    s.mode_ = Mode::kListed;
    for (unsigned char b : bytes) s.add(b);
    s.add(0x0D);
    s.add(0x1A);
#ifdef __SSE2__
    // Unused slots repeat the first byte, so the search always compares all.
    for (size_t k = s.listed_count_; k < kMaxListed; ++k) s.listed_[k] = s.listed_[0];
#endif
    return s;
  }
  // Stops at every control byte but TAB and LF (0x00-0x08, 0x0B-0x1F), and at
  // 0x7F: the bytes the open check refuses, plus CR and 0x1A.
  static StopSet control_bytes() {
    StopSet s;
    s.mode_ = Mode::kControls;
    for (int b = 0x00; b <= 0x1F; ++b) s.table_[b] = b != 0x09 && b != 0x0A;
    s.table_[0x7F] = true;
    return s;
  }

  bool contains(unsigned char b) const { return table_[b]; }

  // Bit j set when p[j] is a stop byte, for j < n (n <= 64).
  uint64_t mask(const unsigned char* p, size_t n) const {
#ifdef __SSE2__
    if (n == 64 && !overflow_) {
      uint64_t m = 0;
      for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(matches(x)));
        m |= static_cast<uint64_t>(bits) << (16 * part);
      }
      return m;
    }
#endif
    uint64_t m = 0;
    for (size_t j = 0; j < n; ++j) {
      if (table_[p[j]]) m |= uint64_t{1} << j;
    }
    return m;
  }

 private:
  enum class Mode { kListed, kControls };
  static constexpr size_t kMaxListed = 5;

  void add(unsigned char b) {
    if (table_[b]) return;
    table_[b] = true;
    if (listed_count_ == kMaxListed) {
      overflow_ = true;  // more than the compares cover: the table decides alone
      return;
    }
#ifdef __SSE2__
    listed_[listed_count_] = _mm_set1_epi8(static_cast<char>(b));
#endif
    ++listed_count_;
  }

#ifdef __SSE2__
  // Exactly the stop bytes among the 16 in x, as a byte mask.
  __m128i matches(__m128i x) const {
    if (mode_ == Mode::kControls) {
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
      const __m128i tab_or_lf = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x09)),
                                             _mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A)));
      const __m128i del = _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F));
      return _mm_or_si128(_mm_andnot_si128(tab_or_lf, low), del);
    }
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < kMaxListed; ++k) any = _mm_or_si128(any, _mm_cmpeq_epi8(x, listed_[k]));
    return any;
  }
#endif

  Mode mode_ = Mode::kListed;
  std::array<bool, 256> table_{};
#ifdef __SSE2__
  __m128i listed_[kMaxListed]{};
#endif
  size_t listed_count_ = 0;
  bool overflow_ = false;
};

}  // namespace zep::delvor
