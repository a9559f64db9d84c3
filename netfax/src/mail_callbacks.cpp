// The mailbox callbacks over the analyses.
#include "mail_callbacks.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "job_destinations.h"
#include "mail_analysis.h"
#include "port_table.h"
#include "wyvel_log.h"
#include "zep/faxctrl.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

// A null pointer from the mail record becomes an empty string here, because building a std::string
// from null is undefined behaviour.
std::string text_of(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The first argument of each log call is the full length of the text, so a subject of 200 bytes is
// logged with 200 beside its first 128 bytes.
void log_sender(const OsprelMessage& message) {
  const std::string name = text_of(message.from_name), address = text_of(message.from_address),
                    subject = text_of(message.subject);
  log_line(static_cast<int32_t>(name.size()), "$$$ FromName     '%s'", name.c_str());
  log_line(static_cast<int32_t>(address.size()), "$$$ FromAddress  '%s'", address.c_str());
  log_line(static_cast<int32_t>(subject.size()), "$$$ Subject      '%.128s'", subject.c_str());
}

void log_mail_ids(const OsprelMessage& message, const FaxNetJmng& port) {
  log_line(0, "$$$ MailID       '%s'", text_of(message.message_id).c_str());
  log_line(0, "$$$ PrevMailID   '%s'", std::string(zep::text::read_field(port.szMailID)).c_str());
}

bool repeats_last_mail(const OsprelMessage& message, const FaxNetJmng& port) {
  return text_of(message.message_id) == zep::text::read_field(port.szMailID);
}

void remember_mail(FaxNetJmng& port, const OsprelMessage* message) {
  zep::text::copy_to_field(port.szMailID, message == nullptr ? std::string() : text_of(message->message_id));
}

// Deletes the attachment files from `first` on.
void delete_attachments(const OsprelAttachList* attachments, int32_t first = 0) {
  if (attachments == nullptr) return;
  for (int32_t i = first; i < attachments->count; ++i)
    ::unlink(std::string(zep::text::read_field(attachments->path[i])).c_str());
}

// The context is a pointer carried as an integer; 0 means the caller wants no flag, so nothing is
// written.
void set_flag(intptr_t context, int value) {
  if (context != 0) *reinterpret_cast<int*>(context) = value;
}

// The calling channel and its port, both or neither.
struct Caller {
  FaxNetInfo* channel = nullptr;
  FaxNetJmng* port = nullptr;
  explicit operator bool() const { return channel != nullptr && port != nullptr; }
};
// The port is looked up through the channel's own port text, so on a thread that is no control
// thread both pointers stay null and callers must test the result before using either.
Caller caller() {
  Caller found;
  found.channel = channel_of_current_thread();
  if (found.channel != nullptr) found.port = FaxCtrlFaxNetJmng(found.channel->port, TableMode::kFind);
  return found;
}

// A job waiting for its confirmation, none of whose destinations has a result.
bool awaits_confirmation(const FaxNetInfo& channel) {
  // With three destinations and one already settled, two are pending against a count of three, so
  // the job is passed over.
  return channel.status.job_status == kFaxCtrlJobSent &&
         pending_destinations(channel) == job_destination_count(channel);
}

}  // namespace

// Offers one mail to the port's waiting jobs in channel order until an analysis settles what
// happens to it. The return value carries more than keep or delete: 13 and 14 also take the mail
// off the server, because the poll keeps it only on 1. If no channel waits, the mail is kept.
int32_t Pop3CallBack_EndWait(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context) {
  set_flag(context, 0);
  int32_t result = kKeepMessage;
  int32_t job_id = 0;
  const Caller here = caller();
  try {
    for (int32_t n = 1; here && n <= here.port->max_jobs; ++n) {
      FaxNetInfo* channel = FaxCtrlFaxNetInfo(here.port->port, TableMode::kFind, false, n);
      if (channel == nullptr || !awaits_confirmation(*channel)) continue;
      job_id = channel->status.job_id;
      log_line(0, ">>> Pop3CallBack_EndWait Start(JobID=%d FaxNo:%s Counter:%d)", job_id,
               channel->szOpposite_addr.empty() ? "" : channel->szOpposite_addr[0].fax_number,
               here.port->dwSendTimeOutCounter);
      log_sender(*message);
      log_mail_ids(*message, *here.port);
      // This test runs once per waiting channel, so it also sees an id stored earlier in this same
      // loop, not just one from a previous poll.
      if (repeats_last_mail(*message, *here.port)) {
        log_line(0, "$$$ 直前に受信したメールと同一のため受信しない");
        set_flag(context, 1);
        result = kMailDiscard;
        break;
      }
      const int32_t analysis = InetFaxAnalyzeEndWait(*message, *here.port, channel);
      if (analysis == kMailUsed) {
        remember_mail(*here.port, message);
        result = kDeleteMessage;
        break;
      }
      // The loop goes on, but the id is stored now, so the next waiting channel finds the mail
      // repeated and ends the loop with the same code.
      if (analysis == kMailDiscard) {
        set_flag(context, 1);
        remember_mail(*here.port, message);
        result = kMailDiscard;
        continue;
      }
      // The journal may still belong to a job on a later channel. Forgetting the stored id lets
      // that channel analyse the mail instead of taking it for a repeat: with jobs on channels 1
      // and 3, channel 1 can give 14 and channel 3 then 10, and the result is 0.
      if (analysis == kMailNoMatch) {
        remember_mail(*here.port, nullptr);
        result = kMailNoMatch;
        continue;
      }
      // A foreign mail or one of another kind ends the search at once, and this replaces a 14 left
      // by an earlier channel, so the mail stays on the server.
      result = kKeepMessage;
      break;
    }
  } catch (...) {
  }
  // Standing after the catch, this runs on each outcome, also when an analysis threw.
  delete_attachments(attachments);
  log_line(result, "<<< Pop3CallBack_EndWait End  (JobID=%d)", job_id);
  return result;
}

