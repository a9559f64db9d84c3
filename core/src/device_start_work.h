// The engine's start work and its capability query, run on the
// device-control thread only:
//   - DeviceControlStatusInit: every registered device back to "start
//     wanted" (status failure unless disabled), devices counted per type,
//     device folders made;
//   - DeviceControlFaxLogCleanUp: fax-log entries an interrupted run left in
//     the clean-up targets' statuses repaired or deleted, and entries in
//     status 0 deleted, for all devices or one port's device;
//   - DeviceControlGetDevCap: the driver's capability record, completed from
//     the device's model file ("<Directory Path>/dev_<product>.ini") and the
//     type's defaults, and the driver parameters built from the same sources.
// The database waits take the session without limit, "Device Safe Wait"
// apart, since nothing else may run on the thread meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/faxctrl.h"

namespace zep::quorrel {

// Results of the start work.
inline constexpr int32_t kStartWorkNoDeviceTable = -1;
inline constexpr int32_t kStartWorkDatabaseError = -2;

// The capability query's flag: a failing driver counts as one that answered
// an empty record, so the defaults fill it.
inline constexpr int32_t kGetCapApplyDefaults = 0x1;

// The device folder "<Setting Path>/<Device Temporary Folder><id, 2 digits>".
std::string device_folder(int32_t device_id);

// The model file of a product name in the Directory Path (device_table.h's
// model_file_path): empty for an empty name or one that is not a plain file
// name.
std::string model_file_path(std::string_view product_name);

int32_t DeviceControlStatusInit();
int32_t DeviceControlFaxLogCleanUp(const char* port);
int32_t DeviceControlGetDevCap(int32_t type, const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param,
                               FaxCtrl_DevParam* devparam, char* model_path, int32_t flags);

}  // namespace zep::quorrel
