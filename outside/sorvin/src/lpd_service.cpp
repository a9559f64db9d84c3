// The LPD service's thread and its side of the protocol (RFC 1179).
//
// A connection, as the service sees it:
//   command line "\2queue\n"            -> ack 0, then subcommands until the peer closes:
//     "\1\n"                            abort: drop what came so far    -> ack 0
//     "\2<count> cfA<nnn><host>\n"      control file: ack 0, <count> bytes and "\0", ack 0
//     "\3<count> dfA<nnn><host>\n"      data file:    ack 0, <count> bytes and "\0", ack 0
//   the peer's close ends the job: with a control file and a data file it is
//   handed out (lpd_job), else dropped.
//   "\3queue...\n" / "\4queue...\n"     queue state: "no entries" and close
//   anything else                       close
// Any queue name is taken: the service has one queue. A malformed line, a
// count above the limits or above the receive folder's free space, or a file
// not ended by its zero byte is refused with the byte 1 and the job is
// dropped with every file it brought so far. Every read waits at most kIdleTimeoutMs
// and gives way at once when the service is stopped.
#include "lpd_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lpd_job.h"
#include "zep/sorvin.h"
#include "zep/system.h"

namespace zep::sorvin {
namespace {

constexpr int kIdleTimeoutMs = 30000;
constexpr std::size_t kMaxLine = 1024;
constexpr std::size_t kMaxControlBytes = 64 * 1024;
constexpr uint64_t kMaxDataBytes = 1ull << 30;
constexpr std::size_t kMaxFilesPerJob = 64;

// Reads from a connection, bounded by the idle time-out and the service's stop.
class Connection {
 public:
  Connection(UniqueFd fd, int wake) : fd_(std::move(fd)), wake_(wake) {}

  enum class Read { Ok, Closed, Failed };

  // A line without its "\n". Closed only when the peer closed before a line began.
  Read read_line(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == buffer_.size() && !fill()) return line.empty() && closed_ ? Read::Closed : Read::Failed;
      char c = buffer_[pos_++];
      if (c == '\n') return Read::Ok;
      if (line.size() >= kMaxLine) return Read::Failed;
      line.push_back(c);
    }
  }

  // `count` bytes to `sink(bytes)`, then the zero byte that ends a file.
  template <typename Sink>
  bool read_file(uint64_t count, Sink sink) {
    while (count > 0) {
      if (pos_ == buffer_.size() && !fill()) return false;
      std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(count, buffer_.size() - pos_));
      if (!sink(std::string_view(buffer_.data() + pos_, take))) return false;
      pos_ += take;
      count -= take;
    }
    if (pos_ == buffer_.size() && !fill()) return false;
    return buffer_[pos_++] == '\0';
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  bool ack() { return send(std::string_view("\0", 1)); }
  void refuse() { send("\1"); }

