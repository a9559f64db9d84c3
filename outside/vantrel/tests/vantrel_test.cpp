// Tests of Vantrel.so, bound by path from the build's program folder as the
// scheduler binds it: all 25 exports exist; ZepGetSystemValue fills the
// table the builder fills and then the fields left to this library, from
// Hestor.cfg and the registry; a refused table is refused here too; the send
// work record is reached through the table's handle; without the device
// command service the device entries answer as for an absent device.
#include "zep/vantrel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_root.h"
#include "zep/handle_table.h"
#include "zep/library.h"
#include "zep/registry.h"
#include "zep/send_work.h"
#include "zep/text.h"

namespace {

namespace vantrel = zep::vantrel;
using zep::registry::Root;

// Runs each test in a temporary root: SetUp() writes the configuration and registry values, binds
// the library and takes its table's address. The table is not filled there, so a test first writes
// the settings it needs and then calls fill().
class Vantrel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old folder is saved before the change so that TearDown() can go back to it. BravCtrl.cfg
    // is written below into the folder that becomes current here.
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "bin");
    // The table builder's ring-log lines go to the temporary folder: keep
    // them inside the root.
    ::setenv("TMPDIR", (root_ / "log").c_str(), 1);
    // The two subkeys named here must match the registry keys set below, or the paths stored there
    // are not found.
    root_.write("bin/BravCtrl.cfg",
                "[initialization]\nsubkey=Software\\Zep\\Device\nfax_subkey=Software\\Zep\\Fax\n"
                "[DisplayItem]\nSchedulerCaption=Zep Scheduler\n");
    // Programs come from the build's folder, while settings and fax data stay inside the temporary
    // root.
    zep::registry::set_text(Root::LocalMachine, "Software\\Zep\\Device", "Directory Path", ZEP_TEST_BIN_DIR);
    zep::registry::set_text(Root::LocalMachine, "Software\\Zep\\Device", "Setting Path",
                            (root_ / "settings").string());
    zep::registry::set_text(Root::LocalMachine, "Software\\Zep\\Fax", "Fax Data Path",
                            (root_ / "faxdata").string());
    library_ = zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, vantrel::kLibraryName);
    // A fatal failure here skips the test body, but TearDown() still runs, and by now old_folder_
    // holds a value.
    ASSERT_TRUE(library_.loaded()) << library_.error();
    table_ = library_.function<vantrel::TableAddressEntry>("ZepGetTableAddress")();
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    // The process leaves the root's bin folder before root_ is destroyed with the fixture.
    std::filesystem::current_path(old_folder_);
  }
  int32_t fill() { return library_.function<vantrel::SystemValueEntry>("ZepGetSystemValue")(table_, 0); }
  // Replaces the whole file, so one call must carry all the keys of a test, each ended by a
  // newline. It has to come before fill(), which reads the values.
  void hestor(const std::string& keys) { root_.write("settings/Hestor.cfg", "[ZEP Control]\n" + keys); }

  zep::testing::TempRoot root_;
  std::filesystem::path old_folder_;
  zep::library::Library library_;
  // Points at the library's own table, so it is valid only while library_ stays loaded.
  ZEP_SYSTEM_TABLE* table_ = nullptr;
};

TEST_F(Vantrel, HasAllTwentyFiveExports) {
  for (const char* name : vantrel::kExportNames) EXPECT_NE(library_.find(name), nullptr) << name;
}

