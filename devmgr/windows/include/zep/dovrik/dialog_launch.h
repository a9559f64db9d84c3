// The modal sheets and dialogs that the list view's commands open. Each
// returns when its dialog has closed. The sheets edit the record they are
// given in place and answer the dialog result: kSheetOk, kSheetCancel, or
// kSheetRefresh (the list is redrawn, nothing written). Each is implemented
// beside the dialog it shows.
#pragma once

namespace zep::devmgr {
struct DeviceRecord;
}
namespace zep::server_mode {
struct ServerSettingsRecord;
}

namespace zep::dovrik {

class DeviceListHost;

inline constexpr int kSheetOk = 1;
inline constexpr int kSheetCancel = 2;
inline constexpr int kSheetRefresh = 1024;

// Dialog 136: the directly connected device (Type 0).
int ShowLocalDeviceSheet(DeviceListHost& host, zep::devmgr::DeviceRecord& record);
// Dialog 133: a network-direct device (Type 1).
int ShowNetworkDeviceSheet(DeviceListHost& host, zep::devmgr::DeviceRecord& record);
// Dialog 139: a device of a fax-server PC (Types 2 and 3).
int ShowServerDeviceSheet(DeviceListHost& host, zep::devmgr::DeviceRecord& record);
// Dialog 176: the fax-server settings of this PC.
int ShowServerSettingsSheet(DeviceListHost& host, zep::server_mode::ServerSettingsRecord& record);

// Dialog 143: the search settings; its result is not used.
void ShowSearchSettings(DeviceListHost& host);
// The modal search progress dialog: searches the kind of [RangeKind]
// "SelectedKind" and registers what it finds.
void RunDeviceSearch(DeviceListHost& host);

}  // namespace zep::dovrik
