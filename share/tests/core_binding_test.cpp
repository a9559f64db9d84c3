// Binding of the fax core and the job store, and the wrappers' log lines:
// all ten core entry points or none, the six store entry points or none,
// results passed through, an unbound entry point answering -1, and no
// password or PIN in Corrin.Log.
#include "core_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corrin_log.h"
#include "corrin_root.h"
#include "zep/text.h"

namespace {

namespace zc = zep::corrin;
using zep::testing::CorrinRoot;
using zep::testing::ring_lines;

// Keeps a real library that a test bound loaded to the end of the process, as
// in its callers: its per-process state then stays reachable for the leak
// check of the sanitizer run.
void keep_loaded(const std::filesystem::path& library) {
  ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class CoreBindingTest : public ::testing::Test {
 protected:
  // Runs while root_ still exists, so the libraries are let go and the log is moved off this
  // root's file before the fixture destroys its folders.
  void TearDown() override {
    zc::free_store();
    zc::free_core();
    zc::init_log("", 0, 0);
    ::unsetenv("STANDIN_SCRIPT");
  }
  // Each test calls this first, since root_ is null until then and the log path comes from it.
  // Both limits must be non-zero, or logging is switched off. At 130 bytes a record, 1048576
  // leaves room for about eight thousand, so the ring does not wrap and lines() keeps call order.
  void use(const std::filesystem::path& core) {
    root_ = std::make_unique<CorrinRoot>(core);
    zc::init_log(root_->log_file().string(), 256, 1048576);
  }
  std::vector<std::string> lines() const { return ring_lines(root_->log()); }
  std::unique_ptr<CorrinRoot> root_;
};

TEST_F(CoreBindingTest, CoreWithAllTenEntryPointsBindsAndResultsPassThrough) {
  use(CorrinRoot::standin_core());
  ASSERT_EQ(zc::bind_core(root_->bin()), zc::kBindOk);
  EXPECT_TRUE(zc::core_bound());
  // Both scripted results differ from the -1 of an unbound wrapper, so neither can be mistaken for
  // a failed binding.
  root_->use_script("result QuorrelLogDeleteEntry(42) -6\nresult QuorrelDeviceGetList 3\n");
  EXPECT_EQ(zc::core_log_delete_entry(42), -6);
  EXPECT_EQ(zc::core_device_get_list(nullptr), 3);
  // The whole log is compared, so a successful bind that wrote a line of its own would fail here.
  // Start lines carry code 0, End lines the result.
  EXPECT_EQ(lines(), (std::vector<std::string>{"0|--> QuorrelLogDeleteEntry Start(entry_id:42)",
                                               "-6|<-- QuorrelLogDeleteEntry End", "0|--> QuorrelDeviceGetList Start",
                                               "3|<-- QuorrelDeviceGetList End"}));
}

TEST_F(CoreBindingTest, RealCoreBinds) {
  use(CorrinRoot::real_core());
  EXPECT_EQ(zc::bind_core(root_->bin()), zc::kBindOk);
  // Has to come before TearDown frees the core: RTLD_NOLOAD only finds a library that is still
  // loaded.
  keep_loaded(root_->bin() / "Quorrel.so");
}

TEST_F(CoreBindingTest, CoreWithoutDeviceGetInfoStaysUnboundAndEveryWrapperAnswersMinusOne) {
  use(CorrinRoot::standin_core_without_device_info());
  EXPECT_EQ(zc::bind_core(root_->bin()), zc::kBindFailed);
  EXPECT_FALSE(zc::core_bound());
  // None of these three wrappers is for the missing export, which shows that one gap leaves the
  // others unbound too.
  EXPECT_EQ(zc::core_device_get_list(nullptr), zc::kNotBound);
  EXPECT_EQ(zc::core_uty_get_cfg(nullptr), zc::kNotBound);
  EXPECT_EQ(zc::core_log_delete_entry(1), zc::kNotBound);
  const std::string log = root_->log();
  EXPECT_NE(log.find("(E) export QuorrelDeviceGetInfo not found"), std::string::npos) << log;
}

TEST_F(CoreBindingTest, MissingCoreLibraryStaysUnbound) {
  use(CorrinRoot::standin_core());
  // The fixture's constructor has already copied a core in, so it is taken away again before
  // binding.
  std::filesystem::remove(root_->bin() / "Quorrel.so");
  EXPECT_EQ(zc::bind_core(root_->bin()), zc::kBindFailed);
  EXPECT_EQ(zc::core_share_get_info(1, nullptr), zc::kNotBound);
}

TEST_F(CoreBindingTest, PasswordAndPinNeverReachTheLog) {
  use(CorrinRoot::standin_core());
  ASSERT_EQ(zc::bind_core(root_->bin()), zc::kBindOk);
  zc::core_account_get_list("admin", "secret", nullptr, nullptr);
  // A null password gives the same eight asterisks as the six letters of "secret", so the mask
  // tells neither length nor absence.
  zc::core_account_get_list(nullptr, nullptr, nullptr, nullptr);
  QUORREL_LOGENTRYPARAM param{};
  // The six characters from P to N are logged as four asterisks, while the digits around them
  // stay: 0312****99.
  zep::text::copy_to_field(param.opposite_addr, "0312P4711N99");
  zep::text::copy_to_field(param.image_tiff, "/data/SND00001.tif");
  param.image_pages = 3;
  zc::core_log_add_entry(5, 2, &param);
  zc::core_log_set_entry(9, &param);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "0|--> QuorrelAccountGetList Start(uid:admin pass:********)",
                "-2|<-- QuorrelAccountGetList End",  // no such login here
                "0|--> QuorrelAccountGetList Start(uid:(null) pass:********)", "0|<-- QuorrelAccountGetList End",
                "0|--> QuorrelLogAddEntry Start(faxlog_id:5 device_id:2)", "0|$$$ FaxNumber : 0312****99",
                "0|$$$ FilePath  : /data/SND00001.tif", "0|$$$ SendPages : 3",
                "501|<-- QuorrelLogAddEntry End",  // the stand-in's first entry id
                "0|--> QuorrelLogSetEntry Start(entry_id:9)", "0|$$$ FaxNumber : 0312****99",
                "0|$$$ FilePath  : /data/SND00001.tif", "0|$$$ SendPages : 3", "0|<-- QuorrelLogSetEntry End"}));
  // Searches the raw file, including the header and stamp columns that lines() leaves out.
  EXPECT_EQ(root_->log().find("4711"), std::string::npos);
  EXPECT_EQ(root_->log().find("secret"), std::string::npos);
}

