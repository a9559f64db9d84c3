// Wyvel's SNMP side over Ferrad: the device's job-log and fax-log directories
// and fax-log records read into the port's SNMP read state, the fax-log
// analysis that settles running jobs' destinations (with the sequence numbers
// already seen, wrapping at 2^32), and the SNMP capability query.
//
// Callers: the end-of-job wait (snmp_fax_log_check), the trap listener
// (directory reads and releases) and the capability query. The reads and the
// analysis run under the post lock, so one exchange runs at a time in the
// process and the stored values are never read while being replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port_table.h"
#include "zep/faxctrl.h"

namespace zep::wyvel {

inline constexpr int32_t kMibJobLogDirectory = 0;
inline constexpr int32_t kMibFaxLogDirectory = 1;
inline constexpr int32_t kMibFaxLog = 2;
inline constexpr int kMaxFaxLogRecords = 100;
inline constexpr int32_t kFerradNotBound = 2;

// The SNMP read state of a port (FaxNetJmng::snmp).
struct SnmpReadState {
  std::vector<uint8_t> job_log_directory;
  std::vector<uint8_t> fax_log_directory;
  std::vector<std::vector<uint8_t>> fax_log;  // at most kMaxFaxLogRecords, newest first
  uint32_t top = 0;                           // sequence numbers already seen; 0: none yet
  uint32_t bottom = 0;
  uint32_t job_log_id = 0;                    // of the last trap
};
SnmpReadState& snmp_state(FaxNetJmng& port);

// The device address of a port text: the part before '#'.
std::string device_of(const char* port);
// This PC's discovered IPv4 address as dotted text.
std::string own_address_text();

int32_t ZepSnmpGetMIBInfo(const char* own_address, const char* device_address, FaxNetJmng& port, int32_t type);
int32_t ZepSnmpReleaseMIBInfo(FaxNetJmng& port, int32_t type);
void AnalyzeSnmpFaxLog(const char* own_address, FaxNetJmng& port);
int32_t ZepSnmpGetDevCap(const char* device_address, FaxCtrl_DevCap* cap, const GetCapParam* param);

// A fax-log sequence number is new unless it lies in the range already seen
// (top to bottom, which may wrap past 2^32).
bool fax_log_record_is_new(uint32_t number, uint32_t top, uint32_t bottom);

// The settling of one destination of `channel`'s job by a device result
// (fax log or trap): `result` carries err_code, job_status, times, pages and
// the dialled number in opposite_addr. Completes and reports the job as the
// port's end-of-job kind asks. Caller holds the data lock.
void settle_destination(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_Status result);

// The end-of-job wait's fax-log step for a polling channel: reads the fax-log
// directory once, then (when it has tags 510 and 113) the fax log, and applies
// it to the port's jobs. The read's code, or 0 once `channel` has no pending
// destination left. Caller holds the data lock.
int32_t snmp_fax_log_check(FaxNetJmng& port, FaxNetInfo& channel);
// True once no destination of `channel`'s job waits for a device result (a
// trap or fax-log record settled them all).
bool trap_results_complete(const FaxNetInfo& channel);

}  // namespace zep::wyvel
