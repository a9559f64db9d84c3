// zep-selfcheck: checks what is installed in a suite root and says so in a
// few plain lines.
//
// It follows the settings chain every program follows (BravCtrl.cfg in
// <root>/bin, its [initialization] subkeys, their folder values under
// HKEY_LOCAL_MACHINE), then binds each deliverable library by name from the
// Directory Path exactly as the programs do, and looks for each program.
//
// Exit code 0 when the settings chain resolves and every library that is
// present loads; 1 otherwise. A library or program that is not there is
// reported as "not built" and is not a failure.
//
// The chain resolves when BravCtrl.cfg exists, names `zep_subkey` and
// `fax_subkey`, every subkey it names can be opened, every folder value that
// is set names an existing folder, and the values the programs cannot start
// without are set: Directory Path, Setting Path and Debug Log Path of
// `zep_subkey`, and Fax Data Path of `fax_subkey`.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zep/files.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

constexpr const char* kFolderValues[] = {"Directory Path", "Setting Path", "Fax Data Path",
                                         "Debug Log Path"};
constexpr const char* kLibraries[] = {"Quorrel.dll", "Wyvel.dll", "Osprel.dll", "Gavrin.dll",
                                      "Smarel.dll",  "Corrin.dll", "Delvor.dll"};
constexpr const char* kPrograms[] = {"Hestor", "Tollan", "Ravelle", "Brennow",
                                     "Vessik", "Dovrik", "Tamsel",  "Ambrel"};

// Values that must be set, by [initialization] key.
struct Required {
  const char* key;
  const char* value;
};
constexpr Required kRequired[] = {{"zep_subkey", "Directory Path"},
                                  {"zep_subkey", "Setting Path"},
                                  {"zep_subkey", "Debug Log Path"},
                                  {"fax_subkey", "Fax Data Path"}};

bool is_required(std::string_view key, std::string_view value) {
  for (const Required& r : kRequired)
    if (zep::text::equals_ignore_case(key, r.key) && value == r.value) return true;
  return false;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

class Check {
 public:
  int run() {
    const fs::path root = zep::paths::suite_root();
    std::printf("suite root: %s\n", root.c_str());
    const fs::path directory = check_settings(root / "bin" / "BravCtrl.cfg");
    if (!directory.empty()) {
      check_libraries(directory);
      check_programs(directory);
    }
    if (failures_.empty()) {
      std::printf("result: OK\n");
      return kExitOk;
    }
    std::printf("result: FAILED (");
    for (std::size_t i = 0; i < failures_.size(); ++i)
      std::printf("%s%s", i == 0 ? "" : "; ", failures_[i].c_str());
    std::printf(")\n");
    return kExitFailed;
  }

 private:
  void fail(std::string what) { failures_.push_back(std::move(what)); }

  // Prints the settings chain and answers the Directory Path to bind from
  // (empty when there is none to use).
  fs::path check_settings(const fs::path& cfg) {
    std::printf("settings: %s\n", cfg.c_str());
    if (!fs::exists(cfg)) {
      std::printf("  missing\n");
      fail("BravCtrl.cfg missing");
      return {};
    }
    const auto keys = zep::profile::get_section(cfg, "initialization");
    for (const char* needed : {"zep_subkey", "fax_subkey"}) {
      if (zep::profile::get_string(cfg, "initialization", needed, "").empty()) {
        std::printf("  [initialization] %s not set\n", needed);
        fail(std::string(needed) + " not set");
      }
    }
    fs::path directory;
    for (const auto& entry : keys) {
      const std::string& key = entry.first;
      const std::string subkey = zep::profile::get_string(cfg, "initialization", key, "");
      std::printf("  %s = %s\n", key.c_str(), subkey.c_str());
      if (subkey.empty()) continue;
      if (!zep::registry::key_exists(zep::registry::Root::LocalMachine, subkey)) {
        std::printf("    key cannot be opened\n");
        fail("registry key " + subkey + " missing");
        continue;
      }
      for (const char* name : kFolderValues) {
        const fs::path folder = check_value(key, subkey, name);
        if (name == std::string_view("Directory Path") &&
            zep::text::equals_ignore_case(key, "zep_subkey"))
          directory = folder;
      }
    }
    return directory;
  }

  // Prints one folder value of a subkey; answers the folder when it is set.
  fs::path check_value(const std::string& key, const std::string& subkey, const char* name) {
    const auto q = zep::registry::query(zep::registry::Root::LocalMachine, subkey, name);
    if (!q.value) {
      std::printf("    %-15s (not set)\n", name);
      if (is_required(key, name)) fail(std::string(name) + " of " + key + " not set");
      return {};
    }
    if (q.value->kind != zep::registry::Value::Kind::Text) {
      std::printf("    %-15s (not a text value)\n", name);
      fail(std::string(name) + " of " + key + " not text");
      return {};
    }
    const fs::path folder = q.value->text;
    const bool exists = is_folder(folder);
    std::printf("    %-15s %s (%s)\n", name, folder.c_str(), exists ? "exists" : "missing");
    if (!exists) fail(std::string(name) + " " + folder.string() + " missing");
    return folder;
  }

  void check_libraries(const fs::path& directory) {
    std::printf("libraries (from %s):\n", directory.c_str());
    for (const char* name : kLibraries) {
      const auto lib = zep::library::Library::open_in_folder(directory, name);
      switch (lib.status()) {
        case zep::library::Status::Loaded:
          std::printf("  %-12s loaded %s\n", name, lib.file().c_str());
          break;
        case zep::library::Status::NotFound:
          std::printf("  %-12s not built\n", name);
          break;
        default:
          std::printf("  %-12s load error: %s\n", name, lib.error().c_str());
          fail(std::string(name) + " does not load");
          break;
      }
    }
  }

  void check_programs(const fs::path& directory) {
    std::printf("programs:\n");
    for (const char* name : kPrograms) {
      const auto found = zep::files::find_names(directory, name, zep::files::Entries::Files);
      if (found.empty()) {
        std::printf("  %-12s not built\n", name);
        continue;
      }
      const fs::path file = directory / found.front();
      if (::access(file.c_str(), X_OK) == 0) {
        std::printf("  %-12s present %s\n", name, file.c_str());
      } else {
        std::printf("  %-12s not executable %s\n", name, file.c_str());
        fail(std::string(name) + " not executable");
      }
    }
  }

  std::vector<std::string> failures_;
};

}  // namespace

int main() {
  try {
    return Check().run();
  } catch (const std::exception& e) {
    std::printf("result: FAILED (%s)\n", e.what());
    return kExitFailed;
  }
}
