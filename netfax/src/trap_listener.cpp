// The trap listener thread, its relay frames and the reading of forwarded
// traps (see trap_listener.h).
#include "trap_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "debug_cfg.h"
#include "job_record.h"
#include "port_threads.h"
#include "snmp_access.h"
#include "wyvel_log.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/profile.h"
#include "zep/relayed_trap.h"
#include "zep/system.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::wyvel {
namespace {

namespace msg = zep::messages;

constexpr uint32_t kTrapTimerId = 1;
// The wait before each tick of the thread, counted from the end of the tick before, and so also
// the pause between two attempts to reach the relay.
constexpr uint32_t kTickMs = 10;
constexpr uint32_t kStartWaitMs = 10000;
// Local port 0 lets the system choose. This is where the search goes on when the UDP socket cannot
// get the number that the TCP socket was given.
constexpr uint16_t kFirstFallbackPort = 10000;
constexpr int kParamIfaxIni = 12;
constexpr uint8_t kBerSequence = 0x30;
constexpr uint8_t kBerTrapPdu = 0xA4;
constexpr uint8_t kBerOid = 0x06;
constexpr uint8_t kBerOctetString = 0x04;
constexpr uint32_t kTrapJobDone = 12;
constexpr uint32_t kTrapJobOtherEnd = 11;

// Process-wide listener state; start and stop hold `lock`.
struct Listener {
  std::mutex lock;
  std::thread thread;
  // Filled in by the thread itself before it first sets the handshake, and put back to 0 once the
  // thread is joined.
  msg::ThreadId thread_id = 0;
  // Starts beyond the first that no stop has answered yet. Three starts leave 2, two stops bring
  // it to 0, and the third stop ends the thread.
  int32_t counter = 0;
  // Manual-reset and used twice in one start: first for "the queue exists", then for "UM_START was
  // handled". The starter has to reset it in between, or the second wait would return at once.
  zep::Event handshake;
};
Listener listener;

// The thread's connection to the relay.
struct Connection {
  zep::UniqueFd tcp;
  zep::UniqueFd udp;
  bool connected = false;
  std::string own;
  void close() {
    // Both sockets go together, because the relay forwards to the UDP port that has the same
    // number as the TCP one. A new connection therefore always begins with a fresh pair.
    tcp = zep::UniqueFd();
    udp = zep::UniqueFd();
    connected = false;
  }
};

// The first IPv4 address of the host name (the relay listens there).
std::string host_name_address() {
  // Restricted to IPv4, since the result is cast to sockaddr_in. An empty string means the name
  // did not resolve; connect_relay then leaves the connection down, and the next tick tries again.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(zep::system::host_name().c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  return text;
}

sockaddr_in socket_address(const std::string& address, uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &out.sin_addr);
  return out;
}

