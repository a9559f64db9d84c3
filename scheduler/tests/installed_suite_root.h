// Test fixture of the end-to-end scheduler tests: a suite root that
// scripts/setup-root lays out from this build (bin with every installed
// program and library, the shipped settings, faxdata, log, registry), and the
// scheduler Hestor run in it as a process of its own.
//
// InstalledRoot owns the throw-away root and removes it with itself; the test
// points its environment (and so its children's) at it. HestorProcess owns
// the running scheduler and ends it through "Hestor -remove" unless the test
// did. Used by hestor_road_test and direct_device_road_test.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "corrin_root.h"
#include "cross_pc.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/windows.h"

namespace zep::testing {

// The event Hestor's delivery thread waits on once it is up.
inline constexpr const char* kTempEntryEvent = "_QUORREL Share Service TempEntry Event";
inline constexpr auto kHestorStartLimit = std::chrono::seconds(60);
inline constexpr auto kHestorExitLimit = std::chrono::milliseconds(60000);

// A suite root as scripts/setup-root lays it out from this build.
class InstalledRoot {
 public:
  InstalledRoot() {
    const std::filesystem::path build = std::filesystem::path(ZEP_TEST_BIN_DIR).parent_path();
    ChildProcess setup({"/bin/bash", std::string(ZEP_SOURCE_DIR) + "/scripts/setup-root", build.string()},
                       ChildOptions{.pipe_stdout = true});
    const ChildResult result = setup.finish(std::chrono::minutes(3));
    set_up_ = result.exit_code == 0 && std::filesystem::exists(bin() / "Hestor");
    if (!set_up_) failure_ = "setup-root ended " + std::to_string(result.exit_code) + ": " + result.output;
  }
  bool set_up() const { return set_up_; }
  const std::string& failure() const { return failure_; }

  std::filesystem::path path() const { return root_.path(); }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path settings() const { return root_ / "settings"; }
  std::filesystem::path faxdata() const { return root_ / "faxdata"; }
  std::filesystem::path hestor_cfg() const { return settings() / "Hestor.cfg"; }
  std::filesystem::path dev_ini() const { return faxdata() / "dev.ini"; }

  std::vector<std::string> log() const { return ring_lines(read_file_bytes(root_ / "log" / "BravLog.log")); }
  int log_count(const std::string& text) const {
    const std::vector<std::string> lines = log();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  bool logged_within(const std::string& text, std::chrono::milliseconds limit) const {
    return wait_until([&] { return log_count(text) > 0; }, limit);
  }

  // One value of a journal database beside the store (the send journal
  // unless named), which may hold its lock for a moment or not be made yet:
  // nullopt while so, or when no row matches.
  std::optional<int64_t> journal_value(const std::string& sql, const char* database = "SndRavelle.mdb") const {
    try {
      zep::db::Recordset set = zep::db::Database::open(faxdata() / database).open_recordset(sql);
      if (set.eof()) return std::nullopt;
      return set.get_int(0, -1);
    } catch (const zep::db::Error&) {
      return std::nullopt;
    }
  }
  // Waits up to `limit` for journal_value(sql) to be `wanted`, looking four
  // times a second so that the readings stand little in the writers' way.
  bool journal_reaches(const std::string& sql, int64_t wanted, std::chrono::milliseconds limit) const {
    return wait_until(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          return journal_value(sql) == wanted;
        },
        limit);
  }

