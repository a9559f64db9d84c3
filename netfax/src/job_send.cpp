// The mail and LPR send of a job. Nothing is read from the port text in
// place: the host is cut at '#' in a copy, since the status thread may be
// copying the shared text meanwhile.
#include "job_send.h"

#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>

#include "debug_cfg.h"
#include "device_capability.h"
#include "job_destinations.h"
#include "library_bindings.h"
#include "port_threads.h"
#include "wyvel_log.h"
#include "zep/mail/gavrin.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// The same 1024 is written out in the "%.1024s" format in send_mail; change both together.
constexpr std::size_t kLoggedListLimit = 1024;
// Allowance per destination for the number, separators, stamp and repeat suffix. It only sizes a
// reserve, so a longer address makes the string grow rather than being cut.
constexpr std::size_t kAddressRoom = 132;
constexpr const char* kTulkHeader = "X-TulkParameter";
constexpr const char* kStampedMode = "POP-E";
constexpr uint8_t kTagKind = 0x01, kTagVersion = 0x03, kTagAdapter = 0x05, kTagAddress = 0x06,
                  kTagGroup = 0x0B, kTagSnmpAddress = 0x0E, kTagOwnAddress = 0x32;

std::string field(const char* text, std::size_t size) {
  return std::string(zep::text::read_field(std::span<const char>(text, size)));
}

std::vector<std::string> destination_numbers(const FaxCtrl_SendData& data) {
  std::vector<std::string> numbers;
  for (int32_t i = 0; i < data.addr_num; ++i) numbers.push_back(field(data.opposite_addr[i], kFaxCtrlAddrWidth));
  return numbers;
}

// Opening at the end makes tellg the file's size. A file that cannot be opened counts as 0, which
// only removes the size share from the confirmation time-out.
uint64_t readable_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const auto size = in.tellg();
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Local time as HHMMSS, so 09:05:07 gives "090507". localtime_r fills a local struct, where
// localtime would share one static buffer between the control threads.
std::string time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

// The length field is one byte, so a value over 255 bytes is cut to 255 and not wrapped to a small
// number.
LprTagRecord tag(uint8_t id, const void* value, std::size_t length) {
  LprTagRecord record{};
  record.tag = id;
  record.length = static_cast<uint8_t>(std::min<std::size_t>(length, 255));
  std::memcpy(record.value, value, record.length);
  return record;
}

LprTagRecord text_tag(uint8_t id, const std::string& text) { return tag(id, text.data(), text.size()); }

// The per-destination records the end-of-job wait fills in, and the device's
// number for the job (the traps name it). The status keeps the job's
// trap_jobid: the trap and fax-log analyses tell a waiting destination by
// comparing its mark with the one the status's trap_jobid gives.
void prepare_destinations(FaxNetInfo& channel, const FaxCtrl_SendData& data, const std::string& stamp) {
  // Clears the whole table, not just this job's part, so no record of an earlier job with more
  // destinations stays marked as pending.
  for (Destination& destination : channel.szOpposite_addr) destination = Destination{};
  const std::string trap_jobid = field(data.trap_jobid, sizeof data.trap_jobid);
  zep::text::copy_to_field(channel.status.trap_jobid, trap_jobid);
  const std::array<char, 4> mark = pending_mark(trap_jobid);
  const auto limit = std::min<std::size_t>(static_cast<std::size_t>(data.addr_num), channel.szOpposite_addr.size());
  for (std::size_t i = 0; i < limit; ++i) {
    Destination& destination = channel.szOpposite_addr[i];
    // The mark is what makes the record count as pending: trap_jobid "12345" gives "1234", and an
    // empty one gives "0000". The zero character is not a zero byte, so that is still a pending
    // mark.
    std::memcpy(destination.pending, mark.data(), mark.size());
    destination.result = kErrNoConfirmation;
    destination.pages = 0;
    // The stamp is part of the stored number, so it equals the number that was put into the mail
    // address.
    zep::text::copy_to_field(destination.fax_number, field(data.opposite_addr[i], kFaxCtrlAddrWidth) + stamp);
  }
  // atoi gives 0 when trap_jobid is empty or does not start with a number.
  channel.device_job_number = std::atoi(trap_jobid.c_str());
}

// Ends the job at once: the slot goes back, the busy flag goes.
void end_job(FaxNetJmng& port, FaxNetInfo& channel, int32_t job_status, int32_t err_code) {
  // Does not notify the client. ExecuteSendData does that from the same status after this returns,
  // so the values set here have to survive the release of the slot.
  channel.status.err_code = err_code;
  channel.status.job_status = job_status;
  channel.status.status = without_busy(channel.status.status);
  release_job_slot(port, channel);
}

