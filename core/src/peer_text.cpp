// Device text to UTF-8 (see peer_text.h), over the C library's iconv.
#include "peer_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_cp932_lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// One conversion descriptor for the life of a conversion.
class Converter {
 public:
  Converter() : handle_(::iconv_open("UTF-8", "CP932")) {}
  ~Converter() {
    if (ok()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string_view cut_peer_text(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return bytes;
  if (text::utf8_valid(bytes)) return text::utf8_cut(bytes, max_bytes);
  std::size_t end = 0;
  while (end < bytes.size()) {
    const std::size_t width = is_cp932_lead(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
    if (end + width > max_bytes) break;
    end += width;
  }
  return bytes.substr(0, end);
}

std::string peer_text_to_utf8(std::string_view bytes) {
  if (text::utf8_valid(bytes)) return std::string(bytes);
  std::string out;
  const Converter converter;
  if (!converter.ok()) {
    // Without the charset every byte outside ASCII is unreadable.
    for (const char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? std::string_view(&c, 1) : kReplacement;
    return out;
  }
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  char buffer[256];
  while (in_left > 0) {
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = ::iconv(converter.get(), &in, &in_left, &out_at, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_at - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An unreadable byte (EILSEQ) or a lead byte at the very end (EINVAL):
    // one replacement character, then go on after that byte.
    out += kReplacement;
    ++in;
    --in_left;
    ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace zep::quorrel
