// Test fixture of the sharing library: a throw-away suite root laid out as an
// installed PC runs Corrin.so. Its bin folder (the Directory Path) holds a
// copy of the built Corrin.so, a fax core (the stand-in or the real one,
// copied as Quorrel.so), optionally the job store, and the BravCtrl.cfg that
// Corrin reads beside itself; the registry names the settings, fax-data and
// log folders. Copies, not links: each root's Corrin.so is its own module,
// and the libraries find the platform library beside them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/job_entry_records.h"
#include "zep/kernel_objects.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace zep::testing {

inline constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";
inline constexpr const char* kSchedulerSubkey = "Software\\Zep\\Scheduler";

inline std::string read_file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CorrinRoot {
 public:
  // `core` is the file copied in as Quorrel.so.
  explicit CorrinRoot(const std::filesystem::path& core, bool with_log_path = true) {
    namespace fs = std::filesystem;
    copy(fs::path(ZEP_TEST_BIN_DIR) / "Corrin.so", "Corrin.so");
    copy(core, "Quorrel.so");
    // The platform library, found through the libraries' run path $ORIGIN.
    copy(fs::path(ZEP_TEST_BIN_DIR) / "libzepplatform.so", "libzepplatform.so");
    root_.write("bin/BravCtrl.cfg",
                std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\nzep_subkey=" + kSchedulerSubkey + "\n");
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Directory Path", (root_ / "bin").string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Setting Path", (root_ / "settings").string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Fax Data Path", (root_ / "faxdata").string());
    if (with_log_path)
      zep::registry::set_text(Root::LocalMachine, kSchedulerSubkey, "Debug Log Path", (root_ / "log").string());
  }

  // The stand-in core's script (see StandInQuorrel.cpp), its call record, and
  // the host's notice record, named through the environment that the host
  // inherits.
  void use_script(const std::string& text) const {
    root_.write("standin.script", text);
    ::setenv("STANDIN_SCRIPT", (root_ / "standin.script").c_str(), 1);
    ::setenv("STANDIN_CALLS", (root_ / "standin.calls").c_str(), 1);
    ::setenv("HOST_NOTICES", (root_ / "notices").c_str(), 1);
  }
  std::string calls() const { return read_file_bytes(root_ / "standin.calls"); }
  std::string notices() const { return read_file_bytes(root_ / "notices"); }
  // The shared account "_all_user" (id 1) with its fax-data folder, then `more`.
  void use_shared_account(const std::string& more = {}) const {
    use_script("account 1 0 _all_user 11 12\nshare 1 0 " + (root_ / "faxdata").string() + "\n" + more);
  }
  std::filesystem::path faxdata() const { return root_ / "faxdata"; }

  // Norbel.cfg [Option] `key` in the Setting Path.
  void write_norbel_option(const std::string& key, const std::string& value) const {
    root_.write("settings/Norbel.cfg", "[Option]\n" + key + "=" + value + "\n");
  }

  // The built Smarel.so beside Corrin.so.
  void add_store() { copy(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Smarel.so", "Smarel.so"); }

  static std::filesystem::path standin_core() { return std::filesystem::path(ZEP_TEST_LIB_DIR) / "StandInQuorrel.so"; }
  static std::filesystem::path standin_core_without_device_info() {
    return std::filesystem::path(ZEP_TEST_LIB_DIR) / "StandInQuorrelNoDeviceInfo.so";
  }
  static std::filesystem::path real_core() { return std::filesystem::path(ZEP_TEST_BIN_DIR) / "Quorrel.so"; }

  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path corrin() const { return bin() / "Corrin.so"; }
  std::filesystem::path log_file() const { return root_ / "log" / "Corrin.Log"; }
  std::string log() const { return read_file_bytes(log_file()); }
  const TempRoot& root() const { return root_; }

 private:
  void copy(const std::filesystem::path& from, const std::string& name) {
    std::filesystem::copy_file(from, bin() / name, std::filesystem::copy_options::overwrite_existing);
  }

  TempRoot root_;
};

// The four sharing events, with the empty prefix of a default Norbel.cfg.
inline const std::string kUpdateLogEvent = "_QUORREL Share Service UpdateLog Event";
inline const std::string kUpdateAdrEvent = "_QUORREL Share Service UpdateAdr Event";
inline const std::string kUpdateEndEvent = "_QUORREL Share Service UpdateEnd Event";
inline const std::string kStartSendEvent = "_QUORREL Share Service StartSend Event";

// Sets the event `name` from this process, as another program does, and
// waits for the UpdateEnd that follows its pass. False when an event is
// missing or the pass did not end in time.
inline bool set_and_await_end(const std::string& name) {
  zep::Event end = zep::Event::open(kUpdateEndEvent);
  zep::Event event = zep::Event::open(name);
  if (!end.valid() || !event.valid()) return false;
  end.reset();
  event.set();
  return end.wait(10000).granted();
}

// Forgets the stand-in core's and the host's files (see use_script).
inline void clear_standin_environment() {
  for (const char* name : {"STANDIN_SCRIPT", "STANDIN_CALLS", "HOST_NOTICES"}) ::unsetenv(name);
}

// The text lines of a ring log, as "code|text" with the trailing blanks of
// the text cut, in file order from the first data record.
inline std::vector<std::string> ring_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 130; at + 130 <= bytes.size(); at += 130) {
    std::string code = bytes.substr(at + 22, 5);
    std::string text = bytes.substr(at + 28, 100);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!code.empty() && code.front() == ' ') code.erase(0, 1);
    lines.push_back(code + "|" + text);
  }
  return lines;
}

