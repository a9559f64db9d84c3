// The LPR client: one job per connection to the device's LPD service
// (RFC 1179), in this order:
//   "\2lp\n"                      receive a job on queue "lp"     -> ack 0
//   "\3<size> dfA<nnn><host>\n"   the tagged header (when tags)   -> ack 0, bytes + "\0" -> ack 0
//   "\3<size> dfB<nnn><host>\n"   the image (dfA without tags)    -> ack 0, bytes + "\0" -> ack 0
//   "\2<size> cfA<nnn><host>\n"   the control file                -> ack 0, bytes + "\0" -> ack 0
// The control file goes last, so a service that starts printing when it has the
// control file already holds every data file. Any answer other than a zero
// byte is a refusal and ends the job; so does a connection that stalls past
// the I/O time-out. Everything is checked and read before the connection is
// made, so a bad job sends nothing.
#include "lpr_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "zep/pardell.h"
#include "zep/system.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::pardell {
namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kIoTimeoutSeconds = 30;
// RFC 1179 keeps the host name of the 'H' line and of the file names to 31 bytes.
constexpr std::size_t kMaxHostName = 31;

bool is_control_byte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// This computer's name as the job's files and 'H' line carry it: cut to 31
// bytes, and for the file names only the bytes a file name can safely hold.
std::string computer_name_for_job() {
  return std::string(zep::text::utf8_cut(zep::system::computer_name(), kMaxHostName));
}

std::string file_name_host(std::string_view host) {
  std::string name;
  for (char c : host) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_';
    name.push_back(plain ? c : '_');
  }
  return name.empty() ? std::string("localhost") : name;
}

struct PreparedJob {
  std::string control;            // the control file's text
  std::vector<std::string> names; // the data files' names, in sending order
  std::vector<std::string> data;  // and their bytes
  std::string control_name;
};

// Builds the job's files, or answers why it cannot be sent.
int32_t prepare(const LprJobRecord& job, std::span<const LprControlSlot> controls,
                std::span<const LprTagRecord> tags, PreparedJob& out) {
  std::string host = computer_name_for_job();
  for (const LprControlSlot& slot : controls) {
    std::string_view text = zep::text::read_field(slot.text);
    if (is_control_byte(slot.command) || slot.command == ' ') return kBadControlText;
    for (char c : text)
      if (is_control_byte(c)) return kBadControlText;
    if (slot.command == 'H' && text.empty()) text = host;
    out.control.push_back(slot.command);
    out.control.append(text);
    out.control.push_back('\n');
  }

  std::ifstream image(std::string(zep::text::read_field(job.file)), std::ios::binary);
  if (zep::text::read_field(job.file).empty() || !image) return kFileError;
  std::string image_bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
  if (image.bad()) return kFileError;

  char number[8];
  std::snprintf(number, sizeof number, "%03d", static_cast<int>(static_cast<uint32_t>(job.job_id) % 1000));
  std::string suffix = std::string(number) + file_name_host(host);
  char letter = 'A';
  if (!tags.empty()) {
    out.names.push_back(std::string("df") + letter++ + suffix);
    out.data.push_back(zep::lpr::encode_tag_header(tags));
  }
  out.names.push_back(std::string("df") + letter + suffix);
  out.data.push_back(std::move(image_bytes));
  for (const std::string& name : out.names) out.control += "l" + name + "\n";
  out.control_name = "cfA" + suffix;
  return kOk;
}

// The device's address: the port text up to its first "#".
std::string device_host(const LprJobRecord& job) {
  std::string_view port = zep::text::read_field(job.port);
  return std::string(port.substr(0, port.find('#')));
}

int32_t connect_to(const std::string& host, int tcp_port, UniqueFd& socket_out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(tcp_port);
  if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return kHostUnknown;
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return kConnectFailed;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return kConnectFailed;
    pollfd waiting{fd.get(), POLLOUT, 0};
    if (::poll(&waiting, 1, kConnectTimeoutMs) != 1) return kConnectFailed;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return kConnectFailed;
  }
  // Blocking from here, each read and write bounded by the I/O time-out.
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  timeval limit{kIoTimeoutSeconds, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  socket_out = std::move(fd);
  return kOk;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Sends `bytes` and reads the service's one-byte answer.
int32_t send_expect_ack(int fd, std::string_view bytes) {
  if (!send_all(fd, bytes)) return kIoError;
  char answer = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &answer, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return kIoError;
  return answer == '\0' ? kOk : kRefused;
}

int32_t send_file(int fd, char subcommand, const std::string& name, const std::string& bytes) {
  std::string line = std::string(1, subcommand) + std::to_string(bytes.size()) + " " + name + "\n";
  if (int32_t result = send_expect_ack(fd, line); result != kOk) return result;
  return send_expect_ack(fd, std::string_view(bytes.data(), bytes.size() + 1));  // the "\0" that ends the file
}

}  // namespace

int32_t send_lpr_job(const LprJobRecord& job, std::span<const LprControlSlot> controls,
                     std::span<const LprTagRecord> tags) {
  PreparedJob prepared;
  if (int32_t result = prepare(job, controls, tags, prepared); result != kOk) return result;

  UniqueFd connection;
  int tcp_port = job.tcp_port > 0 && job.tcp_port <= 65535 ? job.tcp_port : kLprDefaultPort;
  if (int32_t result = connect_to(device_host(job), tcp_port, connection); result != kOk) return result;

  if (int32_t result = send_expect_ack(connection.get(), std::string("\2") + kQueueName + "\n"); result != kOk)
    return result;
  for (std::size_t i = 0; i < prepared.names.size(); ++i)
    if (int32_t result = send_file(connection.get(), '\3', prepared.names[i], prepared.data[i]); result != kOk)
      return result;
  return send_file(connection.get(), '\2', prepared.control_name, prepared.control);
}

}  // namespace zep::pardell
