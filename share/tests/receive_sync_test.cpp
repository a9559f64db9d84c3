// The receive step in a host process over the stand-in core and the real job
// store: every received entry becomes a receive row (read back from the
// store's database) in list order with its image copied byte for byte, the
// device section, the PDF or other image name, a store at its row limit
// (-103, raised), a journal save that fails (error notice), no store; and
// image names that would leave the core's image folder are not copied.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "core_binding.h"
#include "corrin_log.h"
#include "corrin_root.h"
#include "receive_sync.h"
#include "zep/job_queue.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace {

using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;
using zep::testing::kUpdateLogEvent;
using zep::testing::read_file_bytes;
using zep::testing::ring_lines;
using zep::testing::set_and_await_end;

// The built job store, bound in this process to set up and read back rows.
// It stays loaded to the end of the process, so the leak check at exit still
// knows its code.
class Store {
 public:
  Store() : handle_(::dlopen((std::filesystem::path(ZEP_TEST_BIN_DIR) / "Smarel.so").c_str(), RTLD_NOW | RTLD_NODELETE)) {
    if (handle_ == nullptr) return;
    read_ = reinterpret_cast<decltype(read_)>(::dlsym(handle_, "FaxReception_GetEntryParam"));
    enter_ = reinterpret_cast<decltype(enter_)>(::dlsym(handle_, "FaxReception_Entry"));
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  bool ready() const { return read_ != nullptr && enter_ != nullptr; }

  // The row `rec_id` of the receive table; its RecId is 0 when it is missing.
  RecvJobParamRecord row(const std::string& folder, int32_t rec_id) const {
    RecvJobParamRecord record{};
    int32_t count = 0;
    if (read_(folder.c_str(), rec_id, &record, &count) != 0) record.RecId = 0;
    return record;
  }
  // The record of a received fax as the receive step enters it.
  static RecvJobEntryRecord received_record() {
    RecvJobEntryRecord record{};
    std::memset(&record, ' ', kRecvJobEntryBytesUsed);
    record.JobId[0] = '1';
    record.DRVType[0] = '0';
    record.PortId[0] = '0';
    record.DeviceType = 1;
    zep::text::copy_to_padded_field(record.JobFile, "tif");
    return record;
  }
  // A row left at Status 2, as a pass that died before completing it leaves it.
  int32_t enter_unfinished(const std::string& folder) const {
    RecvJobEntryRecord record = received_record();
    int32_t rec_id = 0;
    enter_(folder.c_str(), &record, 100, &rec_id);
    return rec_id;
  }

 private:
  void* handle_;
  int32_t (*read_)(const char*, int32_t, RecvJobParamRecord*, int32_t*) = nullptr;
  int32_t (*enter_)(const char*, RecvJobEntryRecord*, uint32_t, int32_t*) = nullptr;
};

template <std::size_t N>
std::string field(const char (&bytes)[N]) {
  return std::string(zep::text::read_padded_field(bytes));
}

class ReceiveSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.add_store();
    // Device 5 is Device02, device 7 is Device01, device 9 is not registered.
    const auto ini = root_.faxdata() / "dev.ini";
    zep::profile::write_string(ini, "Configuration", "RegisteredDevices", "2");
    zep::profile::write_string(ini, "Device01", "AutoID", "7");
    zep::profile::write_string(ini, "Device02", "AutoID", "5");
    root_.root().write("images/in/a.tif", "TIFF image a\n");
    root_.root().write("images/b.pdf", std::string("%PDF b\0\x01\xff", 9));
    root_.root().write("images/c.tiff", "TIFF image c\n");
    root_.root().write("outside.tif", "not the core's image\n");
  }
  void TearDown() override { clear_standin_environment(); }

  std::string folder() const { return root_.faxdata().string() + "/"; }
  std::string script(const std::string& received) const {
    return "devicemax 4\ndevice 5 0 192.0.2.5 M5 1 2 3\ndevice 9 0 192.0.2.9 M9 1 2 3\nimagepath " +
           (root_.root() / "images").string() + "\n" + received;
  }
  // One UpdateLog pass over each of `passes` in one loaded library; the
  // entries are gone before the last pass of the end.
  void receive(const std::vector<std::string>& passes) {
    root_.use_shared_account(script(passes.front()));
    CorrinHost host(root_.corrin());
    ASSERT_EQ(host.ask("start35 -1 0"), "result 0");
    for (const std::string& received : passes) {
      root_.use_shared_account(script(received));
      ASSERT_TRUE(set_and_await_end(kUpdateLogEvent));
    }
    root_.use_shared_account(script(""));
    EXPECT_EQ(host.ask("end"), "result 0");
  }
  std::vector<int> deleted() const {
    std::vector<int> ids;
    const std::string calls = root_.calls();
    const std::string mark = "QuorrelLogDeleteEntry(";
    for (auto at = calls.find(mark); at != std::string::npos; at = calls.find(mark, at + 1))
      if (calls.compare(calls.find(')', at), 7, ") enter") == 0) ids.push_back(std::stoi(calls.substr(at + mark.size())));
    return ids;
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> lines;
    std::istringstream text(root_.notices());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  void receive(const std::string& received) { receive(std::vector<std::string>{received}); }
  std::vector<std::string> logged_containing(const std::string& text) const {
    std::vector<std::string> lines;
    for (const std::string& line : ring_lines(root_.log()))
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  bool logged(const std::string& line) const {
    for (const std::string& l : ring_lines(root_.log()))
      if (l == line) return true;
    return false;
  }

  CorrinRoot root_{CorrinRoot::standin_core()};
  Store store_;
};

TEST_F(ReceiveSyncTest, EntriesBecomeRowsInListOrderWithTheirImages) {
  ASSERT_TRUE(store_.ready());
  receive(
      "recv 101 5 0 2 0312345678901234567890 in/a.tif - -\n"  // Device02
      "recv 102 5 7 1 0399 - b.pdf -\n"                        // an error: Device00
      "recv 103 9 0 12 - - - c.tiff\n");                       // not registered: Device00
  struct Row {
    int32_t rec_id;
    const char* job_file;
    const char* device_id;
    int16_t err_code;
    const char* remote;
    const char* pages;
    const char* image;
  } rows[] = {
      {1, "RCV00001.tif", "Device02", 0, "03123456789012345678", "2", "in/a.tif"},
      {2, "RCV00002.pdf", "Device00", 7, "0399", "1", "b.pdf"},
      {3, "RCV00003.tiff", "Device00", 0, "", "12", "c.tiff"},
  };
  for (const Row& r : rows) {
    const RecvJobParamRecord row = store_.row(folder(), r.rec_id);
    ASSERT_EQ(int32_t{row.RecId}, r.rec_id);  // copies: the record is packed
    EXPECT_EQ(field(row.JobFile), r.job_file);
    EXPECT_EQ(field(row.DeviceId), r.device_id);
    EXPECT_EQ(int16_t{row.ErrCode}, r.err_code);
    EXPECT_EQ(field(row.CSRemote), r.remote);
    EXPECT_EQ(field(row.ScanPages), r.pages);  // the store keeps the number
    EXPECT_EQ(int16_t{row.DeviceType}, 1);
    EXPECT_EQ(read_file_bytes(root_.faxdata() / r.job_file), read_file_bytes(root_.root() / "images" / r.image))
        << r.job_file;
    EXPECT_FALSE(read_file_bytes(root_.faxdata() / r.job_file).empty());
  }
  EXPECT_EQ(int32_t{store_.row(folder(), 4).RecId}, 0);
  EXPECT_EQ(deleted(), (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"type=1 status=0 connect=1 sections=2 com= pop=",
                                                 "type=1 status=0 connect=1 sections=2 com= pop=",
                                                 "type=1 status=0 connect=1 sections=0 com= pop="}));
  EXPECT_TRUE(logged("0|$$$ RecvFileCopy Success"));
}

