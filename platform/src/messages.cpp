// Thread message queues and their transport between processes.
//
// Owns: the process's table of queues (thread id -> QueueCore), each queue's
// descriptors and listening socket, and the sending side's cache of
// connections to other processes' queues. Called by every thread that takes
// messages (worker threads, the scheduler's window thread, the command
// service) and by everyone who posts to them; windows.cpp builds window
// messages on top of the same queues.
//
// Invariants:
// - outside the owner's take(), a queue's event descriptor is readable exactly
//   while the queue holds something to take (posted or sent messages, the quit
//   message, a timer tick that came due), so the epoll descriptor handed to
//   event loops never spins and never sleeps on waiting work;
// - a connection is read only after its peer's uid (or, in a group folder,
//   its group or one of its supplementary groups) passed the check at accept;
// - a sender writes a post only into a connection the receiver answered as
//   accepted, so no post is reported done that the receiver then drops;
//   the pipe a peer hands over on it is read as that peer's, and only an
//   unnamed pipe is taken; a malformed record closes the connection (on the
//   pipe: the pipe);
// - a post never raises SIGPIPE in the posting program;
// - a queue removes only its own socket file (checked by inode), so a queue of
//   a reused thread id that was made meanwhile is not cut off; a new queue
//   clears the sockets of ours whose thread is gone and that no one listens on;
// - no lock of this file is held while a window handler runs.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "message_core.h"
#include "zep/kernel_objects.h"

namespace zep::messages {
namespace detail {
namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kMaxCachedConnections = 128;
constexpr int kPartialWriteWaitMs = 1000;

constexpr std::string_view kSocketPrefix = "queue.";

std::string socket_file_name(ThreadId tid) { return ipc_file_name(kSocketPrefix, std::to_string(tid)); }

// A unix socket address for `file` in `folder`. A path too long for sun_path
// is reached through the folder's descriptor (/proc/self/fd/N/name), which the
// caller keeps open in `holder` for as long as the address is used.
bool make_address(const std::filesystem::path& folder, const std::string& file, sockaddr_un& addr,
                  socklen_t& len, UniqueFd& holder) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string path = (folder / file).string();
  if (path.size() >= sizeof addr.sun_path) {
    holder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!holder.valid()) return false;
    path = "/proc/self/fd/" + std::to_string(holder.get()) + "/" + file;
    if (path.size() >= sizeof addr.sun_path) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Writes all of `data` on a non-blocking socket, waiting a little for room
// when only part of it went out. False (errno set) on failure.
bool write_rest(int fd, const char* data, std::size_t size, std::size_t done) {
  while (done < size) {
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, kPartialWriteWaitMs);
      if (r > 0) continue;
      if (r == 0) errno = EAGAIN;
      return false;
    }
    return false;
  }
  return true;
}

WireRecord to_wire(const Message& msg, uint16_t kind) {
  WireRecord rec{};
  rec.magic = kWireMagic;
  rec.version = kWireVersion;
  rec.kind = kind;
  rec.window = msg.window;
  rec.message = msg.id;
  rec.wparam = msg.wparam;
  rec.lparam = msg.lparam;
  rec.time_ms = msg.time_ms;
  return rec;
}