int32_t send_mail(FaxNetJmng& port, FaxNetInfo& channel, const FaxCtrl_SendData& data, uint64_t& file_size) {
  const FaxCtrl_DevParam* param = port.param();
  const std::string port_text = field(channel.port, sizeof channel.port);
  const std::string prefix = param_text(param, kParamAddressPrefix);
  // An estimate in bytes: a prefix of 4, a port text of 20 and 3 destinations give (4 + 20 + 132)
  // x 3 = 468.
  const std::size_t room = (prefix.size() + port_text.size() + kAddressRoom) * static_cast<std::size_t>(data.addr_num);
  std::string to;
  bool repeated = false;
  std::string stamp;
  try {
    // Reserving up front brings a shortage of memory out here, before any mail is built or any
    // destination record is touched.
    to.reserve(room);
    log_line(0, "$$$ Memory Allocate Success(%d)", static_cast<int>(room));
    if (param_text(param, kParamEndWaitMode) == kStampedMode) {
      stamp = "E" + time_stamp();
      log_line(0, "$$$ POP-E ID(%s)", stamp.c_str() + 1);
    }
    std::vector<std::string> numbers = destination_numbers(data);
    // Each number gets the same stamp, so equal numbers stay equal and mail_address_list still
    // finds the repeats.
    for (std::string& number : numbers) number += stamp;
    to = mail_address_list(prefix, server_without_suffix(port_text.c_str()), numbers, repeated);
  } catch (const std::bad_alloc&) {
    log_line(0, "$$$ Memory Allocate Error(%d)", static_cast<int>(room));
    // Leaves job_status at 101, by which ExecuteSendData sees that nothing was tried; it then ends
    // the job itself.
    return kFaxCtrlFailed;
  }
  channel.repeated_numbers = repeated ? 1 : 0;
  const DebugCfg texts = read_debug_cfg();
  const std::string from = param_text(param, kParamFromAddress);
  const std::string attach = field(data.data_path, sizeof data.data_path);
  file_size = readable_size(attach);
  if (to.size() > kLoggedListLimit)
    log_line(0, "$$$ ToAddress   (%.1024s)", to.c_str());
  else
    log_line(0, "$$$ ToAddress   (%s)", to.c_str());
  log_line(0, "$$$ FromAddress (%s)", from.c_str());
  log_line(0, "$$$ Subject     (%s)", texts.subject.c_str());
  log_line(0, "$$$ Text        (%s)", texts.text.c_str());
  log_line(0, "$$$ AttachFile  (%s)", attach.c_str());
  log_line(0, "$$$ FileSize    (%d)", static_cast<int>(file_size));

  // The record's size depends on its attachment count, hence the byte buffer. The vector is
  // zero-filled, so header_count is 0 unless a header is added below.
  std::vector<uint8_t> mail_block(zep::gavrin::mail_record_size(1));
  auto* mail = reinterpret_cast<GavrinMail*>(mail_block.data());
  // The record borrows these pointers. to, from and texts must stay alive and unchanged until
  // CallGavrinTransfer returns.
  mail->to = to.c_str();
  mail->from = from.c_str();
  mail->subject = texts.subject.c_str();
  mail->text = texts.text.c_str();
  mail->attach_count = 1;
  zep::text::copy_to_field(std::span<char>(mail->attach[0], kGavrinPathSize), attach);
  GavrinHeader header{};
  const std::string tulk = tulk_parameter(data);
  if (!tulk.empty()) {
    zep::text::copy_to_field(header.name, kTulkHeader);
    zep::text::copy_to_field(header.value, tulk);
    mail->header_count = 1;
    log_line(0, "$$$ %s (%s)", kTulkHeader, tulk.c_str());
  }
  prepare_destinations(channel, data, stamp);
  // The server gets the whole port text, while the host in the addresses was cut at '#'.
  const GavrinServer server{port_text.c_str(), param_number(param, kParamSmtpPort, 0)};
  const int32_t result = CallGavrinTransfer(&server, mail, mail->header_count > 0 ? &header : nullptr);
  // Only a sent mail keeps its slot and busy flag, for the end-of-job wait; the other outcomes
  // give them back through end_job. Every branch moves job_status away from 101, which
  // ExecuteSendData relies on.
  if (result == zep::gavrin::kGavrinSent)
    channel.status.job_status = kFaxCtrlJobSent;
  else if (result == zep::gavrin::kGavrinConnectionLost)
    end_job(port, channel, kFaxCtrlJobRedial, kErrMailConnectionLost);
  else if (result == zep::gavrin::kGavrinRetryLater)
    end_job(port, channel, kFaxCtrlJobRedial, kErrMailRetryLater);
  else
    end_job(port, channel, kFaxCtrlJobFailed, kFaxCtrlFailed);
  return result;
}