 private:
  bool fill() {
    if (closed_) return false;
    pollfd waiting[2] = {{fd_.get(), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(waiting, 2, kIdleTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (waiting[1].revents & POLLIN) != 0) return false;
      break;
    }
    buffer_.resize(64 * 1024);
    ssize_t got;
    do {
      got = ::recv(fd_.get(), buffer_.data(), buffer_.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      closed_ = got == 0;
      buffer_.clear();
      pos_ = 0;
      return false;
    }
    buffer_.resize(static_cast<std::size_t>(got));
    pos_ = 0;
    return true;
  }

  UniqueFd fd_;
  int wake_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

// "<count> <name>" of a subcommand line (after its command byte).
bool parse_file_line(std::string_view text, uint64_t& count, std::string& name) {
  std::size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + blank, count);
  if (error != std::errc() || end != text.data() + blank) return false;
  name = std::string(text.substr(blank + 1));
  return !name.empty();
}

// True when `count` more bytes fit in `folder` now. The job's earlier files
// are on disk already, so a job is bounded as a whole; a folder whose space
// cannot be read is left to the writes, which fail when it is full.
bool fits(const std::filesystem::path& folder, uint64_t count) {
  const std::optional<zep::system::DiskSpace> space = zep::system::disk_space(folder);
  return !space || count <= space->available;
}

// A new partial file in `folder`, open for writing.
UniqueFd create_partial(const std::filesystem::path& folder, std::filesystem::path& path) {
  std::string pattern = (folder / (std::string(kPartialPrefix) + "XXXXXX")).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd) path = pattern;
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Receives one job's subcommands until the peer closes; true when the job came whole.
bool receive_job(Connection& connection, ReceivedJob& job) {
  std::string line;
  for (;;) {
    Connection::Read read = connection.read_line(line);
    if (read == Connection::Read::Closed) return true;
    if (read == Connection::Read::Failed || line.empty()) return false;
    if (line[0] == '\1') {
      discard_job(job);
      job.has_control = false;
      job.control.clear();
      if (!connection.ack()) return false;
      continue;
    }
    uint64_t count = 0;
    std::string name;
    if ((line[0] != '\2' && line[0] != '\3') || !parse_file_line(std::string_view(line).substr(1), count, name)) {
      connection.refuse();
      return false;
    }
    if (line[0] == '\2') {
      if (count > kMaxControlBytes) {
        connection.refuse();
        return false;
      }
      std::string control;
      if (!connection.ack() || !connection.read_file(count, [&](std::string_view bytes) {
            control.append(bytes);
            return true;
          }))
        return false;
      job.control = std::move(control);
      job.control_name = std::move(name);
      job.has_control = true;
    } else {
      std::filesystem::path partial;
      UniqueFd file;
      if (count > kMaxDataBytes || job.files.size() >= kMaxFilesPerJob || !fits(job.folder, count) ||
          !(file = create_partial(job.folder, partial))) {
        connection.refuse();
        return false;
      }
      // Recorded first, so that a failure below still removes it.
      job.files.push_back({std::move(name), partial});
      if (!connection.ack() || !connection.read_file(count, [&](std::string_view bytes) {
            return write_all(file.get(), bytes);
          }))
        return false;
    }
    if (!connection.ack()) return false;
  }
}

}  // namespace

std::unique_ptr<LpdService> LpdService::start(int tcp_port, std::filesystem::path folder,
                                              LprReceiveCallback callback, int32_t& error) {
  error = kListenFailed;
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!listener || !wake) return nullptr;
  int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(tcp_port));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0)
    return nullptr;
  remove_leftover_partials(folder);
  std::unique_ptr<LpdService> service(
      new LpdService(std::move(listener), std::move(wake), std::move(folder), callback));
  service->thread_ = std::thread(&LpdService::run, service.get());
  error = kOk;
  return service;
}

LpdService::LpdService(UniqueFd listener, UniqueFd wake, std::filesystem::path folder, LprReceiveCallback callback)
    : listener_(std::move(listener)), wake_(std::move(wake)), callback_(callback), folder_(std::move(folder)) {}

LpdService::~LpdService() {
  uint64_t one = 1;
  ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
  (void)ignored;
  if (thread_.joinable()) thread_.join();
}

void LpdService::change_folder(std::filesystem::path folder) {
  remove_leftover_partials(folder);
  std::lock_guard lock(folder_mutex_);
  folder_ = std::move(folder);
}

std::filesystem::path LpdService::folder() const {
  std::lock_guard lock(folder_mutex_);
  return folder_;
}

void LpdService::run() {
  for (;;) {
    pollfd waiting[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int ready = ::poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (waiting[1].revents & POLLIN) != 0) return;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    UniqueFd connection(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!connection) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    serve(std::move(connection), text);
  }
}

void LpdService::serve(UniqueFd fd, std::string peer) {
  Connection connection(std::move(fd), wake_.get());
  std::string line;
  if (connection.read_line(line) != Connection::Read::Ok || line.empty()) return;
  switch (line[0]) {
    case '\2': {
      if (!connection.ack()) return;
      ReceivedJob job;
      job.peer = std::move(peer);
      job.folder = folder();
      if (receive_job(connection, job) && job.has_control && !job.files.empty())
        deliver_job(job, callback_);
      else
        discard_job(job);
      return;
    }
    case '\3':
    case '\4':
      connection.send("no entries\n");
      return;
    default:
      return;
  }
}

}  // namespace zep::sorvin