bool is_thread_of_this_process(ThreadId tid) {
  std::string task = "/proc/self/task/" + std::to_string(tid);
  struct stat st {};
  return ::stat(task.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// The process's queues by thread id.

struct QueueTable {
  std::mutex mu;
  std::unordered_map<ThreadId, std::weak_ptr<QueueCore>> queues;
};

QueueTable& queue_table() {
  static QueueTable table;
  return table;
}

thread_local ThreadQueue* t_current_queue = nullptr;

// ---------------------------------------------------------------------------
// Connections this process keeps to other processes' queues, one per target
// queue, reused for every post to it. A post looks its connection up by thread
// id and checks the namespace against the environment without building a
// string, so the common post costs one lock, one lookup and one send.

// The environment that names the namespace folder, read on every post: posts
// made under another namespace (a test that switched roots) never reuse a
// connection made under the old one.
struct NamespaceEnv {
  const char* configured = nullptr;
  const char* runtime = nullptr;
  // Both variables in one pass over the environment (two getenv calls were a
  // noticeable part of a post).
  static NamespaceEnv current() {
    static constexpr std::string_view kConfigured = "ZEP_IPC_NAMESPACE=";
    static constexpr std::string_view kRuntime = "XDG_RUNTIME_DIR=";
    NamespaceEnv env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const char* text = *entry;
      // Two first letters that few variables share make a cheap first test.
      if (text[0] == 'Z' && text[1] == 'E' && !env.configured &&
          std::strncmp(text, kConfigured.data(), kConfigured.size()) == 0)
        env.configured = text + kConfigured.size();
      else if (text[0] == 'X' && text[1] == 'D' && !env.runtime &&
               std::strncmp(text, kRuntime.data(), kRuntime.size()) == 0)
        env.runtime = text + kRuntime.size();
    }
    return env;
  }
};

struct OutConnection {
  std::mutex mu;
  UniqueFd fd;
  UniqueFd pipe;  // write end of the pipe handed to the receiver; posts go here
  // The environment the connection was made under (a null variable as absent).
  bool has_configured = false;
  bool has_runtime = false;
  std::string configured;
  std::string runtime;

  void remember(const NamespaceEnv& env) {
    has_configured = env.configured != nullptr;
    has_runtime = env.runtime != nullptr;
    configured = env.configured ? env.configured : "";
    runtime = env.runtime ? env.runtime : "";
  }
  bool made_under(const NamespaceEnv& env) const {
    return has_configured == (env.configured != nullptr) &&
           has_runtime == (env.runtime != nullptr) &&
           (!env.configured || configured == env.configured) &&
           (!env.runtime || runtime == env.runtime);
  }
};

class SenderCache {
 public:
  static SenderCache& instance() {
    static SenderCache cache;
    return cache;
  }

  std::shared_ptr<OutConnection> find(const NamespaceEnv& env, ThreadId tid) {
    std::lock_guard lock(mu_);
    auto it = conns_.find(tid);
    if (it == conns_.end() || !it->second->made_under(env)) return nullptr;
    return it->second;
  }

  void put(ThreadId tid, std::shared_ptr<OutConnection> conn) {
    std::lock_guard lock(mu_);
    if (conns_.size() >= kMaxCachedConnections && conns_.find(tid) == conns_.end()) conns_.clear();
    conns_[tid] = std::move(conn);
  }

  void erase(ThreadId tid, const std::shared_ptr<OutConnection>& conn) {
    std::lock_guard lock(mu_);
    auto it = conns_.find(tid);
    if (it != conns_.end() && it->second == conn) conns_.erase(it);
  }

 private:
  SenderCache() {
    // A forked child must not write into its parent's connections: the
    // receiver took the parent's credentials and would mix both streams.
    ::pthread_atfork([] { instance().mu_.lock(); }, [] { instance().mu_.unlock(); },
                     [] {
                       SenderCache& self = instance();
                       self.mu_.unlock();
                       self.conns_.clear();
                     });
  }
  std::mutex mu_;
  std::unordered_map<ThreadId, std::shared_ptr<OutConnection>> conns_;
};

// Waits up to `wait_ms` (-1: no limit) for the receiver's answer to a new
// connection. Meanwhile the calling thread's own queue keeps answering its
// newcomers, so two threads that post to each other for the first time do not
// wait on each other. False with `status`/`error` when the answer is not
// "accepted": refused (kFailed, EACCES), the queue ended (kNoSuchQueue) or no
// answer in time (kQueueFull, ETIMEDOUT: the thread is not taking messages).
bool await_answer(int fd, int wait_ms, PostStatus& status, int& error) {
  const uint64_t start = monotonic_ms();
  WireRecord answer{};
  std::size_t got = 0;
  const std::shared_ptr<QueueCore> own =
      t_current_queue != nullptr ? t_current_queue->core() : std::shared_ptr<QueueCore>();
  while (got < sizeof answer) {
    int left = -1;
    if (wait_ms >= 0) {
      const uint64_t elapsed = monotonic_ms() - start;
      if (elapsed >= static_cast<uint64_t>(wait_ms)) {
        status = PostStatus::kQueueFull;
        error = ETIMEDOUT;
        return false;
      }
      left = wait_ms - static_cast<int>(elapsed);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {own ? own->listen_fd() : -1, POLLIN, 0}};
    const int r = ::poll(p, 2, left);
    if (r < 0 && errno != EINTR) {
      status = PostStatus::kFailed;
      error = errno;
      return false;
    }
    if (r <= 0) continue;
    if (p[1].revents != 0) own->accept_pending();
    if (p[0].revents == 0) continue;
    const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // Closed without an answer: the queue ended meanwhile.
      status = PostStatus::kNoSuchQueue;
      error = n < 0 ? errno : ECONNRESET;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  if (answer.magic == kWireMagic && answer.version == kWireVersion && answer.kind == kWireAccepted) return true;
  status = PostStatus::kFailed;
  error = answer.magic == kWireMagic && answer.kind == kWireRefused ? EACCES : EPROTO;
  return false;
}

// Connects to a queue's socket and waits up to `wait_ms` for it to accept the
// connection. Null with `status`/`error` on failure.
UniqueFd connect_queue(ThreadId tid, PostStatus& status, int& error, int wait_ms) {
  IpcNamespace ns;
  if (IpcError e = ipc_namespace(ns); e != IpcError::kNone) {
    status = PostStatus::kFailed;
    error = e == IpcError::kSystem ? errno : EACCES;
    return {};
  }
  UniqueFd holder;
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!make_address(ns.folder, socket_file_name(tid), addr, len, holder)) {
    status = PostStatus::kFailed;
    error = errno;
    return {};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    status = PostStatus::kFailed;
    error = errno;
    return {};
  }
  int r;
  do {
    r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    error = errno;
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
      status = PostStatus::kNoSuchQueue;
    else if (error == EAGAIN)
      status = PostStatus::kQueueFull;  // its backlog is full: the thread is not taking
    else
      status = PostStatus::kFailed;
    return {};
  }
  if (!await_answer(fd.get(), wait_ms, status, error)) return {};
  return fd;
}

// Hands the receiver the read end of a new pipe for this connection's posts.
// Without a pipe (none could be made or passed) posts use the socket itself.
// False (errno set) when the connection failed.
bool attach_pipe(OutConnection& conn) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return true;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  WireRecord rec{};
  rec.magic = kWireMagic;
  rec.version = kWireVersion;
  rec.kind = kWireAttach;
  iovec iov{&rec, sizeof rec};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&mh);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  const int passed = read_end.get();
  std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
  ssize_t n;
  do {
    n = ::sendmsg(conn.fd.get(), &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // Too many descriptors in flight to the receiver: posts go by the socket.
  if (n < 0 && errno == ETOOMANYREFS) return true;
  if (n < 0) return false;
  if (!write_rest(conn.fd.get(), reinterpret_cast<const char*>(&rec), sizeof rec,
                  static_cast<std::size_t>(n)))
    return false;
  conn.pipe = std::move(write_end);
  return true;
}

// Writes one record into the connection's pipe. A pipe whose reader is gone
// raises SIGPIPE, which must not reach the program: the signal is held back
// for the write and a SIGPIPE it left pending is taken away again.
ssize_t write_pipe(int fd, const WireRecord& rec, int& error) {
  static const sigset_t pipe_signal = [] {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    return set;
  }();
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  ssize_t n;
  do {
    // At most PIPE_BUF bytes: written whole or not at all.
    n = ::write(fd, &rec, sizeof rec);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  // Taken away even where the caller holds SIGPIPE back itself: left pending,
  // it would strike the moment the caller lets it through.
  if (error == EPIPE) {
    sigset_t pending;
    if (::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE)) {
      const timespec no_wait{};
      while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return n;
}

PostResult remote_post(ThreadId tid, const Message& msg) {
  const WireRecord rec = to_wire(msg, kWirePost);
  const char* bytes = reinterpret_cast<const char*>(&rec);
  SenderCache& cache = SenderCache::instance();
  const NamespaceEnv env = NamespaceEnv::current();
  for (int round = 0; round < 2; ++round) {
    std::shared_ptr<OutConnection> conn = cache.find(env, tid);
    bool fresh = false;
    if (!conn) {
      PostStatus status = PostStatus::kFailed;
      int error = 0;
      UniqueFd fd = connect_queue(tid, status, error, kAcceptWaitMs);
      if (!fd.valid()) return {status, error};
      conn = std::make_shared<OutConnection>();
      conn->fd = std::move(fd);
      if (!attach_pipe(*conn)) {
        error = errno;
        const bool gone = error == EPIPE || error == ECONNRESET;
        return {gone ? PostStatus::kNoSuchQueue : PostStatus::kFailed, error};
      }
      conn->remember(env);
      cache.put(tid, conn);
      fresh = true;
    }
    std::lock_guard lock(conn->mu);
    ssize_t n;
    int error = 0;
    if (conn->pipe.valid()) {
      n = write_pipe(conn->pipe.get(), rec, error);
      if (n == static_cast<ssize_t>(sizeof rec)) return {PostStatus::kPosted, 0};
    } else {
      do {
        n = ::send(conn->fd.get(), bytes, sizeof rec, MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n == static_cast<ssize_t>(sizeof rec)) return {PostStatus::kPosted, 0};
      if (n >= 0) {
        // A record cut in two would spoil the stream: finish it or give the
        // connection up.
        if (write_rest(conn->fd.get(), bytes, sizeof rec, static_cast<std::size_t>(n)))
          return {PostStatus::kPosted, 0};
        error = errno;
        cache.erase(tid, conn);
        return {PostStatus::kFailed, error};
      }
      error = errno;
    }
    if (error == EAGAIN) return {PostStatus::kQueueFull, error};
    cache.erase(tid, conn);
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
      // The queue behind a kept connection is gone; a new queue of the same
      // thread id may stand there now, so connect once more.
      if (fresh) return {PostStatus::kNoSuchQueue, error};
      continue;
    }
    return {PostStatus::kFailed, error};
  }
  return {PostStatus::kNoSuchQueue, ECONNREFUSED};
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

struct Identity {
  std::atomic<int32_t> pid{0};
  std::atomic<uint32_t> uid{0};
  Identity() {
    refresh();
    ::pthread_atfork(nullptr, nullptr, [] { identity().refresh(); });
  }
  void refresh() {
    pid = static_cast<int32_t>(::getpid());
    uid = ::geteuid();
  }
  static Identity& identity() {
    static Identity self;
    return self;
  }
};

}  // namespace

int32_t own_pid() { return Identity::identity().pid.load(std::memory_order_relaxed); }
uint32_t own_uid() { return Identity::identity().uid.load(std::memory_order_relaxed); }

uint64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void LocalReply::complete(bool handled, int64_t value) {
  std::lock_guard lock(mu_);
  if (done_) return;
  done_ = true;
  handled_ = handled;
  value_ = value;
  cv_.notify_all();
}

bool LocalReply::wait_for(uint32_t timeout_ms, bool& handled, int64_t& value) {
  std::unique_lock lock(mu_);
  if (timeout_ms == ThreadQueue::kWaitForever)
    cv_.wait(lock, [this] { return done_; });
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return done_; }))
    return false;
  handled = handled_;
  value = value_;
  return true;
}