int32_t send_lpr(FaxNetJmng& port, FaxNetInfo& channel, const FaxCtrl_SendData& data, uint64_t& file_size) {
  LocalAddress local;
  FaxCtrlGetLocalAddress(local);
  const LprJob job = lpr_job(channel.port, port.param(), data, channel.status.job_id, local.ipv4, local.adapter);
  // The status has room for one destination, so a job with several shows its first.
  if (data.addr_num > 0)
    zep::text::copy_to_field(channel.status.opposite_addr, field(data.opposite_addr[0], kFaxCtrlAddrWidth));
  file_size = readable_size(field(data.data_path, sizeof data.data_path));
  // Prepared as for a mail: a trap or fax-log entry must find this job, not
  // the one the channel ran before.
  prepare_destinations(channel, data, "");
  // The transfer reads the controls and tags through pointers into job's vectors, so job must
  // outlive the call and must not be changed during it.
  const int32_t result = CallPardellTransfer(&job.record, job.controls.data(), job.tags.data());
  if (result == 0)
    channel.status.job_status = kFaxCtrlJobSent;
  else
    end_job(port, channel, kFaxCtrlJobFailed, kFaxCtrlFailed);
  return result;
}

}  // namespace

// With prefix "FAX", host "dev" and the number 12 given three times, the list is "FAX#12@dev,
// FAX#12@dev-1, FAX#12@dev-2", so each address stays distinct. repeated is only ever set to true;
// the caller must start it at false.
std::string mail_address_list(const std::string& prefix, const std::string& host,
                              const std::vector<std::string>& numbers, bool& repeated) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int earlier = 0;
    for (std::size_t j = 0; j < i; ++j)
      if (numbers[j] == numbers[i]) ++earlier;
    if (i > 0) list += ", ";
    list += prefix + "#" + numbers[i] + "@" + host;
    if (earlier > 0) {
      list += "-" + std::to_string(earlier);
      repeated = true;
    }
  }
  return list;
}

std::string tulk_parameter(const FaxCtrl_SendData& data) {
  const std::pair<const char*, std::string> pairs[] = {
      {"IP=", field(data.trap_addr, sizeof data.trap_addr)},
      {"JOB=", field(data.trap_jobid, sizeof data.trap_jobid)},
      {"DID=", field(data.dpt_id, sizeof data.dpt_id)},
      {"UID=", field(data.user_id, sizeof data.user_id)},
      {"DMN=", field(data.group_id, sizeof data.group_id)}};
  bool any = false;
  for (const auto& [name, value] : pairs) any = any || !value.empty();
  if (!any) return {};
  std::string value;
  for (const auto& [name, text] : pairs) {
    // DMN= is written even when empty, as long as some other field is set: a trap_jobid of 7 alone
    // gives "JOB=7; DMN=;".
    if (text.empty() && std::strcmp(name, "DMN=") != 0) continue;
    if (!value.empty()) value += " ";
    value += name + text + ";";
  }
  return value;
}

LprJob lpr_job(const char* port, const FaxCtrl_DevParam* param, const FaxCtrl_SendData& data, int32_t job_id,
               uint32_t ipv4, const std::array<uint8_t, 6>& adapter) {
  LprJob job;
  job.record.kind = kLprJobKindSend;
  job.record.tcp_port = param_number(param, kParamLprPort, kLprDefaultPort);
  job.record.job_id = job_id;
  zep::text::copy_to_field(job.record.port, field(port, 256));
  zep::text::copy_to_field(job.record.file, field(data.data_path, sizeof data.data_path));
  // All the slots are allocated and zeroed whatever their use; control_count tells how many are
  // filled, 1 or 2. The 'H' slot is left without text here.
  job.controls.assign(kLprMaxControlSlots, LprControlSlot{});
  job.controls[0].command = 'H';
  const std::string user = field(data.user_id, sizeof data.user_id);
  job.record.control_count = 1;
  if (!user.empty()) {
    job.controls[1].command = 'P';
    zep::text::copy_to_field(job.controls[1].text, user);
    job.record.control_count = 2;
  }
  const uint8_t kind = 0x04, version = 0x01;
  const uint8_t address[4] = {static_cast<uint8_t>(ipv4), static_cast<uint8_t>(ipv4 >> 8),
                              static_cast<uint8_t>(ipv4 >> 16), static_cast<uint8_t>(ipv4 >> 24)};
  job.tags.push_back(tag(kTagKind, &kind, 1));
  job.tags.push_back(tag(kTagVersion, &version, 1));
  // All zeros stands for no adapter, and an ipv4 of 0 for no address. Those tags are then left
  // out, while the group tag below is added even when empty.
  if (adapter != std::array<uint8_t, 6>{}) job.tags.push_back(tag(kTagAdapter, adapter.data(), adapter.size()));
  if (ipv4 != 0) job.tags.push_back(tag(kTagAddress, address, sizeof address));
  job.tags.push_back(text_tag(kTagGroup, field(data.group_id, sizeof data.group_id)));
  if (ipv4 != 0 && param_text(param, kParamEndWaitMode) == "SNMP")
    job.tags.push_back(tag(kTagSnmpAddress, address, sizeof address));
  // One tag per destination, in the order of the request.
  for (const std::string& number : destination_numbers(data)) job.tags.push_back(text_tag(kLprTagFaxNumber, number));
  job.tags.push_back(text_tag(kTagOwnAddress, field(data.own_addr, sizeof data.own_addr)));
  // Has to follow the last push_back, or the count would miss tags.
  job.record.tag_count = static_cast<int32_t>(job.tags.size());
  return job;
}