bool readable_now(int fd) {
  // With a timeout of 0 this never blocks the thread. poll also answers 1 for a hang-up or an
  // error, so a closed connection counts as readable and the recv that follows finds out.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

void send_frame(const Connection& c, uint8_t type, const std::string& payload) {
  // A socket that cannot take data at once gets no frame, so the thread does not wait here.
  // MSG_NOSIGNAL keeps a relay that has gone away from ending the process with SIGPIPE.
  pollfd p{c.tcp.get(), POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1) return;
  const std::vector<uint8_t> frame = relay_frame(type, payload);
  ::send(c.tcp.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
}

// TCP and UDP sockets on one local port (0 first, then 10000 and up), the TCP
// one connected to the relay.
void connect_relay(Connection& c, const std::string& filter) {
  c.own = host_name_address();
  if (c.own.empty()) return;
  // The counter is wider than a port number so that it can pass 0xFFFF and end the loop; a
  // uint16_t would wrap to 0 and begin again. The sequence is 0, 10000, 10001 and so on up to
  // 65535.
  for (uint32_t port = 0; port <= 0xFFFF; port = port == 0 ? kFirstFallbackPort : port + 1) {
    zep::UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    zep::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!tcp.valid() || !udp.valid()) return;
    sockaddr_in local = socket_address(c.own, static_cast<uint16_t>(port));
    // After a bind to port 0, getsockname writes the number the system chose into `local`, and the
    // UDP bind below uses that same number. If UDP already has it in use, both sockets are dropped
    // and the next port is tried.
    socklen_t length = sizeof local;
    if (::bind(tcp.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) continue;
    ::getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&local), &length);
    if (::bind(udp.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) continue;
    const sockaddr_in relay = socket_address(c.own, kTrapRelayPort);
    // A refused connection ends the search, since another local port would not bring up the relay.
    // The local sockets close on return and `connected` stays false, so the next tick starts over.
    if (::connect(tcp.get(), reinterpret_cast<const sockaddr*>(&relay), sizeof relay) != 0) return;
    c.tcp = std::move(tcp);
    c.udp = std::move(udp);
    c.connected = true;
    // Registration comes last, when the UDP socket is already bound to the port the relay will
    // send to. Traps forwarded right after the frame then wait in the socket until the next tick
    // reads them.
    send_frame(c, kRelayRegister, filter);
    return;
  }
}

// The datagram as the log shows it: the community (the SNMP message's
// second element, an OCTET STRING) is a password of the device's and is
// written as '*' bytes, so every other byte keeps its offset.
std::vector<uint8_t> community_masked(std::span<const uint8_t> datagram) {
  std::vector<uint8_t> shown(datagram.begin(), datagram.end());
  // One element's header at `at`: its tag, and where its content begins and ends.
  auto element = [&shown](std::size_t at, uint8_t& tag, std::size_t& begin, std::size_t& end) {
    // Tag and first length byte must both be there. `at` is taken by value, so a caller may pass
    // `begin` or `end` and have the same variable overwritten.
    if (at + 2 > shown.size()) return false;
    tag = shown[at];
    std::size_t length = shown[at + 1];
    begin = at + 2;
    // The high bit marks the long form, where the low seven bits count the length bytes: 82 01 0A
    // means two bytes and a length of 266. A count of 0 (the indefinite form) or above 4 is
    // refused.
    if (length & 0x80) {
      const std::size_t bytes = length & 0x7F;
      if (bytes < 1 || bytes > 4 || bytes > shown.size() - begin) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | shown[begin++];
    }
    // A length that runs past the data is cut to what is left, so `end` never exceeds the size and
    // the fill below stays inside the vector.
    end = begin + std::min(length, shown.size() - begin);
    return true;
  };
  uint8_t tag = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  // The message's SEQUENCE (its length may run past a cut datagram), its version, then the community.
  if (!element(0, tag, begin, end) || tag != kBerSequence) return shown;
  // The search starts at the content of the SEQUENCE, then steps over the version to its end. In
  // 30 1A 02 01 00 04 06 ... the version's content is at 4 and ends at 5, the community's tag is
  // at 5, and bytes 7 to 12 are masked.
  if (!element(begin, tag, begin, end)) return shown;
  if (!element(end, tag, begin, end) || tag != kBerOctetString) return shown;
  std::fill(shown.begin() + static_cast<std::ptrdiff_t>(begin), shown.begin() + static_cast<std::ptrdiff_t>(end), '*');
  return shown;
}

// False when the relay closed the connection.
bool connection_stands(const Connection& c) {
  if (!readable_now(c.tcp.get())) return true;
  uint8_t byte = 0;
  // What the relay sends on this connection is read and dropped, one byte a tick. Only 0 (closed
  // by the other side) or an error makes the result false.
  return ::recv(c.tcp.get(), &byte, 1, 0) > 0;
}

// True when the datagram comes from the relay's trap port on the PC's own
// address, the one sender whose header naming a device is believed.
bool from_relay(const sockaddr_in& from, const Connection& c) {
  in_addr own{};
  return ::inet_pton(AF_INET, c.own.c_str(), &own) == 1 && from.sin_addr.s_addr == own.s_addr &&
         ntohs(from.sin_port) == zep::relayed_trap::kRelayTrapPort;
}

void read_traps(const Connection& c) {
  // Room for the relay's header in front of a trap of the full size.
  std::vector<uint8_t> buffer(zep::relayed_trap::kHeaderSize + kTrapDatagramLimit);
  // Takes everything that is waiting, so several traps arriving within one tick are handled in
  // order of arrival in a single pass.
  while (readable_now(c.udp.get())) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(c.udp.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return;
    std::span<const uint8_t> trap(buffer.data(), static_cast<std::size_t>(got));
    // The relay sends every trap itself; its header names the device.
    if (from_relay(from, c)) {
      if (const auto relayed = zep::relayed_trap::decode(trap)) {
        // From here on `from` is the device, so the log line and the sender given to analyze_trap
        // name it instead of the relay. If the header does not decode, both the datagram and its
        // sender stay as received.
        from = relayed->device;
        trap = relayed->trap;
      }
    }
    // The buffer has room for the relay's header too, so a datagram without one could be longer
    // than a trap may be; the cut gives both kinds the same limit.
    trap = trap.first(std::min(trap.size(), kTrapDatagramLimit));
    const auto* port = reinterpret_cast<const uint8_t*>(&from.sin_port);
    const auto* address = reinterpret_cast<const uint8_t*>(&from.sin_addr);
    log_line(0, "Receive Packet Size: %d byte Trap from Address: %u.%u.%u.%u.%u.%u", static_cast<int>(trap.size()),
             port[0], port[1], address[0], address[1], address[2], address[3]);
    const std::vector<uint8_t> shown = community_masked(trap);
    write_log(0, reinterpret_cast<const char*>(shown.data()), static_cast<int32_t>(shown.size()));
    char sender[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    analyze_trap(trap, sender);
  }
}

void trap_thread(std::string filter) {
  // The queue must exist before the thread id is published and the handshake set, because the
  // starter posts UM_START to that id as soon as its wait is over.
  msg::ThreadQueue queue;
  listener.thread_id = queue.thread_id();
  log_line(0, "◇FaxCtrlTrapThread 開始");
  Connection connection;
  listener.handshake.set();
  msg::Message message;
  bool running = true;
  while (running && queue.get(message)) {
    if (message.window != 0) continue;
    switch (message.id) {
      case UM_START:
        log_line(0, "◇FaxCtrlTrapThread UM_START受信");
        queue.set_timer(kTrapTimerId, kTickMs);
        listener.handshake.set();
        break;
      case msg::kWmTimer:
        // The timer is stopped while the tick works and set again afterwards, so ticks do not pile
        // up behind a slow connect or a long run of traps. Each tick does one thing: connect,
        // read, or close a lost connection, which the next tick then sets up again.
        queue.kill_timer(kTrapTimerId);
        if (!connection.connected) {
          connect_relay(connection, filter);
        } else if (connection_stands(connection)) {
          read_traps(connection);
        } else {
          connection.close();
        }
        queue.set_timer(kTrapTimerId, kTickMs);
        break;
      case UM_QUIT:
        log_line(0, "◇FaxCtrlTrapThread UM_QUIT受信");
        queue.kill_timer(kTrapTimerId);
        if (connection.connected) send_frame(connection, kRelayUnregister, "");
        connection.close();
        running = false;
        break;
      default: break;
    }
  }
  log_line(0, "◇FaxCtrlTrapThread 終了");
  listener.handshake.set();
}

std::string ifax_value(FaxNetJmng& port, const char* key, const char* fallback) {
  return zep::profile::get_string(param_text(port.param(), kParamIfaxIni), "OID", key, fallback, 512);
}

// Reads the job a trap reports and settles it; every missing tag that ends
// the reading is logged.
void settle_trap(std::span<const uint8_t> payload, FaxNetJmng& port, const std::string& own) {
  SnmpReadState& state = snmp_state(port);
  std::optional<JobRecord> record;
  // With a job-log directory on hand, the payload is read through it. Otherwise the trap has to
  // describe itself, and only then are the requester's address compared with this PC's and the
  // job-log id stored.
  if (!state.job_log_directory.empty()) {
    record.emplace(state.job_log_directory, payload);
  } else {
    log_line(0, "$$$ Receive Definition Used");
    record = self_describing_record(payload);
    if (!record) return;
    const auto requester = record->ipv4(kTagTrapIpAddress);
    if (!requester) {
      // A missing requester is only logged and the reading goes on; an address that is present but
      // differs ends it, because the job belongs to another PC.
      log_line(0, "$$$ MdTag_Trap_IpAddress(510:Nothing!)");
    } else if (*requester != own) {
      log_line(0, "$$$ 自PC(%s)から要求したJOBの結果ではない", own.c_str());
      return;
    }
    if (const auto id = record->u32_or_u16(kTagJobLogId)) {
      state.job_log_id = *id;
      log_line(0, "$$$ MdTag_Job_Log_ID(192:%u)", *id);
    }
  }
  const auto type = record->u16(kTagJobType);
  if (!type) return log_line(0, "$$$ MdTag_Job_Type(118:Nothing!)");
  if (*type != kJobTypePcFax) return log_line(0, "$$$ PC Fax Send(11)以外");
  const auto job_name = record->text(kTagJobName);
  if (!job_name) return log_line(0, "$$$ MdTag_JobName(113:Nothing!)");
  // The job name carries the job's id as decimal text, and kFind looks up the channel by that
  // number. A name without leading digits gives 0.
  FaxNetInfo* channel = FaxCtrlFaxNetInfo(port.port, TableMode::kFind, true, std::atoi(job_name->c_str()));
  if (channel == nullptr) return log_line(0, "$$$ Invalid Trap JobID(%s)", job_name->c_str());
  // Built with an empty payload, since only the presence of tags in the directory is asked. When
  // the fax log has both requester and job name, it can settle a job that names the same number
  // twice; a trap gives just the number and cannot tell such destinations apart.
  const JobRecord fax_log_directory(state.fax_log_directory, {});
  if (channel->repeated_numbers != 0 && fax_log_directory.has_tag(kTagTrapIpAddress) &&
      fax_log_directory.has_tag(kTagJobName))
    return log_line(0, "$$$ 同一宛先が指定されているJOBのTRAPは無視する。");
  // Works on a copy, so a return further down leaves the channel's status as it was. Start and end
  // times missing from the trap keep the values already stored there.
  FaxCtrl_Status status = channel->status;
  if (const auto t = record->date_time(kTagStartTime)) status.time_start = *t;
  else log_line(0, "$$$ MdTag_Job_StartTime(122:Nothing!)");
  if (const auto t = record->date_time(kTagEndTime)) status.time_end = *t;
  else log_line(0, "$$$ MdTag_Job_EndTime(123:Nothing!)");
  const auto job_status = record->u16(kTagJobStatus);
  if (!job_status) return log_line(0, "$$$ MdTag_Job_Status(120:Nothing!)");
  // The job status sets a first error code, and tag 191, when present, replaces it in every case.
  // A status other than 12 or 11 gives "failed" with kFaxCtrlFailed, but with tag 191 holding 5
  // the code becomes 5 and the job status stays "failed".
  status.err_code = kFaxCtrlOk;
  if (*job_status == kTrapJobDone) {
    status.job_status = kFaxCtrlJobFinished;
  } else if (*job_status == kTrapJobOtherEnd) {
    status.job_status = kFaxCtrlJobCancelled;
  } else {
    status.job_status = kFaxCtrlJobFailed;
    status.err_code = kFaxCtrlFailed;
  }
  if (const auto code = record->u32(kTagFaxJobStatus)) status.err_code = static_cast<int32_t>(*code);
  else log_line(0, "$$$ MdTag_Job_Fax_JobStatus(191:Nothing!)");
  if (const auto t = record->u32(kTagTotalTransTime)) log_line(0, "$$$ MdTag_Job_Fax_TotalTransTime(183:%u)", *t);
  const auto pages = record->u16(kTagTotalSendPages);
  if (!pages) return log_line(0, "$$$ MdTag_Job_Fax_TotalSendPages(184:Nothing!)");
  status.pages = static_cast<int32_t>(*pages);
  const auto number = record->text(kTagNumberString);
  if (!number) return log_line(0, "$$$ MdTag_Job_Fax_NumberString(187:Nothing!)");
  zep::text::copy_to_field(status.opposite_addr, *number);
  // Reached only with job status, page count and number all present. The data lock that
  // settle_destination asks for is held by analyze_trap.
  settle_destination(port, *channel, status);
}

}  // namespace

std::vector<uint8_t> relay_frame(uint8_t type, const std::string& payload) {
  // The length counts the zero byte and the type but not itself. A 15-character filter gives 17,
  // so the frame starts 00 11 00 02 and is 19 bytes long; an unregister frame is just 00 02 00 01.
  const std::size_t length = payload.size() + 2;
  std::vector<uint8_t> frame(4 + payload.size());
  frame[0] = static_cast<uint8_t>(length >> 8);
  frame[1] = static_cast<uint8_t>(length);
  frame[3] = type;
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  return frame;
}

std::vector<uint8_t> oid_bytes(const std::string& dotted) {
  std::vector<uint64_t> parts;
  uint64_t value = 0;
  bool digits = false;
  // The added dot closes the last number like the others. A dot with no digits before it adds
  // nothing, so a leading or doubled dot does no harm.
  for (char c : dotted + ".") {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      digits = true;
    } else if (c == '.' && digits) {
      parts.push_back(value);
      value = 0;
      digits = false;
    }
  }
  std::vector<uint8_t> out;
  // An OID needs two numbers for its first byte. The empty result makes trap_payload match
  // nothing.
  if (parts.size() < 2) return out;
  // The first two numbers share one value, 40 times the first plus the second: 1.3 becomes 43, or
  // 2B.
  parts[1] += 40 * parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Seven bits a byte, collected lowest first and then inserted in reverse, with the high bit on
    // all but the last byte. 258 yields 02 and then 82, and is written as 82 02.
    std::vector<uint8_t> base128 = {static_cast<uint8_t>(parts[i] & 0x7F)};
    for (uint64_t rest = parts[i] >> 7; rest != 0; rest >>= 7) base128.push_back(static_cast<uint8_t>(0x80 | (rest & 0x7F)));
    out.insert(out.end(), base128.rbegin(), base128.rend());
  }
  return out;
}

