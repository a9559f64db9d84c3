// The job cancel (job_cancel.h).
#include "job_cancel.h"

#include <optional>
#include <string>
#include <vector>

#include "db_session.h"
#include "device_types.h"
#include "engine_state.h"
#include "scheduler_guards.h"

namespace zep::quorrel {

namespace {

constexpr const char* kName = "QuorrelDeviceJobCancel";
constexpr int32_t kResultCallbackRunning = 1;
constexpr int32_t kResultBusy = -6;
constexpr int32_t kResultDeviceReadError = -8;
constexpr int32_t kResultEntryError = -12;
constexpr int32_t kAttrCancelRequest = 0x08;

constexpr const char* kStartedDevicesSql = "SELECT * FROM Device WHERE ([start]=1) ORDER BY [id]";
// The upper bounds are exclusive: status 118 matches, 119 does not. The cancel request is not part
// of the condition; the caller tests that bit row by row.
constexpr const char* kRunningJobsSql =
    "SELECT * FROM FaxLogEntry WHERE (([device]=?) AND ([jobid]>=0)And ( (([status]>=110) And ([status]<119)) "
    "Or (([status]>=210) And ([status]<219)) ))";

struct CancelDevice {
  int32_t id = 0;
  int32_t type = 0;
  int32_t status = 0;
  std::string port;
};

struct CancelJob {
  int32_t id = 0;
  int32_t status = 0;
  int32_t jobid = 0;
};

// Device states in which a job can be cancelled.
bool takes_cancel(int32_t status) {
  return status == 0 || status == 1 || status == 3 || status == 32 || status == 33;
}

std::string line(const char* text) { return std::string(kName) + " " + text; }

// The started devices that take part; the result code of the read.
int32_t read_devices(std::vector<CancelDevice>& devices) {
  // The session ends with this function, so the caller works on copies of the rows and holds no
  // Device lock during the later steps.
  const Session session(kSessionDevice);
  if (!session) {
    engine_log(kName, kResultBusy, "DBビジー");
    return kResultBusy;
  }
  try {
    Table table(kStartedDevicesSql, kOpenSnapshot);
    // No started device at all is an error, but started devices that are all in other states are
    // not: one device with status 2 gives an empty list and 0.
    if (!table || table->eof()) return kResultEntryError;
    for (; !table->eof(); table->move_next()) {
      const auto status = static_cast<int32_t>(table->get_int("status"));
      if (!takes_cancel(status)) continue;
      devices.push_back(CancelDevice{static_cast<int32_t>(table->get_int("id")),
                                     static_cast<int32_t>(table->get_int("type")), status,
                                     table->get_text("port")});
    }
    return 0;
  } catch (const db::Error& error) {
    engine_log(kName, error.number(), error.description().c_str());
    // Devices read before the error stay in the vector; the caller returns on a nonzero result
    // without using them.
    return kResultDeviceReadError;
  }
}

}  // namespace

// Both guards come before any database access, and the device pass is asked first, so its busy
// code wins when a callback is running as well.
int32_t DeviceJobCancel() {
  if (!device_pass_ended(kName)) return kResultBusy;
  if (!callbacks_ended(kName)) return kResultCallbackRunning;

  std::vector<CancelDevice> devices;
  int32_t result = read_devices(devices);
  if (result != 0 || devices.empty()) return result;

  for (const CancelDevice& device : devices) {
    // Declared outside the block so that the job outlives the session: the fax log is released at
    // the closing brace, before the driver is called.
    std::optional<CancelJob> job;
    {
      const Session session(kSessionFaxLog);
      if (!session) {
        engine_log(kName, kResultBusy, "DBビジー2");
        return result;
      }
      try {
        Table table(kRunningJobsSql, kOpenDynaset, {device.id});
        for (; table && !table->eof(); table->move_next()) {
          if ((table->get_int("attribute") & kAttrCancelRequest) == 0) continue;
          job = CancelJob{static_cast<int32_t>(table->get_int("id")), static_cast<int32_t>(table->get_int("status")),
                          static_cast<int32_t>(table->get_int("jobid"))};
          // Clears what an earlier device left. If device 1 failed with -12 and device 2 has a job
          // to cancel, the -12 is forgotten; if device 2 has none, it is still returned at the
          // end.
          result = 0;
          break;
        }
      } catch (const db::Error& error) {
        engine_log(line("(FaxLogEntry-DB Exception)"), error.number(), error.description().c_str());
        // The error does not end the pass. With no job set, the line below is logged too and the
        // loop goes on to the next device.
        result = kResultEntryError;
      }
      if (!job) engine_log(line("キャンセルすべきFAXログがありません"), device.id);
    }
    if (!job) continue;

    const DriverEntries* driver = driver_of(device.type);
    // A driver may be bound without a cancel entry, so both pointers are tested. The device is
    // passed over with result still 0 from finding the job.
    if (driver == nullptr || driver->job_cancel == nullptr) {
      engine_log(line("Not Support"), device.type);
      continue;
    }
    // Read once per device, so the lines before, during and after the call are either all written
    // or all left out.
    const bool dump = request_dump_wanted();
    if (dump) {
      engine_log("FaxCtrlJobCancel @@@ ＪＯＢキャンセル開始 @@@  ");
      engine_log("FaxCtrlJobCancel port                        = ", 0, device.port.c_str());
      engine_log("FaxCtrlJobCancel job_id                      = ", job->jobid);
    }
    // Each device overwrites the result: answers of -3 and then 0 return 0.
    result = call_while_busy(
        [&] {
          const int32_t r = driver->job_cancel(device.port.c_str(), job->jobid);
          if (dump) engine_log("FaxCtrlJobCancel return", r, device.port.c_str());
          return r;
        },
        [&](int32_t wait) {
          if (dump) engine_log("FaxCtrlJobCancel busy wait", kDriverBusy, std::to_string(wait).c_str());
        });
  }
  return result;
}

}  // namespace zep::quorrel