// One accepted connection of a queue: its peer's credentials, the pipe the
// peer handed over for its posts, and per stream the bytes of a record not
// complete yet.
struct Connection {
  UniqueFd fd;
  UniqueFd pipe;
  pid_t pid = 0;
  uid_t uid = 0;
  std::string pending;
  std::string pipe_pending;
};

namespace {

// The answer to a send that came over a connection: one ReplyRecord written
// back on it. A reply never sent (queue closed) shows as the connection's end.
class RemoteReply final : public Reply {
 public:
  explicit RemoteReply(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}
  // A send dropped unanswered (its handler threw, its queue closed) tells the
  // sender at once instead of leaving it to its timeout.
  ~RemoteReply() override { complete(false, 0); }
  void complete(bool handled, int64_t value) override {
    if (done_) return;
    done_ = true;
    ReplyRecord rec{};
    rec.handled = handled ? 1 : 0;
    rec.value = value;
    // The sender may have given up waiting; then the write fails and that is all.
    write_rest(conn_->fd.get(), reinterpret_cast<const char*>(&rec), sizeof rec, 0);
  }

 private:
  std::shared_ptr<Connection> conn_;
  bool done_ = false;
};

}  // namespace

namespace {

// Removes the queue sockets of ours left by killed processes: their thread is
// gone and no one listens on them. Other users' sockets are theirs to clear
// (the sticky group folder would not let us anyway).
void clear_stale_sockets(const IpcNamespace& ns) {
  DIR* dir = ::opendir(ns.folder.c_str());
  if (dir == nullptr) return;
  const std::string_view prefix = kSocketPrefix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    ThreadId tid = 0;
    const std::string_view digits = name.substr(prefix.size());
    if (std::from_chars(digits.data(), digits.data() + digits.size(), tid).ptr != digits.data() + digits.size() ||
        tid == 0)
      continue;
    // A thread by that id lives (perhaps of another pid namespace's making):
    // its own queue replaces the socket when it makes one.
    if (::kill(static_cast<pid_t>(tid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    const std::filesystem::path path = ns.folder / std::string(name);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) continue;
    UniqueFd holder;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!make_address(ns.folder, std::string(name), addr, len, holder)) continue;
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.valid()) continue;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0 || errno != ECONNREFUSED)
      continue;
    // Still the same file: no new queue took the name meanwhile.
    struct stat again {};
    if (::lstat(path.c_str(), &again) == 0 && again.st_ino == st.st_ino) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

std::shared_ptr<QueueCore> QueueCore::open(ThreadId tid, int& error) {
  error = 0;
  IpcNamespace ns;
  if (IpcError e = ipc_namespace(ns); e != IpcError::kNone) {
    error = e == IpcError::kSystem ? errno : EACCES;
    return nullptr;
  }
  auto core = std::make_shared<QueueCore>(Key{});
  core->tid_ = tid;
  core->group_shared_ = ns.group_shared;
  core->group_ = ns.group;

  core->event_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  core->timer_fd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  core->epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  core->listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!core->event_.valid() || !core->timer_fd_.valid() || !core->epoll_.valid() ||
      !core->listen_.valid()) {
    error = errno;
    return nullptr;
  }

