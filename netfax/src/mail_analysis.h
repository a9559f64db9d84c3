// Reading the mails a network fax device sends to the PC, driven by the
// pattern file ifax.ini named by the port's parameter 12: delivery
// confirmations carrying the device's communication journal, received faxes,
// and the two routing-table answers.
//
// Callers: the mailbox callbacks (mail_callbacks.h), on the polling channel's
// control thread inside the polling lock. The analyses touch only the records
// handed to them, except the port's job accounting (post lock) and the
// reports to the fax core. No analysis fails outward: every problem ends in
// one of the result codes below with its log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port_table.h"
#include "zep/faxctrl.h"
#include "zep/mail/osprel.h"

namespace zep::wyvel {

// Results shared by the analyses.
inline constexpr int32_t kMailUsed = 10;        // this port's device, used
inline constexpr int32_t kMailForeign = 11;     // not from this port's device: leave it
inline constexpr int32_t kMailNotOfKind = 12;   // the device's, but not the kind asked for, or unreadable
inline constexpr int32_t kMailDiscard = 13;     // delete it unused
inline constexpr int32_t kMailNoMatch = 14;     // a journal none of whose entries is this job's

// Device parameters the analyses read.
inline constexpr int kParamDeviceAddress = 0;
inline constexpr int kParamIfaxIni = 12;
inline constexpr int kParamDiscardForeign = 27;

// The kind ifax.ini gives a subject ([Subject], the first 128 characters with
// every '=' written as 'E'): "Confirm", "Routing", "Receipt", or other text.
std::string mail_type(const std::string& ifax_ini, const char* subject);

// True when the first "X-Mailer" header with the expected value ([Header]
// X-Mailer, default "Internet FAX, TULK") is present.
bool InetFaxCheckXMailer(const OsprelMessage& message, const std::string& ifax_ini);
// The value after `key` (" TYPE=" and the like) in the first X-TulkParameter
// header, up to the next ';'.
bool InetFaxGetTulkParam(const OsprelMessage& message, const char* key, std::string& out);

// A delivery confirmation for `channel`'s job. A null channel is the discard
// pass at port start: the kind alone decides (10 for a confirmation).
// Matched destinations are settled and each is reported; the job's slot is
// freed once none is pending, and the job waits on (110) while one is.
int32_t InetFaxAnalyzeEndWait(const OsprelMessage& message, FaxNetJmng& port, FaxNetInfo* channel);

// A received fax: the calling channel's status copy is filled and reported as
// 221 with the next job id of the port. When the mail is not used, its first
// attachment file is deleted.
int32_t InetFaxAnalyzeFaxRecv(const OsprelMessage& message, const OsprelAttachList* attachments, FaxNetJmng& port,
                              FaxNetInfo& channel);

int32_t InetFaxAnalyzeGetRouting(const OsprelMessage& message, const FaxCtrl_DevParam* param,
                                 FaxCtrl_RoutingTable* table);
int32_t InetFaxAnalyzeSetRouting(const OsprelMessage& message, const FaxCtrl_DevParam* param, int32_t* result);

// A journal date: the print date laid under the templates of DateFmt (blanks
// or commas between them) for the year and the field order, the month named
// by MonthNN (months[0] is Month01), day, hour and minute from `date_time`.
FaxCtrl_SystemTime journal_date(const std::string& print_date, const std::string& date_formats,
                                const std::string& date_time, const std::vector<std::string>& months);

// The page count of a journal entry: `format` must hold exactly one integer
// conversion (d, i or u, with an optional width) and nothing else that
// stores; anything else gives 0, as does a word it does not match.
int32_t scan_pages(const std::string& format, const std::string& word);

// The local time, year to second (day of week and milliseconds as they were).
void GetLocalSystemTime(FaxCtrl_SystemTime& time);

}  // namespace zep::wyvel
