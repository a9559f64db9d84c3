// QuorrelDeviceControl: the device engine's start and stop for the calling
// process, the restart requests of running devices, and whether an engine
// runs anywhere.
//
//   code 1 (id 0)      folder listings into the debug log, then the engine's
//                      start (DeviceControl, which also upgrades and compacts
//                      the database): 0 started here, 1 one runs already
//   code 0 (id 0)      the engine's stop in its owner process (DeviceControl),
//                      then "Kill Proc" with "Kill Option" when both are set:
//                      0 stopped, 1 not this process's engine
//   codes 2, 0x200     start 3 for the started devices (all, or `id`) in
//                      states 2, 4, 32 (code 2) or 0, 3, 32 (code 0x200)
//                      whose type has a driver; then a device pass
//   code 0x100 (id 0)  1 while an engine runs, else 0
//   anything else      -1
//
// "Kill Proc" is started by argument vector, never through a shell: the
// "Kill Option" text is split into arguments as a Windows program splits its
// command line, so a setting cannot add a command of its own.
//
// Caller: the export (exports_device_info.cpp).
#pragma once

#include <cstdint>

namespace zep::quorrel {

inline constexpr uint32_t kControlRecvRestart = 2;
inline constexpr uint32_t kControlIsStarted = 0x100;
inline constexpr uint32_t kControlDevRestart = 0x200;

int32_t EngineControl(int32_t id, uint32_t control);

}  // namespace zep::quorrel
