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

#include "delvor.h"

namespace zep::delvor {
namespace {

constexpr char kLineEnd[] = {'\r', '\n'};
constexpr size_t kKeptLineCapacity = size_t{1} << 20;

// How many bytes of p[0, n) one write placed in the file (0 when it failed).
size_t write_once(int fd, const char* p, size_t n) {
  ssize_t written;
  do {
    written = ::write(fd, p, n);
  } while (written < 0 && errno == EINTR);
  return written < 0 ? 0 : static_cast<size_t>(written);
}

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
  if (count > 0 && (items == nullptr || zep_strarray_count(items) < count)) {
    return kDelvorWriteFailed;
  }
  // Only the first byte of the delimiter text counts.
  static constexpr char kNoDelimiter = 0;
  const char* delimiter = delimiter_text != nullptr && delimiter_text[0] != 0 ? delimiter_text
                                                                              : &kNoDelimiter;

  // A huge line's memory is not kept for the ordinary ones after it.
  if (line_.capacity() > kKeptLineCapacity) line_ = std::string();
  line_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const char* bytes = nullptr;
    int32_t length = 0;
    if (zep_strarray_get(items, i, &bytes, &length) != 0) return kDelvorWriteFailed;
    line_.append(bytes, static_cast<size_t>(std::clamp(length, 0, kWrittenItemMaxBytes)));
    if (i + 1 < count) line_.push_back(*delimiter);
  }
  const size_t items_end = line_.size();
  line_.append(kLineEnd, sizeof kLineEnd);

  const size_t written = write_once(fd_.get(), line_.data(), line_.size());
  if (written == line_.size()) return kDelvorOk;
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
