// SNMP reads through Ferrad, the fax-log analysis and the SNMP capability
// query (see snmp_access.h).
#include "snmp_access.h"

#include <chrono>
#include <cstdlib>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "device_capability.h"
#include "job_destinations.h"
#include "job_record.h"
#include "library_bindings.h"
#include "port_threads.h"
#include "wyvel_log.h"
#include "zep/ferrad.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

namespace fs = std::filesystem;

using OpenExFn = int32_t (*)(const char*, const char*, const char*, int32_t, int32_t, int32_t*, FerradOpenInfo*);
using ExecFn = int32_t (*)(int32_t, int32_t, FerradSnmpRequest*);
using CloseFn = int32_t (*)(int32_t);
using GetDevListFn = int32_t (*)(const FerradDevListRequest*, int32_t, FerradDevListResult*);
using PeekDevListFn = int32_t (*)(FerradDevListProgress*);

// Reads a device's log directories and fax log by SNMP and settles the destinations of waiting
// jobs with what the log says. snmp_fax_log_check drives this: ZepSnmpGetMIBInfo fetches the
// directory and then the log records into the port's SnmpReadState, AnalyzeSnmpFaxLog decodes the
// new records, and settle_destination enters each result in the job's channel and tells the
// client. The directory has to be there first, as the records are decoded with it.
// ZepSnmpGetDevCap stands apart: it asks for a device's abilities and touches no port state.
constexpr int kParamIfaxIni = 12;
constexpr int kParamSnmpTiming = 31;
constexpr int32_t kTimeoutUnitMs = 500;
constexpr int32_t kDefaultTimeoutUnits = 30;
constexpr int32_t kFaxLogTimeoutUnits = 1;
constexpr int32_t kFaxLogRetries = 3;
constexpr int32_t kDefaultDevListTimeoutMs = 250;
constexpr int32_t kDeviceTypeFax = 5;
constexpr const char* kStructVersionOid = "1.3.6.1.4.1.258.402.1.2.1.3.0";
constexpr const char* kDefaultCommunity = "marnex";

struct OidKey {
  const char* key;
  const char* fallback;
};
// Indexed by the MIB type number, so the order of the entries must follow the kMib values, and
// oid_for needs a type whose range was checked before.
constexpr OidKey kOidKeys[] = {{"LogDirInfoOID", "1.3.6.1.4.1.258.402.1.2.1.5.0"},
                               {"FaxLogDirInfoOID", "1.3.6.1.4.1.258.402.1.3.1.5.0"},
                               {"FaxLogInfoOID", "1.3.6.1.4.1.258.402.1.3.2.1.2"}};

// The configuration folder of the user (the application-data folder).
fs::path user_config_folder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home) / ".config";
  return {};
}

// The community named by BravCtrl.cfg: [NWCommon] NWCommonName is a file
// inside the user's configuration folder (a name that leaves the folder is
// not read), whose [SearchOption] ComName holds the community.
std::string configured_community() {
  const auto module = zep::paths::module_path_of(reinterpret_cast<const void*>(&configured_community));
  const std::string cfg = zep::paths::join(module.parent_path().string(), zep::settings::kSettingsFileName);
  std::string name = zep::profile::get_string(cfg, "NWCommon", "NWCommonName", "", 260);
  // Backslashes become slashes first, so that the part-by-part check for ".." below sees each
  // folder; relative_path then drops a leading root.
  for (char& c : name)
    if (c == '\\') c = '/';
  const fs::path relative = fs::path(name).relative_path();
  bool inside = !relative.empty();
  for (const auto& part : relative)
    if (part == "..") inside = false;
  const fs::path folder = user_config_folder();
  if (!inside || folder.empty()) return kDefaultCommunity;
  return zep::profile::get_string(folder / relative, "SearchOption", "ComName", kDefaultCommunity, 260);
}

std::string community_for(FaxNetJmng& port) {
  const std::string own = param_text(port.param(), kParamCommunity);
  return own.empty() ? configured_community() : own;
}

std::string oid_for(FaxNetJmng& port, int32_t type) {
  const std::string ini = param_text(port.param(), kParamIfaxIni);
  return zep::profile::get_string(ini, "OID", kOidKeys[type].key, kOidKeys[type].fallback, FERRAD_OID_SIZE);
}

