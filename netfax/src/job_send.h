// Sending an accepted job to its device, on the job channel's control thread
// under the data lock: as an internet-fax mail through Gavrin (one address per
// destination, the "X-TulkParameter" header) or as an LPR job through Pardell
// (a tagged job header). Either way the channel's per-destination records and
// device job number are prepared for the end-of-job wait, the job is reported
// at 101 and again with its outcome, and the confirmation time-out is left in
// the channel's deadline for the control thread to turn into a tick.
//
// Job states: 101 on entry; 110 when handed over; 105 (retry) or 123 (failed)
// otherwise, the slot then freed. The request copy is gone in every case.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "port_table.h"
#include "zep/faxctrl.h"
#include "zep/lpr_records.h"

namespace zep::wyvel {

// Device parameters the send reads.
inline constexpr int kParamFromAddress = 4;
inline constexpr int kParamAddressPrefix = 5;
inline constexpr int kParamConfirmTimeout = 9;
inline constexpr int kParamSendProtocol = 14;
inline constexpr int kParamSmtpPort = 22;
inline constexpr int kParamLprPort = 24;
inline constexpr int32_t kDefaultConfirmTimeout = 180000;

// err_code of a mail the server refused for now (-21 and -12 from Gavrin).
inline constexpr int32_t kErrMailConnectionLost = -15;
inline constexpr int32_t kErrMailRetryLater = -14;
// result of a destination whose confirmation has not come
inline constexpr int32_t kErrNoConfirmation = -13;

// The To list: per destination prefix "#" number [stamp] "@" host, with "-"
// and the count of earlier equal numbers on a repeat, joined by ", ".
// `repeated` is set when a number repeats.
std::string mail_address_list(const std::string& prefix, const std::string& host,
                               const std::vector<std::string>& numbers, bool& repeated);

// The X-TulkParameter value, or "" when none of its fields is set.
std::string tulk_parameter(const FaxCtrl_SendData& data);

// What goes to PardellTransfer.
struct LprJob {
  LprJobRecord record{};
  std::vector<LprControlSlot> controls;  // 3 slots
  std::vector<LprTagRecord> tags;
};
// `ipv4` has the first octet in its lowest byte (0: none); `adapter` zeros: none.
LprJob lpr_job(const char* port, const FaxCtrl_DevParam* param, const FaxCtrl_SendData& data, int32_t job_id,
               uint32_t ipv4, const std::array<uint8_t, 6>& adapter);

// 1000 x ((T + S / 1200) x destinations + 5 x T), T the parameter in seconds.
uint64_t confirmation_timeout_ms(uint32_t timeout_param_ms, uint64_t file_size, int32_t destinations);

// The send. 0 when the job was handed over, else the transfer's result, or
// -1 when none was tried.
int32_t ExecuteSendData(FaxNetJmng& port, FaxNetInfo& channel);

}  // namespace zep::wyvel
