// Test fixture: the directly connected device (direct_device.py) as a child
// process on a pseudo-terminal. The test names link() as the port's device
// file (Rostal.ini), scripts the device through script() (JSON, see the
// script's keys in direct_device.py) and reads back every frame and document
// the device received.
//
// Owns the device's process (killed with the object; it also stops by itself
// when its stdin closes or its lifetime ends) and its files in `folder`.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace zep::testing {

class DirectDevice {
 public:
  // One frame as the device received it.
  struct Frame {
    int sequence = 0;
    int command = 0;
    int parameter = 0;
    std::vector<uint8_t> data;
  };

  // Starts the device with `script_json`; `lifetime` bounds its run.
  explicit DirectDevice(const std::filesystem::path& folder, const std::string& script_json = "{}",
                        std::chrono::seconds lifetime = std::chrono::seconds(180))
      : folder_(folder) {
    std::filesystem::create_directories(record_folder());
    script(script_json);
    process_ = ChildProcess({"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/tests/peers/direct_device.py",
                             "--link", link().string(), "--script", script_file().string(), "--record",
                             record_folder().string(), "--lifetime", std::to_string(lifetime.count())},
                            ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    const auto line = process_.read_line(std::chrono::seconds(30));
    if (!line || !line->starts_with("READY pts=")) throw std::runtime_error("the direct device did not start");
    pts_ = line->substr(10);
  }

  // The published slave path (a symbolic link; gone while the device is hung up).
  std::filesystem::path link() const { return folder_ / "device.link"; }
  std::filesystem::path script_file() const { return folder_ / "device.json"; }
  std::filesystem::path record_folder() const { return folder_ / "record"; }
  // The slave the device started on.
  const std::string& pts() const { return pts_; }

  // Replaces the script as a whole (temporary file and rename: the device
  // never reads half of it).
  void script(const std::string& json) const {
    const auto temp = folder_ / "device.json.new";
    std::ofstream(temp, std::ios::binary) << json;
    std::filesystem::rename(temp, script_file());
  }

  // The new slave once the device is back after a hang-up, or nullopt.
  std::optional<std::string> wait_back(std::chrono::milliseconds limit) {
    const auto line = process_.read_line(limit);
    if (!line || !line->starts_with("BACK pts=")) return std::nullopt;
    return line->substr(9);
  }

  // Whether the link is gone (the device hung up) within `limit`.
  bool wait_link_gone(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (!std::filesystem::is_symlink(link(), ec)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Every frame received so far, in order.
  std::vector<Frame> frames() const {
    std::vector<Frame> frames;
    std::ifstream in(record_folder() / "frames.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      Frame frame;
      if (std::sscanf(line.c_str(), R"({"seq": %d, "command": %d, "parameter": %d)", &frame.sequence, &frame.command,
                      &frame.parameter) != 3)
        continue;
      const std::string key = R"("data": ")";
      const auto at = line.find(key);
      const auto end = at == std::string::npos ? at : line.find('"', at + key.size());
      if (end == std::string::npos) continue;
      for (std::size_t i = at + key.size(); i + 1 < end; i += 2)
        frame.data.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
      frames.push_back(std::move(frame));
    }
    return frames;
  }

  // The bytes of a document the device received, or nullopt.
  std::optional<std::string> document(int job, const std::string& name) const {
    std::ifstream in(record_folder() / ("doc-" + std::to_string(job) + "-" + name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path folder_;
  ChildProcess process_{std::vector<std::string>{}};
  std::string pts_;
};

}  // namespace zep::testing