  const std::string file = socket_file_name(tid);
  core->socket_path_ = ns.folder / file;
  UniqueFd holder;
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!make_address(ns.folder, file, addr, len, holder)) {
    error = errno;
    return nullptr;
  }
  clear_stale_sockets(ns);
  // A file left by a dead thread of the same id stands in the way; no live
  // thread can own it, since thread ids are unique among live threads.
  ::unlink(core->socket_path_.c_str());
  if (::bind(core->listen_.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    error = errno;
    return nullptr;
  }
  // The folder already keeps strangers out; the file's own mode says the same.
  // Neither call follows a link (the sticky group folder lets no one else
  // put one in the socket's place anyway).
  ::fchmodat(AT_FDCWD, core->socket_path_.c_str(), ns.file_mode, AT_SYMLINK_NOFOLLOW);
  if (ns.group_shared) {
    if (::lchown(core->socket_path_.c_str(), static_cast<uid_t>(-1), ns.group) != 0) {
      // Our own group stays on the file; members of the folder's group then
      // cannot connect, which is the safe side.
    }
  }
  struct stat st {};
  if (::lstat(core->socket_path_.c_str(), &st) == 0) core->socket_inode_ = st.st_ino;
  if (::listen(core->listen_.get(), kListenBacklog) != 0) {
    error = errno;
    ::unlink(core->socket_path_.c_str());
    return nullptr;
  }

  for (int fd : {core->listen_.get(), core->event_.get(), core->timer_fd_.get()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(core->epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
      error = errno;
      ::unlink(core->socket_path_.c_str());
      return nullptr;
    }
  }
  return core;
}

QueueCore::~QueueCore() { close(); }

void QueueCore::close() {
  std::deque<Entry> unanswered;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    unanswered.swap(sent_);
    posted_.clear();
    timers_.clear();
  }
  for (Entry& entry : unanswered) entry.reply->complete(false, 0);
  struct stat st {};
  if (!socket_path_.empty() && ::lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_)
    ::unlink(socket_path_.c_str());
  listen_.reset();
  // Close the pipes now even where an answer still holds its connection, so
  // their senders learn at once that the queue is gone.
  for (auto& [fd, conn] : connections_) conn->pipe.reset();
  connections_.clear();
  accepted_ = 0;
  listening_ = false;
}

