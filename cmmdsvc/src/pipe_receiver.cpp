// The pipe receive thread (see pipe_receiver.h). Its loop:
//   accept -> check the peer -> read up to 12 bytes (100 ms) -> zero-fill
//     message 0 from our own pid: end; from anyone else: ignore
//     other messages: post to the main thread
#include "pipe_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/tamsel_buffers.h"
#include "zep/tamsel_client.h"

namespace zep::tamsel {
namespace {

constexpr int kRecordWaitMs = 100;  // the pipe's default time-out
constexpr int kBacklog = 10;        // at most 10 instances

// Reads one record, at most 12 bytes, the rest left 0.
PipeRecord read_record(int fd) {
  PipeRecord record{};
  auto* bytes = reinterpret_cast<char*>(&record);
  std::size_t have = 0;
  while (have < sizeof record) {
    pollfd item{fd, POLLIN, 0};
    const int ready = ::poll(&item, 1, kRecordWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, bytes + have, sizeof record - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return record;
}

}  // namespace

bool PipeReceiver::start(uint32_t main_thread, DebugLine debug) {
  debug_ = std::move(debug);
  if (main_thread == 0) return false;
  IpcNamespace ns;
  const auto path = pipe_path();
  if (!path || ipc_namespace(ns) != IpcError::kNone) {
    debug_("[TamselMessageReceiveThread] CreateNamedPipe error");
    return false;
  }
  path_ = *path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.native().size());
  listen_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  // A socket file left by a copy that died is replaced; a live copy never
  // gets here, since its buffers stop a second one first.
  ::unlink(path_.c_str());
  if (!listen_.valid() || !wake_.valid() ||
      ::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path_.c_str(), ns.file_mode) != 0 || ::listen(listen_.get(), kBacklog) != 0) {
    debug_("[TamselMessageReceiveThread] CreateNamedPipe error");
    listen_.reset();
    return false;
  }
  const bool group_shared = ns.group_shared;
  const gid_t group = ns.group;
  thread_ = std::thread([this, main_thread, group_shared, group] {
    debug_("[TamselMessageReceiveThread] START");
    for (;;) {
      pollfd items[2] = {{listen_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(items, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (items[1].revents != 0) break;
      UniqueFd peer(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer.valid()) continue;
      ucred cred{};
      socklen_t length = sizeof cred;
      if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) continue;
      const bool allowed = cred.uid == ::geteuid() || (group_shared && cred.gid == group);
      if (!allowed) continue;
      const PipeRecord record = read_record(peer.get());
      if (record.message == 0) {
        if (cred.pid != ::getpid()) continue;  // only the service itself stops the pipe
        break;
      }
      const auto posted = messages::post(main_thread, record.message, record.wparam,
                                         static_cast<int32_t>(record.lparam));
      if (!posted.ok())
        debug_("[TamselMessageReceiveThread] PostThreadMessage送信 error = " + std::to_string(posted.error));
    }
    debug_("[TamselMessageReceiveThread] END");
  });
  return true;
}

void PipeReceiver::stop() {
  if (!thread_.joinable()) return;
  if (!post_pipe_message(0, 0, 0)) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }
  thread_.join();
  listen_.reset();
  wake_.reset();
  ::unlink(path_.c_str());
}

}  // namespace zep::tamsel
