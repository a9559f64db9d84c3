// Stand-in for the mail analyses the reception polls with, until the mail
// analysis module provides them (reception_mail_hooks.h): a received-fax mail
// from the port's device is reported as 221 with its image, a "Routing" answer
// fills the routing table and a "Receipt" clears the receipt mark. Mail
// kinds come from the port's ifax.ini ([Subject], [Header] X-Mailer).
//
// A received-fax mail that is not used (kept on the server or thrown away)
// loses every attachment file Osprel saved for it, not just the first: the
// next poll saves them anew.
#include <strings.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "port_threads.h"
#include "reception_mail_hooks.h"
#include "wyvel_log.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// Sorts the mails of a port's mailbox by sender and by the kind their subject maps to, and tells
// the poll whether to keep or delete each one. The callbacks ask caller() for the channel of the
// running thread and its port, so the poll has to run on a channel's own thread. analyze_fax_recv
// reports a used fax to the client and answers with one of the codes from kUsed on, which
// Pop3CallBack_FaxRecv turns into keep or delete.
constexpr int32_t kUsed = 10;
constexpr int32_t kForeign = 11;
constexpr int32_t kOtherKind = 12;
constexpr int32_t kDiscard = 13;
constexpr int32_t kKeep = 1;
constexpr int32_t kDelete = 0;
constexpr int32_t kErrForeignDevice = -18;
constexpr int kParamDeviceAddress = 0;
constexpr int kParamIfaxIni = 12;
constexpr int kParamEndWaitKind = 16;
constexpr int kParamDiscardForeign = 27;

std::string text_of(const char* text) { return text == nullptr ? std::string() : std::string(text); }

bool from_device(const OsprelMessage* message, const FaxCtrl_DevParam* param) {
  const std::string device = param_text(param, kParamDeviceAddress);
  const std::string from = text_of(message->from_address);
  return from.size() == device.size() && ::strcasecmp(from.c_str(), device.c_str()) == 0;
}

// The subject serves as a key in the ini file, where '=' ends the key, so each one is swapped for
// 'E': "A=B" is looked up as "AEB". A subject that is not listed gives an empty kind.
std::string mail_kind(const OsprelMessage* message, const FaxCtrl_DevParam* param) {
  std::string subject = text_of(message->subject).substr(0, 128);
  for (char& c : subject)
    if (c == '=') c = 'E';
  return zep::profile::get_string(param_text(param, kParamIfaxIni), "Subject", subject, "", 32);
}

const char* header_value(const OsprelMessage* message, const char* name) {
  for (int32_t i = 0; i < message->header_count; ++i)
    if (message->header[i].name != nullptr && std::strcmp(message->header[i].name, name) == 0)
      return message->header[i].value;
  return nullptr;
}

bool internet_fax_mailer(const OsprelMessage* message, const FaxCtrl_DevParam* param) {
  const std::string expected =
      zep::profile::get_string(param_text(param, kParamIfaxIni), "Header", "X-Mailer", "Internet FAX, TULK", 256);
  for (int32_t i = 0; i < message->header_count; ++i) {
    const OsprelHeader& h = message->header[i];
    if (h.name != nullptr && std::strcmp(h.name, "X-Mailer") == 0 && text_of(h.value) == expected) return true;
  }
  return false;
}

// One value of the X-TulkParameter header; `key` includes its blank and '='.
bool tulk_param(const OsprelMessage* message, const char* key, std::string& out) {
  const char* value = header_value(message, "X-TulkParameter");
  if (value == nullptr) return false;
  // The blank put in front lets a key match at the very start: "TYPE=FAX; CH=2" gives "FAX" for "
  // TYPE=" and "2" for " CH=". The blank in the key keeps it from matching the tail of a longer
  // word.
  const std::string text = " " + std::string(value);
  const auto at = text.find(key);
  if (at == std::string::npos) return false;
  const auto from = at + std::strlen(key);
  out = text.substr(from, text.find(';', from) - from);
  return true;
}

void delete_attachments(const OsprelAttachList* attachments) {
  for (int32_t i = 0; attachments != nullptr && i < attachments->count; ++i) {
    // With the error code passed in, a file that cannot be removed does not throw and the loop
    // goes on.
    std::error_code error;
    std::filesystem::remove(attachments->path[i], error);
    log_line(0, "◇受信ﾌｧｲﾙ削除(%s)", attachments->path[i]);
  }
}

