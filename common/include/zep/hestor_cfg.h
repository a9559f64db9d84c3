// Hestor.cfg, the scheduler's settings file in the device side's Setting Path:
// the names and defaults of its [ZEP Control] keys that the table builder, the
// device-control library and the scheduler read. Values are read one key at a
// time with the private-profile calls; a missing file gives every default.
#pragma once

#include <cstdint>

namespace zep::hestor_cfg {

inline constexpr const char* kFileName = "Hestor.cfg";
inline constexpr const char* kSection = "ZEP Control";

// The directly connected device.
inline constexpr const char* kCfpNorbel = "Cfp Norbel";              // 0 = no fax on the device
inline constexpr const char* kCfpPushScanner = "Cfp Push Scanner";   // 0 = no push scan
inline constexpr const char* kCfpStartFlag = "CFP Start Flag";       // 0, 1 or 2
inline constexpr const char* kOutputTimer = "Output Timer";          // send-poll period, s
inline constexpr const char* kReceiveTimer = "Receive Timer";        // receive-poll period, s
inline constexpr int32_t kReceiveTimerDefault = 30;

// The data folder of dev.ini and the journals; empty: the registry's
// "Fax Data Path" of the fax subkey.
inline constexpr const char* kFaxDataPath = "Fax Data Path";

// The network side and the notices.
inline constexpr const char* kNetworkNorbel = "Network Norbel";
inline constexpr const char* kReceiveNotice = "Receive Notice";

// The scan side.
inline constexpr const char* kScannerDataPath = "Scanner Data Path";
inline constexpr const char* kScannerApplicationMode = "Scanner Application Mode";
inline constexpr const char* kScannerFileFormat = "Scanner File Format";
inline constexpr const char* kScannerReceiveNotice = "Scanner Receive Notice";

// What a double-click on the scheduler's tray icon does: the settings
// program writes these two, the scheduler reads them. Modes: 0 the scanner
// application, 1 the fax side, 2 end the scheduler, 3 the program named by
// "DoubleClick AppName".
inline constexpr const char* kDoubleClickMode = "DoubleClick Mode";
inline constexpr const char* kDoubleClickAppName = "DoubleClick AppName";
// Further switches that decide which of those choices the installation has.
inline constexpr const char* kLpdPushScanner = "Lpd Push Scanner";
inline constexpr const char* kClientNorbel = "Client Norbel";

}  // namespace zep::hestor_cfg
