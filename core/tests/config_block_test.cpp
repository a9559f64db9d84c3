// Filling the shared configuration block from Quorrel.ini and the registry:
// defaults, folders, number texts, the localized texts and object names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config_block.h"
#include "core_fixture.h"
#include "settings_reader.h"
#include "zep/dao_lock.h"
#include "zep/paths.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using zep::registry::Root;

// Serves as the registry key and, in one test, as the name of an ini section that supplies values
// the key lacks.
constexpr const char* kSubkey = "SOFTWARE\\Test\\Fax";

// A suite root with one Quorrel.ini and the product key in the registry.
class BlockFill : public ::testing::Test {
 protected:
  // The helper's own assertions only leave the helper, so the wrapper is needed to stop a test
  // whose folders were not registered.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(zep::testing::point_registry_at(root_, kSubkey));
  }

  std::string setting_path() const { return (root_ / "settings").string(); }

  // Fills a block from `ini_text` (written as the Quorrel.ini in use).
  std::unique_ptr<QUORREL_SHAREMEM> fill(const std::string& ini_text,
                                         const std::string& prefix = q::kDefaultObjectPrefix) {
    // Each call overwrites the one Quorrel.ini under the root, so a test that fills twice sees
    // only the latest text in the file. The block starts out zeroed, which is why fields without a
    // setting can be compared with zero or an empty text.
    const fs::path ini = root_.write("bin/Quorrel.ini", ini_text);
    auto block = std::make_unique<QUORREL_SHAREMEM>();
    q::fill_block(*block, {ini, kSubkey, (root_ / "bin").string(), prefix});
    return block;
  }

  zep::testing::TempRoot root_;
};

TEST_F(BlockFill, DefaultsWithoutSettings) {
  const auto block = fill("");
  const QUORREL_CFGINFO& cfg = block->cfg;
  EXPECT_EQ(cfg.DeviceMax, 1);
  EXPECT_EQ(cfg.AccountMax, 2);
  EXPECT_EQ(cfg.AddressBookMax, 3);
  EXPECT_EQ(cfg.RoutingTableMax, 3);
  EXPECT_STREQ(cfg.subkey, kSubkey);
  EXPECT_STREQ(cfg.DLLName, "Quorrel.dll");
  EXPECT_STREQ(cfg.DBName, "Quorrel.mdb");
  // An unset database folder is the Setting Path itself; the relative image
  // and temporary defaults land below it and are created.
  EXPECT_EQ(std::string(cfg.DBPath), setting_path());
  EXPECT_EQ(std::string(block->db_file_path), setting_path() + "/Quorrel.mdb");
  EXPECT_EQ(std::string(cfg.ImagePath), setting_path() + "/System/img");
  EXPECT_EQ(std::string(cfg.TempPath), setting_path() + "/System/tmp");
  EXPECT_TRUE(fs::is_directory(cfg.ImagePath));
  EXPECT_TRUE(fs::is_directory(cfg.TempPath));
  // The web default, a Windows path, is a folder under the suite root.
  EXPECT_EQ(fs::path(cfg.WebPath), zep::paths::from_windows_default("\\Inetpub\\wwwroot\\Harrowby"));
  EXPECT_TRUE(fs::is_directory(cfg.WebPath));
  EXPECT_STREQ(cfg.ImageDirectory, "Harrowby/img");

  const QUORREL_SETTINGS& s = block->settings;
  EXPECT_EQ(s.debug_mask, 0xffffff);
  EXPECT_EQ(s.db_semaphore_timer, 5000);
  EXPECT_EQ(s.device_address_setting, 32769);
  EXPECT_EQ(s.debug_log_semaphore_timer, 1000);
  EXPECT_EQ(s.mail_attach_mono, 768);
  EXPECT_EQ(s.debug_log_size, 2000000);
  // The folder comes from the registry value written in the set-up; only the file names are
  // defaults.
  EXPECT_EQ(std::string(s.debug_log_path), (root_ / "log" / "Quorrel.log").string());
  EXPECT_EQ(std::string(s.debug_log_old_path), (root_ / "log" / "Quorrel_old.log").string());
  EXPECT_STREQ(s.dao_mutex_name, zep::dao_lock::kDefaultDaoMutexName);
  EXPECT_STREQ(s.update_event_name, "TULK QUORREL Share Service UpdateLog Event");
  // This folder stays the plain setting text with its backslash, unlike the image and temporary
  // paths above, which are resolved below the Setting Path.
  EXPECT_STREQ(s.device_temporary_folder, "System\\tmpdev");
  EXPECT_STREQ(s.am, "AM");
  EXPECT_STREQ(s.loc_pm, "PM");
  EXPECT_EQ(s.era_count, 0);
  EXPECT_EQ(block->os_version.dwOSVersionInfoSize, 148);
}