TEST_F(CoreBindingTest, StoreUnboundAnswersMinusOneAndTheRealStoreAnswersForItself) {
  use(CorrinRoot::standin_core());
  // The fixture copies in no store until add_store() is called, so this bind has nothing to load.
  EXPECT_EQ(zc::bind_store(root_->bin()), zc::kBindFailed);  // no Smarel.so yet
  SendJobParamRecord record{};
  int32_t count = 0;
  const std::string folder = (root_->root() / "faxdata").string() + "/";
  EXPECT_EQ(zc::store_send_record(folder.c_str(), 1, &record, &count), zc::kNotBound);

  root_->add_store();
  ASSERT_EQ(zc::bind_store(root_->bin()), zc::kBindOk);
  keep_loaded(root_->bin() / "Smarel.so");
  // The log shows Status as "Req:", so 10 here against 0 in the earlier call lets the searches
  // below tell the two calls apart.
  record.Status = 10;
  EXPECT_EQ(zc::store_send_record(folder.c_str(), 1, &record, &count), -104);  // no request file
  int32_t rec_id = 0;
  RecvJobEntryRecord received{};
  // The result is not checked here but through its End line below, which must show -100 and an
  // unchanged RecID of 0.
  zc::store_create_recv_record(nullptr, &received, 10, &rec_id);
  zc::free_store();
  // After free_store() the wrapper must fall back to the unbound answer instead of calling into
  // the released library.
  EXPECT_EQ(zc::store_log_save(13, 0, "", "", "", "", nullptr, 1), zc::kNotBound);
  const auto all = lines();
  const auto first = std::find(all.begin(), all.end(), "0|--> QuorrelSendRecord Start(Req:0 Path:" + folder + ")");
  ASSERT_NE(first, all.end());
  EXPECT_EQ(*(first + 1), "-1|<-- QuorrelSendRecord End");
  const auto second = std::find(all.begin(), all.end(), "0|--> QuorrelSendRecord Start(Req:10 Path:" + folder + ")");
  ASSERT_NE(second, all.end());
  // The Start line and the five after it must exist, or the range up to second + 6 would run past
  // the end.
  ASSERT_GE(all.end() - second, 6);
  EXPECT_EQ(std::vector<std::string>(second + 1, second + 6),
            (std::vector<std::string>{"-104|<-- QuorrelSendRecord End", "0|--> ZEPCreateRecvRecord Start(Path:(null))",
                                      "-100|<-- ZEPCreateRecvRecord End(RecID:0)",
                                      "0|--> FaxLog_Save Start(Type:13 RecId:0)", "-1|<-- FaxLog_Save End(Type:13)"}));
}

}  // namespace