std::optional<std::span<const uint8_t>> trap_payload(std::span<const uint8_t> datagram,
                                                     const std::vector<uint8_t>& trap_oid) {
  std::size_t at = 0;
  bool matched = false;
  while (at < datagram.size()) {
    const uint8_t tag = datagram[at++];
    if (at >= datagram.size()) break;
    std::size_t length = datagram[at++];
    if (length & 0x80) {
      const std::size_t bytes = length & 0x7F;
      // The count is checked against the bytes left before any is read. `at` is never past the end
      // here, so the subtraction cannot wrap.
      if (bytes < 1 || bytes > 4 || bytes > datagram.size() - at) break;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | datagram[at++];
    }
    log_line(0, "$$$ PDU Tag(0x%02x)", tag);
    if (length > datagram.size() - at) break;
    // The walk enters these two by leaving `at` on their content, so nested elements come up in
    // the same flat loop. Every other element is stepped over whole.
    if (tag == kBerSequence || tag == kBerTrapPdu) continue;
    // The empty check matters: comparing zero bytes would match every OID. With the prefix 2B 06,
    // the bytes 30 09 06 03 2B 06 01 04 02 AA BB match at offset 4 and return the two bytes at
    // offset 9.
    if (tag == kBerOid && !trap_oid.empty() && length >= trap_oid.size() &&
        std::memcmp(&datagram[at], trap_oid.data(), trap_oid.size()) == 0)
      matched = true;
    if (tag == kBerOctetString && matched) {
      log_line(0, "$$$ Data Offset(%d)", static_cast<int>(at));
      // A view into the datagram, not a copy, so it is valid only as long as the caller's buffer.
      // The community is not picked up, because it comes before any OID.
      return datagram.subspan(at, length);
    }
    at += length;
  }
  log_line(0, "$$$ TRAP DATA 解析不可");
  return std::nullopt;
}

