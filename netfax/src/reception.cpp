// Connection start and end, the mailbox poll for received faxes, the LPD
// callback and the routing-table requests (see reception.h).
#include "reception.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "job_work.h"
#include "library_bindings.h"
#include "port_threads.h"
#include "mail_callbacks.h"
#include "wyvel_log.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPingTimeoutMs = 1000;
constexpr int32_t kPingTries = 2;
// Positions handed to param_text and param_number. A few more that this code uses, such as the one
// for the password, are defined in port_threads.h.
constexpr int kParamDeviceAddress = 0;
constexpr int kParamPopServer = 1;
constexpr int kParamPopUser = 2;
constexpr int kParamMailFrom = 4;
constexpr int kParamSendProtocol = 14;
constexpr int kParamReceiveProtocol = 15;
constexpr int kParamRoutingProtocol = 18;
constexpr int kParamSmtpPort = 22;
constexpr int kParamPopPort = 23;
constexpr int kParamPollRetries = 28;
constexpr int kParamPollRetryWait = 29;
constexpr int32_t kDefaultPollRetries = 3;
constexpr int32_t kDefaultPollRetryWaitMs = 500;
constexpr int32_t kDefaultRoutingPolls = 3;
constexpr int32_t kDefaultRoutingWaitMs = 1000;
// Counted in bytes. The verb "#get abbr(" has 10 and the closing ")#" has 2, so the longest
// subject is 10 + 115 + 2 = 127 bytes.
constexpr std::size_t kRoutingNameLimit = 115;
constexpr std::size_t kMailAddressLimit = 135;

// The ports that receive by LPD while the one LPD service of the process runs.
std::mutex lpd_mutex;
// Guarded by lpd_mutex. The set doubles as the service's use count: the first port in starts it
// and the last one out ends it. The LPD callback takes the data lock first and lpd_mutex second; a
// thread that took them in the opposite order could deadlock with it.
std::set<std::string> lpd_ports;

// The cast is needed because param() cannot be called on a const port; the field is only read.
std::string rcv_path(const FaxNetJmng& port) {
  return std::string(zep::text::read_field(const_cast<FaxNetJmng&>(port).param()->rcv_path));
}

bool device_answers(const FaxNetJmng& port) {
  return CallZepPingSender(port.port, kPingTimeoutMs, kPingTries) == 0;
}