TEST_F(ReceiveSyncTest, ImageNamesLeavingTheImageFolderAreNotCopied) {
  ASSERT_TRUE(store_.ready());
  receive("recv 201 5 0 1 - ../outside.tif - -\nrecv 202 5 0 1 - " + (root_.root() / "outside.tif").string() +
          " - -\n");
  for (int32_t rec_id : {1, 2}) {
    const RecvJobParamRecord row = store_.row(folder(), rec_id);
    ASSERT_EQ(int32_t{row.RecId}, rec_id);
    EXPECT_FALSE(std::filesystem::exists(root_.faxdata() / field(row.JobFile))) << field(row.JobFile);
  }
  EXPECT_TRUE(logged("0|$$$ RecvFileCopy Error(22)"));
  EXPECT_FALSE(logged("0|$$$ RecvFileCopy Success"));
  EXPECT_EQ(deleted(), (std::vector<int>{201, 202}));  // a failed copy does not stop the entry
}

TEST_F(ReceiveSyncTest, StoreAnswers) {
  struct Case {
    const char* name;
    bool store;
    int unfinished_rows;       // rows a dead pass left at Status 2
    const char* save_options;  // Norbel.cfg [LogDataSaveOption]
    std::vector<std::string> entries;  // the entry's tries, as logged
    std::vector<int> deleted;
    std::vector<std::string> notices;
  } cases[] = {
      // The finished row is saved and freed at once.
      {"row limit reached: raised", true, 2, "RecvLogValue=1\n",
       {"-103|<-- ZEPCreateRecvRecord End(RecID:0)", "0|<-- ZEPCreateRecvRecord End(RecID:3)"}, {301},
       {"type=1 status=0 connect=1 sections=2 com= pop="}},
      {"journal save fails: error notice", true, 0,
       "RecvLogValue=0\nRecvLogAutoSave=1\nRecvLogAutoSaveType=0\nRecvLogAutoSaveWinFolder=/dev/null/x\n", {"0|<-- ZEPCreateRecvRecord End(RecID:1)"}, {301},
       {"type=5 status=13 connect=0 sections=0 com= pop=", "type=1 status=0 connect=1 sections=2 com= pop="}},
      {"no store: nothing taken", false, 0, "", {"-1|<-- ZEPCreateRecvRecord End(RecID:0)"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(root_.faxdata()))
      if (file.path().filename() != "dev.ini") std::filesystem::remove_all(file.path());
    std::filesystem::remove(root_.root() / "standin.calls");
    std::filesystem::remove(root_.root() / "notices");
    std::filesystem::remove(root_.log_file());
    if (!c.store) std::filesystem::remove(root_.bin() / "Smarel.so");
    root_.root().write("settings/Norbel.cfg", std::string("[LogDataSaveOption]\n") + c.save_options);
    for (int i = 1; i <= c.unfinished_rows; ++i) ASSERT_EQ(store_.enter_unfinished(folder()), i);
    receive("recv 301 5 0 1 - in/a.tif - -\n");
    EXPECT_EQ(logged_containing("<-- ZEPCreateRecvRecord End"), c.entries);
    EXPECT_EQ(deleted(), c.deleted);
    EXPECT_EQ(notices(), c.notices);
  }
}

// A pass that ended at the core's delete leaves its row entered and
// completed; the next pass only deletes the entry and raises its notice.
TEST_F(ReceiveSyncTest, APassEndedAtTheDeleteIsNotRedone) {
  ASSERT_TRUE(store_.ready());
  receive(std::vector<std::string>{"recv 401 5 0 1 - in/a.tif - -\nresult QuorrelLogDeleteEntry(401) -6\n",
                                   "recv 401 5 0 1 - in/a.tif - -\n"});
  EXPECT_EQ(int32_t{store_.row(folder(), 1).RecId}, 1);
  EXPECT_EQ(int32_t{store_.row(folder(), 2).RecId}, 0);
  EXPECT_EQ(deleted(), (std::vector<int>{401, 401}));
  EXPECT_EQ(logged_containing("<-- ZEPCreateRecvRecord End"),
            (std::vector<std::string>{"0|<-- ZEPCreateRecvRecord End(RecID:1)"}));
  EXPECT_EQ(logged_containing("<-- ZEPWaitRecvReady End").size(), 1u);
  EXPECT_EQ(notices(), (std::vector<std::string>{"type=1 status=0 connect=1 sections=2 com= pop="}));
}

// The store's lock held by another PC while a received row is completed
// (-700): "not now", so the pass keeps the entry and its row for the next
// pass instead of deleting the entry and leaving the row unfinished.
TEST_F(ReceiveSyncTest, ACompletionMetByTheStoreLockIsNotNow) {
  ASSERT_TRUE(store_.ready());
  const std::string lock_name = "receive test store lock";
  root_.root().write("Quorrel.ini", "[Setting]\nDAO Mutex Name=" + lock_name + "\nDB Semaphore Timer=300\n");
  zep::corrin::init_log(root_.log_file().string(), 256, 1048576);
  ASSERT_EQ(zep::corrin::bind_store(root_.bin()), zep::corrin::kBindOk);
  ::dlopen((root_.bin() / "Smarel.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  const RecvJobEntryRecord record = Store::received_record();
  const int32_t rec_id = store_.enter_unfinished(folder());
  ASSERT_GT(rec_id, 0);
  {
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
      zep::Mutex lock = zep::Mutex::create(lock_name);
      zep::MutexHold hold(lock);
      held.set_value();
      done.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_EQ(zep::corrin::complete_receive_job(folder(), record, rec_id, nullptr), -1);
    done.set_value();
    holder.join();
  }
  EXPECT_EQ(int16_t{store_.row(folder(), rec_id).Status}, 2);
  EXPECT_EQ(zep::corrin::complete_receive_job(folder(), record, rec_id, nullptr), 0);
  EXPECT_EQ(int16_t{store_.row(folder(), rec_id).Status}, 16);
  zep::corrin::free_store();
  zep::corrin::init_log("", 0, 0);
}

TEST(ReceiveImageNames, ExtensionIsTheTextAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {{"a.tif", "tif"}, {"a.tiff", "tiff"}, {"x.y.pdf", "pdf"}, {"noext", ""}, {"dir.v2\\noext", ""},
               {"dir.v2/a.jpeg", "jpeg"}};
  for (const Case& c : cases) EXPECT_EQ(zep::corrin::image_extension(c.name), c.extension) << c.name;
}

TEST(ReceiveImageNames, OnlyRelativeNamesWithoutParentStepsBecomePaths) {
  struct Case {
    const char* name;
    const char* path;  // "" for none
  } cases[] = {{"a.tif", "/img/a.tif"},       {"in\\a.tif", "/img/in/a.tif"}, {"a..b.tif", "/img/a..b.tif"},
               {"../a.tif", ""},              {"in/../../a.tif", ""},         {"in\\..\\a.tif", ""},
               {"/etc/passwd", ""},           {"\\x.tif", ""},                {"", ""}};
  for (const Case& c : cases) {
    const auto path = zep::corrin::image_source("/img", c.name);
    EXPECT_EQ(path.value_or(""), c.path) << c.name;
  }
}

}  // namespace