// "milliseconds,retries" of parameter 31 for the directory reads.
void directory_timing(const FaxCtrl_DevParam* param, int32_t& units, int32_t& retries) {
  units = 0;
  retries = 0;
  // Parameter 31 is read only if the block has the full count of parameters. "15000,3" gives 30
  // units and 3 retries; "400" gives 0 units, which falls back to 30 units (15000 ms), and 1
  // retry.
  if (param->param_num >= kFaxCtrlParamMax) {
    const std::string text = param_text(param, kParamSnmpTiming);
    units = std::atoi(text.c_str()) / kTimeoutUnitMs;
    const auto comma = text.find(',');
    if (comma != std::string::npos) retries = std::atoi(text.c_str() + comma + 1);
  }
  if (units <= 0) units = kDefaultTimeoutUnits;
  if (retries <= 0) retries = 1;
}

// The value of a request as far as the device's length and the block allow.
std::span<const uint8_t> value_of(const FerradSnmpRequest& request) {
  const int32_t length = request.value_len < 0 ? 0 : request.value_len;
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), FERRAD_VALUE_SIZE);
  return {request.value, size};
}

// The character after the prefix has to be a dot or the end, or a subtree ending in ".1.2" would
// take in ".1.20" as well.
bool within_subtree(const char* oid, const std::string& subtree) {
  const std::size_t n = subtree.size();
  return std::strncmp(oid, subtree.c_str(), n) == 0 && (oid[n] == '\0' || oid[n] == '.');
}

// The first value sets the buffer's size and later ones are fitted to it: after 200 bytes, a value
// of 150 is followed by 50 zeros and one of 250 loses its last 50. Clearing the buffer in
// ZepSnmpReleaseMIBInfo lets the next read set a new size.
void store_directory(std::vector<uint8_t>& buffer, std::span<const uint8_t> value) {
  if (buffer.empty()) {
    buffer.assign(value.begin(), value.end());
    return;
  }
  std::fill(buffer.begin(), buffer.end(), 0);
  std::copy_n(value.begin(), std::min(buffer.size(), value.size()), buffer.begin());
}

bool pending(const FaxNetInfo& channel) {
  for (const Destination& d : channel.szOpposite_addr)
    if (d.pending[0] != 0) return true;
  return false;
}

FaxNetInfo* channel_of_job(FaxNetJmng& port, const std::string& job_name) {
  return FaxCtrlFaxNetInfo(port.port, TableMode::kFind, true, std::atoi(job_name.c_str()));
}

}  // namespace

// "dev#2" gives "dev"; without a '#' the whole name is returned, and null gives an empty string.
std::string device_of(const char* port) {
  const std::string text = port == nullptr ? "" : port;
  return text.substr(0, text.find('#'));
}

// Creates the state on first use under post_lock, so two threads cannot both create it. The lock
// is recursive because callers such as ZepSnmpGetMIBInfo hold it already.
SnmpReadState& snmp_state(FaxNetJmng& port) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  if (!port.snmp) port.snmp = std::make_shared<SnmpReadState>();
  return *port.snmp;
}

std::string own_address_text() {
  LocalAddress local;
  FaxCtrlGetLocalAddress(local);
  const uint32_t a = local.ipv4;
  // The lowest byte becomes the first number: 0x04030201 gives 1, 2, 3, 4.
  return std::to_string(a & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a >> 16 & 0xFF) +
         "." + std::to_string(a >> 24 & 0xFF);
}

// top and bottom are the first and last numbers already seen. With 5 and 9, numbers below 5 or
// above 9 are new. Once the numbering has started over, say top 95 and bottom 3, the seen ones are
// 95 and up and 3 and down, so 4 to 94 are new.
bool fax_log_record_is_new(uint32_t number, uint32_t top, uint32_t bottom) {
  if (top <= bottom) return number < top || number > bottom;
  return number > bottom && number < top;
}