bool QueueCore::has_work_locked() const {
  if (!posted_.empty() || !sent_.empty() || quit_pending_) return true;
  for (const auto& [key, timer] : timers_)
    if (timer.pending) return true;
  return false;
}

void QueueCore::sync_signal_locked() {
  const bool want = !closed_ && has_work_locked();
  if (want == signaled_) return;
  uint64_t value = 1;
  if (want) {
    if (::write(event_.get(), &value, sizeof value) != sizeof value) return;
  } else {
    if (::read(event_.get(), &value, sizeof value) != sizeof value) {
      // Nothing to read means it was not readable: the state is right anyway.
    }
  }
  signaled_ = want;
}

void QueueCore::rearm_timer_locked(uint64_t /*now*/) {
  uint64_t earliest = 0;
  for (const auto& [key, timer] : timers_)
    if (!timer.pending && (earliest == 0 || timer.due_ms < earliest)) earliest = timer.due_ms;
  itimerspec spec{};
  if (earliest != 0) {
    spec.it_value.tv_sec = static_cast<time_t>(earliest / 1000);
    spec.it_value.tv_nsec = static_cast<long>((earliest % 1000) * 1000000);
    // A zero it_value would disarm: a due time at the clock's origin cannot
    // occur, but keep the timer armed whatever the value.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_fd_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

PostStatus QueueCore::push_posted(Message msg) {
  std::lock_guard lock(mu_);
  if (closed_) return PostStatus::kNoSuchQueue;
  if (posted_.size() >= kQueueLimit) return PostStatus::kQueueFull;
  posted_.push_back(std::move(msg));
  sync_signal_locked();
  return PostStatus::kPosted;
}

PostStatus QueueCore::push_sent(Entry entry) {
  std::lock_guard lock(mu_);
  if (closed_) return PostStatus::kNoSuchQueue;
  sent_.push_back(std::move(entry));
  sync_signal_locked();
  return PostStatus::kPosted;
}

void QueueCore::post_quit(int exit_code) {
  std::lock_guard lock(mu_);
  quit_pending_ = true;
  quit_code_ = exit_code;
  sync_signal_locked();
}

bool QueueCore::set_timer(WindowId window, uint32_t timer_id, uint32_t period_ms) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  const uint64_t now = monotonic_ms();
  Timer& timer = timers_[{window, timer_id}];
  timer.period_ms = period_ms;
  timer.due_ms = now + period_ms;
  timer.pending = false;
  rearm_timer_locked(now);
  sync_signal_locked();
  return true;
}

bool QueueCore::kill_timer(WindowId window, uint32_t timer_id) {
  std::lock_guard lock(mu_);
  const bool existed = timers_.erase({window, timer_id}) > 0;
  if (existed) {
    rearm_timer_locked(monotonic_ms());
    sync_signal_locked();
  }
  return existed;
}

void QueueCore::kill_window_timers(WindowId window) {
  std::lock_guard lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end();)
    it = it->first.first == window ? timers_.erase(it) : std::next(it);
  rearm_timer_locked(monotonic_ms());
  sync_signal_locked();
}

bool QueueCore::take(Message& out, bool remove, uint32_t timeout_ms) {
  const uint64_t start = timeout_ms == ThreadQueue::kWaitForever ? 0 : monotonic_ms();
  bool last_look = false;
  bool progress = false;
  for (;;) {
    Entry sent;
    bool have_sent = false;
    uint64_t now = 0;
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      if (!sent_.empty()) {
        sent = std::move(sent_.front());
        sent_.pop_front();
        have_sent = true;
        sync_signal_locked();
      } else if (!posted_.empty()) {
        out = posted_.front();
        if (remove) posted_.pop_front();
        sync_signal_locked();
        return true;
      } else if (quit_pending_) {
        out = Message{};
        out.id = kWmQuit;
        out.wparam = static_cast<uint64_t>(static_cast<int64_t>(quit_code_));
        out.sender_pid = detail::own_pid();
        out.sender_uid = detail::own_uid();
        out.time_ms = monotonic_ms();
        if (remove) quit_pending_ = false;
        sync_signal_locked();
        return true;
      } else {
        // The clock matters to due timers and to a limited wait only.
        if (!timers_.empty() || timeout_ms != ThreadQueue::kWaitForever) now = monotonic_ms();
        std::map<TimerKey, Timer>::iterator due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
          if (!it->second.pending && it->second.due_ms <= now) it->second.pending = true;
          if (it->second.pending && (due == timers_.end() || it->second.due_ms < due->second.due_ms))
            due = it;
        }
        if (due != timers_.end()) {
          out = Message{};
          out.window = due->first.first;
          out.id = kWmTimer;
          out.wparam = due->first.second;
          out.sender_pid = detail::own_pid();
          out.sender_uid = detail::own_uid();
          out.time_ms = now;
          if (remove) {
            due->second.pending = false;
            due->second.due_ms = now + due->second.period_ms;
          }
          rearm_timer_locked(now);
          sync_signal_locked();
          return true;
        }
        sync_signal_locked();
      }
    }
    if (have_sent) {
      bool handled = false;
      int64_t value = 0;
      try {
        value = handle_sent_message(sent.msg, handled);
      } catch (...) {
        // The sender hears "not handled" now rather than at its timeout.
        sent.reply->complete(false, 0);
        throw;
      }
      sent.reply->complete(handled, value);
      continue;
    }
    int wait_ms;
    if (timeout_ms == ThreadQueue::kWaitForever) {
      wait_ms = -1;
    } else {
      const uint64_t elapsed = now - start;
      if (elapsed >= timeout_ms) {
        // Look at input that arrived meanwhile before giving up, for as long
        // as the looks bring something in.
        if (last_look && !progress) return false;
        last_look = true;
        wait_ms = 0;
      } else {
        wait_ms = static_cast<int>(timeout_ms - elapsed);
      }
    }
    progress = pump(wait_ms);
  }
}

