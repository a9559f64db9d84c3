// The journal tests' world: a throw-away suite root whose Directory Path
// holds the built Smarel.so, Trebon.so and Fennick.so and the shipped label
// file, a settings chain pointing at it, a fax data folder with a dev.ini,
// and jobs entered through the store's own exports (then given their state
// with its one-column update). Boxes are answered by a scripted answerer.
// The Qt application is offscreen and lives for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cctype>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "offscreen_app.h"
#include "temp_root.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/job_queue.h"
#include "zep/registry.h"
#include "zep/smarel.h"

namespace zep::journal::testing {

// Answers boxes from a script (default button when the script is empty) and
// keeps every box it saw. Folder choices answer `folder`, or go to the
// store's real folder dialog for a test that answers that dialog itself.
class ScriptedDialogs : public form::Dialogs {
 public:
  form::MessageAnswer message_box(const form::MessageRequest& request) override {
    seen.push_back(request.text);
    captions.push_back(request.caption);
    if (answers.empty()) return form::default_answer(request);
    const form::MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool choose_folder(QWidget* owner, const std::string& start, const std::string& caption,
                     const std::string& prompt, std::string& chosen) override {
    if (store_folder_dialog) return form::store_choose_folder(owner, start, caption, prompt, chosen);
    if (folder.empty()) return false;
    chosen = folder;
    return true;
  }
  std::deque<form::MessageAnswer> answers;
  std::vector<std::string> seen;
  std::vector<std::string> captions;
  std::string folder;
  bool store_folder_dialog = false;  // the store's real dialog instead of `folder`
};

// One send job as the send program enters it. Tests name only the fields
// that matter to them; the others keep these defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct SendJob {
  std::string com_name = "PC1";
  std::string cs_name = "Alpha";
  std::string cs_number = "0311112222";
  std::string device_id = "Device01";
  std::string pages = "3";
  std::string cs_pages;  // blank: unset (Null)
  int32_t bc_id = 0;
};

inline void put(char* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}
#define ZEP_PUT(record, name, text) put((record).name, sizeof((record).name), text)

class JournalWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZEP_COMPUTER_NAME", "PC1", 1);
    form::set_form_program(form::FormProgram::journal());
    form::set_program_folder(root_ / "bin");
    for (const char* lib : {"Smarel.so", "Trebon.so", "Fennick.so"})
      std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / lib,
                                 root_ / "bin" / lib);
    std::filesystem::copy_file(std::filesystem::path(ZEP_SOURCE_DIR) / "dist/bin/Language_Log.ini",
                               root_ / "bin" / "Language_Log.ini");
    root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n");
    registry::set_text(registry::Root::LocalMachine, "Software\\Zep\\Fax", "Setting Path",
                       (root_ / "settings").string());
    registry::set_text(registry::Root::LocalMachine, "Software\\Zep\\Fax", "Directory Path",
                       (root_ / "bin").string());
    root_.write("settings/Norbel.cfg",
                "[Configuration]\nFax Data Path=" + fax_data() + "\n[Ravelle]\nLog Update Timer=0\n");
    write_dev_ini("[Configuration]\nRegisteredDevices=2\nVersion=1.0\n"
                  "[Device01]\nType=0\nDisplayName=Left fax\nPort=COM1\n"
                  "[Device02]\nType=1\nDisplayName=Right fax\nPort=NET1\n");
    form::set_dialogs(&dialogs_);
    form::smarel_library().reset();
    form::trebon_library().reset();
    form::fennick_library().reset();
  }
  void TearDown() override {
    form::set_dialogs(nullptr);
    form::smarel_library().reset();
    form::set_program_folder({});
  }

  std::string fax_data() const { return (root_ / "faxdata").string(); }
  std::string store_folder() const { return fax_data() + "/"; }
  void write_dev_ini(const std::string& text) { root_.write("faxdata/dev.ini", text); }

  // Enters a send job (T_OutLog, or T_TmpLog when `queued`); its RecId.
  int32_t enter(const SendJob& job, bool queued = false, const std::string& folder = {}) {
    TempSendJobEntryRecord record;
    std::memset(&record, ' ', sizeof record);
    SendJobEntryRecord& e = record.Entry;
    ZEP_PUT(e, ComName, job.com_name);
    ZEP_PUT(e, CSName, job.cs_name);
    ZEP_PUT(e, CSNumber, job.cs_number);
    ZEP_PUT(e, DeviceId, job.device_id);
    ZEP_PUT(e, Pages, job.pages);
    ZEP_PUT(e, CSPages, job.cs_pages);
    ZEP_PUT(e, JobId, "1");
    ZEP_PUT(e, DRVName, "FaxDrv");
    ZEP_PUT(e, DRVType, "2");
    ZEP_PUT(e, PortId, "0");
    ZEP_PUT(e, APName, "Writer");
    ZEP_PUT(e, OFName, "letter.doc");
    ZEP_PUT(e, JobFile, "tif");
    ZEP_PUT(record, PaperSize, "16");
    ZEP_PUT(record, Resolution, "2");
    ZEP_PUT(e, DelFlag, "0");
    ZEP_PUT(e, DeviceType, "1");
    const std::string where = folder.empty() ? store_folder() : folder;
    const int32_t bc = job.bc_id;
    if (queued)
      return form::call_store<decltype(&ZepTempCreateRecord)>("ZepTempCreateRecord", where.c_str(),
                                                              &record, &bc);
    return form::call_store<decltype(&ZepCreateRecord)>("ZepCreateRecord", where.c_str(), &e, &bc);
  }
  // Sets one column of one send job through the store.
  void set(int32_t rec_id, const std::string& column, const std::string& value,
           const std::string& folder = {}) {
    const std::string where = folder.empty() ? store_folder() : folder;
    const std::string condition = "RecId = " + std::to_string(rec_id);
    ASSERT_EQ(form::call_store<decltype(&UpdateFieldsValue)>("UpdateFieldsValue", where.c_str(),
                                                             column.c_str(), value.c_str(),
                                                             condition.c_str()),
              1)
        << column;
  }

  // The journals this test starts from, with the ids `enter_jobs` returns.
  // The first run of the test binary enters them through the store and keeps
  // the journal files of the fax data folder and the ids under the build
  // tree; later runs copy them in. `tag` names one of several starting
  // journals of a test. The kept copy belongs to this test program and
  // Smarel.so as built: a rebuild of either enters the journals anew.
  std::vector<int32_t> journal_once(const std::string& tag,
                                    const std::function<std::vector<int32_t>()>& enter_jobs) {
    namespace fs = std::filesystem;
    const fs::path kept = kept_journals() / test_name() / file_name_of(tag);
    const fs::path faxdata = root_ / "faxdata";
    std::error_code ec;
    if (fs::exists(kept / "ids", ec)) {
      for (const char* file : kJournalFiles) {
        fs::remove(faxdata / file, ec);
        if (fs::exists(kept / file, ec)) fs::copy_file(kept / file, faxdata / file);
      }
      std::vector<int32_t> ids;
      std::ifstream in(kept / "ids");
      for (int32_t id = 0; in >> id;) ids.push_back(id);
      return ids;
    }
    const std::vector<int32_t> ids = enter_jobs();
    if (::testing::Test::HasFailure()) return ids;
    // Made under a temporary name and renamed into place, so that a run
    // killed half-way leaves no copy that a later run would take.
    const fs::path making = kept.string() + ".making." + std::to_string(::getpid());
    fs::remove_all(making, ec);
    fs::create_directories(making);
    for (const char* file : kJournalFiles)
      if (fs::exists(faxdata / file, ec)) fs::copy_file(faxdata / file, making / file);
    {
      std::ofstream out(making / "ids");
      for (int32_t id : ids) out << id << '\n';
    }
    fs::rename(making, kept, ec);
    if (ec) fs::remove_all(making, ec);  // another run kept the same journals first
    return ids;
  }

  zep::testing::TempRoot root_;
  ScriptedDialogs dialogs_;

 private:
  static constexpr const char* kJournalFiles[] = {"SndRavelle.mdb", "RcvRavelle.mdb"};

  static std::string file_name_of(const std::string& text) {
    std::string name;
    for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "-" + std::to_string(std::hash<std::string>{}(text) % 1000003);
  }
  static std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return file_name_of(std::string(info->test_suite_name()) + "." + info->name());
  }
  // <build>/testcache/<program>-<stamp of the program and of Smarel.so>;
  // copies of other builds of this program are removed on the way.
  static std::filesystem::path kept_journals() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    const fs::path store = fs::path(ZEP_TEST_BIN_DIR) / "Smarel.so";
    std::size_t stamp = 0;
    for (const fs::path& file : {program, store}) {
      const auto size = fs::file_size(file, ec);
      const auto time = fs::last_write_time(file, ec).time_since_epoch().count();
      stamp = stamp * 1000003 + std::hash<std::string>{}(std::to_string(size) + ":" +
                                                          std::to_string(time));
    }
    const fs::path parent = fs::path(ZEP_TEST_BIN_DIR).parent_path() / "testcache";
    const std::string prefix = program.filename().string() + "-";
    const fs::path folder = parent / (prefix + std::to_string(stamp));
    if (!fs::exists(folder, ec)) {
      for (const auto& entry : fs::directory_iterator(parent, ec))
        if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path(), ec);
      fs::create_directories(folder, ec);
    }
    return folder;
  }
};

}  // namespace zep::journal::testing