// Holds post_lock for the whole exchange, so other users of that lock wait through the timeouts
// and retries. Answers kFerradNotBound when a library entry is absent or type is out of range;
// otherwise the result is Ferrad's, and the data lands in the port's SnmpReadState.
int32_t ZepSnmpGetMIBInfo(const char* own_address, const char* device_address, FaxNetJmng& port, int32_t type) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  const std::string own = own_address == nullptr ? "" : own_address;
  const std::string device = device_address == nullptr ? "" : std::string(device_address).substr(0, 63);
  log_line(0, ">>> ZepSnmpGetMIBInfo Start(%s→%s Type:%d)", own.c_str(), device.c_str(), type);
  int32_t result = kFerradNotBound;
  const FerradEntries& ferrad = ferrad_entries();
  auto open = reinterpret_cast<OpenExFn>(ferrad.open_ex);
  auto exec = reinterpret_cast<ExecFn>(ferrad.exec_snmp);
  auto close = reinterpret_cast<CloseFn>(ferrad.close);
  if (open != nullptr && exec != nullptr && close != nullptr && type >= 0 && type <= kMibFaxLog) {
    SnmpReadState& state = snmp_state(port);
    const std::string community = community_for(port);
    const std::string oid = oid_for(port, type);
    // The fax log takes one request per record and runs with a fixed 500 ms and 3 retries; the
    // directory reads take theirs from parameter 31.
    int32_t units = kFaxLogTimeoutUnits, retries = kFaxLogRetries;
    if (type != kMibFaxLog) directory_timing(port.param(), units, retries);
    log_line(0, "$$$ Retry Max(%d) Timer(%dms)", retries, units * kTimeoutUnitMs);
    log_line(0, "--> FERRAD_OpenEx(%s, ********)", device.c_str());
    int32_t handle = 0;
    FerradOpenInfo info{};
    result = open(device.c_str(), community.c_str(), ".1", units * kTimeoutUnitMs, retries, &handle, &info);
    log_line(result, "<-- FERRAD_OpenEx(%s, ********)", device.c_str());
    if (result != FERRAD_OK) {
      log_line(result, "$$$ FERRAD_OpenEx Error(%d)", result);
    } else {
      auto request = std::make_unique<FerradSnmpRequest>();
      auto ask = [&](int32_t function, const std::string& object) {
        // One block serves all requests, so it is zeroed to keep an old value or length from being
        // taken for the new answer. This also wipes the last OID, which is why the walk below
        // copies it into a string before asking again.
        std::memset(request.get(), 0, sizeof *request);
        request->count = 1;
        zep::text::copy_to_field(request->oid, object);
        const int32_t r = exec(handle, function, request.get());
        if (r != FERRAD_OK) log_line(r, "$$$ FERRAD_ExecSnmpFunc Error(%d)", r);
        return r;
      };
      bool read_directory = type != kMibFaxLog;
      if (type == kMibJobLogDirectory) {
        result = ask(FERRAD_FUNC_GET, kStructVersionOid);
        const auto value = value_of(*request);
        const std::string text(value.begin(), value.end());
        const long version = std::strtol(text.c_str(), nullptr, 10);
        log_line(0, "●StructVersion Size(%d)", static_cast<int>(value.size()));
        log_line(0, "●StructVersion String(%s)", text.c_str());
        log_line(0, "●StructVersion Data(0x%08x)", static_cast<unsigned>(version));
        // A negative version after a good reply skips the directory and returns FERRAD_OK with the
        // buffer untouched. If the version query fails, the directory is read all the same and its
        // result replaces the failure.
        if (result == FERRAD_OK && version < 0) read_directory = false;
      }
      if (read_directory) {
        log_line(0, "$$$ OID(%s) GET", oid.c_str());
        result = ask(FERRAD_FUNC_GET, oid);
        if (result == FERRAD_OK) {
          auto& buffer = type == kMibJobLogDirectory ? state.job_log_directory : state.fax_log_directory;
          store_directory(buffer, value_of(*request));
          log_line(0, "●Data Setting(Size:%d)", static_cast<int>(buffer.size()));
          log_line(0, "●OID(%s)", oid.c_str());
        }
      } else if (type == kMibFaxLog) {
        state.fax_log.clear();
        log_line(0, "$$$ OID(%s) GETNEXT", oid.c_str());
        std::string at = oid;
        result = FERRAD_OK;
        // GETNEXT answers with the object after the one asked for, so each reply's OID becomes the
        // next question. The limit ends the walk even if a device keeps answering inside the
        // subtree.
        for (int n = 0; n < kMaxFaxLogRecords; ++n) {
          const int32_t r = ask(FERRAD_FUNC_GETNEXT, at);
          // The walk's end (no next object) is no error once it has begun.
          if (r != FERRAD_OK) {
            // FERRAD_NO_SUCH_OBJECT on the first step means an empty log and stays FERRAD_OK; a
            // different error there is returned. A later error ends the walk with the records
            // gathered so far.
            if (n == 0 && r != FERRAD_NO_SUCH_OBJECT) result = r;
            break;
          }
          request->oid[FERRAD_OID_SIZE - 1] = '\0';
          // GETNEXT runs on into whatever follows the table, so the first OID outside the subtree
          // is a regular end.
          if (!within_subtree(request->oid, oid)) break;
          const auto value = value_of(*request);
          state.fax_log.emplace_back(value.begin(), value.end());
          log_line(0, "●Data Setting(Size:%d→[Offset:%d])", static_cast<int>(value.size()), n);
          log_line(0, "●OID(%s)", request->oid);
          at = request->oid;
        }
      }
      close(handle);
    }
  }
  log_line(result, "<<< ZepSnmpGetMIBInfo End  (%s→%s Type:%d)", own.c_str(), device.c_str(), type);
  return result;
}

