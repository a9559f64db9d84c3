// Test fixture of the sharing library: several PCs on one machine.
//
// A PC is a suite root of its own (registry files, Setting and log folders,
// IPC namespace folder) and a computer name (ZEP_COMPUTER_NAME). Its
// processes are started with the environment pointed at it (TempRoot::use),
// so each PC has its own named events, engine block and store lock (the
// "DAO mutex"), as separate machines have; between PCs only SQLite's file
// locks exclude writers of the shared databases.
//
// ServerPc runs the real fax core with its device engine over the scripted
// driver (ScriptedFaxCtrl.so, one device on port "p1", registered in dev.ini
// as Device01) and Corrin.so, both in a host standing in for the scheduler:
// the engine is started first (the host becomes the engine owner), then
// CorrinStart35 with the recording callback; dev.ini's "ServerService" is 0,
// so the timer passes run. Its Fax Data Path is the shared folder. Received
// faxes reach the core as the driver's reports, dropped into the driver's
// spool folder by the test.
//
// ClientPc enters send jobs into the shared folder, by the same local path,
// through the job store (share/tests/helpers/corrin_pc_client), as its
// scheduler's delivery thread does. Real PCs reach the folder through the
// server's file-sharing processes, which take the POSIX locks that the client
// processes take here.
//
// Invariants: every wait is bounded; the host and the clients are children
// that end with their objects; the environment names the PC that was used
// last, and the fixture clears what it set when it goes.
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "corrin_root.h"
#include "temp_root.h"
#include "tiff_bytes.h"
#include "zep/db.h"
#include "zep/faxctrl.h"
#include "zep/quorrel_address.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace zep::testing {