// Passes a null channel, so no job is matched or settled and szMailID is left alone. Attachment
// files go only together with the mail.
int32_t Pop3CallBack_DelConfirm(OsprelMessage* message, OsprelAttachList* attachments, intptr_t) {
  log_line(0, ">>> Pop3CallBack_DelConfirm Start");
  log_sender(*message);
  int32_t result = kKeepMessage;
  const Caller here = caller();
  if (here) {
    const int32_t analysis = InetFaxAnalyzeEndWait(*message, *here.port, nullptr);
    if (analysis == kMailUsed || analysis == kMailDiscard) {
      delete_attachments(attachments);
      result = kDeleteMessage;
    }
  }
  log_line(result, "<<< Pop3CallBack_DelConfirm End");
  return result;
}

int32_t Pop3CallBack_FaxRecv(OsprelMessage* message, OsprelAttachList* attachments, intptr_t context) {
  set_flag(context, 0);
  const Caller here = caller();
  const int32_t job_id = here ? here.channel->status.job_id : 0;
  log_line(0, ">>> Pop3CallBack_FaxRecv Start(JobID=%d)", job_id);
  log_sender(*message);
  int32_t result = kKeepMessage;
  if (here) {
    log_mail_ids(*message, *here.port);
    if (repeats_last_mail(*message, *here.port)) {
      log_line(0, "$$$ 直前に受信したメールと同一のため受信しない");
      result = kDeleteMessage;
    } else {
      const int32_t analysis = InetFaxAnalyzeFaxRecv(*message, attachments, *here.port, *here.channel);
      // The id is stored only for a mail that was used; one left on the server must be analysed
      // again at a later poll.
      if (analysis == kMailUsed) {
        remember_mail(*here.port, message);
        result = kDeleteMessage;
      } else if (analysis == kMailDiscard) {
        set_flag(context, 1);
        result = kDeleteMessage;
      }
      // The poll saves every attachment anew each time: a mail not used
      // leaves none behind (the analysis deleted the first).
      if (analysis != kMailUsed) delete_attachments(attachments, 1);
    }
  }
  log_line(result, "<<< Pop3CallBack_FaxRecv End  (JobID=%d)", job_id);
  return result;
}

// The context is handed on as the table to fill, and only a result of 10 removes the mail, so
// other mails wait for the callback they belong to.
int32_t Pop3CallBack_GetRouting(OsprelMessage* message, OsprelAttachList*, intptr_t context) {
  const Caller here = caller();
  const int32_t job_id = here ? here.channel->status.job_id : 0;
  log_line(0, ">>> Pop3CallBack_GetRouting Start(JobID=%d)", job_id);
  log_sender(*message);
  int32_t result = kKeepMessage;
  if (here && InetFaxAnalyzeGetRouting(*message, here.port->param(),
                                       reinterpret_cast<FaxCtrl_RoutingTable*>(context)) == kMailUsed)
    result = kDeleteMessage;
  log_line(result, "<<< Pop3CallBack_GetRouting End  (JobID=%d)", job_id);
  return result;
}

// Here the context must point to an initialised int32_t: the closing log line reads it even when
// no analysis ran or the mail was not the answer.
int32_t Pop3CallBack_SetRouting(OsprelMessage* message, OsprelAttachList*, intptr_t context) {
  const Caller here = caller();
  const int32_t job_id = here ? here.channel->status.job_id : 0;
  auto* stored = reinterpret_cast<int32_t*>(context);
  log_line(0, ">>> Pop3CallBack_SetRouting Start(JobID=%d)", job_id);
  log_sender(*message);
  int32_t result = kKeepMessage;
  if (here && InetFaxAnalyzeSetRouting(*message, here.port->param(), stored) == kMailUsed) result = kDeleteMessage;
  log_line(result, "<<< Pop3CallBack_SetRouting End  (JobID=%d: Result=%d)", job_id, *stored);
  return result;
}

}  // namespace zep::wyvel
