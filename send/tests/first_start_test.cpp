// The send program's first start in a suite root that scripts/setup-root
// lays out from this build, as a process started from the root's bin/: the
// shipped Norbel.cfg names no fax data folder (the registry does), one
// network-direct device is registered in dev.ini there with its phone book
// DevPhoneNet.csv beside it. The start's phone-book import finds the device
// and stores its entries in NorbelNet.mdb, Norbel.cfg keeps the folder from
// then on, and no box tells of missing devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "installed_suite_root.h"
#include "zep/db.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::InstalledRoot;
using zep::testing::wait_until;

constexpr auto kImportLimit = std::chrono::seconds(60);

// The fax numbers of the address book's persons, in order; nullopt while
// the database is busy.
std::optional<std::vector<std::string>> stored_numbers(const fs::path& database) {
  try {
    zep::db::Recordset rows = zep::db::Database::open(database).open_recordset(
        "SELECT gaisenfax FROM datBrennow WHERE tourokuid > 0 ORDER BY gaisenfax");
    std::vector<std::string> numbers;
    for (; !rows.eof(); rows.move_next()) numbers.push_back(rows.get_text("gaisenfax"));
    return numbers;
  } catch (const zep::db::Error&) {
    return std::nullopt;
  }
}

TEST(FirstStart, TheDevicesPhoneBookIsImportedFromTheRegistrysFaxDataFolder) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InstalledRoot root;
  ASSERT_TRUE(root.set_up()) << root.failure();
  const fs::path norbel = root.settings() / "Norbel.cfg";
  ASSERT_EQ(zep::profile::get_string(norbel, "Configuration", "Fax Data Path", "-"), "");
  ::setenv("ZEP_MESSAGE_LOG", (root.path() / "boxes.log").c_str(), 1);
  // The scheduler is started otherwise here; nothing else reads the folder.
  zep::profile::write_string(norbel, "Configuration", "Hestor Of Starting", "1");
  const fs::path dev_ini = root.dev_ini();
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } registry[] = {{"Configuration", "RegisteredDevices", "1"}, {"Configuration", "Device", "1"},
                  {"Device01", "Type", "1"},                   {"Device01", "Status", "0"},
                  {"Device01", "Priority", "1"},               {"Device01", "DisplayName", "Office device"},
                  {"Device01", "PaperSize", "56"},             {"Device01", "Resolution", "7"}};
  for (const auto& k : registry) zep::profile::write_string(dev_ini, k.section, k.key, k.value);
  std::ofstream(root.faxdata() / "DevPhoneNet.csv", std::ios::binary)
      << "Ann Baker\t\t0311\t\t\r\nCarl Dunn\t\t0322\t\t\r\n";

  ChildProcess tollan({(root.bin() / "Tollan").string()});
  const fs::path database = root.settings() / "NorbelNet.mdb";
  const std::vector<std::string> imported = {"0311", "0322"};
  EXPECT_TRUE(wait_until([&] { return stored_numbers(database) == imported; }, kImportLimit))
      << ::testing::PrintToString(stored_numbers(database));
  tollan.kill();
  EXPECT_EQ(zep::profile::get_string(norbel, "Configuration", "Fax Data Path", ""), root.faxdata().string());
  EXPECT_FALSE(fs::exists(root.path() / "boxes.log")) << zep::testing::read_file_bytes(root.path() / "boxes.log");
  for (const char* name : {"QT_QPA_PLATFORM", "ZEP_MESSAGE_LOG"}) ::unsetenv(name);
}

}  // namespace