// Fills a copy of the channel's status and hands that to the client, so the channel's own status
// stays as it was.
int32_t analyze_fax_recv(const OsprelMessage* message, const OsprelAttachList* attachments, FaxNetJmng& port,
                         FaxNetInfo& channel) {
  const FaxCtrl_DevParam* param = port.param();
  FaxCtrl_Status status = channel.status;
  status.err_code = kFaxCtrlOk;
  if (!from_device(message, param)) {
    if (!internet_fax_mailer(message, param)) return param_text(param, kParamDiscardForeign) == "1" ? kDiscard : kForeign;
    if (FaxCtrlIFaxAccount(text_of(message->from_address).c_str()) == 0) return kForeign;
    // The mailer fits and the account lookup accepted the sender, so the fax is still reported,
    // but with error -18 in place of kFaxCtrlOk.
    status.err_code = kErrForeignDevice;
  }
  const std::string kind = mail_kind(message, param);
  if (kind == "Confirm") return param_text(param, kParamEndWaitKind) == "Trap" ? kDiscard : kOtherKind;
  // Clears what the copied status still holds from before, since a mail may carry just some of
  // these values and the client would otherwise see old ones.
  std::memset(status.own_addr, 0, sizeof status.own_addr);
  std::memset(status.num_id, 0, sizeof status.num_id);
  std::memset(status.opposite_addr, 0, sizeof status.opposite_addr);
  std::memset(status.char_id + 64, 0, 64);
  std::memset(status.image_tiff, 0, sizeof status.image_tiff);
  status.ch = 0;
  std::string type, value;
  tulk_param(message, " TYPE=", type);
  if (type == "FAX") {
    if (tulk_param(message, " SUB=", value)) zep::text::copy_to_field(status.own_addr, value);
    if (tulk_param(message, " TSI=", value)) zep::text::copy_to_field(status.num_id, value);
    if (tulk_param(message, " CID=", value)) zep::text::copy_to_field(status.opposite_addr, value);
    if (tulk_param(message, " DIN=", value)) zep::text::copy_to_field(std::span<char>(status.char_id + 64, 64), value);
    if (tulk_param(message, " CH=", value)) status.ch = std::atoi(value.c_str());
  } else if (type == "I-FAX") {
    if (tulk_param(message, " FROM=", value)) zep::text::copy_to_field(status.opposite_addr, value);
  } else {
    // Without a known TYPE the sender's name decides: "fax:123" puts "123" into num_id, "fwd:abc"
    // puts "abc" into opposite_addr, and a name with neither prefix goes to opposite_addr whole.
    const std::string name = text_of(message->from_name);
    if (::strncasecmp(name.c_str(), "fax:", 4) == 0) zep::text::copy_to_field(status.num_id, name.substr(4));
    else if (::strncasecmp(name.c_str(), "fwd:", 4) == 0) zep::text::copy_to_field(status.opposite_addr, name.substr(4));
    else zep::text::copy_to_field(status.opposite_addr, name);
  }
  // The client receives this path, so the file must outlive the callback; that is why the kUsed
  // branch does not call delete_attachments.
  if (attachments != nullptr && attachments->count > 0) zep::text::copy_to_field(status.image_tiff, attachments->path[0]);
  status.job_status = kFaxCtrlJobReceived;
  // Counts in 64 bits so that the step past INT32_MAX does not overflow; the id after 2147483647
  // is 1.
  const int64_t next = static_cast<int64_t>(port.last_job_id) + 1;
  port.last_job_id = next > INT32_MAX ? 1 : static_cast<int32_t>(next);
  status.job_id = port.last_job_id;
  notify_client(channel.callback, status);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return kUsed;
}

struct Caller {
  FaxNetInfo* channel = nullptr;
  FaxNetJmng* port = nullptr;
};

// The port stays null when the thread has no channel or the port is not found; the callbacks then
// keep the mail on the server.
Caller caller() {
  Caller c;
  c.channel = channel_of_current_thread();
  if (c.channel != nullptr) c.port = FaxCtrlFaxNetJmng(c.channel->port, TableMode::kFind);
  return c;
}

}  // namespace

int32_t Pop3CallBack_FaxRecv(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context) {
  auto* flag = reinterpret_cast<int32_t*>(context);
  if (flag != nullptr) *flag = 0;
  const Caller c = caller();
  int32_t result = kKeep;
  if (c.port == nullptr) {
    delete_attachments(attachments);
    return result;
  }
  const std::string id = text_of(message->message_id);
  // The mail used last has turned up again: it is deleted without a second report to the client.
  if (id == std::string(zep::text::read_field(c.port->szMailID))) {
    delete_attachments(attachments);
    return kDelete;
  }
  const int32_t analysis = analyze_fax_recv(message, attachments, *c.port, *c.channel);
  if (analysis == kUsed) {
    // Stored for a used mail only, so one that was kept on the server is analysed again at the
    // next poll.
    zep::text::copy_to_field(c.port->szMailID, id);
    return kDelete;
  }
  delete_attachments(attachments);
  if (analysis == kDiscard) {
    if (flag != nullptr) *flag = 1;
    return kDelete;
  }
  return result;
}

int32_t Pop3CallBack_GetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context) {
  auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(context);
  const Caller c = caller();
  delete_attachments(attachments);
  if (c.port == nullptr || table == nullptr || !from_device(message, c.port->param())) return kKeep;
  const std::string kind = mail_kind(message, c.port->param());
  if (kind == "Receipt") return kDelete;
  if (kind != "Routing") return kKeep;
  const std::string body = text_of(message->body);
  // data_len is the room in data: with 100 and a body of 250 bytes, the first 100 are copied. A
  // shorter body leaves the rest of data as it was, and a data_len of zero or less copies nothing.
  const std::size_t room = table->data_len > 0 ? static_cast<std::size_t>(table->data_len) : 0;
  std::memcpy(table->data, body.data(), std::min(room, body.size()));
  return kDelete;
}

int32_t Pop3CallBack_SetRouting(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context) {
  auto* receipt_pending = reinterpret_cast<int32_t*>(context);
  const Caller c = caller();
  delete_attachments(attachments);
  if (c.port == nullptr || !from_device(message, c.port->param())) return kKeep;
  if (mail_kind(message, c.port->param()) != "Receipt") return kKeep;
  if (receipt_pending != nullptr) *receipt_pending = 0;
  return kDelete;
}

}  // namespace zep::wyvel
