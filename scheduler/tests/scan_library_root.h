// Test fixture of the scan side's library bindings: the scheduler's test
// root with the zep_subkey chain as the scan side reads it (Directory Path =
// <root>/scan, where a test copies the library it binds; Setting Path =
// settings, Hestor.cfg there; Debug Log Path = log), and a recording host.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "scheduler_root.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace zep::testing {

inline constexpr const char* kScanSubkey = "Software\\Zep\\Scheduler";

class ScanLibraryRoot {
 public:
  ScanLibraryRoot() : host(root) {
    std::filesystem::create_directories(scan());
    zep::profile::write_string(root.bin() / "BravCtrl.cfg", "initialization", "zep_subkey", kScanSubkey);
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, kScanSubkey, "Directory Path", scan().string());
    zep::registry::set_text(Root::LocalMachine, kScanSubkey, "Setting Path", root.settings().string());
    zep::registry::set_text(Root::LocalMachine, kScanSubkey, "Debug Log Path", log_folder().string());
  }
  ~ScanLibraryRoot() {
    for (const std::string& name : scripted_) ::unsetenv(name.c_str());
  }

  // The scan side's Directory Path.
  std::filesystem::path scan() const { return root.root() / "scan"; }
  std::filesystem::path log_folder() const { return root.root() / "log"; }
  // A built test library (testlibs/scheduler/<relative>.so) copied into the
  // Directory Path as `name`.
  void install(const std::string& relative, const std::string& name) const {
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_LIB_DIR) / (relative + ".so"), scan() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The answer of a recording library's entry (STANDIN_RESULT_<entry>),
  // until the end of the test.
  void script(const std::string& entry, int result) {
    const std::string name = "STANDIN_RESULT_" + entry;
    ::setenv(name.c_str(), std::to_string(result).c_str(), 1);
    scripted_.push_back(name);
  }
  void write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) const {
    zep::profile::write_string(root.settings() / file, section, key, value);
  }

  SchedulerRoot root;
  RecordingHost host;

 private:
  std::vector<std::string> scripted_;
};

}  // namespace zep::testing
