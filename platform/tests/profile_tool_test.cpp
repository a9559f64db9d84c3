// zep-profile, the install scripts' access to settings files: a shipped
// file's keys added to an existing one that lacks them (its own values kept,
// sections and keys matched without regard to case), and a value read as the
// programs read it.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "temp_root.h"
#include "zep/profile.h"

namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

std::string tool() { return std::string(ZEP_TEST_BIN_DIR) + "/zep-profile"; }

TEST(ProfileToolTest, AddsTheShippedKeysAFileLacksAndKeepsItsOwnValues) {
  zep::testing::TempRoot root;
  const auto shipped = root.write("dist/Norbel.cfg",
                                  "[Configuration]\nFax Data Path=\nCountryCode=1\nOBJECT NAME=Pellmark TIFF Object\n"
                                  "[Pellmark]\nDeviceConnectionRetry=2\n");
  const auto target = root.write("settings/Norbel.cfg",
                                 "[configuration]\nfax data path=/srv/fax\ncountrycode=81\nAutoPreview=1\n");
  ChildProcess add({tool(), "add-missing", shipped.string(), target.string()}, ChildOptions{.pipe_stdout = true});
  const auto result = add.finish(std::chrono::seconds(30));
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "[Configuration] OBJECT NAME added\n[Pellmark] DeviceConnectionRetry added\n");
  EXPECT_EQ(zep::profile::get_string(target, "Configuration", "Fax Data Path", "-"), "/srv/fax");
  EXPECT_EQ(zep::profile::get_string(target, "Configuration", "CountryCode", "-"), "81");
  EXPECT_EQ(zep::profile::get_string(target, "Configuration", "AutoPreview", "-"), "1");
  EXPECT_EQ(zep::profile::get_string(target, "Configuration", "OBJECT NAME", "-"), "Pellmark TIFF Object");
  EXPECT_EQ(zep::profile::get_string(target, "Pellmark", "DeviceConnectionRetry", "-"), "2");

  // A second run has nothing to add; a missing target is made whole.
  ChildProcess again({tool(), "add-missing", shipped.string(), target.string()}, ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(again.finish(std::chrono::seconds(30)).output, "");
  const auto made = root / "settings" / "New.cfg";
  ChildProcess make({tool(), "add-missing", shipped.string(), made.string()}, ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(make.finish(std::chrono::seconds(30)).exit_code, 0);
  EXPECT_EQ(zep::profile::get_string(made, "Configuration", "CountryCode", "-"), "1");

  ChildProcess get({tool(), "get", target.string(), "CONFIGURATION", "object name"}, ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(get.finish(std::chrono::seconds(30)).output, "Pellmark TIFF Object\n");
  ChildProcess fallback({tool(), "get", target.string(), "Configuration", "Missing", "dflt"},
                        ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(fallback.finish(std::chrono::seconds(30)).output, "dflt\n");
  ChildProcess wrong({tool(), "add-missing", shipped.string()});
  EXPECT_EQ(wrong.wait_exit(std::chrono::seconds(30)), 2);
}

}  // namespace
