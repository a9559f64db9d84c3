// The share exports through the built Quorrel.so: one table of stored
// fax-data values over account 1 (the shared account) and account 2, with
// and without the registry's "Fax Data Path", resolved below the
// shared-folders root; the other settings stored and returned unchanged; the
// refused arguments and a missing row.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
using zep::registry::Root;

// Calls the two share functions through entry points looked up in the built library and compares
// what they return with the Account rows and registry values behind them. The suite is opened
// once, while each test starts with a fresh database, a second account and a known shared-folders
// root. Fax-data text goes into a row unchanged and is turned into a path when it is read back, so
// the tests look at both the stored and the returned form.
constexpr const char* kSubkey = "SOFTWARE\\Test\\ShareExports";

class ShareExports : public zep::testing::QuorrelLibraryTest<ShareExports> {
 protected:
  static void SetUpTestSuite() {
    open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=ShareExports\nDB Semaphore Timer=3000\n"));
  }
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    db::Database database = db::Database::open(db_file());
    database.execute("INSERT INTO Account (id, name) VALUES (2, 'second')");
    fs::create_directories(shares() / "Present");
    // The "local" row expects its text back without the root, unlike "Fax", for which no folder is
    // made here.
    fs::create_directories(work() / "local");
    ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, kSubkey, "QUORREL Shared Folders Root Path",
                                        shares().string()));
    // Removes a value an earlier test may have left, since it would change what account 1 gets.
    zep::registry::delete_value(Root::LocalMachine, kSubkey, "Fax Data Path");
  }
  static fs::path shares() { return work().parent_path() / "shares"; }
  static fs::path settings() { return work().parent_path() / "settings"; }

  // These initializers run as the fixture is constructed, after SetUpTestSuite and before SetUp.
  decltype(&QuorrelShareGetInfo) get_ = entry<decltype(&QuorrelShareGetInfo)>("QuorrelShareGetInfo");
  decltype(&QuorrelShareSetInfo) set_ = entry<decltype(&QuorrelShareSetInfo)>("QuorrelShareSetInfo");
};

TEST_F(ShareExports, FaxDataResolvedBelowTheRoot) {
  const std::string root = shares().string();
  // Root, slash and value always come to 261 characters: a root of 40 gives 40 + 1 + 220. The root
  // must be shorter than 260, or the unsigned subtraction wraps.
  const std::string long_value(260 - root.size(), 'x');
  struct Case {
    int32_t account;
    std::optional<std::string> stored;  // nullopt: Null
    std::optional<std::string> registry;
    int32_t result;
    std::string expected;
  };
  // For account 1 the registry path replaces Null and the exact text "FaxData", but not "faxdata";
  // account 2 ignores it. An empty text is not Null and gives the root with a slash.
  const Case cases[] = {
      {1, std::nullopt, std::nullopt, 0, settings().string() + "/FaxData"},
      {1, std::nullopt, "/data/fax", 0, "/data/fax"},
      {2, std::nullopt, "/data/fax", 0, ""},
      {1, "FaxData", std::nullopt, 0, root + "/FaxData"},
      {1, "FaxData", "/data/fax", 0, "/data/fax"},
      {1, "faxdata", "/data/fax", 0, root + "/faxdata"},
      {2, "FaxData", "/data/fax", 0, root + "/FaxData"},
      {2, "Fax", std::nullopt, 0, root + "/Fax"},
      {2, "Present", std::nullopt, 0, root + "/Present"},
      {2, "local", std::nullopt, 0, "local"},
      {2, "sub\\dir", std::nullopt, 0, root + "/sub/dir"},
      {2, "/elsewhere/none", std::nullopt, 0, "/elsewhere/none"},
      {2, "", std::nullopt, 0, root + "/"},
      {2, long_value, std::nullopt, -12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.account) + " " + c.stored.value_or("(Null)") + " " + c.registry.value_or("-"));
    {
      // The enclosing block ends this connection before get_ reads the row.
      db::Database database = db::Database::open(db_file());
      database.execute("UPDATE Account SET share_fax_data = ?, share_type = 3 WHERE id = ?",
                       {c.stored ? db::Param(*c.stored) : db::Param(nullptr), c.account});
    }
    // Rows share one registry, so a row without a value has to delete the one before it.
    if (c.registry)
      ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, kSubkey, "Fax Data Path", *c.registry));
    else
      zep::registry::delete_value(Root::LocalMachine, kSubkey, "Fax Data Path");
    QUORREL_SHAREINFO info;
    // Filling the struct with nonzero bytes proves that an expected empty fax_data was written by
    // the call, also when it returns -12.
    std::memset(&info, 0x41, sizeof info);
    EXPECT_EQ(get_(c.account, &info), c.result);
    EXPECT_EQ(std::string(zep::text::read_field(info.fax_data)), c.expected);
    if (c.result == 0) { EXPECT_EQ(info.type, 3); }
  }
}

TEST_F(ShareExports, SettingsStoredAsGiven) {
  QUORREL_SHAREINFO given{};
  given.type = 5;
  zep::text::copy_to_field(given.fax_data, "Fax");
  zep::text::copy_to_field(given.reserve1, "one");
  ASSERT_EQ(set_(2, &given), 0);
  QUORREL_SHAREINFO read{};
  ASSERT_EQ(get_(2, &read), 0);
  EXPECT_EQ(read.type, 5);
  EXPECT_EQ(std::string(read.fax_data), shares().string() + "/Fax");
  EXPECT_STREQ(read.reserve1, "one");
  EXPECT_STREQ(read.reserve2, "");
  db::Database database = db::Database::open(db_file());
  // Reads the column directly: the root seen in read.fax_data was added on reading and never
  // stored.
  EXPECT_EQ(database.open_recordset("SELECT share_fax_data FROM Account WHERE id = 2").get_text(0), "Fax");

  // Account 0 and a null struct give -8, while an account number without a row gives -12, the same
  // result as a path that is too long.
  EXPECT_EQ(get_(0, &read), -8);
  EXPECT_EQ(get_(2, nullptr), -8);
  EXPECT_EQ(set_(0, &given), -8);
  EXPECT_EQ(set_(2, nullptr), -8);
  EXPECT_EQ(get_(99, &read), -12);
  EXPECT_EQ(set_(99, &given), -12);
}

}  // namespace