void analyze_trap(std::span<const uint8_t> datagram, const std::string& sender) {
  const DebugCfg debug = read_debug_cfg();
  // An address in the debug settings takes the place of the real sender, so every trap is then
  // looked up as if that device had sent it.
  const std::string address = debug.ip_address.empty() ? sender : debug.ip_address;
  const std::string own = own_address_text();
  // Held from the port lookup to the end of settle_trap, so that the port and the channel found
  // stay valid while the result is entered.
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  FaxNetJmng* port = port_of_device(address);
  if (port == nullptr) return log_line(0, "◇該当ﾃﾞﾊﾞｲｽ(%s)情報なし", address.c_str());
  const std::string trap_oid = ifax_value(*port, "TrapOID", kDefaultTrapOid);
  log_line(0, "$$$ Trap OID(%s)", trap_oid.c_str());
  const auto payload = trap_payload(datagram, oid_bytes(trap_oid));
  if (payload) settle_trap(*payload, *port, own);
}

bool trap_listener_running() {
  std::lock_guard<std::mutex> hold(listener.lock);
  // The thread object is joinable from its creation until stop or a failed start joins it, so this
  // means "started and not yet stopped".
  return listener.thread.joinable();
}

int32_t start_trap_listener(const std::string& filter_oid) {
  // Held through both waits below, so another start or stop can be kept waiting for up to about 20
  // seconds.
  std::lock_guard<std::mutex> hold(listener.lock);
  if (listener.thread.joinable()) {
    ++listener.counter;
    log_line(0, "[FaxCtrlTrapServiceStart] Trap監視ｽﾚｯﾄﾞが既に存在しています。(Counter=%d)", listener.counter);
    return 0;
  }
  listener.handshake = zep::Event::create("", zep::EventReset::kManual);
  if (!listener.handshake.valid()) {
    log_line(0, "[FaxCtrlTrapServiceStart] CreateEvent失敗");
    return kFaxCtrlFailed;
  }
  log_line(0, "$$$ FilterTestOID(%s)", filter_oid.c_str());
  listener.counter = 0;
  listener.thread = std::thread(trap_thread, filter_oid);
  int32_t result = kFaxCtrlOk;
  if (!listener.handshake.wait(kStartWaitMs).granted()) {
    log_line(0, "[FaxCtrlTrapServiceStart] WaitForSingleObject失敗");
    result = kFaxCtrlFailed;
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listener.handshake.reset();
    if (FaxCtrlThreadPost(listener.thread_id, UM_START, 0, 0) != 0 || !listener.handshake.wait(kStartWaitMs).granted())
      result = kFaxCtrlFailed;
  }
  if (result != kFaxCtrlOk) {
    // A thread that did not come up is told to end and joined, never left behind.
    FaxCtrlThreadPost(listener.thread_id, UM_QUIT, 0, 0);
    listener.thread.join();
    listener.thread_id = 0;
  }
  listener.handshake = zep::Event();
  return result;
}