// Empties the data of one type but leaves top and bottom, so records already seen stay seen after
// the next read.
int32_t ZepSnmpReleaseMIBInfo(FaxNetJmng& port, int32_t type) {
  std::lock_guard<std::recursive_mutex> hold(post_lock());
  log_line(0, ">>> ZepSnmpReleaseMIBInfo Start(%s Type:%d)", port.port, type);
  SnmpReadState& state = snmp_state(port);
  if (type == kMibJobLogDirectory) state.job_log_directory.clear();
  else if (type == kMibFaxLogDirectory) state.fax_log_directory.clear();
  else if (type == kMibFaxLog) state.fax_log.clear();
  log_line(0, "<<< ZepSnmpReleaseMIBInfo End  (%s Type:%d)", port.port, type);
  return 0;
}

bool trap_results_complete(const FaxNetInfo& channel) { return !pending(channel); }

// Closes the first waiting destination whose number matches the dialled one; a job that lists the
// same number twice needs two results. result is passed by value, as its busy state may be changed
// before it is reported.
void settle_destination(FaxNetJmng& port, FaxNetInfo& channel, FaxCtrl_Status result) {
  const std::string mode = param_text(port.param(), kParamEndWaitMode);
  const std::string job_text(zep::text::read_field(channel.status.trap_jobid));
  const std::array<char, 4> mark = pending_mark(job_text);
  bool waiting = false;
  for (const Destination& d : channel.szOpposite_addr)
    if (std::memcmp(d.pending, mark.data(), mark.size()) == 0) waiting = true;
  if (!waiting) {
    log_line(0, "$$$ Recv TrapID(%s) NOP $$$", job_text.c_str());
    return;
  }
  log_line(0, "$$$ Trap待ち状態(%s) $$$", job_text.c_str());
  log_line(0, "$$$ EndWaitType(%s) Done(%d) Status(%d) $$$", mode.c_str(), result.job_status, result.status);
  const std::string dialled(zep::text::read_field(result.opposite_addr));
  bool settled = false;
  for (std::size_t i = 0; i < channel.szOpposite_addr.size(); ++i) {
    Destination& d = channel.szOpposite_addr[i];
    const std::string number(zep::text::read_field(d.fax_number));
    if (number.empty()) break;
    log_line(0, "$$$ Fax Number[%d](Request:%s Trap:%s)", static_cast<int>(i), number.c_str(), dialled.c_str());
    if (d.pending[0] == 0 || !same_fax_number(number, dialled)) continue;
    std::memset(d.pending, 0, sizeof d.pending);
    d.result = result.err_code;
    d.pages = result.pages;
    log_line(0, "$$$ Fax Number[%d](%s:Result:%d Pages:%d) Trap OK", static_cast<int>(i), number.c_str(), d.result,
             d.pages);
    settled = true;
    break;
  }
  // In other modes the destination has its result and has lost its mark, but the job slot is not
  // released here and the client is not told.
  if (mode.rfind("Trap", 0) != 0) return;
  // With two destinations, the first result leaves one mark: the client is told and the slot stays
  // taken. The second clears the last mark, so the slot is released first, because jobs_in_use
  // decides whether the status reported below still says busy.
  if (!pending(channel)) {
    release_job_slot(port, channel);
    if (port.jobs_in_use == 0) result.status = without_busy(result.status);
    channel.status = result;
    channel.last_reported = result;
    log_line(0, "◇JOB完了 job_count(%d) dst_count(%d)", port.jobs_in_use, port.destinations_in_use);
  }
  if (!settled) return;
  if (channel.callback == nullptr) log_line(0, "◇CallBack Function Address Error!");
  else notify_client(channel.callback, result);
}

