// Test fixture of the Hestor program: the scheduler's throw-away suite root
// (scheduler_root.h) made ready for the program itself: BravCtrl.cfg names
// zep_subkey and the caption, the device subkey names the Directory Path and
// Setting Path, and the bin folder holds the scripted Vantrel.so whose
// control file the test writes. The program and the platform library are
// copied beside them, so that Hestor makes that folder current.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scheduler_root.h"
#include "zep/scheduler/device_control.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/windows.h"

namespace zep::testing {

inline constexpr const char* kHestorCaption = "Zep Scheduler";

class HestorRoot : public SchedulerRoot {
 public:
  HestorRoot() {
    zep::profile::write_string(bin() / "BravCtrl.cfg", "initialization", "zep_subkey", kDeviceSubkey);
    zep::profile::write_string(bin() / "BravCtrl.cfg", "DisplayItem", "SchedulerCaption", kHestorCaption);
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, kDeviceSubkey, "Directory Path", bin().string());
    zep::registry::set_text(Root::LocalMachine, kDeviceSubkey, "Setting Path", settings().string());
    use_vantrel("scripted");
    ::setenv("ZEP_SCRIPTED_VANTREL", control().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ~HestorRoot() { ::unsetenv("ZEP_SCRIPTED_VANTREL"); }

  // The device-control library of testlibs/scheduler/<variant> as Vantrel.so.
  void use_vantrel(const std::string& variant) const {
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_LIB_DIR) / variant / "Vantrel.so", bin() / "Vantrel.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void add_program() const {
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Hestor", bin() / "Hestor",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::path control() const { return root().path() / "vantrel.ini"; }
  void script(const std::string& text) const { root().write("vantrel.ini", text); }
  // The scripted library's call log.
  std::vector<std::string> vantrel_calls() const {
    return text_lines(read_file_bytes(control().string() + ".log"));
  }
  std::filesystem::path hestor_cfg() const { return settings() / "Hestor.Cfg"; }

  bool logged(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Waits up to `limit` until the ring log holds `line` ("code|text").
  bool wait_logged(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (logged(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return logged(line);
  }
};

// The scheduler program's window run inside the test process over the root's
// scripted Vantrel.so: the bin folder is current (the program makes its own
// folder current) and the table builder's lines before the table names its
// log go inside the root (TMPDIR). The destructor unloads the library and
// puts the folder and TMPDIR back, so a fixture declares it after the root
// and before the program it serves.
class InProcessVantrel {
 public:
  explicit InProcessVantrel(const HestorRoot& root) : old_folder_(std::filesystem::current_path()) {
    std::filesystem::current_path(root.bin());
    ::setenv("TMPDIR", (root.root().path() / "log").c_str(), 1);
  }
  ~InProcessVantrel() {
    zep::scheduler::vantrel().unload();
    ::unsetenv("TMPDIR");
    std::filesystem::current_path(old_folder_);
  }
  InProcessVantrel(const InProcessVantrel&) = delete;
  InProcessVantrel& operator=(const InProcessVantrel&) = delete;

  // Loads and starts the library; called under ASSERT_NO_FATAL_FAILURE.
  static void start() {
    ASSERT_EQ(zep::scheduler::vantrel().load(), 0) << zep::scheduler::vantrel().error();
    ASSERT_EQ(zep::scheduler::vantrel().start(), 0);
  }

 private:
  std::filesystem::path old_folder_;
};

inline std::optional<zep::windows::WindowId> wait_for_scheduler(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto window = zep::windows::find_window("cHestor", kHestorCaption)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// True when the device side is built (not its stand-in): a table with an
// exit request makes the exit event due.
inline bool device_side_built() {
  ZEP_SYSTEM_TABLE table{};
  table.ExitRequest = 1;
  return zep::scheduler::DecideDeviceEvent(table, 0) == zep::scheduler::kEventExit;
}

}  // namespace zep::testing