bool QueueCore::pump(int timeout_ms) {
  epoll_event events[32];
  const int n = ::epoll_wait(epoll_.get(), events, 32, timeout_ms);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listen_.get()) {
      accept_connections();
    } else if (fd == timer_fd_.get()) {
      uint64_t expirations = 0;
      if (::read(fd, &expirations, sizeof expirations) < 0) {
        // Already read: the due timers are found by the clock anyway.
      }
    } else if (fd == event_.get()) {
      // Readable while work is queued: take() finds it.
    } else {
      auto it = connections_.find(fd);
      if (it != connections_.end()) {
        // A copy: reading may drop the connection from the map.
        std::shared_ptr<Connection> conn = it->second;
        read_connection(conn, fd == conn->pipe.get());
      }
    }
  }
  return n > 0;
}

namespace {

// Whether the peer of an accepted connection belongs to `group`: by its
// effective gid, or by one of its supplementary groups (the usual way users
// join a group).
bool peer_in_group(int fd, gid_t peer_gid, gid_t group) {
  if (peer_gid == group) return true;
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
      groups.resize(len / sizeof(gid_t));
      break;
    }
    // ERANGE tells the size needed.
    if (errno != ERANGE || len / sizeof(gid_t) <= groups.size()) return false;
    groups.resize(len / sizeof(gid_t));
  }
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Tells a new sender what became of its connection (one record, into an
// empty socket buffer). False when the sender is gone already.
bool answer(int fd, uint16_t kind) {
  WireRecord rec{};
  rec.magic = kWireMagic;
  rec.version = kWireVersion;
  rec.kind = kind;
  return ::send(fd, &rec, sizeof rec, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof rec);
}

}  // namespace

void QueueCore::accept_connections() {
  // A queue that holds all the connections it takes leaves newcomers in the
  // backlog, unanswered; their senders have written nothing yet.
  while (accepted_ < kMaxConnections) {
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) continue;
    // Only our own user, or in a configured group folder a member of that
    // group, may hand us messages; others are refused before a byte is read.
    const bool allowed =
        cred.uid == ::geteuid() || (group_shared_ && peer_in_group(fd.get(), cred.gid, group_));
    if (!allowed) {
      answer(fd.get(), kWireRefused);
      continue;
    }
    if (!answer(fd.get(), kWireAccepted)) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) continue;
    auto conn = std::make_shared<Connection>();
    conn->pid = cred.pid;
    conn->uid = cred.uid;
    const int key = fd.get();
    conn->fd = std::move(fd);
    connections_[key] = conn;
    ++accepted_;
    // A new connection usually brings its first record along.
    read_connection(conn, false);
  }
  // Full: stop watching the listening socket, which would otherwise stay
  // readable and keep the owner's event loop spinning.
  if (listening_ && ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listen_.get(), nullptr) == 0) listening_ = false;
}

void QueueCore::connection_ended() {
  --accepted_;
  if (listening_ || !listen_.valid() || accepted_ >= kMaxConnections) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_.get();
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_.get(), &ev) == 0) listening_ = true;
}

void QueueCore::accept_pending() {
  if (!listening_ || !listen_.valid()) return;
  accept_connections();
  // Records read here went into the queue outside take(): bring the event
  // descriptor in line.
  std::lock_guard lock(mu_);
  sync_signal_locked();
}

// A connection counts against kMaxConnections until its socket and its pipe
// are both dropped.
void QueueCore::drop_pipe(const std::shared_ptr<Connection>& conn) {
  if (!conn->pipe.valid()) return;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, conn->pipe.get(), nullptr);
  connections_.erase(conn->pipe.get());
  // Closing our end tells the sender (EPIPE) to connect anew.
  conn->pipe.reset();
  conn->pipe_pending.clear();
  if (connections_.count(conn->fd.get()) == 0) connection_ended();
}

void QueueCore::drop_connection(const std::shared_ptr<Connection>& conn, bool keep_pipe) {
  if (!keep_pipe) drop_pipe(conn);
  if (connections_.erase(conn->fd.get()) > 0) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, conn->fd.get(), nullptr);
    if (!conn->pipe.valid()) connection_ended();
  }
}

void QueueCore::adopt_pipe(const std::shared_ptr<Connection>& conn, int fd) {
  UniqueFd pipe(fd);
  // One pipe per connection, and only an unnamed pipe: anything else could
  // block the owner thread, and a named FIFO could be written by processes
  // whose credentials were never checked.
  struct stat st {};
  struct statfs fs {};
  if (conn->pipe.valid() || ::fstat(pipe.get(), &st) != 0 || !S_ISFIFO(st.st_mode) ||
      ::fstatfs(pipe.get(), &fs) != 0 || fs.f_type != PIPEFS_MAGIC)
    return;
  const int flags = ::fcntl(pipe.get(), F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY ||
      ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = pipe.get();
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, pipe.get(), &ev) != 0) return;
  connections_[pipe.get()] = conn;
  conn->pipe = std::move(pipe);
}