// Takes data_lock before post_lock; code that needs both must keep this order or it can deadlock.
// In the loop, continue passes over a single record, while break ends the pass: the records behind
// it are not counted as seen and are new again at the next analysis.
void AnalyzeSnmpFaxLog(const char* own_address, FaxNetJmng& port) {
  std::lock_guard<std::recursive_mutex> data(data_lock());
  std::lock_guard<std::recursive_mutex> post(post_lock());
  SnmpReadState& state = snmp_state(port);
  const std::string own = own_address == nullptr ? "" : own_address;
  uint32_t next_top = 0, next_bottom = 0;
  for (std::size_t n = 0; n < state.fax_log.size(); ++n) {
    log_line(0, "$$$ <<< FaxLogInf Offset(%d) >>> $$$$$", static_cast<int>(n));
    const JobRecord record(state.fax_log_directory, state.fax_log[n]);
    const auto sequence = record.u32(kTagBranchId);
    if (!sequence) {
      log_line(0, "$$$ Mdtag_Job_Fax_Branch_Id(193:Nothing!)");
      break;
    }
    if (!fax_log_record_is_new(*sequence, state.top, state.bottom)) continue;
    // top moves only if the first record is itself new. With 5 to 9 seen and a log of 7 to 12, top
    // stays 5 and bottom becomes 12. A value left at 0 means no new record, and the saved mark is
    // kept.
    if (n == 0) next_top = *sequence;
    // Set ahead of the checks below, so a record of another PC's job also counts as seen and is
    // not examined again.
    next_bottom = *sequence;
    const auto type = record.u16(kTagJobType);
    if (!type) {
      log_line(0, "$$$ MdTag_Job_Type(118:Nothing!)");
      continue;
    }
    if (*type != kJobTypePcFax) {
      log_line(0, "$$$ PC Fax Send(11)以外");
      continue;
    }
    const auto requester = record.ipv4(kTagTrapIpAddress);
    if (!requester) {
      log_line(0, "$$$ MdTag_Trap_IpAddress(510:Nothing!)");
      break;
    }
    if (*requester != own) {
      log_line(0, "$$$ 自PCから要求したJOBの結果ではない");
      continue;
    }
    const auto job_name = record.text(kTagJobName);
    if (!job_name) {
      log_line(0, "$$$ MdTag_JobName(113:Nothing!)");
      break;
    }
    FaxNetInfo* channel = channel_of_job(port, *job_name);
    if (channel == nullptr) {
      log_line(0, "$$$ Invalid Trap JobID(%s)", job_name->c_str());
      continue;
    }
    FaxCtrl_Status status = channel->status;
    if (const auto t = record.date_time(kTagFaxStartTime)) status.time_start = *t;
    else log_line(0, "$$$ MdTag_Job_Fax_StartTime(195:Nothing!)");
    if (const auto t = record.date_time(kTagFaxEndTime)) status.time_end = *t;
    else log_line(0, "$$$ MdTag_Job_Fax_End_Time(196:Nothing!)");
    if (const auto code = record.u32(kTagFaxJobStatus)) {
      status.err_code = static_cast<int32_t>(*code);
      // Code 0 means finished and other codes mean failed; without the tag, err_code and
      // job_status stay as the channel had them.
      status.job_status = *code != 0 ? kFaxCtrlJobFailed : kFaxCtrlJobFinished;
    } else {
      log_line(0, "$$$ MdTag_Job_Fax_JobStatus(191:Nothing!)");
    }
    if (const auto t = record.u32(kTagTransTime)) log_line(0, "$$$ MdTag_Job_Fax_TransTime(188:%u)", *t);
    const auto pages = record.u16(kTagTransPages);
    if (!pages) {
      log_line(0, "$$$ MdTag_Job_Fax_TransPages(189:Nothing!)");
      break;
    }
    status.pages = static_cast<int32_t>(*pages);
    const auto number = record.text(kTagNumberString);
    if (!number) {
      log_line(0, "$$$ MdTag_Job_Fax_NumberString(187:Nothing!)");
      continue;
    }
    zep::text::copy_to_field(status.opposite_addr, *number);
    settle_destination(port, *channel, status);
  }
  if (next_top != 0) state.top = next_top;
  if (next_bottom != 0) state.bottom = next_bottom;
  log_line(0, "$$$ Saved Branch_Id(top:%u bottom:%u) $$$", state.top, state.bottom);
}

