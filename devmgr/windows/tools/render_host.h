// The list view as the screen renderers stand in for it: settings from the
// renderer's suite root, an unbound core, and nothing recorded or searched.
#pragma once

#include <filesystem>

#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/list_host.h"

class RenderHost : public zep::dovrik::DeviceListHost {
 public:
  explicit RenderHost(const std::filesystem::path& bin) : files_(bin) {}
  QWidget* window() override { return nullptr; }
  zep::devmgr::SettingsFiles& settings() override { return files_; }
  zep::devmgr::FaxCoreBinding& core() override { return core_; }
  void AddDeviceRow(const zep::devmgr::DeviceRecord&) override {}
  void PostDeviceCount() override {}
  void PostToFrame(uint32_t, uintptr_t) override {}
  void ListRedraw() override {}
  void StopRefreshTimer() override {}
  void StartRefreshTimer() override {}
  int DeleteAllDevices() override { return 0; }
  void SearchDevices() override {}

 private:
  zep::devmgr::SettingsFiles files_;
  zep::devmgr::FaxCoreBinding core_;
};