void QueueCore::read_connection(const std::shared_ptr<Connection>& conn, bool pipe) {
  {
    // A full queue leaves the bytes in the socket or pipe: the sender's
    // buffer fills and its posts fail, as posts to a full queue must.
    std::lock_guard lock(mu_);
    if (posted_.size() >= kQueueLimit) return;
  }
  char buffer[4096];
  const int fd = pipe ? conn->pipe.get() : conn->fd.get();
  ssize_t n;
  if (pipe) {
    do {
      n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
  } else {
    // The socket may bring the sender's pipe along (SCM_RIGHTS).
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec iov{buffer, sizeof buffer};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    do {
      n = ::recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int passed = -1;
          std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
          adopt_pipe(conn, passed);
        }
      }
    }
  }
  if (n == 0 || (n < 0 && errno != EAGAIN)) {
    // A sender that posts and exits closes both ends at once: its pipe is read
    // to its own end before it is dropped.
    if (pipe)
      drop_pipe(conn);
    else
      drop_connection(conn, true);
    return;
  }
  if (n < 0) return;
  std::string& pending = pipe ? conn->pipe_pending : conn->pending;
  // Whole records are taken straight from the buffer; only a record cut at
  // the end of a read waits in `pending` for the rest of its bytes.
  const char* data = buffer;
  std::size_t size = static_cast<std::size_t>(n);
  if (!pending.empty()) {
    pending.append(buffer, size);
    data = pending.data();
    size = pending.size();
  }

  std::size_t used = 0;
  std::vector<Message>& posted = batch_;
  posted.clear();
  bool malformed = false;
  while (size - used >= sizeof(WireRecord)) {
    WireRecord rec;
    std::memcpy(&rec, data + used, sizeof rec);
    used += sizeof rec;
    // The pipe carries posts only; an attach record merely brought its pipe.
    const bool kind_ok =
        rec.kind == kWirePost || (!pipe && (rec.kind == kWireSend || rec.kind == kWireAttach));
    if (rec.magic != kWireMagic || rec.version != kWireVersion || !kind_ok) {
      malformed = true;
      break;
    }
    if (rec.kind == kWireAttach) continue;
    Message msg;
    msg.window = rec.window;
    msg.id = rec.message;
    msg.wparam = rec.wparam;
    msg.lparam = rec.lparam;
    msg.sender_pid = conn->pid;
    msg.sender_uid = conn->uid;
    msg.time_ms = rec.time_ms;
    const bool window_ok = msg.window == 0 || window_owned_by(msg.window, tid_);
    if (rec.kind == kWirePost) {
      // A record for a window this thread does not own is no one's message.
      if (window_ok) posted.push_back(msg);
      continue;
    }
    Entry entry{msg, std::make_shared<RemoteReply>(conn)};
    if (!window_ok || msg.window == 0) {
      entry.reply->complete(false, 0);
      continue;
    }
    // A send queues behind the posts read before it.
    std::lock_guard lock(mu_);
    if (closed_) return;
    for (const Message& m : posted) posted_.push_back(m);
    posted.clear();
    sent_.push_back(std::move(entry));
  }
  if (!posted.empty()) {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // No signal here: the owner thread is inside take(), which brings the
    // event descriptor in line before it returns (saving two system calls
    // per message that is taken at once).
    // One by one: a range insert into an empty deque builds at its front
    // and allocates a block almost every time.
    for (const Message& m : posted) posted_.push_back(m);
  }
  if (malformed) {
    if (pipe)
      drop_pipe(conn);
    else
      drop_connection(conn, false);
    return;
  }
  if (data == buffer)
    pending.assign(buffer + used, size - used);
  else
    pending.erase(0, used);
}

std::shared_ptr<QueueCore> find_local_queue(ThreadId tid) {
  QueueTable& table = queue_table();
  std::lock_guard lock(table.mu);
  auto it = table.queues.find(tid);
  return it == table.queues.end() ? nullptr : it->second.lock();
}

PostResult deliver(ThreadId tid, const Message& msg) {
  if (tid == 0) return {PostStatus::kNoSuchQueue, ESRCH};
  if (auto core = find_local_queue(tid)) {
    const PostStatus status = core->push_posted(msg);
    return {status, status == PostStatus::kPosted ? 0 : (status == PostStatus::kQueueFull ? EAGAIN : ESRCH)};
  }
  if (msg.lparam_is_pointer) {
    // A thread of this process without a queue is simply not there; any other
    // thread is in another process, where the pointer means nothing.
    if (is_thread_of_this_process(tid)) return {PostStatus::kNoSuchQueue, ESRCH};
    return {PostStatus::kPointerAcrossProcesses, EINVAL};
  }
  return remote_post(tid, msg);
}