int32_t snmp_fax_log_check(FaxNetJmng& port, FaxNetInfo& channel) {
  const std::string own = own_address_text();
  const std::string device = device_of(port.port);
  SnmpReadState& state = snmp_state(port);
  int32_t result = kFaxCtrlFailed;
  if (state.fax_log_directory.empty()) {
    const int32_t r = ZepSnmpGetMIBInfo(own.c_str(), device.c_str(), port, kMibFaxLogDirectory);
    if (r != 0) {
      log_line(r, "$$$ ZepSnmpGetMIBInfo(1)失敗");
      ZepSnmpReleaseMIBInfo(port, kMibFaxLogDirectory);
    }
  }
  if (!state.fax_log_directory.empty()) {
    // An empty record is enough to see which tags the directory lists. Without the requester's
    // address and the job name a result could not be tied to a job of this PC, so the log is not
    // read.
    const JobRecord directory(state.fax_log_directory, {});
    bool supported = true;
    for (uint16_t tag : {kTagTrapIpAddress, kTagJobName}) {
      if (directory.has_tag(tag)) continue;
      log_line(0, "$$$ TAGID=%d Not Supported", tag);
      supported = false;
    }
    if (supported) {
      result = ZepSnmpGetMIBInfo(own.c_str(), device.c_str(), port, kMibFaxLog);
      // Runs whatever the read returned; records already counted in top and bottom are passed
      // over.
      AnalyzeSnmpFaxLog(own.c_str(), port);
    }
  }
  // With no destination left waiting, the answer is 0 whatever the reads gave.
  if (!pending(channel)) result = 0;
  return result;
}

// Answers kFaxCtrlOk once the device was found, even if it does not list the fax type; cap is then
// all zeros, since it is cleared first and filled for a fax device only.
int32_t ZepSnmpGetDevCap(const char* device_address, FaxCtrl_DevCap* cap, const GetCapParam* param) {
  const std::string device = device_of(device_address);
  log_line(0, ">>> ZepSnmpGetDevCap Start(%s)", device.c_str());
  int32_t result = kFaxCtrlFailed;
  const FerradEntries& ferrad = ferrad_entries();
  auto get_list = reinterpret_cast<GetDevListFn>(ferrad.get_dev_list);
  auto peek = reinterpret_cast<PeekDevListFn>(ferrad.peek_dev_list);
  if (cap != nullptr) std::memset(cap, 0, sizeof *cap);
  if (cap != nullptr && get_list != nullptr && peek != nullptr) {
    FerradDevListRequest request{};
    auto found = std::make_unique<FerradDevListResult>();
    zep::text::copy_to_field(request.community, configured_community());
    const int32_t timeout = param == nullptr ? 0 : param->param[1];
    request.timeout_ms = timeout == 0 ? kDefaultDevListTimeoutMs : timeout;
    request.retries = 1;
    request.range_count = 1;
    zep::text::copy_to_field(request.range_start, device);
    zep::text::copy_to_field(request.range_end, device);
    FerradDevListProgress progress{};
    if (get_list(&request, 1, found.get()) == FERRAD_OK) {
      // found is read after the search has ended: peek has to succeed and report not busy, nothing
      // remaining and 100 percent, all at once, and is asked again every 50 ms until then.
      while (peek(&progress) != FERRAD_OK || progress.busy != 0 || progress.remaining != 0 || progress.percent != 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (progress.found + progress.found_plain > 0) {
        result = kFaxCtrlOk;
        // The clamp keeps the search inside type_codes whatever count was reported.
        const int32_t count = std::clamp(found->type_count, 0, FERRAD_MAX_TYPE_CODES);
        if (std::find(found->type_codes, found->type_codes + count, kDeviceTypeFax) != found->type_codes + count) {
          zep::text::copy_to_field(cap->product_name, zep::text::read_field(found->product_name));
          // A fax device starts with 0x08 and the flags add to it: paper_flags 0x0C gives 0x38.
          // Likewise pcsend_res starts at 0x03 and becomes 0x47 when bits 29 and 25 are both set.
          cap->pcsend_paperwidth = 0x08;
          if (found->paper_flags & 0x08) cap->pcsend_paperwidth |= 0x10;
          if (found->paper_flags & 0x04) cap->pcsend_paperwidth |= 0x20;
          cap->pcsend_res = 0x03;
          if (found->resolution_flags & (1 << 29)) cap->pcsend_res |= 0x04;
          if (found->resolution_flags & (1 << 25)) cap->pcsend_res |= 0x40;
          log_line(0, "$$$ product_name(%s) pcsend_paperwidth(0x%x) pcsend_res(0x%x)", cap->product_name,
                   cap->pcsend_paperwidth, cap->pcsend_res);
        }
      }
    }
  }
  log_line(result, "<<< ZepSnmpGetDevCap End  (%s)", device.c_str());
  return result;
}

}  // namespace zep::wyvel