int32_t stop_trap_listener() {
  std::lock_guard<std::mutex> hold(listener.lock);
  if (!listener.thread.joinable()) {
    log_line(0, "[FaxCtrlTrapServiceStop] Trap監視ｽﾚｯﾄﾞが存在していません。");
    return 0;
  }
  if (listener.counter > 0) {
    log_line(0, "[FaxCtrlTrapServiceStop] Trap監視ｽﾚｯﾄﾞを使用中です。(Counter=%d)", listener.counter);
    --listener.counter;
    return 0;
  }
  // The join waits for the tick in progress. The caller must not hold the data lock, because the
  // thread may be waiting for it in analyze_trap and would then never end.
  FaxCtrlThreadPost(listener.thread_id, UM_QUIT, 0, 0);
  listener.thread.join();
  listener.thread_id = 0;
  return 0;
}

int32_t FaxCtrlTrapServiceStart(FaxNetJmng& port) {
  const std::string device = device_of(port.port);
  log_line(0, ">>> FaxCtrlTrapServiceStart Start(%s)", device.c_str());
  const std::string own = own_address_text();
  // The job-log directory is required: if its read fails, its state is released, the listener is
  // not started and the read's code is returned.
  int32_t result = ZepSnmpGetMIBInfo(own.c_str(), device.c_str(), port, kMibJobLogDirectory);
  if (result != 0) {
    log_line(result, "[FaxCtrlTrapServiceStart] ZepSnmpGetMIBInfo(0)失敗");
    ZepSnmpReleaseMIBInfo(port, kMibJobLogDirectory);
  } else {
    // A failure here is logged and the listener starts all the same, so `result` comes from the
    // listener alone.
    const int32_t r = ZepSnmpGetMIBInfo(own.c_str(), device.c_str(), port, kMibFaxLogDirectory);
    if (r != 0) {
      log_line(r, "[FaxCtrlTrapServiceStart] ZepSnmpGetMIBInfo(1)失敗");
      ZepSnmpReleaseMIBInfo(port, kMibFaxLogDirectory);
    }
    result = start_trap_listener(ifax_value(port, "FilterTestOID", kDefaultFilterOid));
  }
  log_line(result, "<<< FaxCtrlTrapServiceStart End  (%s)", device.c_str());
  return result;
}

int32_t FaxCtrlTrapServiceStop(FaxNetJmng& port) {
  const std::string device = device_of(port.port);
  log_line(0, ">>> FaxCtrlTrapServiceStop Start(%s)", device.c_str());
  // This check and stop_trap_listener each take the listener's lock for themselves. It is not
  // recursive, so it must not be held across the two calls.
  if (trap_listener_running()) {
    for (int32_t type : {kMibJobLogDirectory, kMibFaxLogDirectory, kMibFaxLog})
      if (ZepSnmpReleaseMIBInfo(port, type) != 0) log_line(0, "[FaxCtrlTrapServiceStop] ZepSnmpReleaseMIBInfo(%d)失敗", type);
  }
  const int32_t result = stop_trap_listener();
  log_line(result, "<<< FaxCtrlTrapServiceStop End  (%s)", device.c_str());
  return result;
}

}  // namespace zep::wyvel