RemoteSendStatus send_remote(ThreadId tid, const Message& msg, uint32_t timeout_ms, int64_t& value) {
  const uint64_t start = monotonic_ms();
  PostStatus status = PostStatus::kFailed;
  int error = 0;
  const int wait_ms = timeout_ms == ThreadQueue::kWaitForever ? -1 : static_cast<int>(std::min<uint32_t>(timeout_ms, INT32_MAX));
  UniqueFd fd = connect_queue(tid, status, error, wait_ms);
  if (!fd.valid()) {
    if (error == ETIMEDOUT) return RemoteSendStatus::kTimedOut;
    return status == PostStatus::kNoSuchQueue ? RemoteSendStatus::kNoSuchQueue : RemoteSendStatus::kFailed;
  }
  const WireRecord rec = to_wire(msg, kWireSend);
  if (!write_rest(fd.get(), reinterpret_cast<const char*>(&rec), sizeof rec, 0))
    return errno == EPIPE || errno == ECONNRESET ? RemoteSendStatus::kNoSuchQueue : RemoteSendStatus::kFailed;

  ReplyRecord reply{};
  std::size_t got = 0;
  while (got < sizeof reply) {
    int wait_ms = -1;
    if (timeout_ms != ThreadQueue::kWaitForever) {
      const uint64_t elapsed = monotonic_ms() - start;
      if (elapsed >= timeout_ms) return RemoteSendStatus::kTimedOut;
      wait_ms = static_cast<int>(timeout_ms - elapsed);
    }
    pollfd p{fd.get(), POLLIN, 0};
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return RemoteSendStatus::kFailed;
    if (r == 0) return RemoteSendStatus::kTimedOut;
    const ssize_t n = ::read(fd.get(), reinterpret_cast<char*>(&reply) + got, sizeof reply - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The receiver closed without answering: it refused us, or its queue ended.
    if (n <= 0) return RemoteSendStatus::kNotHandled;
    got += static_cast<std::size_t>(n);
  }
  if (reply.handled != 1) return RemoteSendStatus::kNotHandled;
  value = reply.value;
  return RemoteSendStatus::kHandled;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public surface.

namespace {

Message make_message(uint32_t message, uint64_t wparam, int64_t lparam) {
  Message msg;
  msg.id = message;
  msg.wparam = wparam;
  msg.lparam = lparam;
  msg.sender_pid = detail::own_pid();
  msg.sender_uid = detail::own_uid();
  msg.time_ms = detail::monotonic_ms();
  return msg;
}

}  // namespace

PostResult post(ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam) {
  return detail::deliver(thread, make_message(message, wparam, lparam));
}

PostResult post_pointer(ThreadId thread, uint32_t message, uint64_t wparam, const void* pointer) {
  Message msg = make_message(message, wparam, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)));
  msg.lparam_is_pointer = true;
  return detail::deliver(thread, msg);
}

PostResult post_with_retries(ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam,
                             RetryPolicy policy,
                             const std::function<void(const PostResult&, int)>& on_failed_try) {
  const int tries = policy.tries < 1 ? 1 : policy.tries;
  PostResult result;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    result = post(thread, message, wparam, lparam);
    if (result.ok()) return result;
    if (on_failed_try) on_failed_try(result, attempt);
    if (attempt < tries) std::this_thread::sleep_for(std::chrono::milliseconds(policy.pause_ms));
  }
  return result;
}

ThreadId current_thread_id() { return static_cast<ThreadId>(::syscall(SYS_gettid)); }

ThreadQueue::ThreadQueue() {
  thread_ = current_thread_id();
  if (detail::t_current_queue != nullptr) {
    error_ = EEXIST;
    return;
  }
  std::shared_ptr<detail::QueueCore> core = detail::QueueCore::open(thread_, error_);
  if (!core) return;
  {
    detail::QueueTable& table = detail::queue_table();
    std::lock_guard lock(table.mu);
    table.queues[thread_] = core;
  }
  core_ = std::move(core);
  detail::t_current_queue = this;
}

ThreadQueue::~ThreadQueue() {
  if (!core_) return;
  {
    detail::QueueTable& table = detail::queue_table();
    std::lock_guard lock(table.mu);
    auto it = table.queues.find(thread_);
    if (it != table.queues.end() && it->second.lock() == core_) table.queues.erase(it);
  }
  core_->close();
  if (detail::t_current_queue == this) detail::t_current_queue = nullptr;
}

ThreadQueue* ThreadQueue::current() { return detail::t_current_queue; }

bool ThreadQueue::get(Message& out) {
  if (!core_) return false;
  if (!core_->take(out, true, kWaitForever)) return false;
  return out.id != kWmQuit || out.window != 0;
}

bool ThreadQueue::peek(Message& out, bool remove) { return core_ && core_->take(out, remove, 0); }

bool ThreadQueue::wait(uint32_t timeout_ms) {
  Message ignored;
  return core_ && core_->take(ignored, false, timeout_ms);
}

int ThreadQueue::fd() const { return core_ ? core_->fd() : -1; }

void ThreadQueue::post_quit(int exit_code) {
  if (core_) core_->post_quit(exit_code);
}

bool ThreadQueue::set_timer(uint32_t timer_id, uint32_t period_ms) {
  return core_ && core_->set_timer(0, timer_id, period_ms);
}

bool ThreadQueue::kill_timer(uint32_t timer_id) { return core_ && core_->kill_timer(0, timer_id); }

}  // namespace zep::messages