// The rows `sql` gives, each as its columns' texts ("" for Null).
inline std::vector<std::vector<std::string>> query_rows(const std::filesystem::path& database, const std::string& sql,
                                                        zep::db::Params params = {}) {
  std::vector<std::vector<std::string>> rows;
  zep::db::Database db = zep::db::Database::open(database);
  zep::db::Recordset set = db.open_recordset(sql, params);
  for (; !set.eof(); set.move_next()) {
    std::vector<std::string> row;
    for (int i = 0; i < set.field_count(); ++i) row.push_back(set.get_text(i, ""));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Lines of a text file.
inline std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits up to `limit` for `done`; its last answer.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A one-page bilevel fax page (1728 x 64 dots at 200 dpi, uncompressed), as
// the clients' send images.
inline void write_fax_page(const std::filesystem::path& file) {
  constexpr uint32_t kWidth = 1728, kHeight = 64, kRowBytes = kWidth / 8;
  constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
  constexpr uint32_t kRationals = zep::testing::tiff_data_offset(12);  // after the header and the directory
  constexpr uint32_t kStrip = kRationals + 16;
  std::string bytes = zep::testing::tiff_directory(
      {{256, kLong, kWidth},         {257, kLong, kHeight},    {258, kShort, 1},
       {259, kShort, 1},             {262, kShort, 0},         {273, kLong, kStrip},
       {277, kShort, 1},             {278, kLong, kHeight},    {279, kLong, kRowBytes * kHeight},
       {282, kRational, kRationals}, {283, kRational, kRationals + 8}, {296, kShort, 2}});
  for (int i = 0; i < 2; ++i) {
    zep::testing::append_le(bytes, 200, 4);
    zep::testing::append_le(bytes, 1, 4);
  }
  for (uint32_t row = 0; row < kHeight; ++row) bytes.append(kRowBytes, row % 8 == 0 ? '\xff' : '\0');
  std::ofstream(file, std::ios::binary) << bytes;
}

class ServerPc {
 public:
  static constexpr const char* kName = "SERVER-PC";
  static constexpr const char* kPort = "p1";
  static constexpr const char* kDeviceSection = "Device01";
  static constexpr int32_t kDeviceId = 1;

  // `send_reports`: the driver's reports after each send call (see
  // ScriptedFaxCtrl.cpp, "SendDataReports"); by default the job is sending,
  // then sent.
  explicit ServerPc(const std::string& send_reports = "1/110/0/0;0/121/0/1") {
    namespace fs = std::filesystem;
    using zep::registry::Root;
    root_.add_store();
    const TempRoot& r = root_.root();
    // The imaging control and page writer that build the engine's send images.
    for (const char* library : {"ImagingControl.so", "Teskel.so"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / library, r / "bin" / library);
    for (const char* folder : {"images", "tmp", "spool", "driver"}) fs::create_directories(r / folder);
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "QUORREL Image Path", (r / "images").string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "QUORREL Temp Path", (r / "tmp").string());
    // The fax core reads the Quorrel.ini beside it; its update event is the
    // sharing library's UpdateLog event.
    r.write("bin/Quorrel.ini",
            std::string("[initialization]\nsubkey=") + kFaxSubkey +
                "\n[Setting]\nDebug=0\nDB Semaphore Timer=10000\nDevice Event Timer=4000\n"
                "Device Control Timer=60000\nDevice Safe Wait=10\nFax Schedule Timer=60000\nFax Send Wait=50\n"
                "Fax Multi Send Wait=50\nFax Stop Timer=5000\nDevice Busy Retry Wait=10\n"
                "Corrin Sync Object=" + kUpdateLogEvent + "\n[Device]\nDLL 00=" + scripted_driver() + "\n");
    zep::db::Database core = zep::quorrel_schema::create_database(r / "settings" / "Quorrel.mdb");
    core.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono) "
        "VALUES (?, 'a', ?, 0, 0, 1, 1, 'Model A', 4)",
        {kDeviceId, std::string(kPort)});
    core.close();
    // The driver: the device is idle once started, then reports each job as
    // told; received faxes come from the spool folder.
    r.write("driver.ini", "[*]\nproduct_name=Model A\nSpool=" + (r / "spool").string() +
                              "\nJournal=" + (r / "journal.txt").string() + "\nStartReports=0/0/0/0\n" +
                              "SendDataReports=" + send_reports + "\n");
    r.write("faxdata/dev.ini", std::string("[Configuration]\nRegisteredDevices=1\nServerService=0\n[") +
                                   kDeviceSection + "]\nAutoID=" + std::to_string(kDeviceId) + "\n");
    r.write("settings/Norbel.cfg", "[Option]\nGetDevPhone=0\n");
  }
  ~ServerPc() {
    host_.reset();
    for (const char* name : {"ZEP_COMPUTER_NAME", "ZEP_SCRIPTED_FAXCTRL", "HOST_NOTICES"}) ::unsetenv(name);
  }
  ServerPc(const ServerPc&) = delete;
  ServerPc& operator=(const ServerPc&) = delete;

  // Points this process's environment (and its next children's) at the server.
  void use() const {
    root_.root().use();
    ::setenv("ZEP_COMPUTER_NAME", kName, 1);
    ::setenv("ZEP_SCRIPTED_FAXCTRL", (root_.root() / "driver.ini").c_str(), 1);
    ::setenv("HOST_NOTICES", (root_.root() / "notices").c_str(), 1);
  }

  // The host with the engine started and its device up, then Corrin started
  // with the timer period `sync_ms`. "" when it did, else what went wrong.
  std::string start(int sync_ms) {
    use();
    // A sanitizer build reports, at the host's exit, what libraries already
    // unloaded still hold; the report must end the host with an exit code,
    // not an abort, for stop() to see that it ended by itself.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr && *asan != '\0')
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":abort_on_error=0").c_str(), 1);
    host_ = std::make_unique<CorrinHost>(root_.corrin());
    if (host_->first_line() != "ready") return "host: " + host_->first_line();
    if (const std::string engine = host_->ask("engine 1"); engine != "result 0") return "engine: " + engine;
    // The driver's first report (idle) has reached the core's callback; the
    // core's database is not read here, since a reader from outside the core
    // would stand in the way of its writes.
    const bool device_up = wait_until([&] { return journal().find("\tCallback\t") != std::string::npos; },
                                      std::chrono::seconds(20));
    if (!device_up) return "the device did not start";
    if (const std::string started = host_->ask("start35 " + std::to_string(sync_ms) + " -1"); started != "result 0")
      return "start: " + started;
    return {};
  }
  // The scheduler's stop: CorrinEnd, the engine stop (`forced`: without
  // waiting for a busy device), the libraries let go. "" when each step
  // succeeded, else the first that did not.
  std::string stop(bool forced = false) {
    if (!host_) return "no host";
    if (const std::string ended = host_->ask("end"); ended != "result 0") return "end: " + ended;
    if (const std::string stopped = host_->ask(forced ? "engine 0x80000000" : "engine 0"); stopped != "result 0")
      return "engine stop: " + stopped;
    // Ended by itself, not by a signal (a sanitizer build's leak report at
    // exit, from libraries already unloaded, still counts as ending).
    if (host_->quit() == ChildProcess::kNotExited) return "the host did not end by itself";
    return {};
  }
  CorrinHost& host() { return *host_; }

  // A fax the device received: its image (`bytes`, a PDF) in the driver's
  // folder and the driver's report, dropped into the spool under a hidden
  // name and renamed, so the driver takes it whole.
  void receive(int32_t job_id, const std::string& bytes) const {
    const std::filesystem::path image = root_.root() / "driver" / ("rcv" + std::to_string(job_id) + ".pdf");
    std::ofstream(image, std::ios::binary) << bytes;
    FaxCtrl_Status record{};
    zep::text::copy_to_field(record.port, kPort);
    record.job_id = job_id;
    record.job_status = kReceivedJobStatus;
    record.pages = 1;
    record.time_start = record.time_end = {2026, 12, 4, 17, 10, 20, 30, 0};
    zep::text::copy_to_field(record.num_id, "0311112222");
    zep::text::copy_to_field(record.image_tiff, image.string());
    const std::filesystem::path spool = root_.root() / "spool";
    const std::string name = "r" + std::to_string(1000000 + job_id);
    std::ofstream(spool / ("." + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(&record), sizeof record);
    std::filesystem::rename(spool / ("." + name), spool / name);
  }

  // Entries of the shared account's address book (book 1, the account's id),
  // added through the core's own export by a child process that loads the
  // PC's Quorrel.so before the host owns the engine. The child's exit code:
  // 0 when every entry was added, 10 when the library did not load, 11 when
  // an export was missing, 12 when an add failed.
  struct BookEntry {
    const char* name;
    const char* fax;  // as the core stores it: a leading "F" marks a fax number
    const char* kana;
  };
  int add_shared_entries(const std::vector<BookEntry>& entries) const {
    const std::filesystem::path core = root_.root() / "bin" / "Quorrel.so";
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      // The core reads its Quorrel.ini beside it and from its current folder.
      if (::chdir(core.parent_path().c_str()) != 0) ::_exit(10);
      void* library = ::dlopen(core.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) ::_exit(10);
      auto add = reinterpret_cast<decltype(&QuorrelAddressAddEntry)>(::dlsym(library, "QuorrelAddressAddEntry"));
      if (add == nullptr) ::_exit(11);
      for (const BookEntry& e : entries) {
        QUORREL_ADDRENTRY entry{};
        zep::text::copy_to_field(entry.to_name, e.name);
        zep::text::copy_to_field(entry.to_fax, e.fax);
        zep::text::copy_to_field(entry.to_kana, e.kana);
        if (add(zep::quorrel_schema::kSharedAccountId, &entry) <= 0) ::_exit(12);
      }
      ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::filesystem::path shared() const { return root_.faxdata(); }
  // The shared folder as the job store takes it.
  std::string store_folder() const { return shared().string() + "/"; }
  std::filesystem::path core_database() const { return root_.root() / "settings" / "Quorrel.mdb"; }
  std::vector<std::string> notices() const { return file_lines(root_.root() / "notices"); }
  std::string journal() const { return read_file_bytes(root_.root() / "journal.txt"); }
  const CorrinRoot& root() const { return root_; }

 private:
  static constexpr int32_t kReceivedJobStatus = 221;

  static std::string scripted_driver() {
    return (std::filesystem::path(ZEP_TEST_LIB_DIR).parent_path() / "core" / "ScriptedFaxCtrl.so").string();
  }

  CorrinRoot root_{CorrinRoot::real_core()};
  std::unique_ptr<CorrinHost> host_;
};

class ClientPc {
 public:
  explicit ClientPc(std::string name) : name_(std::move(name)) {}

  // Starts entering `count` send jobs for `device_section` into `folder`
  // (ending in "/") as this PC; the child prints "job <RecId>" per job.
  ChildProcess enter_jobs(const std::string& folder, const std::string& device_section, int count) const {
    root_.use();
    ::setenv("ZEP_COMPUTER_NAME", name_.c_str(), 1);
    const std::filesystem::path image = root_ / "send.tif";
    write_fax_page(image);
    return ChildProcess({helper_path("corrin_pc_client"), std::string(ZEP_TEST_BIN_DIR) + "/Smarel.so", folder,
                         device_section, std::to_string(count), image.string()},
                        ChildOptions{.pipe_stdout = true});
  }
  // The RecIds a finished client printed.
  static std::vector<int> job_ids(const std::string& output) {
    std::vector<int> ids;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("job ", 0) == 0) ids.push_back(std::stoi(line.substr(4)));
    return ids;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  TempRoot root_;
};

}  // namespace zep::testing
