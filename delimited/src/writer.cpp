// The writer: file creation and line output.
//
// A line is handed to the kernel in two steps, the items with their delimiters
// (gathered, at most IOV_MAX pieces per call) and then the line end, so that the
// line end is attempted even after the items failed, and a short write anywhere
// stops the line where the file ends.
#include "writer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "delvor.h"

namespace zep::delvor {
namespace {

// Writes all pieces or reports failure; a short or failed write stops at once.
bool write_all(int fd, std::vector<iovec>& pieces) {
  size_t done = 0;
  while (done < pieces.size()) {
    const size_t batch = std::min<size_t>(pieces.size() - done, IOV_MAX);
    size_t asked = 0;
    for (size_t i = done; i < done + batch; ++i) asked += pieces[i].iov_len;
    ssize_t n;
    do {
      n = ::writev(fd, pieces.data() + done, static_cast<int>(batch));
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<size_t>(n) != asked) return false;
    done += batch;
  }
  return true;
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

  std::vector<iovec> pieces;
  pieces.reserve(count > 0 ? static_cast<size_t>(count) * 2 : 0);
  for (int32_t i = 0; i < count; ++i) {
    const char* bytes = nullptr;
    int32_t length = 0;
    if (zep_strarray_get(items, i, &bytes, &length) != 0) return kDelvorWriteFailed;
    length = std::clamp(length, 0, kWrittenItemMaxBytes);
    pieces.push_back({const_cast<char*>(bytes), static_cast<size_t>(length)});
    if (i + 1 < count) pieces.push_back({const_cast<char*>(delimiter), 1});
  }
  bool ok = write_all(fd_.get(), pieces);

  std::vector<iovec> line_end{{const_cast<char*>("\r\n"), 2}};
  if (!write_all(fd_.get(), line_end)) ok = false;
  return ok ? kDelvorOk : kDelvorWriteFailed;
}

int32_t Writer::close() {
  if (!fd_.valid()) return kDelvorNoOpenFile;
  fd_.reset();
  return kDelvorOk;
}

}  // namespace zep::delvor