// One mailbox poll, retried after the retry wait while the mailbox is locked.
int32_t poll_mailbox(FaxNetJmng& port, const FaxNetInfo& channel, OsprelCallback callback, intptr_t context) {
  const FaxCtrl_DevParam* param = port.param();
  const std::string server = param_text(param, kParamPopServer);
  const std::string user = param_text(param, kParamPopUser);
  const std::string password = param_text(param, kParamPassword);
  // The record holds bare pointers into the strings above, so these must stay alive until the last
  // poll is done. An empty setting goes in as null, not as an empty string.
  const OsprelParam mailbox{server.empty() ? nullptr : server.c_str(), param_number(param, kParamPopPort, 0),
                            user.empty() ? nullptr : user.c_str(), password.empty() ? nullptr : password.c_str()};
  const int32_t retries = param_number(param, kParamPollRetries, kDefaultPollRetries);
  const int32_t wait_ms = param_number(param, kParamPollRetryWait, kDefaultPollRetryWaitMs);
  const std::string folder = rcv_path(port);
  int32_t result = 0;
  // Only a busy mailbox leads to another round. With 3 retries and a 500 ms wait there are at most
  // 4 polls and 3 waits, 1.5 s of sleeping on the calling thread. Zero or fewer retries still give
  // one poll, and closing is checked before each sleep so that a port being closed does not wait
  // on.
  for (int32_t attempt = 0;; ++attempt) {
    result = CallOsprelPolling(&mailbox, folder.c_str(), callback, context);
    if (result != zep::osprel::kOsprelMailboxBusy || channel.closing != 0 || attempt >= retries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  return result;
}

// The port (under the data lock) that receives by LPD from `peer`.
FaxNetJmng* lpd_port_of(const std::string& peer) {
  std::lock_guard<std::mutex> hold(lpd_mutex);
  for (const std::string& name : lpd_ports) {
    // Only the part before '#' is compared: "printer#2" matches the peer "printer". A name without
    // '#' is compared whole, because substr accepts npos as its length.
    if (name.substr(0, name.find('#')) != peer) continue;
    // A name that is no longer in the port table is passed over. If several names share the peer,
    // the first in set order that the table knows gets the file.
    if (FaxNetJmng* port = FaxCtrlFaxNetJmng(name.c_str(), TableMode::kFind)) return port;
  }
  return nullptr;
}

// Moves a received file into the port's own receive folder (the service
// stores every port's files in the folder of the port that started it).
std::string into_folder(const std::string& file, const std::string& folder) {
  // Each early return hands back a path where the file still is, so the caller can report the
  // result without checking for failure.
  if (folder.empty()) return file;
  const fs::path target = fs::path(folder) / fs::path(file).filename();
  // The comparison is textual. A folder written with a trailing separator fails it and goes on to
  // the rename, which leaves a file renamed to itself untouched.
  if (fs::path(file).parent_path() == fs::path(folder)) return file;
  std::error_code error;
  fs::rename(file, target, error);
  if (!error) return target.string();
  // A rename cannot cross file systems, hence the copy. The source is removed only after the copy
  // succeeded; if that removal fails, the copy is still the one reported.
  fs::copy_file(file, target, fs::copy_options::overwrite_existing, error);
  if (error) return file;
  fs::remove(file, error);
  return target.string();
}

// A data_len of zero or less yields false. The test works as an arrival check because
// ExecuteGetRouting zeroes the buffer first.
bool any_byte(const FaxCtrl_RoutingTable* table) {
  const char* data = table->data;
  for (int32_t i = 0; i < table->data_len; ++i)
    if (data[i] != 0) return true;
  return false;
}

// The command mail of a routing request, sent to the device's own address.
int32_t send_routing_command(FaxNetJmng& port, FaxNetInfo& channel, const char* verb,
                             const FaxCtrl_RoutingTable* table, const char* body) {
  const FaxCtrl_DevParam* param = port.param();
  const std::string to = param_text(param, kParamDeviceAddress).substr(0, kMailAddressLimit);
  const std::string from = param_text(param, kParamMailFrom);
  const std::string name(zep::text::read_field(table->param[0]));
  // The verb brings the opening bracket with it: "#get abbr(" and the name "abc" give "#get
  // abbr(abc)#".
  const std::string subject = std::string(verb) + name.substr(0, kRoutingNameLimit) + ")#";
  log_line(0, "$$$ ToAddress   (%s)", to.c_str());
  log_line(0, "$$$ FromAddress (%s)", from.c_str());
  log_line(0, "$$$ Subject     (%s)", subject.c_str());
  // Set before the transfer; ExecuteGetRouting and ExecuteSetRouting take the busy state off again
  // on their common way out.
  channel.status.status = with_busy(channel.status.status);
  const GavrinServer server{port.port, param_number(param, kParamSmtpPort, 0)};
  // Allocated kGavrinPathSize bytes larger than the struct and zero-filled, so members not set
  // below read as zero. The text pointers refer to strings of this function or its caller and must
  // not be kept past the call.
  std::vector<uint8_t> record(sizeof(GavrinMail) + kGavrinPathSize, 0);
  auto* mail = reinterpret_cast<GavrinMail*>(record.data());
  mail->to = to.c_str();
  mail->from = from.c_str();
  mail->subject = subject.c_str();
  mail->text = body;
  return CallGavrinTransfer(&server, mail, nullptr);
}

// Counts the polls after the first one: wait_for_answer runs one round more than this. Text that
// is not a number becomes 0, which means a single round; a negative number means no round at all
// and the request fails.
int32_t routing_polls(const FaxCtrl_RoutingTable* table) {
  const std::string text(zep::text::read_field(table->param[1]));
  return text.empty() ? kDefaultRoutingPolls : std::atoi(text.c_str());
}

int32_t routing_wait_ms(const FaxCtrl_RoutingTable* table) {
  const std::string text(zep::text::read_field(table->param[2]));
  return text.empty() ? kDefaultRoutingWaitMs : std::atoi(text.c_str());
}

// The answer wait of a routing request: `done` tells whether the answer the
// request waits for has arrived.
template <typename Done>
int32_t wait_for_answer(FaxNetJmng& port, FaxNetInfo& channel, const FaxCtrl_RoutingTable* table,
                        OsprelCallback callback, intptr_t context, Done done) {
  const int32_t polls = routing_polls(table);
  const int32_t wait_ms = routing_wait_ms(table);
  int32_t result = kFaxCtrlFailed;
  // Each round sleeps before it polls, to give the device time to answer. The defaults of 3 and
  // 1000 ms make 4 rounds and at least 4 s.
  for (int32_t n = 0; n <= polls; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms));
    const int32_t r = poll_mailbox(port, channel, callback, context);
    // This result keeps the wait going, and done() is asked only in the last round, the one place
    // kRoutingNoAnswer can come from. Any other result, or a closing channel, ends the wait at
    // once with either success or plain failure.
    if (r == zep::osprel::kOsprelNothingDeleted && channel.closing == 0) {
      if (n == polls) result = done() ? kFaxCtrlOk : kRoutingNoAnswer;
      continue;
    }
    return done() ? kFaxCtrlOk : kFaxCtrlFailed;
  }
  return result;
}

}  // namespace

