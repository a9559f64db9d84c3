// What the property sheets, the searches and the search settings dialog ask
// of the device list view (DovrikView) and, through it, of the main frame.
// The view implements it; tests hand in recording hosts. AddDeviceRow,
// PostDeviceCount and PostToFrame may be called from search worker threads;
// everything else only on the GUI thread.
#pragma once

#include <cstdint>

class QWidget;

namespace zep::devmgr {
struct DeviceRecord;
class SettingsFiles;
class FaxCoreBinding;
}  // namespace zep::devmgr

namespace zep::dovrik {

class DeviceListHost {
 public:
  virtual ~DeviceListHost() = default;

  virtual QWidget* window() = 0;  // owner of the modal dialogs
  virtual zep::devmgr::SettingsFiles& settings() = 0;
  virtual zep::devmgr::FaxCoreBinding& core() = 0;

  // One row for a device record; the row lock is held while it is appended.
  virtual void AddDeviceRow(const zep::devmgr::DeviceRecord& record) = 0;
  // Posts 1034 with the number of rows to the frame.
  virtual void PostDeviceCount() = 0;
  // A numbered message (1025-1036) to the frame, as a posted event.
  virtual void PostToFrame(uint32_t message, uintptr_t wparam) = 0;

  virtual void ListRedraw() = 0;
  virtual void StopRefreshTimer() = 0;
  virtual void StartRefreshTimer() = 0;
  // 0 done or nothing to do, 1 the fax core refused.
  virtual int DeleteAllDevices() = 0;
  // The view's device search (message 1031), as the search settings
  // dialog's search button runs it.
  virtual void SearchDevices() = 0;
};

}  // namespace zep::dovrik