 private:
  TempRoot root_;
  bool set_up_ = false;
  std::string failure_;
};

// The fax core's device 1 of the network type, bound to Wyvel.so by
// Quorrel.ini beside the programs: its parameters name the device
// simulator's SMTP port and the PC's POP3 mailbox (`user`, `password` at
// `pop3_port`), the device's mail address `device_mail`.
inline void add_simulated_network_device(const InstalledRoot& root, int device_smtp_port, int pop3_port,
                                         const std::string& device_mail, const std::string& user,
                                         const std::string& password) {
  const std::string smtp = std::to_string(device_smtp_port);
  const std::filesystem::path quorrel_ini = root.bin() / "Quorrel.ini";
  const std::vector<std::vector<std::string>> keys = {
      {"Setting", "Debug", "0"},
      {"Setting", "Fax Send Wait", "50"},
      {"Setting", "Fax Multi Send Wait", "50"},
      {"Setting", "Device Safe Wait", "10"},
      {"Setting", "Device Busy Retry Wait", "10"},
      {"Device", "DLL 01", "Wyvel.so"},
      {"Device", "GetCap before Start", "1"},
      {"Specification01", "Cancellable Status", "/105/110/111/"},
      {"GetCapParam01", "param1", "200"},
      {"GetCapParam01", "param2", "5000"},
      {"GetCapParam01", "param4", smtp},
      {"Parameter01", "param_num", "32"},
      {"Parameter01", "param8", "community-secret"},
      {"Parameter01", "param9", "1000"},
      {"Parameter01", "param10", "200"},
      {"Parameter01", "param12", (root.bin() / "ifax.ini").string()},
      {"Parameter01", "param14", "SMTP"},
      {"Parameter01", "param16", "POP"},
      {"Parameter01", "param22", smtp},
      {"Parameter01", "param23", std::to_string(pop3_port)},
  };
  for (const auto& key : keys) zep::profile::write_string(quorrel_ini, key[0], key[1], key[2]);
  zep::db::Database::open(root.settings() / "Quorrel.mdb")
      .execute("INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, "
               "pcsend_mono, param0, param1, param2, param3, param4, param5) VALUES (1, 'net', '127.0.0.1', 1, "
               "0, 1, 1, '', 4, ?, '127.0.0.1', ?, ?, 'pc@pc.test', 'FAX')",
               {device_mail, user, password});
}

// The scheduler as the send program starts it ("-n"), ended by "-remove".
class HestorProcess {
 public:
  // `stderr_file`, when given, receives what the scheduler writes to stderr.
  explicit HestorProcess(const std::filesystem::path& bin, const std::filesystem::path& stderr_file = {})
      : bin_(bin), process_(start(bin, stderr_file)) {}
  ~HestorProcess() {
    if (running_) remove();
  }
  HestorProcess(const HestorProcess&) = delete;
  HestorProcess& operator=(const HestorProcess&) = delete;

  // Up: its window is found by class and caption and its delivery thread
  // waits on the TempEntry event.
  bool wait_up() {
    const std::string caption = zep::profile::get_string(bin_ / "BravCtrl.cfg", "DisplayItem", "SchedulerCaption", "");
    running_ = wait_until(
        [&] {
          return zep::windows::find_window("cHestor", caption).has_value() &&
                 zep::Event::open(kTempEntryEvent).valid();
        },
        kHestorStartLimit);
    return running_;
  }
  // "Hestor -remove": it ends at once and the running one through its exit
  // road. True when the running one ended by itself with exit code 0 or,
  // in a sanitizer build, with the exit code of a leak report: the report
  // counts what the libraries it unloaded at its exit still held, and a
  // module that is gone cannot be named by a suppression.
  bool remove() {
    ChildProcess remover({(bin_ / "Hestor").string(), "-remove"});
    remover.wait_exit(kHestorExitLimit);
    running_ = false;
    const int code = process_.wait_exit(kHestorExitLimit);
    return code == 0 || (sanitized() && code != ChildProcess::kNotExited);
  }

 private:
  static bool sanitized() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return options != nullptr && *options != '\0';
  }
  // The program as the send program starts it; in a sanitizer build its
  // leak report at exit ends it with an exit code instead of an abort.
  static ChildProcess start(const std::filesystem::path& bin, const std::filesystem::path& stderr_file) {
    const std::string before = sanitized() ? std::getenv("ASAN_OPTIONS") : "";
    if (sanitized()) ::setenv("ASAN_OPTIONS", (before + ":abort_on_error=0").c_str(), 1);
    ChildProcess process({(bin / "Hestor").string(), "-n"}, ChildOptions{.stderr_file = stderr_file});
    if (!before.empty()) ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    return process;
  }

  std::filesystem::path bin_;
  ChildProcess process_;
  bool running_ = false;
};

}  // namespace zep::testing
