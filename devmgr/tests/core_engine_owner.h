// The real fax core for the device manager's tests: the core's settings in a
// DevmgrRoot (its registry subkey, Quorrel.ini in the program folder with
// the core's scripted driver, or another, as the network-direct type, the
// device database), the program folder made current and Quorrel.so loaded there as
// Dovrik loads it, and a child process (device_export_peer) that owns the
// device engine. Made once per test suite; ZEP_CORE_TEST_LIB_DIR names the
// driver's folder.
//
// The library stays loaded for the rest of the process: the core keeps
// per-process state for the life of the process, as in its callers.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "devmgr_fixture.h"
#include "zep/quorrel_device.h"
#include "zep/quorrel_schema.h"

namespace zep::testing {

// The last `count` lines of the core's debug log in `root` (its Debug Log
// Path is <root>/log), as one text; all of it when `count` is 0.
inline std::string core_log_end(const std::filesystem::path& root, std::size_t count = 0) {
  std::vector<std::string> lines;
  std::ifstream in(root / "log" / "Quorrel.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  for (std::size_t i = count != 0 && lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += lines[i] + "\n";
  return text;
}

class CoreEngineOwner {
 public:
  // `driver_profile`: the scripted driver's profile text; `safe_wait`: the
  // core's Device Safe Wait (its pause after each device found is five times
  // that); `driver`: another network-direct driver than the scripted one.
  CoreEngineOwner(DevmgrRoot& root, const char* subkey, const std::string& driver_profile, int safe_wait = 5,
                  std::string driver = {}) {
    const std::filesystem::path base = root.path();
    root.write_registry(std::string("[") + subkey + "]\n\"Setting Path\"=\"" + (base / "settings").string() +
                        "\"\n\"Debug Log Path\"=\"" + (base / "log").string() + "\"\n");
    root.root().write("driver.ini", driver_profile);
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (base / "driver.ini").c_str(), 1);
    if (driver.empty()) driver = std::string(ZEP_CORE_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so";
    root.root().write("bin/Quorrel.ini",
                      std::string("[initialization]\nsubkey=") + subkey +
                          "\n[Setting]\nDevice Event Timer=8000\nDevice Control Timer=60000\nDevice Safe Wait=" +
                          std::to_string(safe_wait) +
                          "\nMultiProcess Sync Timer=8000\nFax Stop Timer=3000\nDevice Busy Retry Wait=5\n"
                          "Device Stop Timer=200\nDB Semaphore Timer=5000\n"
                          "[DB Configuration]\nDeviceMax=20\n[Device]\nDLL 01=" + driver +
                          "\n[Specification01]\nDevice Max=20\n[Parameter01]\nparam_num=8\n");
    zep::quorrel_schema::create_database(base / "settings" / zep::quorrel_schema::kDatabaseFile);

    // Dovrik runs in its own folder and binds the core there.
    saved_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(base / "bin");
    library_ = ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      error_ = ::dlerror();
      return;
    }
    const auto control = bound<decltype(&QuorrelDeviceControl)>("QuorrelDeviceControl");
    if (control == nullptr) {
      error_ = "QuorrelDeviceControl is missing";
      return;
    }
    owner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{helper_path("device_export_peer"), (base / "bin").string()},
        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    if (owner_->read_line().value_or("").rfind("ready ", 0) != 0) {
      error_ = "the engine owner did not start";
      return;
    }
    owner_->write_line("control 0 1");
    if (owner_->read_line(std::chrono::seconds(60)).value_or("") != "control 0") {
      error_ = "the engine owner did not start the engine";
      return;
    }
    for (int i = 0; i < 500 && control(0, QUORREL_CONTROL_ISSTARTED) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (control(0, QUORREL_CONTROL_ISSTARTED) != 1) {
      error_ = "the engine did not report itself started";
      return;
    }
    // The start returns once the start work is done; the engine takes
    // requests only when its send scheduler's loop has begun as well (a
    // capability query before that is answered as no device), which the
    // scheduler's first wait in the core's log tells.
    for (int i = 0; i < 1500 && !scheduler_waiting(base); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    started_ = scheduler_waiting(base);
    if (!started_) error_ = "the engine's scheduler did not begin its loop";
  }

  ~CoreEngineOwner() {
    if (owner_) {
      owner_->write_line("control 0 80000000");
      owner_->read_line(std::chrono::seconds(30));
      owner_->close_stdin();
      owner_->wait_exit(std::chrono::seconds(30));
    }
    if (!saved_folder_.empty()) std::filesystem::current_path(saved_folder_);
  }
  CoreEngineOwner(const CoreEngineOwner&) = delete;
  CoreEngineOwner& operator=(const CoreEngineOwner&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  template <typename F>
  F bound(const char* name) const {
    return library_ == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(library_, name));
  }

 private:
  static bool scheduler_waiting(const std::filesystem::path& root) {
    return core_log_end(root).find("QuorrelDeviceScheduler WaitForMultipleObjects()") != std::string::npos;
  }

  std::filesystem::path saved_folder_;
  void* library_ = nullptr;
  std::unique_ptr<ChildProcess> owner_;
  bool started_ = false;
  std::string error_;
};

}  // namespace zep::testing
