// Shared fixture of the job record store's tests: a throw-away suite root with
// the store's settings chain in place (BravCtrl.cfg in the current directory,
// the fax key in the registry file, Quorrel.ini naming a lock of the test's
// own and a short lock wait), a data folder, entry records with padded fields,
// Smarel.so bound at run time as its callers bind it, Smarel.log read back,
// and the base fixture of the send-job export tests.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/db.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The suite root with the store's settings and the test's current directory.
class StoreRoot {
 public:
  StoreRoot() {
    saved_cwd_ = fs::current_path();
    fs::current_path(root_ / "bin");
    root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
    set_registry((root_ / "settings").string(), (root_ / "log").string());
    set_quorrel_ini(mutex_name(), "300");
    fs::create_directories(data_folder());
    // The user's temporary folder is the test's own.
    fs::create_directories(root_ / "tmp");
    if (const char* tmp = std::getenv("TMPDIR")) saved_tmpdir_ = tmp;
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  ~StoreRoot() {
    std::error_code ignored;
    fs::current_path(saved_cwd_, ignored);
    if (saved_tmpdir_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  }
  StoreRoot(const StoreRoot&) = delete;
  StoreRoot& operator=(const StoreRoot&) = delete;

  const TempRoot& root() const { return root_; }
  // The data folder argument, ending in "/" as callers pass it.
  std::string data_folder() const { return (root_ / "faxdata").string() + "/"; }
  fs::path send_database() const { return root_ / "faxdata" / "SndRavelle.mdb"; }
  fs::path receive_database() const { return root_ / "faxdata" / "RcvRavelle.mdb"; }
  fs::path log_file() const { return root_ / "log" / "Smarel.log"; }
  // A lock name of this root alone, so tests never meet each other's lock.
  std::string mutex_name() const { return "Test DAO Mutex " + root_.path().filename().string(); }

  void set_registry(const std::string& directory_path, const std::string& debug_log_path) const {
    std::string text = "[Software\\Zep\\Fax]\n";
    text += "\"Directory Path\"=\"" + directory_path + "\"\n";
    text += "\"Debug Log Path\"=\"" + debug_log_path + "\"\n";
    root_.write("registry/machine.reg", text);
  }
  void set_quorrel_ini(const std::string& mutex, const std::string& wait) const {
    root_.write("settings/Quorrel.ini",
                "[Setting]\nDAO Mutex Name=" + mutex + "\nDB Semaphore Timer=" + wait + "\n");
  }

  // Runs "UPDATE <table> SET <assignments> WHERE RecId = ?" on SndRavelle.mdb
  // with `params` and then the RecId bound, as a test sets a row up.
  void update_send_row(const std::string& table, int32_t rec_id, const std::string& assignments,
                       db::Params params) const {
    db::Database database = db::Database::open(send_database());
    std::vector<db::Param> all(params.items().begin(), params.items().end());
    all.emplace_back(rec_id);
    database.execute("UPDATE " + table + " SET " + assignments + " WHERE RecId = ?",
                     db::Params(std::span<const db::Param>(all)));
  }

  // Smarel.log's line records (every record after the header), in file order.
  std::vector<std::string> log_records() const {
    const std::string bytes = read_file(log_file());
    std::vector<std::string> records;
    for (std::size_t at = 1024; at + 1024 <= bytes.size(); at += 1024)
      records.push_back(bytes.substr(at, 1024));
    return records;
  }
  // The text of each line record (from byte 28, trailing blanks cut).
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    for (const std::string& record : log_records()) {
      std::string text = record.substr(28, 994);
      text.erase(text.find_last_not_of(' ') + 1);
      texts.push_back(text);
    }
    return texts;
  }
  // Whether Smarel.log holds a line record with exactly this text.
  bool logged(const std::string& text) const {
    const std::vector<std::string> texts = log_texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

 private:
  TempRoot root_;
  fs::path saved_cwd_;
  std::string saved_tmpdir_;
};

// Another connection in the middle of a read of the database file: while it
// lives, a writer of the file gets its statements done but no commit through
// (the layer does not wait for locks), so a test can make a commit fail.
class ReaderInTheWay {
 public:
  explicit ReaderInTheWay(const fs::path& file)
      : database_(db::Database::open(file, {.access = db::Access::ReadOnly})), transaction_(database_) {
    database_.open_recordset("SELECT COUNT(*) FROM sqlite_master").get_int(0);
  }

 private:
  db::Database database_;
  db::Transaction transaction_;
};

// Smarel.so from the build's bin folder, loaded as its callers load it; the
// bound fixtures (Smarel here, SmarelReceive, QueueApi) are built on it and
// look their exports up through it. A library that did
// not load is one failure, and every lookup then answers nullptr.
class SmarelLibrary {
 public:
  SmarelLibrary() {
    handle_ = ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Smarel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) ADD_FAILURE() << ::dlerror();
  }
  ~SmarelLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  SmarelLibrary(const SmarelLibrary&) = delete;
  SmarelLibrary& operator=(const SmarelLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <typename F>
  F bind(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

// Smarel.so from the build's bin folder, with the exports the tests call.
class Smarel : private SmarelLibrary {
 public:
  Smarel() {
    if (!loaded()) return;
    create = bind<decltype(&ZepCreateRecord)>("ZepCreateRecord");
    temp_create = bind<decltype(&ZepTempCreateRecord)>("ZepTempCreateRecord");
    rename[0] = bind<decltype(&ZepTiffFileRename)>("ZepTiffFileRename");
    rename[1] = bind<decltype(&ZepTempTiffFileRename)>("ZepTempTiffFileRename");
    remake[0] = bind<decltype(&ZepRemakeRecord)>("ZepRemakeRecord");
    remake[1] = bind<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord");
    wait_ready[0] = bind<decltype(&ZepWaitReady)>("ZepWaitReady");
    wait_ready[1] = bind<decltype(&ZepTempWaitReady)>("ZepTempWaitReady");
    retry[0] = bind<decltype(&ZepRetryRecord)>("ZepRetryRecord");
    retry[1] = bind<decltype(&ZepTempRetryRecord)>("ZepTempRetryRecord");
    cancel[0] = bind<decltype(&ZepCancelRecord)>("ZepCancelRecord");
    cancel[1] = bind<decltype(&ZepTempCancelRecord)>("ZepTempCancelRecord");
    end_check = bind<decltype(&ZepEndCheck)>("ZepEndCheck");
    del = bind<decltype(&ZepDelSendRecord)>("ZepDelSendRecord");
    temp_del = bind<decltype(&ZepTempDelSendRecord)>("ZepTempDelSendRecord");
    temp_free_entered = bind<decltype(&ZepTempFreeEntered)>("ZepTempFreeEntered");
    temp_wait_ready_jobs = bind<decltype(&ZepTempWaitReadyJobs)>("ZepTempWaitReadyJobs");
    update = bind<decltype(&UpdateFieldsValue)>("UpdateFieldsValue");
    send = bind<decltype(&ZepSendRecord)>("ZepSendRecord");
    done = bind<decltype(&ZepDoingNowDone)>("ZepDoingNowDone");
    temp_done = bind<decltype(&ZepTempDoingNowDone)>("ZepTempDoingNowDone");
    temp_send = bind<decltype(&ZepTempSendRecord)>("ZepTempSendRecord");
    temp_update = bind<decltype(&ZepTempUpdateFieldsValue)>("ZepTempUpdateFieldsValue");
  }

  decltype(&ZepCreateRecord) create = nullptr;
  decltype(&ZepTempCreateRecord) temp_create = nullptr;
  // Index 0: the T_OutLog export, 1: its T_TmpLog twin.
  decltype(&ZepTiffFileRename) rename[2] = {};
  decltype(&ZepRemakeRecord) remake[2] = {};
  decltype(&ZepWaitReady) wait_ready[2] = {};
  decltype(&ZepRetryRecord) retry[2] = {};
  decltype(&ZepCancelRecord) cancel[2] = {};
  decltype(&ZepEndCheck) end_check = nullptr;
  decltype(&ZepDelSendRecord) del = nullptr;
  decltype(&ZepTempDelSendRecord) temp_del = nullptr;
  decltype(&ZepTempFreeEntered) temp_free_entered = nullptr;
  decltype(&ZepTempWaitReadyJobs) temp_wait_ready_jobs = nullptr;
  decltype(&UpdateFieldsValue) update = nullptr;
  decltype(&ZepSendRecord) send = nullptr;
  decltype(&ZepDoingNowDone) done = nullptr;
  decltype(&ZepTempDoingNowDone) temp_done = nullptr;
  decltype(&ZepTempSendRecord) temp_send = nullptr;
  decltype(&ZepTempUpdateFieldsValue) temp_update = nullptr;
};

// Copies the value named `name`, when there is one, into a blank-padded
// record field, as the sharing library fills its records.
inline void put_padded(std::span<char> field, const std::map<std::string, std::string>& values, const char* name) {
  if (auto found = values.find(name); found != values.end()) zep::text::copy_to_padded_field(field, found->second);
}

// An entry record with every field blank-padded: a plausible job unless the
// test says otherwise (field names as in the record).
inline SendJobEntryRecord send_record(const std::map<std::string, std::string>& fields = {}) {
  std::map<std::string, std::string> values = {
      {"JobId", "1"},          {"DRVName", "FaxDrv"},        {"DRVType", "2"},
      {"PortId", "0"},         {"JobFile", "SND00000.tif"},  {"Pages", "3"},
      {"APName", "Writer"},    {"OFName", "letter.doc"},     {"ComName", "PC01"},
      {"CSName", "Sales"},     {"CSNumber", "0312345678"},   {"DelFlag", "0"},
      {"DeviceId", "Device01"}, {"DeviceType", "1"},
  };
  for (const auto& [name, value] : fields) values[name] = value;
  SendJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
#define ZEP_PUT(member) put_padded(record.member, values, #member)
  ZEP_PUT(JobId); ZEP_PUT(DRVName); ZEP_PUT(DRVType); ZEP_PUT(PortId); ZEP_PUT(JobFile);
  ZEP_PUT(Pages); ZEP_PUT(EntryTime); ZEP_PUT(EndTime); ZEP_PUT(APName); ZEP_PUT(OFName);
  ZEP_PUT(ComName); ZEP_PUT(CSName); ZEP_PUT(CSNumber); ZEP_PUT(CSSubAdr); ZEP_PUT(CSPass);
  ZEP_PUT(CSRemote); ZEP_PUT(CSPages); ZEP_PUT(CSBps); ZEP_PUT(CSRetry); ZEP_PUT(CSDuration);
  ZEP_PUT(DelFlag); ZEP_PUT(RestRecCnt); ZEP_PUT(DeviceId); ZEP_PUT(DeviceType);
#undef ZEP_PUT
  return record;
}

inline TempSendJobEntryRecord temp_record(std::map<std::string, std::string> fields = {}) {
  TempSendJobEntryRecord record;
  record.Entry = send_record(fields);
  fields.try_emplace("PaperSize", "16");
  fields.try_emplace("Resolution", "2");
  zep::text::copy_to_padded_field(record.PaperSize, fields["PaperSize"]);
  zep::text::copy_to_padded_field(record.Resolution, fields["Resolution"]);
  return record;
}

// The send-job export tests' fixture: a store root, Smarel.so bound, and the
// helpers that enter jobs and read rows of SndRavelle.mdb (a test sets rows
// through StoreRoot::update_send_row).
class SendStoreTest : public ::testing::Test {
 protected:
  // ZepCreateRecord / ZepTempCreateRecord on the data folder; their answer.
  int32_t enter(const SendJobEntryRecord& record, int32_t bc_id = 0) {
    return smarel_.create(store_.data_folder().c_str(), &record, &bc_id);
  }
  int32_t enter_temp(const TempSendJobEntryRecord& record, int32_t bc_id = 0) {
    return smarel_.temp_create(store_.data_folder().c_str(), &record, &bc_id);
  }
  // Every column of the row, as a snapshot that outlives the connection.
  db::Recordset select_row(const char* table, int32_t rec_id) {
    return db::Database::open(store_.send_database())
        .open_recordset(std::string("SELECT * FROM ") + table + " WHERE RecId = ?", {rec_id},
                        db::Cursor::Snapshot);
  }
  // One numeric column of the row.
  int64_t select_number(const char* table, int32_t rec_id, const char* column) {
    return db::Database::open(store_.send_database())
        .open_recordset(std::string("SELECT ") + column + " FROM " + table + " WHERE RecId = ?", {rec_id})
        .get_int(0);
  }

  StoreRoot store_;
  Smarel smarel_;
};

}  // namespace zep::testing