TEST_F(Vantrel, SystemValueFillsTheLibraryFieldsFromHestorCfg) {
  // The values differ from the defaults, so a key that was not read shows up: Receive Timer is 45
  // where the default gives 30. Cfp Norbel must be non-zero for the timer to be read at all.
  hestor("Cfp Norbel=1\nReceive Timer=45\nNetwork Norbel=1\nReceive Notice=2\nOutput Timer=9\n"
         "Scanner Data Path=/srv/scan\nScanner Application Mode=2\nScanner File Format=1\n"
         "Scanner Receive Notice=1\nFax Data Path=/srv/faxdata\n");
  ASSERT_EQ(fill(), vantrel::kOk);
  struct Field {
    const char* name;
    // Widened to one type, so that a single loop can compare fields of different integer types.
    int64_t actual;
    int64_t expected;
  };
  const Field fields[] = {
      {"PollPeriod", table_->PollPeriod, 1},       {"TrayIconOn", table_->TrayIconOn, 1},
      {"MenuInfoNumber", table_->MenuInfoNumber, 0}, {"NetworkFaxOn", table_->NetworkFaxOn, 1},
      {"ReceiveNoticeMode", table_->ReceiveNoticeMode, 2},
      {"ReceivePeriod", table_->ReceivePeriod, 45}, {"WaitPeriod", table_->WaitPeriod, 1},
      {"SendPeriod (builder)", table_->SendPeriod, 9}, {"PlatformId", table_->PlatformId, 2},
      {"ScanApplicationMode", table_->ScanApplicationMode, 2},
      {"ScanFileFormat", table_->ScanFileFormat, 1},
      {"ScanReceiveNotice", table_->ScanReceiveNotice, 1},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  // The configured "/srv/scan" has no trailing slash; with_separator() adds it. The one Fax Data
  // Path fills both the send and the receive folder.
  EXPECT_EQ(zep::text::read_field(table_->ScanDataPath), "/srv/scan/");
  EXPECT_EQ(zep::text::read_field(table_->SendDataFolder), "/srv/faxdata/");
  EXPECT_EQ(zep::text::read_field(table_->ReceiveDataFolder), "/srv/faxdata/");
  EXPECT_EQ(zep::text::read_field(table_->WindowCaption), "Zep Scheduler");
  EXPECT_EQ(zep::text::read_field(table_->DirectoryPath), ZEP_TEST_BIN_DIR);
}

TEST_F(Vantrel, DefaultsWithoutHestorCfg) {
  ASSERT_EQ(fill(), vantrel::kOk);
  // With Cfp Norbel at its default of 0, SystemState::fill() skips both periods, so these zeros
  // are what the table builder left. The unary plus hands the macro a copy instead of a reference
  // to the field.
  EXPECT_EQ(+table_->ReceivePeriod, 0) << "Cfp Norbel off";
  EXPECT_EQ(+table_->WaitPeriod, 0);
  EXPECT_EQ(+table_->NetworkFaxOn, 0);
  EXPECT_EQ(+table_->ReceiveNoticeMode, 0);
  EXPECT_EQ(+table_->PollPeriod, 1);
  EXPECT_EQ(zep::text::read_field(table_->ScanDataPath), "") << "no folder: not the root folder";
  // The empty Hestor.cfg "Fax Data Path" falls back to the registry's.
  EXPECT_EQ(zep::text::read_field(table_->SendDataFolder), (root_ / "faxdata").string() + "/");
}

TEST_F(Vantrel, CfpNorbelOnWithoutReceiveTimerTakesThirtySeconds) {
  hestor("Cfp Norbel=1\n");
  ASSERT_EQ(fill(), vantrel::kOk);
  // The default of 30 applies only inside the Cfp Norbel branch; with the key off the period is 0,
  // as in the test above.
  EXPECT_EQ(+table_->ReceivePeriod, 30);
  EXPECT_EQ(+table_->WaitPeriod, 1);
}

TEST_F(Vantrel, RefusedTableIsRefused) {
  root_.write("settings/Protocol.Cfg", "[Protocol Control]\nPort Name=XYZ\n");
  // SystemState::fill() passes on any builder result other than kBuilt unchanged, before it sets a
  // field of its own.
  EXPECT_EQ(fill(), -10);
  root_.write("bin/BravCtrl.cfg", "[initialization]\nsubkey=Software\\Missing\n");
  EXPECT_EQ(fill(), -10);
  // Called directly because fill() passes table_; a null table has a result code of its own.
  EXPECT_EQ(library_.function<vantrel::SystemValueEntry>("ZepGetSystemValue")(nullptr, 0),
            vantrel::kNoTable);
}

TEST_F(Vantrel, SendWorkIsReachedThroughTheTablesHandle) {
  ASSERT_EQ(fill(), vantrel::kOk);
  ASSERT_NE(+table_->SendWork, zep::handles::kNoHandle);
  // The test resolves a handle that the library registered, so both sides must share one handle
  // table.
  auto* work = zep::handles::look_up_as<SendWorkRecord>(table_->SendWork);
  ASSERT_NE(work, nullptr);
  work->RecId = 77;  // the block is writable memory of the library
  // Kept aside because the second fill() writes the field again. The same handle and the surviving
  // 77 show that a refill neither replaces nor clears the block.
  const uint32_t first = table_->SendWork;
  ASSERT_EQ(fill(), vantrel::kOk);
  EXPECT_EQ(+table_->SendWork, first) << "one block for the library's lifetime";
  EXPECT_EQ(+zep::handles::look_up_as<SendWorkRecord>(table_->SendWork)->RecId, 77);
  EXPECT_NE(zep::handles::look_up(table_->LocalCaps), nullptr);
}

TEST_F(Vantrel, DeviceEntriesAnswerAsAnAbsentDeviceWithoutTheService) {
  // Must come before the change of DirectoryPath below, since filling sets that field back to the
  // registry's folder.
  ASSERT_EQ(fill(), vantrel::kOk);
  // No service runs and the program folder has none to start.
  zep::text::copy_to_field(table_->DirectoryPath, (root_ / "bin").string());
  for (const char* name : {"Init_ProcCtrl", "FaxRecv_ProcCtrl", "ScnRecv_ProcCtrl", "Cancel_ProcCtrl"})
    EXPECT_EQ(library_.function<vantrel::DeviceEntry>(name)(1, table_), vantrel::kDeviceAbsent) << name;
  // A send that cannot be passed on has its own answer, kSendNotTaken, unlike the entries in the
  // loop.
  EXPECT_EQ(library_.function<vantrel::DeviceEntry>("Tollan_ProcCtrl")(1, table_), vantrel::kSendNotTaken);
  int32_t value = 0;
  EXPECT_EQ(library_.function<vantrel::EndWaitEntry>("EndWait_ProcCtrl")(1, table_, &value),
            vantrel::kDeviceAbsent);
  // No job or fax is waiting, so the end-wait leaves no event number in value.
  EXPECT_EQ(value, 0);
  library_.function<vantrel::ExitEntry>("Exit_ProcCtrl")(1, table_);
}

}  // namespace
