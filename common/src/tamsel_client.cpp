// The device command service's client (see zep/tamsel_client.h): the
// handshake of one request, seen from the requester.
//
//   post (thread message or pipe record)
//     -> wait: serving id == our id         (the service took the message)
//     -> write request bytes, then length   (send, read, write only)
//     -> wait: reply length >= 0            (the service answered)
//     -> copy result and bytes
//     -> serving id := 0                    (the service may take the next)
//
// Each wait ends after Object Timeout or when the service's window is gone; a
// request that took the serving id always gives it back, so a failed client
// never blocks the service longer than its own timeout.
#include "zep/tamsel_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "zep/messages.h"
#include "zep/process.h"
#include "zep/tamsel_wait.h"
#include "zep/text.h"
#include "zep/unique_fd.h"
#include "zep/windows.h"

namespace zep::tamsel {
namespace {

constexpr std::chrono::milliseconds kStartWait{5000};
constexpr std::chrono::milliseconds kLookPause{20};

std::string buffer_name(const std::string& prefix, const char* suffix) { return prefix + suffix; }

template <class T>
T* view(const SharedMemory& memory) {
  return static_cast<T*>(memory.data());
}

}  // namespace

ClientSettings ClientSettings::from_table(const ZEP_SYSTEM_TABLE& table) {
  ClientSettings settings;
  settings.prefix = std::string(zep::text::read_field(table.MemoryMapPrefix));
  settings.directory_path = std::string(zep::text::read_field(table.DirectoryPath));
  const int32_t timeout = table.ObjectTimeout;  // a copy: the packed field is not aligned
  settings.object_timeout = std::chrono::milliseconds(std::max(timeout, 0));
  return settings;
}

std::optional<std::filesystem::path> pipe_path() {
  IpcNamespace ns;
  if (ipc_namespace(ns) != IpcError::kNone) return std::nullopt;
  return ns.folder / kPipeName;
}

bool post_pipe_message(uint32_t message, uint32_t wparam, uint32_t lparam) {
  const auto path = pipe_path();
  if (!path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path->native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path->c_str(), path->native().size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  const PipeRecord record{message, wparam, lparam};
  const auto* bytes = reinterpret_cast<const char*>(&record);
  for (std::size_t done = 0; done < sizeof record;) {
    const ssize_t n = ::send(fd.get(), bytes + done, sizeof record - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Client::Client(ClientSettings settings)
    : settings_(std::move(settings)),
      requester_id_(messages::current_thread_id()),
      owner_id_(static_cast<int32_t>(::getpid())) {}

Client::~Client() = default;

bool Client::service_gone() const { return !windows::is_window(service_window_); }

bool Client::connect() {
  auto find = [this] {
    const auto window = windows::find_window(kWindowClass, "");
    if (!window) return false;
    const auto info = windows::window_info(*window);
    if (!info) return false;
    service_window_ = info->id;
    service_thread_ = info->thread;
    return true;
  };
  auto map = [this] {
    if (!send_.valid()) send_ = SharedMemory::open(buffer_name(settings_.prefix, kSendBufferSuffix));
    if (!reply_.valid()) reply_ = SharedMemory::open(buffer_name(settings_.prefix, kReplyBufferSuffix));
    if (!demand_.valid())
      demand_ = SharedMemory::open(buffer_name(settings_.prefix, kDemandBufferSuffix), kDemandBufferSize);
    return send_.valid() && reply_.valid() && demand_.valid() && send_.size() > kSendDataOffset &&
           reply_.size() > kReplyDataOffset;
  };
  if (service_window_ != 0 && !service_gone() && map()) return true;
  service_window_ = 0;
  service_thread_ = 0;
  send_.close();
  reply_.close();
  demand_.close();
  if (!find()) {
    // No service: start it from its folder; a copy started by another
    // client at the same moment may be the one that wins.
    const std::filesystem::path folder = settings_.directory_path;
    if (folder.empty()) return false;
    process::StartOptions options;
    options.working_folder = folder;
    options.daemon = true;
    process::Process started = process::Process::start((folder / kProgramName).string(), {}, options);
    if (!started) return false;
    started.detach();
  }
  // A starting service makes its buffers and then its window; wait for both.
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  for (;;) {
    if ((service_window_ != 0 || find()) && map()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLookPause);
  }
}

bool Client::post(uint32_t message) {
  if (settings_.use_pipe)
    return post_pipe_message(message, requester_id_, static_cast<uint32_t>(owner_id_));
  return messages::post(service_thread_, message, requester_id_, owner_id_).ok();
}

template <class Fill>
int32_t Client::request(uint32_t message, Fill fill, std::vector<uint8_t>* reply, int32_t* reply_length) {
  if (reply != nullptr) reply->clear();
  if (reply_length != nullptr) *reply_length = 0;
  if (!connect()) return kNoService;
  auto* send_head = view<SendBufferHead>(send_);
  auto* reply_head = view<ReplyBufferHead>(reply_);
  auto* demand = view<DemandBuffer>(demand_);
  const auto serving = static_cast<int32_t>(requester_id_);
  auto gone = [this] { return service_gone(); };

  if (!post(message)) return kNoService;
  if (poll_until([&] { return load_shared(demand->serving_id) == serving; }, gone,
                 settings_.object_timeout) != WaitEnd::kMet)
    return kNoAnswer;
  fill(send_head, static_cast<uint8_t*>(send_.data()) + kSendDataOffset);
  const WaitEnd answered = poll_until([&] { return load_shared(reply_head->length) >= 0; }, gone,
                                      settings_.object_timeout);
  int32_t result = kNoAnswer;
  if (answered == WaitEnd::kMet) {
    result = load_shared(reply_head->result);
    const int32_t length = load_shared(reply_head->length);
    if (reply_length != nullptr) *reply_length = length;
    if (reply != nullptr) {
      const std::size_t area = reply_.size() - kReplyDataOffset;
      const auto* bytes = static_cast<const uint8_t*>(reply_.data()) + kReplyDataOffset;
      reply->assign(bytes, bytes + std::min(static_cast<std::size_t>(length), area));
    }
  }
  // The serving id goes back only while it is still ours: after a timeout
  // the service may already serve someone else.
  int32_t expected = serving;
  std::atomic_ref<int32_t>(demand->serving_id).compare_exchange_strong(expected, 0);
  return result;
}

bool Client::fits(std::size_t length) {
  return connect() && length <= send_.size() - kSendDataOffset;
}

int32_t Client::open() {
  if (!count_.valid()) {
    count_ = SharedMemory::create_or_open(buffer_name(settings_.prefix, kCountBufferSuffix), kCountBufferSize);
    if (!count_.valid()) return kResultFailed;
    std::atomic_ref<int32_t>(view<CountBuffer>(count_)->open_count).fetch_add(1);
  }
  const int32_t result = request(kPortOpen, [](SendBufferHead*, uint8_t*) {}, nullptr, nullptr);
  if (result != kResultOk && result != kResultUsbRetrying) {
    // The port is not held: the count goes back down.
    std::atomic_ref<int32_t>(view<CountBuffer>(count_)->open_count).fetch_sub(1);
    count_.close();
  }
  return result;
}

int32_t Client::close() {
  const int32_t result = request(kPortClose, [](SendBufferHead*, uint8_t*) {}, nullptr, nullptr);
  count_.close();
  return result;
}

// Request bytes go in first and the length word last: the length is what
// tells the service that the bytes are there.
int32_t Client::send_bytes(uint32_t message, std::span<const uint8_t> bytes, std::vector<uint8_t>* reply,
                           int32_t* reply_length) {
  if (!fits(bytes.size())) return send_.valid() ? kTooLong : kNoService;
  return request(
      message,
      [&](SendBufferHead* head, uint8_t* data) {
        std::memcpy(data, bytes.data(), bytes.size());
        store_shared(head->length, static_cast<int32_t>(bytes.size()));
      },
      reply, reply_length);
}

int32_t Client::send(std::span<const uint8_t> request_bytes, std::vector<uint8_t>* reply) {
  return send_bytes(kCommandSend, request_bytes, reply, nullptr);
}

int32_t Client::read(int32_t wanted, std::vector<uint8_t>* data) {
  return request(
      kCommandRead,
      [&](SendBufferHead* head, uint8_t*) { store_shared(head->length, std::max(wanted, 0)); }, data,
      nullptr);
}

int32_t Client::write(std::span<const uint8_t> data, int32_t* written) {
  if (written != nullptr) *written = 0;
  return send_bytes(kCommandWrite, data, nullptr, written);
}

bool Client::set_power_save_flag() {
  if (!connect()) return false;
  store_shared(view<DemandBuffer>(demand_)->power_save, 1);
  return true;
}

bool Client::request_quit() {
  if (!connect()) return false;
  return post(kQuit);
}

}  // namespace zep::tamsel
