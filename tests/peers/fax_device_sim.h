// Test fixture: the device simulator (fax_device_sim.py) as a child process
// playing one network fax device at one address, driven by JSON command
// lines. Its mails to the PC go through the PC's mail peers (mail_peers.h).
//
// Owns the simulator's process (killed with the object, and by the closed
// pipe when the test dies) and its state file in the caller's folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "mail_peers.h"

namespace zep::testing {

struct FaxDeviceOptions {
  std::string address = "127.0.0.1";
  std::string device_mail = "device@fax.test";
  std::string pc_mail = "pc@pc.test";  // the mailbox's address
  int pc_smtp_port = 25;                // the PC's SMTP peer on 127.0.0.1
  std::string pc_address = "127.0.0.1";
  std::filesystem::path state;   // SNMP objects (for pass-persist); empty: none
  std::vector<std::string> extra;  // further command-line options
  // A program that runs the simulator (its argument vector up to the
  // simulator's), as nsenter for a device on another host.
  std::vector<std::string> launcher;
};

class FaxDeviceSim {
 public:
  explicit FaxDeviceSim(const FaxDeviceOptions& options)
      : process_(arguments(options), ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {
    const auto line = process_.read_line(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the device simulator did not start");
    const auto values = parse_ready(*line);
    smtp_port = std::stoi(values.at("smtp"));
    lpd_port = std::stoi(values.at("lpd"));
  }

  // One JSON command; its JSON answer.
  std::string command(const std::string& json) {
    if (!process_.write_line(json)) throw std::runtime_error("the device simulator is gone");
    const auto line = process_.read_line(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("the device simulator did not answer " + json);
    return *line;
  }

  static std::string script() { return peer_script("fax_device_sim.py"); }

  // An executable in `folder` that snmpd runs as its pass_persist helper,
  // serving the SNMP objects of the simulator's `state` file.
  static std::filesystem::path pass_persist_helper(const std::filesystem::path& folder,
                                                   const std::filesystem::path& state) {
    const std::filesystem::path helper = folder / "pass-persist.sh";
    std::ofstream(helper) << "#!/bin/sh\nexec /usr/bin/python3 " << script() << " pass-persist " << state.string()
                          << "\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    return helper;
  }

  int smtp_port = 0;
  int lpd_port = 0;

 private:
  static std::vector<std::string> arguments(const FaxDeviceOptions& o) {
    std::vector<std::string> argv = o.launcher;
    argv.insert(argv.end(), {"/usr/bin/python3", script(), "serve", "--address", o.address,
                                     "--device-mail", o.device_mail, "--pc-mail", o.pc_mail,
                                     "--pc-smtp", "127.0.0.1:" + std::to_string(o.pc_smtp_port),
                                     "--pc-address", o.pc_address,
                                     "--ifax", std::string(ZEP_SOURCE_DIR) + "/dist/bin/ifax.ini"});
    if (!o.state.empty()) argv.insert(argv.end(), {"--state", o.state.string()});
    argv.insert(argv.end(), o.extra.begin(), o.extra.end());
    return argv;
  }

  ChildProcess process_;
};

}  // namespace zep::testing