// Settles how the port receives and sets the channel status to match. Only SMTP and LPR sending
// require the device to answer a ping first; if it does not, the status is left alone and
// kConnectFailed is returned.
int32_t ExecuteConnectStart(FaxNetJmng& port, FaxNetInfo& channel) {
  const FaxCtrl_DevParam* param = port.param();
  const std::string protocol = param_text(param, kParamSendProtocol);
  log_line(0, ">>> ExecuteConnectStart Start(Port=%s Protocol:%s)", port.port, protocol.c_str());
  int32_t result = kConnectPolling;
  if ((protocol == "SMTP" || protocol == "LPR") && !device_answers(port)) {
    result = kConnectFailed;
  } else if (param->recv_enable == 1) {
    const std::string receive = param_text(param, kParamReceiveProtocol);
    if (receive == "POP") {
      channel.status.status = without_busy(channel.status.status);
    } else if (receive == "LPD") {
      // Held across both the start and the insert, so two ports cannot both find the set empty and
      // start the service twice. A callback arriving early waits in lpd_port_of until the port is
      // listed.
      std::lock_guard<std::mutex> hold(lpd_mutex);
      int32_t started = 0;
      // Later ports only join the set, so the service keeps the first port's folder. A failed
      // start inserts nothing, and the next port to connect tries again.
      if (lpd_ports.empty()) started = CallSorvinStart(kLpdTcpPort, rcv_path(port).c_str(), LpdCallBackFunction);
      if (started != 0) {
        channel.status.status = kFaxCtrlStatusNoAnswer;
      } else {
        lpd_ports.insert(port.port);
        channel.status.status = without_busy(channel.status.status);
        result = kConnectService;
      }
    }
  } else {
    // Receiving is switched off, so there is no mailbox to poll.
    channel.status.status = without_busy(channel.status.status);
    result = kConnectService;
  }
  log_line(result, "<<< ExecuteConnectStart End  (Port=%s Protocol:%s)", port.port, protocol.c_str());
  return result;
}