// A send job as the delivery thread enters it for a network-direct device:
// blank-padded text, DeviceType 1, `rest` jobs of its group after it.
inline SendJobEntryRecord waiting_send_job(const std::string& job_file, int pages, const std::string& com_name,
                                           const std::string& number, const std::string& device_id, int rest = 0) {
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
  record.JobId[0] = '1';
  record.DRVType[0] = '0';
  record.PortId[0] = '0';
  record.DelFlag[0] = '0';
  record.DeviceType[0] = '1';
  zep::text::copy_to_padded_field(record.JobFile, job_file);
  zep::text::copy_to_padded_field(record.Pages, std::to_string(pages));
  zep::text::copy_to_padded_field(record.ComName, com_name);
  zep::text::copy_to_padded_field(record.CSNumber, number);
  zep::text::copy_to_padded_field(record.DeviceId, device_id);
  zep::text::copy_to_padded_field(record.RestRecCnt, std::to_string(rest));
  return record;
}

// The lines of the host's notice record of send results and errors (the
// device notices left out).
inline std::vector<std::string> send_notice_lines(const std::string& notices) {
  std::vector<std::string> lines;
  std::istringstream text(notices);
  for (std::string line; std::getline(text, line);)
    if (line.rfind("type=0 ", 0) == 0 || line.rfind("type=5 ", 0) == 0) lines.push_back(line);
  return lines;
}

// The host of the tests with `corrin` loaded (share/tests/helpers/corrin_host);
// first_line() says whether it loaded.
class CorrinHost {
 public:
  // `work`, when given, is the host's current folder.
  explicit CorrinHost(const std::filesystem::path& corrin, const std::filesystem::path& work = {})
      : child_(work.empty() ? std::vector<std::string>{helper_path("corrin_host"), corrin.string()}
                            : std::vector<std::string>{helper_path("corrin_host"), corrin.string(), work.string()},
               ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {
    first_line_ = child_.read_line().value_or("no line");
  }
  ~CorrinHost() {
    child_.write_line("quit");
    child_.finish();
  }
  CorrinHost(const CorrinHost&) = delete;
  CorrinHost& operator=(const CorrinHost&) = delete;
  const std::string& first_line() const { return first_line_; }
  std::string ask(const std::string& command, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    if (!child_.write_line(command)) return {};
    return child_.read_line(limit).value_or("");
  }
  ChildProcess& child() { return child_; }
  // Ends the host (the library is unloaded) and answers its exit code; the
  // destructor then has nothing left to end.
  int quit() {
    child_.write_line("quit");
    return child_.finish().exit_code;
  }

 private:
  ChildProcess child_;
  std::string first_line_;
};

}  // namespace zep::testing
