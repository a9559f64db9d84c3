// The LPD service's connection threads and their side of the protocol (RFC 1179).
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
// dropped with every file it brought so far. Every read and every send waits
// at most the idle limit and never past the connection's job limit (a peer
// that stops reading its acks is cut off like one that stops sending), and
// gives way at once when the service is stopped.
#include "lpd_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lpd_job.h"
#include "zep/sorvin.h"
#include "zep/system.h"

namespace zep::sorvin {
namespace {

constexpr std::size_t kMaxLine = 1024;
constexpr std::size_t kMaxControlBytes = 64 * 1024;
constexpr uint64_t kMaxDataBytes = 1ull << 30;
constexpr std::size_t kMaxFilesPerJob = 64;

using Clock = std::chrono::steady_clock;

// A whole number of seconds from the environment, or `fallback`.
std::chrono::milliseconds seconds_setting(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  unsigned seconds = 0;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), seconds);
  if (error != std::errc() || *end != '\0' || seconds == 0 || seconds > 86400) return fallback;
  return std::chrono::seconds(seconds);
}

// Reads from and sends to a connection, bounded by the idle limit, the job
// limit and the service's stop.
class Connection {
 public:
  Connection(UniqueFd fd, int wake, const ConnectionLimits& limits, Clock::time_point accepted)
      : fd_(std::move(fd)), wake_(wake), idle_(limits.idle), deadline_(accepted + limits.job) {}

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
      ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_for(POLLOUT)) return false;
        continue;
      }
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  bool ack() { return send(std::string_view("\0", 1)); }
  void refuse() { send("\1"); }

 private:
  // True when the socket is ready for `events` before either limit passes
  // and before the service stops.
  bool wait_for(short events) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting[2] = {{fd_.get(), events, 0}, {wake_, POLLIN, 0}};
      int ready = ::poll(waiting, 2, static_cast<int>(std::min(left, idle_).count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (waiting[1].revents & POLLIN) != 0) return false;
      // An error or hang-up shows in the recv or send that follows.
      return true;
    }
  }

  bool fill() {
    buffer_.resize(64 * 1024);
    pos_ = 0;
    for (;;) {
      if (closed_ || !wait_for(POLLIN)) break;
      const ssize_t got = ::recv(fd_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (got > 0) {
        buffer_.resize(static_cast<std::size_t>(got));
        return true;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      closed_ = got == 0;
      break;
    }
    buffer_.clear();
    return false;
  }

  UniqueFd fd_;
  int wake_;
  std::chrono::milliseconds idle_;
  Clock::time_point deadline_;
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

ConnectionLimits ConnectionLimits::from_environment() {
  ConnectionLimits limits;
  limits.idle = seconds_setting("ZEP_LPD_IDLE_TIMEOUT", limits.idle);
  limits.job = seconds_setting("ZEP_LPD_JOB_TIMEOUT", limits.job);
  return limits;
}

std::unique_ptr<LpdService> LpdService::start(int tcp_port, std::filesystem::path folder,
                                              LprReceiveCallback callback, int32_t& error) {
  error = kListenFailed;
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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
  std::unique_ptr<LpdService> service(new LpdService(std::move(listener), std::move(wake), std::move(folder),
                                                     callback, ConnectionLimits::from_environment()));
  // The threads are all in place before any of them can call back, so that
  // on_service_thread reads a list nobody changes any more.
  std::lock_guard hold(service->delivery_mutex_);
  for (int i = 0; i < kConnectionThreads; ++i) service->threads_.emplace_back(&LpdService::run, service.get());
  error = kOk;
  return service;
}

LpdService::LpdService(UniqueFd listener, UniqueFd wake, std::filesystem::path folder, LprReceiveCallback callback,
                       ConnectionLimits limits)
    : listener_(std::move(listener)),
      wake_(std::move(wake)),
      callback_(callback),
      limits_(limits),
      folder_(std::move(folder)) {}

LpdService::~LpdService() {
  // The eventfd stays readable once written: every thread sees it, in its
  // accept wait and in each read and send of its connection.
  uint64_t one = 1;
  ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
  (void)ignored;
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

bool LpdService::on_service_thread() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(), [self](const std::thread& t) { return t.get_id() == self; });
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
    // A connection that waited for its peer's share comes before new ones.
    if (std::optional<Accepted> next = next_waiting()) {
      serve_counted(std::move(*next));
      continue;
    }
    pollfd waiting[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int ready = ::poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (waiting[1].revents & POLLIN) != 0) return;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Another thread may have taken the connection first: EAGAIN, wait again.
    UniqueFd connection(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    if (std::optional<Accepted> admitted = admit({std::move(connection), text, Clock::now()}))
      serve_counted(std::move(*admitted));
  }
}

std::optional<LpdService::Accepted> LpdService::admit(Accepted accepted) {
  std::lock_guard lock(peers_mutex_);
  int& serving = serving_[accepted.peer];
  if (serving < kThreadsPerPeer) {
    ++serving;
    return accepted;
  }
  if (waiting_.size() < kMaxWaiting) waiting_.push_back(std::move(accepted));
  return std::nullopt;  // a connection not kept is closed here
}

std::optional<LpdService::Accepted> LpdService::next_waiting() {
  std::lock_guard lock(peers_mutex_);
  const auto now = Clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (now - it->at >= limits_.job) {
      it = waiting_.erase(it);
      continue;
    }
    auto serving = serving_.find(it->peer);
    if (serving == serving_.end() || serving->second < kThreadsPerPeer) {
      Accepted next = std::move(*it);
      waiting_.erase(it);
      ++serving_[next.peer];
      return next;
    }
    ++it;
  }
  return std::nullopt;
}

void LpdService::serve_counted(Accepted accepted) {
  const std::string peer = accepted.peer;
  serve(std::move(accepted));
  std::lock_guard lock(peers_mutex_);
  auto serving = serving_.find(peer);
  if (serving != serving_.end() && --serving->second <= 0) serving_.erase(serving);
}

void LpdService::serve(Accepted accepted) {
  Connection connection(std::move(accepted.fd), wake_.get(), limits_, accepted.at);
  std::string peer = std::move(accepted.peer);
  std::string line;
  if (connection.read_line(line) != Connection::Read::Ok || line.empty()) return;
  switch (line[0]) {
    case '\2': {
      if (!connection.ack()) return;
      ReceivedJob job;
      job.peer = std::move(peer);
      job.folder = folder();
      if (receive_job(connection, job) && job.has_control && !job.files.empty()) {
        std::lock_guard hold(delivery_mutex_);
        deliver_job(job, callback_);
      } else {
        discard_job(job);
      }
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
