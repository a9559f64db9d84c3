// The device registry dev.ini as the send program reads it: the folders of
// the fax data and of a device's files (a fax-server PC's hidden share for
// Types 2 and 3), one device's state for the options dialog, the
// capabilities of all registered devices, the number of devices, and the
// phone-book fetch of the directly connected device.
//
// dev.ini lies in the fax data folder (Norbel.cfg "Fax Data Path", taken
// from the registry and written back when missing). It is read afresh at
// every call; the device manager, the scheduler and the sharing library
// write it at any time.
//
// Callers: the send panel, the options dialog and the send command, UI
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zep::tollan {

inline constexpr int16_t kTypeDirect = 0;
inline constexpr int16_t kTypeNetwork = 1;
inline constexpr int16_t kTypeServerDirect = 2;
inline constexpr int16_t kTypeServerNetwork = 3;
inline constexpr int16_t kTypeFree = 99;
inline constexpr int16_t kTypeNone = -1;
inline constexpr const char* kNoDevice = "Device00";

// The fax data folder as written (a "\\host\share" text stays so), with
// the registry's value written into Norbel.cfg when it has none.
std::string GetFaxDataPath();
// The fax data folder where the file system has it ("" when it names none).
std::string GetFaxDataFolder();
// dev.ini of the fax data folder ("" when there is none).
std::string GetDevIniPath();

// "Device" and the number with two digits at least.
std::string device_section(int number);
// dev.ini [section] "Type", -1 when missing.
int16_t GetDeviceType(const std::string& section);
// The folder of a device's files, ending with "/" ("" when it names none).
std::string GetDevicePath(int16_t type, const std::string& section);
// The network folder of a server-attached device: "\\<address>\<share>$",
// "<share>$" when the host has no address, the fax data folder without a
// share.
std::string HostName(const std::string& section, const std::string& dev_ini);

// Fills g_DeviceInfo; "Device00" is replaced (in `section` too) by the
// first device whose Priority is 1.
void GetDeviceInfo(std::string& section);
// Fills g_DeviceCapability; true when some resolution flag came from a
// device (with no device registered all six resolution flags are set).
bool GetDeviceCapability();
// dev.ini [Configuration] "Device" as a number; 0 without dev.ini.
int32_t GetDeviceCount();
// Every registered device (Type not 99) that reports no paper size or no
// resolution the send program knows, one line each: its display name (its
// section without one), ": " and what it lacks. Nothing is made up for it.
std::vector<std::string> DevicesWithoutCapability();
// False when the device reports no paper size or no resolution the send
// program knows: a job for it could only be sent at a guess.
bool DeviceReportsCapability(const std::string& section);
// "Message77", and below it the devices that report nothing to send with.
void TellNoDeviceCanSend();
// The directly connected device's phone book, with the start-up's retries.
bool CreateDevFile();

}  // namespace zep::tollan