void ExecuteConnectEnd(FaxNetJmng& port, FaxNetInfo& channel) {
  log_line(0, ">>> ExecuteConnectEnd Start(Port=%s)", port.port);
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(lpd_mutex);
    // erase returns 1 only if the port was listed, so a port that never received by LPD, or one
    // ended twice, cannot stop the service. With A and B listed, ending A leaves B served; ending
    // B makes last true.
    last = lpd_ports.erase(port.port) == 1 && lpd_ports.empty();
  }
  // Outside the LPD lock: the service's callback takes it, and the end waits
  // for a running callback.
  if (last) CallSorvinEnd();
  channel.status.status = kFaxCtrlStatusNoAnswer;
  log_line(0, "<<< ExecuteConnectEnd End  (Port=%s)", port.port);
}

void ExecuteRecvData(FaxNetJmng& port, FaxNetInfo& channel) {
  Frame frame(Frame::Kind::kInternal, "ExecuteRecvData",
              "(Port=" + std::string(port.port) + " JobID=" + std::to_string(channel.status.job_id) + ")",
              "  (Port=" + std::string(port.port) + " JobID=" + std::to_string(channel.status.job_id) + ")");
  if (param_text(port.param(), kParamReceiveProtocol) != "POP") return;
  // Checked before the mailbox is touched: a silent device costs no poll and shows as not
  // answering.
  if (!device_answers(port)) {
    channel.status.status = kFaxCtrlStatusNoAnswer;
    return;
  }
  int32_t flag = 0;
  // The callback gets the address of a local as an integer, which is valid only while this poll
  // runs.
  const int32_t r = poll_mailbox(port, channel, Pop3CallBack_FaxRecv, reinterpret_cast<intptr_t>(&flag));
  int32_t& status = channel.status.status;
  if (r < 0) {
    // A failure is recorded without losing the busy state: ready and busy each have their own
    // failing variant. Other statuses stay as they are.
    if (status == kFaxCtrlStatusReady) status = kFaxCtrlStatusMailboxFails;
    else if (status == kFaxCtrlStatusBusy) status = kFaxCtrlStatusBusyMailboxFails;
    frame.result(kFaxCtrlFailed);
    return;
  }
  // A successful poll takes back only these two fault states; a busy channel stays busy.
  if (status == kFaxCtrlStatusMailboxFails || status == kFaxCtrlStatusNoAnswer) status = kFaxCtrlStatusReady;
}

int32_t ExecuteGetRouting(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table) {
  log_line(0, ">>> ExecuteGetRouting Start(Port=%s)", port.port);
  std::memset(table->data, 0, table->data_len > 0 ? static_cast<std::size_t>(table->data_len) : 0);
  int32_t result = kFaxCtrlFailed;
  const intptr_t context = reinterpret_cast<intptr_t>(table);
  if (param_text(port.param(), kParamRoutingProtocol) == "SMTP/POP") {
    // Polled before anything is sent: if the mailbox cannot be read, the answer could not be
    // fetched either, so no command goes out.
    if (poll_mailbox(port, channel, Pop3CallBack_GetRouting, context) < 0) {
      // The mailbox fault is shown only on a port that receives; otherwise the failure appears in
      // the result alone.
      channel.status.status = port.param()->recv_enable == 1 ? kFaxCtrlStatusMailboxFails : kFaxCtrlStatusReady;
    } else if (send_routing_command(port, channel, "#get abbr(", table, "") == 0) {
      result = wait_for_answer(port, channel, table, Pop3CallBack_GetRouting, context, [table] {
        return any_byte(table);
      });
    }
  }
  channel.status.status = without_busy(channel.status.status);
  log_line(result, "<<< ExecuteGetRouting End  (Port=%s)", port.port);
  return result;
}

