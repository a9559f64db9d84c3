// The writer: file creation and line output.
//
// A line is gathered in the writer's own buffer (kept from line to line, so a
// long export allocates nothing per line) and handed to the kernel in one
// write. That one write stands for the item, delimiter and line-end writes in
// their order: the line is in the file when write_line() returns, and a short
// write stops where the file ends. When the stop falls among the items, the
// line end is still attempted on its own, as after a failed item.
#include "writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "delvor.h"

namespace zep::delvor {
namespace {

constexpr char kLineEnd[] = {'\r', '\n'};
constexpr size_t kKeptLineCapacity = size_t{1} << 20;
constexpr size_t kLineEndRoom = 1 + sizeof kLineEnd;  // a delimiter and the line end

// How many bytes of p[0, n) one write placed in the file (0 when it failed).
size_t write_once(int fd, const char* p, size_t n) {
  ssize_t written;
  do {
    written = ::write(fd, p, n);
  } while (written < 0 && errno == EINTR);
  return written < 0 ? 0 : static_cast<size_t>(written);
}

// The library's own memcpy rather than an inline expansion: items are short
// but of any length, where the inline string move starts slowly.
[[gnu::noinline]] void copy_item(char* to, const char* from, size_t n) { std::memcpy(to, from, n); }

}  // namespace

int32_t Writer::create(const char* path) {
  fd_.reset();  // a file from an earlier create is closed, not lost
  if (path == nullptr) return kDelvorCannotCreate;
  // Normal attributes: the umask decides, as for any document the user saves.
  UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return kDelvorCannotCreate;
  fd_ = std::move(fd);
  return kDelvorOk;
}

int32_t Writer::write_line(const ZepStrArray* items, const char* delimiter_text) {
  if (!fd_.valid()) return kDelvorWriteFailed;
  const int32_t count = item_count_;
  if (count > 0) {
    // The whole line's items at once (the array must hold them all).
    items_.resize(static_cast<size_t>(count));
    if (zep::strarray_get_all(items, items_.data(), items_.size()) != 0) return kDelvorWriteFailed;
  }
  // Only the first byte of the delimiter text counts.
  static constexpr char kNoDelimiter = 0;
  const char* delimiter = delimiter_text != nullptr && delimiter_text[0] != 0 ? delimiter_text
                                                                              : &kNoDelimiter;

  // A huge line's memory is not kept for the ordinary ones after it.
  if (line_.capacity() > kKeptLineCapacity) line_ = std::string();
  // line_ is only ever made longer (resize() zero-fills just the new part),
  // and line_[0, size) is the line so far.
  if (line_.size() < kLineEndRoom) line_.resize(kLineEndRoom);
  char* line = line_.data();
  size_t size = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view item = items_[static_cast<size_t>(i)];
    const char* bytes = item.data();
    const size_t n = std::min(item.size(), static_cast<size_t>(kWrittenItemMaxBytes));
    // Room for the item, a delimiter and the line end.
    if (size + n + kLineEndRoom > line_.size()) {
      line_.resize(std::max(2 * line_.size(), size + n + kLineEndRoom));
      line = line_.data();
    }
    copy_item(line + size, bytes, n);
    size += n;
    if (i + 1 < count) line[size++] = *delimiter;
  }
  const size_t items_end = size;
  line[size++] = kLineEnd[0];
  line[size++] = kLineEnd[1];

  const size_t written = write_once(fd_.get(), line, size);
  if (written == size) return kDelvorOk;
  // The items stopped short: the line end is written after them all the same.
  if (written < items_end) write_once(fd_.get(), kLineEnd, sizeof kLineEnd);
  return kDelvorWriteFailed;
}

int32_t Writer::close() {
  if (!fd_.valid()) return kDelvorNoOpenFile;
  fd_.reset();
  return kDelvorOk;
}

}  // namespace zep::delvor