TEST_F(BlockFill, ObjectNamesCarryThePrefixAndItsBlank) {
  const auto block = fill("");
  EXPECT_STREQ(block->settings.oem_object_prefix, "TULK QUORREL ");
  // A name is the prefix, one blank and the rest. The default prefix already ends in a blank, so
  // two appear in a row. Scheduler events sit at a base slot plus the event's own number.
  EXPECT_STREQ(block->object_names[q::kSlotDatabaseSemaphore], "TULK QUORREL  Database Semaphore Flag");
  EXPECT_STREQ(block->object_names[q::kSlotSchedulerEvents + q::kSchedulerDoSend],
               "TULK QUORREL  DevScdl Event Do Send");
  EXPECT_STREQ(block->object_names[q::kSlotSchedulerEvents + q::kSchedulerSendEntryEnded],
               "TULK QUORREL  DevScdl Event Send Entry Ended");
  EXPECT_EQ(q::share_memory_name("TULK QUORREL "), "TULK QUORREL  QUORREL Share Memory");
  // Walks all slots, so one that was left unfilled would fail here as an empty text.
  for (const auto& name : block->object_names) EXPECT_TRUE(std::string(name).starts_with("TULK QUORREL  "));

  // Without a blank at the end of the prefix only the joining one remains, as in "Other DevScdl
  // Thread Return".
  const auto other = fill("", "Other");
  EXPECT_STREQ(other->object_names[q::kSlotDevScdlThreadReturn], "Other DevScdl Thread Return");
}

TEST_F(BlockFill, SettingsFromTheIni) {
  // The last section carries the registry key's own name. The key exists, because the set-up wrote
  // two folders into it, but it holds no database name. Numbers may be hexadecimal: TestFlag 0x3
  // is read as 3.
  const auto block = fill(
      "[DB Configuration]\nDeviceMax=4\nCoverSheetMax=12\n"
      "[Setting]\nDAO Mutex Name=Shared Dao\nDB Semaphore Timer=250\nDebug Log Name=fax.log\n"
      "Corrin Sync Object=_QUORREL Share Service UpdateLog Event\nTestFlag=0x3\n"
      "[" + std::string(kSubkey) + "]\nQUORREL DB Name=Other.mdb\n");
  EXPECT_EQ(block->cfg.DeviceMax, 4);
  EXPECT_EQ(block->cfg.CoverSheetMax, 12);
  EXPECT_STREQ(block->settings.dao_mutex_name, "Shared Dao");
  EXPECT_EQ(block->settings.db_semaphore_timer, 250);
  EXPECT_EQ(block->settings.test_flag, 3);
  // The ini gives only the file name, which is joined to the log folder from the registry.
  EXPECT_EQ(std::string(block->settings.debug_log_path), (root_ / "log" / "fax.log").string());
  EXPECT_STREQ(block->settings.update_event_name, "_QUORREL Share Service UpdateLog Event");
  // A value missing under the existing key comes from the ini section.
  EXPECT_STREQ(block->cfg.DBName, "Other.mdb");
}

TEST_F(BlockFill, ShippedIniSettings) {
  // Read in binary so that the parser gets the shipped bytes unchanged, line ends included.
  std::ifstream shipped(fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "Quorrel.ini", std::ios::binary);
  ASSERT_TRUE(shipped.good());
  const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  const auto block = fill(text);
  // The prefix keeps its trailing blank, so every name has two blanks in a row.
  EXPECT_STREQ(block->settings.oem_object_prefix, "TULK QUORREL ");
  EXPECT_STREQ(block->settings.dao_mutex_name, zep::dao_lock::kDefaultDaoMutexName);
  // The event the sharing library creates with its default (empty) prefix.
  EXPECT_STREQ(block->settings.update_event_name, "_QUORREL Share Service UpdateLog Event");
  // Neither the keep-files bit nor the snapshot bit is on.
  EXPECT_EQ(block->settings.debug_mask & 0x20, 0);
  EXPECT_EQ(block->settings.debug_mask & 0x800000, 0);
  // Together with the two checks above this fixes the mask exactly: 0xffffff without 0x800020 is
  // 0x7fffdf, so every other one of the 24 bits must be on.
  EXPECT_EQ(block->settings.debug_mask | 0x800020, 0xffffff);
  // The first folder does not exist, so the choice falls on bin, where the fill above wrote the
  // shipped text. The fill was handed the test's key directly, so the subkey is checked only here.
  const q::IniChoice choice = q::choose_quorrel_ini(root_ / "nowhere", root_ / "bin");
  EXPECT_EQ(choice.subkey, q::kDefaultSubkey);
}

