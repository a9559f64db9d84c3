// Opening, refilling and rewinding of the reader's text-mode stream; the
// per-byte translation is inline in text_stream.h.
#include "text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace zep::delvor {

std::unique_ptr<TextStream> TextStream::open(const char* path) {
  // O_NONBLOCK only for the open itself, so that a FIFO without a writer does
  // not hang the caller's window thread; reads are blocking again afterwards.
  UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  return std::make_unique<TextStream>(std::move(fd), S_ISREG(st.st_mode));
}

TextStream::TextStream(UniqueFd fd, bool regular_file)
    : fd_(std::move(fd)),
      buf_(std::make_unique<unsigned char[]>(kBufferSize + kReadPadding)),
      regular_file_(regular_file) {}

bool TextStream::refill() {
  if (ended_) return false;
  ssize_t n;
  do {
    n = ::read(fd_.get(), buf_.get(), kBufferSize);
  } while (n < 0 && errno == EINTR);
  // A read error ends the data, as it does for the runtime's stream reads.
  if (n <= 0) {
    ended_ = true;
    pos_ = len_ = 0;
    if (watcher_ != nullptr) watcher_->ended();
    return false;
  }
  pos_ = 0;
  len_ = static_cast<size_t>(n);
  if (watcher_ != nullptr) watcher_->seen(buf_.get(), len_);
  return true;
}

bool TextStream::rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return false;
  pos_ = len_ = 0;
  ended_ = false;
  return true;
}

}  // namespace zep::delvor
