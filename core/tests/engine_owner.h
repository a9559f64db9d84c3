// A child process that owns the device engine for tests that use it from
// the test process: device_export_peer started in a work folder, the engine
// started there with QuorrelDeviceControl, commands answered line by line.
// The child unloads the core (stopping its engine) when its input ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "engine_state.h"

namespace zep::testing {

class EngineOwner {
 public:
  explicit EngineOwner(const std::filesystem::path& work)
      : child_({helper_path("device_export_peer"), work.string()}, ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {
    ready_ = child_.read_line().value_or("").rfind("ready ", 0) == 0;
  }

  bool ready() const { return ready_; }
  ChildProcess& child() { return child_; }

  // One command and its reply line ("" when none came).
  std::string ask(const std::string& command) {
    child_.write_line(command);
    return child_.read_line(std::chrono::seconds(60)).value_or("");
  }

  // Starts the engine in the child and waits until its scheduler is in its
  // loop too (it enters it just after the start returns).
  void start_engine(QUORREL_SHAREMEM& block) {
    ASSERT_TRUE(ready_);
    ASSERT_EQ(ask("control 0 1"), "control 0");
    for (int i = 0; i < 500 && zep::quorrel::thread_ctrl_word(block).load() != zep::quorrel::kThreadCtrlRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(zep::quorrel::thread_ctrl_word(block).load(), zep::quorrel::kThreadCtrlRunning);
  }

  // The forced stop, which does not wait for busy devices.
  std::string stop_engine() { return ask("control 0 80000000"); }

 private:
  ChildProcess child_;
  bool ready_ = false;
};

// The scripted device-control library, as a "DLL nn" value.
inline std::string scripted_driver() { return std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so"; }

// How often `part` stands in `text`.
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

}  // namespace zep::testing