// Works like ExecuteGetRouting, but sends the table text as the mail body and waits for a receipt,
// which counts as arrived once receipt_pending is 0. The context points to that local, so all
// polls must finish before the return.
int32_t ExecuteSetRouting(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_RoutingTable* table) {
  log_line(0, ">>> ExecuteSetRouting Start(Port=%s)", port.port);
  int32_t result = kFaxCtrlFailed;
  int32_t receipt_pending = 1;
  const intptr_t context = reinterpret_cast<intptr_t>(&receipt_pending);
  if (param_text(port.param(), kParamRoutingProtocol) == "SMTP/POP") {
    // The table text ends at data_len (the record keeps a zero behind it).
    const std::string body(table->data, table->data_len > 0 ? ::strnlen(table->data, table->data_len) : 0);
    if (poll_mailbox(port, channel, Pop3CallBack_SetRouting, context) < 0) {
      channel.status.status = port.param()->recv_enable == 1 ? kFaxCtrlStatusMailboxFails : kFaxCtrlStatusReady;
    } else {
      receipt_pending = 1;  // a receipt left from an earlier request is no answer to this one
      if (send_routing_command(port, channel, "#set abbr(", table, body.c_str()) == 0) {
        result = wait_for_answer(port, channel, table, Pop3CallBack_SetRouting, context, [&receipt_pending] {
          return receipt_pending == 0;
        });
      }
    }
  }
  channel.status.status = without_busy(channel.status.status);
  log_line(result, "<<< ExecuteSetRouting End  (Port=%s)", port.port);
  return result;
}

int32_t LpdCallBackFunction(const LprReceiveRecord* record, void*, const LprTagRecord* tags) {
  if (record == nullptr) return 0;
  log_line(0, ">>> LpdCallBackFunction Start(JobID=%d)", record->job_id);
  const std::string file(zep::text::read_field(record->file));
  const std::string peer(zep::text::read_field(record->peer));
  // Taken before the port is looked up and held to the end, so that the port and channel pointers
  // stay valid and last_job_id is advanced by one thread at a time.
  std::lock_guard<std::recursive_mutex> hold(data_lock());
  FaxNetJmng* port = lpd_port_of(peer);
  FaxNetInfo* channel = port == nullptr ? nullptr : FaxCtrlFaxNetInfo(port->port, TableMode::kFind, false, 1);
  // No port claims the file, so nobody would be told of it; it is deleted rather than left in the
  // receive folder.
  if (channel == nullptr) {
    std::error_code error;
    fs::remove(file, error);
    log_line(record->code, "◇受信ﾌｧｲﾙ削除(%s)", file.c_str());
    log_line(0, "<<< LpdCallBackFunction End  (JobID=%d)", record->job_id);
    return 0;
  }
  // A copy: the report is built without disturbing the channel's own record, which may describe a
  // job in progress. The fields cleared below would otherwise carry that job's details into the
  // report.
  FaxCtrl_Status status = channel->status;
  std::memset(status.own_addr, 0, sizeof status.own_addr);
  std::memset(status.num_id, 0, sizeof status.num_id);
  std::memset(status.opposite_addr, 0, sizeof status.opposite_addr);
  std::memset(status.image_tiff, 0, sizeof status.image_tiff);
  // The first fax number tag wins. Without tags, or without a match, the sender's number stays
  // empty.
  for (int32_t i = 0; tags != nullptr && i < record->tag_count; ++i) {
    if (tags[i].tag != kLprTagFaxNumber) continue;
    zep::text::copy_to_field(status.opposite_addr, zep::text::read_field(tags[i].value));
    break;
  }
  zep::text::copy_to_field(status.image_tiff, into_folder(file, rcv_path(*port)));
  status.job_status = kFaxCtrlJobReceived;
  status.err_code = kFaxCtrlOk;
  // Computed in 64 bits so the step past INT32_MAX cannot overflow: 41 gives 42, and 2147483647
  // gives 1.
  const int64_t next = static_cast<int64_t>(port->last_job_id) + 1;
  port->last_job_id = next > INT32_MAX ? 1 : static_cast<int32_t>(next);
  status.job_id = port->last_job_id;
  log_line(record->code, "◇LPD受信ﾌｧｲﾙ名(%s)", status.image_tiff);
  // Called with the data lock still held, so the post lock is taken inside it.
  notify_client(channel->callback, status);
  log_line(0, "<<< LpdCallBackFunction End  (JobID=%d)", record->job_id);
  return 0;
}

}  // namespace zep::wyvel
