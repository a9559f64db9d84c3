// Test fixture of the device command service: a throw-away suite root laid
// out as a PC runs Tamsel (bin = the Directory Path with Tamsel, the platform
// library and the scripted Rostal.so, and the BravCtrl.cfg beside them;
// settings = Protocol.Cfg and Hestor.Cfg; log = BravLog.log), the service
// started there as a real process, and client processes that speak the
// handshake through zep::tamsel::Client.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/tamsel_buffers.h"
#include "zep/tamsel_wait.h"
#include "zep/windows.h"

namespace zep::testing {

inline constexpr const char* kServiceSubkey = "Software\\Zep\\Device";
inline constexpr const char* kSchedulerCaption = "Zep Scheduler";

inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A frame of ours: 8-byte head (command at 4-5, parameter at 6-7) and data.
inline std::string frame(uint16_t command, uint16_t parameter = 0, const std::string& data_hex = "") {
  char head[17];
  std::snprintf(head, sizeof head, "00000000%02x%02x%02x%02x", command & 0xFF, command >> 8, parameter & 0xFF,
                parameter >> 8);
  return std::string(head) + data_hex;
}

// Waits until `met()` holds, at most `limit`.
template <class Met>
bool eventually(Met met, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!met()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ServiceRoot {
 public:
  ServiceRoot() {
    for (const char* name : {"Tamsel", "libzepplatform.so"})
      std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / name, bin() / name);
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_LIB_DIR) / "Rostal.so", bin() / "Rostal.so");
    root_.write("bin/BravCtrl.cfg", std::string("[initialization]\nsubkey=") + kServiceSubkey +
                                        "\n[DisplayItem]\nSchedulerCaption=" + kSchedulerCaption + "\n");
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, kServiceSubkey, "Directory Path", bin().string());
    zep::registry::set_text(Root::LocalMachine, kServiceSubkey, "Setting Path", (root_ / "settings").string());
    zep::registry::set_text(Root::LocalMachine, kServiceSubkey, "Debug Log Path", (root_ / "log").string());
    ::setenv("ROSTAL_SCRIPT", (root_ / "rostal.script").c_str(), 1);
    ::setenv("ROSTAL_CALLS", (root_ / "rostal.calls").c_str(), 1);
    use_shipped_protocol();
  }
  ~ServiceRoot() {
    for (const char* name : {"ROSTAL_SCRIPT", "ROSTAL_CALLS"}) ::unsetenv(name);
  }
  ServiceRoot(const ServiceRoot&) = delete;
  ServiceRoot& operator=(const ServiceRoot&) = delete;

  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path protocol_file() const { return root_ / "settings" / "Protocol.Cfg"; }
  const TempRoot& root() const { return root_; }

  // The shipped Protocol.Cfg, then the test's keys over it.
  void use_shipped_protocol() const {
    std::filesystem::copy_file(std::filesystem::path(ZEP_SOURCE_DIR) / "dist/settings/Protocol.Cfg",
                               protocol_file(), std::filesystem::copy_options::overwrite_existing);
    protocol("Object Timeout", std::to_string(kObjectTimeoutMs));
  }
  void protocol(const std::string& key, const std::string& value) const {
    zep::profile::write_string(protocol_file(), "Protocol Control", key, value);
  }
  void hestor(const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_ / "settings" / "Hestor.Cfg", "ZEP Control", key, value);
  }
  // The scripted port library's control file (see tests/libs/Rostal.cpp).
  void script(const std::string& text) const { root_.write("rostal.script", text); }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(file_text(root_ / "rostal.calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int count_calls(const std::string& head) const {
    int n = 0;
    for (const std::string& line : calls())
      if (line.rfind(head, 0) == 0) ++n;
    return n;
  }
  std::string log() const { return file_text(root_ / "log" / "BravLog.log"); }
  // True when the ring log holds a line with this code and text, as the
  // record has them ("%5d", a blank, the text).
  bool logged(int32_t code, const std::string& text) const {
    char head[16];
    std::snprintf(head, sizeof head, "%5d ", code);
    return log().find(head + text) != std::string::npos;
  }

  // Starts Tamsel from its folder and waits until its loop runs (its pipe
  // is made just before the loop).
  ChildProcess start_service() const {
    ChildProcess service({(bin() / "Tamsel").string()});
    eventually([&] { return std::filesystem::exists(root_ / "ipc" / "zirovavad") || service.wait_exit(std::chrono::milliseconds(0)) != ChildProcess::kNotExited; });
    return service;
  }
  static uint32_t service_thread() {
    const auto window = zep::windows::find_window(zep::tamsel::kWindowClass, "");
    const auto info = window ? zep::windows::window_info(*window) : std::nullopt;
    return info ? info->thread : 0;
  }

  // A client process; `timeout_ms` is its Object Timeout.
  ChildProcess client(bool pipe = false, int timeout_ms = kClientTimeoutMs) const {
    std::vector<std::string> argv{helper_path("tamsel_client_helper"), "", bin().string(),
                                  std::to_string(timeout_ms)};
    if (pipe) argv.push_back("pipe");
    return ChildProcess(argv, ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  }

  static constexpr int kObjectTimeoutMs = 60000;
  static constexpr int kClientTimeoutMs = 15000;

 private:
  TempRoot root_;
};

// Sends one line to a client process and returns its answer ("" when none).
inline std::string ask(ChildProcess& client, const std::string& line,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  if (!client.write_line(line)) return "";
  return client.read_line(limit).value_or("");
}

// Has `client` post a send request that it never completes, and waits until
// the service serves it (posts of different processes may overtake each
// other on their way to the service).
inline void hang_in_service(ChildProcess& client) {
  const std::string ids = ask(client, "ids");
  const auto tid = static_cast<int32_t>(std::stoul(ids.substr(0, ids.find(' '))));
  const auto demand = zep::SharedMemory::open(zep::tamsel::kDemandBufferSuffix);
  ASSERT_TRUE(demand.valid());
  ASSERT_EQ(ask(client, "hang"), "posted");
  const auto* words = static_cast<const zep::tamsel::DemandBuffer*>(demand.data());
  ASSERT_TRUE(eventually([&] { return zep::tamsel::load_shared(words->serving_id) == tid; }));
}

}  // namespace zep::testing
