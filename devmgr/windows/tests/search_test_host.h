// Test stand-ins for what a device search meets: a recording list host (rows,
// device counts, frame messages, refresh timer calls) over a DevmgrRoot's
// settings and a fax-core binding, and a recording search window (texts,
// progress range, steps and boxes with a scripted answer), with a hook that
// runs on each step, as a user's cancel would arrive.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/fax_core_binding.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/device_search.h"
#include "zep/dovrik/list_host.h"

namespace zep::dovrik::testing {

class RecordingHost : public DeviceListHost {
 public:
  explicit RecordingHost(zep::devmgr::SettingsFiles files) : files_(std::move(files)) {}

  QWidget* window() override { return nullptr; }
  zep::devmgr::SettingsFiles& settings() override { return files_; }
  zep::devmgr::FaxCoreBinding& core() override { return core_; }
  void AddDeviceRow(const zep::devmgr::DeviceRecord& record) override {
    const std::lock_guard hold(lock_);
    rows.push_back(record);
    if (on_row) on_row(record);
  }
  void PostDeviceCount() override { ++device_counts; }
  void PostToFrame(uint32_t message, uintptr_t) override {
    const std::lock_guard hold(lock_);
    frame_messages.push_back(message);
  }
  void ListRedraw() override {}
  void StopRefreshTimer() override { timer_calls += "stop "; }
  void StartRefreshTimer() override { timer_calls += "start "; }
  int DeleteAllDevices() override { return 0; }
  void SearchDevices() override {}

  std::vector<zep::devmgr::DeviceRecord> rows;
  // Runs inside AddDeviceRow, on the search's thread.
  std::function<void(const zep::devmgr::DeviceRecord&)> on_row;
  std::atomic<int> device_counts{0};
  std::vector<uint32_t> frame_messages;
  std::string timer_calls;

 private:
  std::mutex lock_;
  zep::devmgr::SettingsFiles files_;
  zep::devmgr::FaxCoreBinding core_;
};

class RecordingWindow : public SearchWindow {
 public:
  void SetTexts(const std::string& c, const std::string& m, const std::string& b) override {
    caption = c;
    message = m;
    cancel = b;
  }
  void SetProgress(uint32_t r, uint32_t p) override {
    range = r;
    position = p;
  }
  void PostStep() override {
    ++steps;
    if (on_step) on_step(steps.load());
  }
  zep::form::MessageAnswer ShowBox(const std::string& text, zep::form::MessageButtons buttons) override {
    const std::lock_guard hold(lock_);
    boxes.push_back(text);
    return buttons == zep::form::MessageButtons::YesNo ? answer : zep::form::MessageAnswer::Ok;
  }

  std::string caption, message, cancel;
  uint32_t range = 0;
  uint32_t position = 0;
  std::atomic<int> steps{0};
  std::vector<std::string> boxes;
  zep::form::MessageAnswer answer = zep::form::MessageAnswer::No;
  std::function<void(int)> on_step;

 private:
  std::mutex lock_;
};

}  // namespace zep::dovrik::testing
