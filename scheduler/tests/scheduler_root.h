// Test fixture of the scheduler's library code: a throw-away suite root laid
// out as a PC runs the scheduler (bin = the Directory Path with BravCtrl.cfg
// and the libraries the scheduler binds, settings = Hestor.Cfg and
// Norbel.Cfg, faxdata = dev.ini and the send journal, log = BravLog.log), and
// a recording host that stands for the program around the library code.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "corrin_root.h"
#include "temp_root.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/scheduler/scheduler_host.h"
#include "zep/text.h"

namespace zep::testing {

// The fax_subkey, read_file_bytes() and ring_lines() of the sharing
// library's fixture serve here as well.
inline constexpr const char* kDeviceSubkey = "Software\\Zep\\Device";

// A final newline adds no empty entry: "a\nb\n" gives two lines and an empty text gives none, so
// an empty call file compares equal to an empty list.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RecordingHost;

// Sets process-wide environment variables and removes them again at its end, so two roots must not
// be alive at the same time. Construct it before the host and the code under test, which find
// their files through it.
class SchedulerRoot {
 public:
  SchedulerRoot() {
    copy(std::filesystem::path(ZEP_TEST_BIN_DIR) / "libzepplatform.so", "libzepplatform.so");
    copy(lib("LogAnchor"), "LogAnchor.so");
    root_.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey +
                                        "\nsubkey=" + kDeviceSubkey + "\n");
    using zep::registry::Root;
    // The lookup has two steps: BravCtrl.cfg names the registry subkey, and the subkey holds the
    // folder. Both halves have to agree on kFaxSubkey and kDeviceSubkey, or the code under test
    // finds no path.
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Directory Path", bin().string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Setting Path", (root_ / "settings").string());
    zep::registry::set_text(Root::LocalMachine, kDeviceSubkey, "Debug Log Path", (root_ / "log").string());
    root_.write("settings/Hestor.Cfg", "[ZEP Control]\nFax Data Path=" + faxdata().string() + "\n");
    ::setenv("STANDIN_CALLS", (root_ / "calls").c_str(), 1);
    ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
    // The ring log finds the root's BravCtrl.cfg beside this loaded module.
    anchor_ = ::dlopen((bin() / "LogAnchor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // The module is closed while its file still exists, since root_ is destroyed after this body.
  // The variables are unset so that later code in the process does not write below a root that is
  // gone.
  ~SchedulerRoot() {
    if (anchor_ != nullptr) ::dlclose(anchor_);
    for (const char* name : {"STANDIN_CALLS", "ZEP_NETWORK_ROOT"}) ::unsetenv(name);
  }
  // A copy would close the same module handle a second time.
  SchedulerRoot(const SchedulerRoot&) = delete;
  SchedulerRoot& operator=(const SchedulerRoot&) = delete;

  // Test libraries come from this folder, while the real ones are copied from ZEP_TEST_BIN_DIR.
  static std::filesystem::path lib(const std::string& name) {
    return std::filesystem::path(ZEP_TEST_LIB_DIR) / (name + ".so");
  }
  // The stand-ins or real libraries, copied in under the names the scheduler binds.
  void add_core() { copy(lib("StandInQuorrelControl"), "Quorrel.so"); }
  // Both variants land under the name Corrin.so, so a later call replaces the file of an earlier
  // one.
  void add_sharing(bool with_send_log_delete = true) {
    copy(lib(with_send_log_delete ? "StandInCorrin" : "StandInCorrinNoSendLogDelete"), "Corrin.so");
  }
  // This and the next two functions fill the same name, Smarel.so; the last call before the
  // library is bound decides which store the code meets.
  void add_clear_standin() { copy(lib("StandInSmarelClear"), "Smarel.so"); }
  void add_stuck_store() { copy(lib("StandInSmarelStuck"), "Smarel.so"); }
  void add_real_store() { copy(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Smarel.so", "Smarel.so"); }

  // Writes to the section "ZEP Control" alone; a key of another section needs a direct profile
  // write.
  void hestor(const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_ / "settings/Hestor.Cfg", "ZEP Control", key, value);
  }
  void norbel(const std::string& section, const std::string& key, const std::string& value) const {
    zep::profile::write_string(root_ / "settings/Norbel.Cfg", section, key, value);
  }
  std::filesystem::path dev_ini() const { return faxdata() / "dev.ini"; }
  void dev(const std::string& section, const std::string& key, const std::string& value) const {
    zep::profile::write_string(dev_ini(), section, key, value);
  }
  std::string dev_value(const std::string& section, const std::string& key) const {
    return zep::profile::get_string(dev_ini(), section, key, "<none>");
  }

  std::vector<std::string> calls() const { return text_lines(read_file_bytes(root_ / "calls")); }
  // Removing the file is enough: a writer that opens it for appending creates it again.
  void forget_calls() const { std::filesystem::remove(root_ / "calls"); }
  std::vector<std::string> log() const { return ring_lines(read_file_bytes(root_ / "log" / "BravLog.log")); }

  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path faxdata() const { return root_ / "faxdata"; }
  std::filesystem::path settings() const { return root_ / "settings"; }
  const TempRoot& root() const { return root_; }

  // A table as the device-control library hands it out for this root.
  void fill_table(ZEP_SYSTEM_TABLE& table) const {
    // Resets the table before filling it, so nothing a test or the code changed earlier remains.
    table = ZEP_SYSTEM_TABLE{};
    table.LogFileSize = 0x200000;
    table.LogDataSize = 256;
    zep::text::copy_to_field(table.LogModuleName, "LogAnchor");
    zep::text::copy_to_field(table.SettingPath, settings().string());
    // The two data folders end in a slash, while the setting path does not.
    zep::text::copy_to_field(table.SendDataFolder, faxdata().string() + "/");
    zep::text::copy_to_field(table.ReceiveDataFolder, faxdata().string() + "/");
  }

 private:
  // Overwriting lets a test exchange a library that was copied in before.
  void copy(const std::filesystem::path& from, const std::string& name) {
    std::filesystem::copy_file(from, bin() / name, std::filesystem::copy_options::overwrite_existing);
  }

  TempRoot root_;
  void* anchor_ = nullptr;
};

// One post the host took.
struct Post {
  uint32_t window = 0;
  uint16_t command = 0;
  int64_t lparam = 0;
  // Tells the two kinds apart: true for post_notice(), where record is filled and lparam is 0;
  // false for post_command(), where record stays zeroed.
  bool notice = false;
  ShareNoticeRecord record{};
};

// Accepts whatever is posted and delivers nothing, so a test checks afterwards what was sent. It
// refers to the root and must not outlive it.
class RecordingHost : public zep::scheduler::SchedulerHost {
 public:
  explicit RecordingHost(const SchedulerRoot& root) : root_(root) { root.fill_table(table_); }

  // Hands out the one table by reference, so a test sees what the code under test wrote and can
  // set fields without a reload.
  ZEP_SYSTEM_TABLE& table() override { return table_; }
  zep::scheduler::SendWorkRecord& send_work() override { return send_work_; }
  std::filesystem::path program_folder() override { return root_.bin(); }
  // A test that sets window to nullopt gets a host without a main window.
  std::optional<uint32_t> main_window() override { return window; }
  bool post_command(uint32_t to, uint16_t command, int64_t lparam) override {
    std::lock_guard lock(mutex_);
    posts_.push_back(Post{to, command, lparam, false, {}});
    return true;
  }
  // Takes ownership, copies the record and frees the notice on return. The pointer is dereferenced
  // and must not be null.
  bool post_notice(uint32_t to, uint16_t command, std::unique_ptr<ShareNoticeRecord> notice) override {
    std::lock_guard lock(mutex_);
    posts_.push_back(Post{to, command, 0, true, *notice});
    return true;
  }
  // Returns the value a test put into delivery_result, so a failing start can be played through.
  int32_t delivery_create(int32_t period_ms) override {
    record("delivery_create(" + std::to_string(period_ms) + ")");
    return delivery_result;
  }
  void delivery_close() override { record("delivery_close"); }
  DocumentRegisterCallback document_registration() override { return nullptr; }
  std::vector<zep::system::InterfaceAddress> interface_addresses() override { return interfaces; }

  // Returns a copy made under the lock, so later posts do not change what the caller is looking
  // at.
  std::vector<Post> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void forget_posts() {
    std::lock_guard lock(mutex_);
    posts_.clear();
  }

  std::optional<uint32_t> window = 77;
  int32_t delivery_result = 0;
  std::vector<zep::system::InterfaceAddress> interfaces;

 private:
  // Opens, appends and closes for one line, so the line is in the file before the next writer
  // comes. Without the variable nothing is recorded.
  static void record(const std::string& line) {
    if (const char* path = std::getenv("STANDIN_CALLS")) std::ofstream(path, std::ios::app) << line << "\n";
  }

  const SchedulerRoot& root_;
  ZEP_SYSTEM_TABLE table_{};
  zep::scheduler::SendWorkRecord send_work_{};
  std::mutex mutex_;
  std::vector<Post> posts_;
};

}  // namespace zep::testing