// For 180000 ms, 120000 bytes and 2 destinations: T is 180, the size adds 100, so (180 + 100) x 2
// + 5 x 180 = 1460 seconds, or 1460000 ms. Both divisions drop the remainder, so a file under 1200
// bytes adds nothing. With no destinations only 5 x T is left.
uint64_t confirmation_timeout_ms(uint32_t timeout_param_ms, uint64_t file_size, int32_t destinations) {
  const uint64_t t = timeout_param_ms / 1000u;
  const uint64_t count = destinations < 0 ? 0 : static_cast<uint64_t>(destinations);
  return 1000u * ((t + file_size / 1200u) * count + 5u * t);
}

int32_t ExecuteSendData(FaxNetJmng& port, FaxNetInfo& channel) {
  FaxCtrl_Status& status = channel.status;
  log_line(0, ">>> ExecuteSendData Start(Port=%s JobID=%d job_status=%d)", channel.port, status.job_id,
           status.job_status);
  int32_t result = kFaxCtrlFailed;
  if (channel.request.size() >= faxctrl_senddata_size(0)) {
    const auto* data = reinterpret_cast<const FaxCtrl_SendData*>(channel.request.data());
    // The channel is reused from job to job, so what the previous job left in the status is
    // cleared before the client is told about this one.
    channel.repeated_numbers = 0;
    std::memset(status.opposite_addr, 0, sizeof status.opposite_addr);
    status.pages = 0;
    std::memset(status.trap_jobid, 0, sizeof status.trap_jobid);
    status.job_status = kFaxCtrlJobStarting;
    // Reported before the transfer, so the client sees the job as started while the transfer is
    // still running.
    notify_client(channel.callback, status);
    const FaxCtrl_DevParam* param = port.param();
    const std::string protocol = param_text(param, kParamSendProtocol);
    uint64_t file_size = 0;
    bool tried = false;
    if (protocol == "SMTP") {
      result = send_mail(port, channel, *data, file_size);
      // The result alone cannot tell a refused mail from one that was never tried, since both may
      // be kFaxCtrlFailed; a job_status still at 101 can.
      tried = status.job_status != kFaxCtrlJobStarting;
    } else if (protocol == "LPR") {
      result = send_lpr(port, channel, *data, file_size);
      tried = true;
    }
    if (tried) {
      const auto t = static_cast<uint32_t>(param_positive(param, kParamConfirmTimeout, kDefaultConfirmTimeout));
      // A duration in milliseconds at this point, not a point in time. It is also set when the
      // transfer failed and the slot is already free.
      channel.confirmation_deadline = confirmation_timeout_ms(t, file_size, data->addr_num);
    } else {
      // Nothing was handed over (unknown protocol, no room for the address
      // list): the job ends here instead of holding its slot at 101.
      result = kFaxCtrlFailed;
      end_job(port, channel, kFaxCtrlJobFailed, kFaxCtrlFailed);
    }
  } else {
    end_job(port, channel, kFaxCtrlJobFailed, kFaxCtrlFailed);
  }
  // data points into this buffer, so it may be cleared only after the send and the time-out
  // calculation have finished with it.
  channel.request.clear();
  notify_client(channel.callback, status);
  log_line(result, "<<< ExecuteSendData End  (Port=%s JobID=%d job_status=%d)", channel.port, status.job_id,
           status.job_status);
  return result;
}

}  // namespace zep::wyvel