TEST_F(BlockFill, EmptyDaoMutexNameFallsBackToTheSharedDefault) {
  // The key is present but blank, a different case from a missing key, and it must give the same
  // default name.
  const auto block = fill("[Setting]\nDAO Mutex Name=\n");
  EXPECT_STREQ(block->settings.dao_mutex_name, zep::dao_lock::kDefaultDaoMutexName);
}

TEST_F(BlockFill, DebugMaskIsANumberText) {
  // Decimal and hexadecimal texts are both accepted. The plain 0 matters because it must switch
  // the mask off and not be taken for an unset value, which would give 0xffffff.
  const std::pair<const char*, int32_t> cases[] = {{"0", 0}, {"0x4", 4}, {"4", 4}, {"0x7fffdf", 0x7fffdf}};
  for (const auto& [text, mask] : cases)
    EXPECT_EQ(fill("[Setting]\nDebug=" + std::string(text) + "\n")->settings.debug_mask, mask) << text;
}

TEST_F(BlockFill, ErasMonthsAndHalfDays) {
  // Eras are read in number order up to the first empty name: the blank second name ends the list
  // at one era, and the third is not read. Month keys count from 1 and land one index lower, so
  // ShortMonth12 is index 11, while weekday keys count from 0 and keep their number.
  const auto block = fill(
      "[Localize]\nNengou Name1=Era A\nNengou Start1=1989/1/8\nNengou Name2=\n"
      "Nengou Name3=Never read\nMonth1=January\nShortMonth12=Dec\nAM=am\nLocPM=pm-local\n"
      "WDay0=Sunday\nLocWDay6=Sat\nDefault Charset=-1\n");
  const QUORREL_SETTINGS& s = block->settings;
  ASSERT_EQ(s.era_count, 1);
  EXPECT_STREQ(s.eras[0].name, "Era A");
  EXPECT_EQ(s.eras[0].start.wYear, 1989);
  EXPECT_EQ(s.eras[0].start.wMonth, 1);
  EXPECT_EQ(s.eras[0].start.wDay, 8);
  EXPECT_STREQ(s.eras[2].name, "");
  EXPECT_STREQ(s.month[0], "January");
  EXPECT_STREQ(s.short_month[11], "Dec");
  EXPECT_STREQ(s.loc_am, "am");  // LocAM defaults to the AM text read
  EXPECT_STREQ(s.loc_pm, "pm-local");
  EXPECT_STREQ(s.wday[0], "Sunday");
  EXPECT_STREQ(s.loc_wday[6], "Sat");
  EXPECT_EQ(s.default_charset, -1);
}

TEST_F(BlockFill, EraStartsWithMissingParts) {
  // A missing month or day becomes 1 and a missing year becomes 0, so "1989/4" is 1 April 1989 and
  // an empty text is year 0, month 1, day 1.
  const std::pair<const char*, std::array<int, 3>> cases[] = {
      {"1989", {1989, 1, 1}}, {"1989/4", {1989, 4, 1}}, {"", {0, 1, 1}}, {"2019/5/1", {2019, 5, 1}}};
  for (const auto& [text, ymd] : cases) {
    const auto block =
        fill("[Localize]\nNengou Name1=E\nNengou Start1=" + std::string(text) + "\n");
    const QUORREL_SYSTEMTIME& start = block->settings.eras[0].start;
    EXPECT_EQ(start.wYear, ymd[0]) << text;
    EXPECT_EQ(start.wMonth, ymd[1]) << text;
    EXPECT_EQ(start.wDay, ymd[2]) << text;
  }
}

TEST_F(BlockFill, LongTextsAreCutInsideTheirFields) {
  // 400 characters are longer than either field. The first keeps 127 and the second 255, and each
  // still ends with its terminator.
  const std::string long_name(400, 'n');
  const auto block = fill("[Setting]\nCorrin Sync Object=" + long_name + "\nKill Proc=" + long_name + "\n");
  EXPECT_EQ(std::string(block->settings.update_event_name), long_name.substr(0, 127));
  EXPECT_EQ(std::string(block->settings.kill_proc), long_name.substr(0, 255));
  // The neighbour after the cut field is untouched.
  EXPECT_EQ(block->settings.kill_option[0], '\0');
}

}  // namespace
