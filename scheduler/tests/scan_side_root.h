// Test fixture of the scan hand-off, the viewer checks and the document
// manager: the scheduler's root (scheduler_root.h) with the scan side's keys.
// BravCtrl.cfg names zep_subkey (Directory Path = bin, Setting Path =
// settings), brindon_subkey (the folder of Brindon) and, once a viewer is
// installed, lorvic_subkey (the viewer's folder with its version file).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scheduler_root.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace zep::testing {

inline constexpr const char* kScanSchedulerSubkey = "Software\\Zep\\Scheduler";
inline constexpr const char* kBrindonSubkey = "Software\\Zep\\Brindon";
inline constexpr const char* kLorvicSubkey = "Software\\Zep\\Lorvic";

// An environment variable set for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class ScanSideRoot {
 public:
  ScanSideRoot() {
    bravctrl("zep_subkey", kScanSchedulerSubkey);
    bravctrl("brindon_subkey", kBrindonSubkey);
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, kScanSchedulerSubkey, "Directory Path", root_.bin().string());
    zep::registry::set_text(Root::LocalMachine, kScanSchedulerSubkey, "Setting Path", root_.settings().string());
    zep::registry::set_text(Root::LocalMachine, kBrindonSubkey, "Directory Path", brindon().string());
    root_.fill_table(table_);
  }
  ~ScanSideRoot() { ::unsetenv("STANDIN_HARVOLT_FOLDERS"); }

  void bravctrl(const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "initialization", key, value);
  }
  void hestor(const std::string& section, const std::string& key, const std::string& value) const {
    zep::profile::write_string(hestor_cfg(), section, key, value);
  }
  std::string hestor_value(const std::string& section, const std::string& key) const {
    return zep::profile::get_string(hestor_cfg(), section, key, "<none>", 1024);
  }
  std::filesystem::path hestor_cfg() const { return root_.settings() / "Hestor.Cfg"; }

  // The viewer "Lorvic" in its folder, with `version` as its product version
  // (no version file when empty), and Hestor.cfg naming it with the lowest
  // acceptable version `required`.
  std::filesystem::path install_viewer(const std::string& version, const std::string& required) const {
    bravctrl("lorvic_subkey", kLorvicSubkey);
    zep::registry::set_text(zep::registry::Root::LocalMachine, kLorvicSubkey, "Directory Path", viewer_folder().string());
    const std::filesystem::path viewer = root_.root().write("lorvic/Lorvic", "#!/bin/sh\n");
    if (!version.empty()) root_.root().write("lorvic/Lorvic.version", version + "\n");
    hestor("Lorvic", "Lorvic Exec Name", "Lorvic");
    hestor("Lorvic", "Lorvic Version", required);
    return viewer;
  }
  std::filesystem::path viewer_folder() const { return root_.root() / "lorvic"; }
  std::filesystem::path brindon() const { return root_.root() / "brindon"; }

  // The recording document store, bound as harvolt.so.
  void add_recording_harvolt() const {
    std::filesystem::copy_file(SchedulerRoot::lib("RecordingHarvolt"), root_.bin() / "harvolt.so",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // A file below the root.
  std::filesystem::path file(const std::string& relative, const std::string& text = "data") const {
    return root_.root().write(relative, text);
  }

  SchedulerRoot& root() { return root_; }
  const SchedulerRoot& root() const { return root_; }
  ZEP_SYSTEM_TABLE& table() { return table_; }

 private:
  SchedulerRoot root_;
  ZEP_SYSTEM_TABLE table_{};
};

}  // namespace zep::testing
