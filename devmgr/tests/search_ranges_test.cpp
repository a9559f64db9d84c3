// The search ranges of Norbel.cfg: how many addresses a value makes the
// search scan (malformed, reversed and out-of-range values count 0), reading
// up to the first gap, clearing, and the server ranges with their sealed
// passwords: round trip, a clear value of an older file, a value sealed
// under another installation's key, the key file's mode, and a key maker
// that died before its key was in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "devmgr_fixture.h"
#include "zep/secret_codec.h"
#include "zep/devmgr/search_ranges.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::devmgr;
using zep::SecretCodec;
using zep::kSecretKeyFile;

struct CountCase {
  const char* name;
  std::string value;
  uint64_t count;
};

class RangeCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RangeCount, AddressesFromStartToEnd) { EXPECT_EQ(RangeAddressCount(GetParam().value), GetParam().count); }

INSTANTIATE_TEST_SUITE_P(
    Values, RangeCount,
    ::testing::Values(CountCase{"subnet", "192.168.1.1:192.168.1.254", 254},
                      CountCase{"single", "192.168.1.10:192.168.1.10", 1},
                      CountCase{"leading_zeros", "192.168.001.010:192.168.001.012", 3},
                      CountCase{"across_octets", "10.0.0.250:10.0.1.4", 11},
                      CountCase{"end_below_start", "192.168.1.20:192.168.1.10", 0},
                      CountCase{"octet_above_255", "192.168.1.1:192.168.1.256", 0},
                      CountCase{"no_colon", "192.168.1.1", 0},
                      CountCase{"colon_too_late", "192.168.1.1     :192.168.1.2", 0},
                      CountCase{"three_octets", "192.168.1:192.168.1.2", 0},
                      CountCase{"letters", "192.168.a.1:192.168.1.2", 0},
                      CountCase{"four_digits", "192.168.0001.1:192.168.1.2", 0},
                      CountCase{"end_too_long", "1.1.1.1:192.168.100.1000", 0},
                      CountCase{"empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeParse, AWellFormedRangeKeepsTheTextsAsTyped) {
  const auto range = ParseNetworkRange("192.168.001.010:192.168.1.20");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->start.dotted, "192.168.001.010");
  EXPECT_EQ(range->start.octets, (std::array<int32_t, 4>{192, 168, 1, 10}));
  EXPECT_EQ(range->end.octets, (std::array<int32_t, 4>{192, 168, 1, 20}));
  EXPECT_EQ(range->last - range->first, 10u);
}

TEST(RangeList, ReadingStopsAtTheFirstGapAndClearingBlanksOnlyWhatItReads) {
  zep::testing::DevmgrRoot root;
  root.root().write("settings/Norbel.cfg", "[NetworkDirectlyConnected]\nrange0=10.0.0.1:10.0.0.9\n"
                                           "range2=10.0.2.1:10.0.2.9\n");
  const SettingsFiles files = root.files();
  EXPECT_EQ(ReadRanges(files, kRangeKindNetworkDirect), (std::vector<std::string>{"10.0.0.1:10.0.0.9"}));
  std::string value;
  EXPECT_EQ(IsRangeEmpty(files, kRangeKindNetworkDirect, 1, value), 1);
  EXPECT_EQ(IsRangeEmpty(files, kRangeKindNetworkDirect, 2, value), 0);
  EXPECT_EQ(value, "10.0.2.1:10.0.2.9");
  EXPECT_EQ(IsRangeEmpty(files, 7, 0, value), 1);

  ClearRangesFrom(files, kRangeKindNetworkDirect, 0);
  const std::string norbel = files.NorbelCfgPath();
  EXPECT_EQ(zep::profile::find_string(norbel, "NetworkDirectlyConnected", "range0").value_or("-"), "");
  EXPECT_EQ(zep::profile::find_string(norbel, "NetworkDirectlyConnected", "range2").value_or("-"),
            "10.0.2.1:10.0.2.9");

  WriteRange(files, kRangeKindServerLocal, 0, "PC1:acct:pw:1");
  EXPECT_EQ(ReadRanges(files, kRangeKindServerLocal), (std::vector<std::string>{"PC1:acct:pw:1"}));
}

class RangePasswords : public ::testing::Test {
 protected:
  SecretCodec codec() const { return SecretCodec((root_.path() / "settings").string()); }
  fs::path key_file() const { return root_.path() / "settings" / kSecretKeyFile; }
  zep::testing::DevmgrRoot root_;
};

TEST_F(RangePasswords, RoundTripThroughTheStoredValue) {
  const ServerRange range{"PC7", "faxacct", "pa:ss word", "1"};
  const auto stored = FormatServerRange(range, codec());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->find("pa:ss"), std::string::npos) << "the password is stored in clear";
  // Four fields: the sealed one holds no colon.
  EXPECT_EQ(std::count(stored->begin(), stored->end(), ':'), 3);
  EXPECT_NE(stored->find(":zep1!"), std::string::npos);

  // Through the file: a sealed value is longer than 259 bytes when the
  // password is long, and the server sections are read whole.
  const SettingsFiles files = root_.files();
  const ServerRange long_range{"WG", "acct", std::string(300, 'p'), "0"};
  WriteRange(files, kRangeKindServerNetwork, 0, *stored);
  WriteRange(files, kRangeKindServerNetwork, 1, *FormatServerRange(long_range, codec()));
  const auto values = ReadRanges(files, kRangeKindServerNetwork);
  ASSERT_EQ(values.size(), 2u);
  const ServerRange back = ParseServerRange(values[0], codec());
  EXPECT_EQ(back.name, "PC7");
  EXPECT_EQ(back.account, "faxacct");
  EXPECT_EQ(back.password, "pa:ss word");
  EXPECT_EQ(back.name_kind, "1");
  EXPECT_EQ(ParseServerRange(values[1], codec()).password, std::string(300, 'p'));
  // Sealing the same password twice gives two values (a fresh nonce each).
  EXPECT_NE(*codec().Protect("same"), *codec().Protect("same"));
}

TEST_F(RangePasswords, AClearValueOfAnOlderFileReadsAsItIs) {
  const ServerRange back = ParseServerRange("PC1:acct:plain:1", codec());
  EXPECT_EQ(back.password, "plain");
  EXPECT_EQ(ParseServerRange(":acct::0", codec()).password, "");
  EXPECT_FALSE(fs::exists(key_file())) << "reading makes no key";
}

TEST_F(RangePasswords, AValueSealedUnderAnotherKeyOrDamagedReadsEmpty) {
  const std::string sealed = *codec().Protect("secret");
  // Another installation: its own key.
  zep::testing::TempRoot other;
  fs::create_directories(other.path() / "settings");
  const SecretCodec foreign((other.path() / "settings").string());
  EXPECT_EQ(foreign.Reveal(sealed), "");
  EXPECT_EQ(codec().Reveal(sealed), "secret");
  std::string damaged = sealed;
  // A character inside the sealed bytes (the last ones may be padding bits).
  damaged[20] = damaged[20] == 'A' ? 'B' : 'A';
  EXPECT_EQ(codec().Reveal(damaged), "");
  EXPECT_EQ(codec().Reveal("zep1!not base64"), "");
  EXPECT_EQ(codec().Reveal("zep1!"), "");
}

TEST_F(RangePasswords, TheKeyIsTheOwnersAloneOrTheSuiteGroups) {
  ASSERT_TRUE(codec().Protect("x").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to a group";
  const fs::path group_folder = root_.path() / "groupsettings";
  fs::create_directories(group_folder);
  constexpr gid_t kSuiteGroup = 64120;
  ASSERT_EQ(::chown(group_folder.c_str(), 0, kSuiteGroup), 0);
  fs::permissions(group_folder, fs::perms(0770), fs::perm_options::replace);
  const SecretCodec group_codec(group_folder.string());
  ASSERT_TRUE(group_codec.Protect("x").has_value());
  ASSERT_EQ(::stat((group_folder / kSecretKeyFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, kSuiteGroup);
}

TEST_F(RangePasswords, AKeyMakerThatDiedLeavesNoShortKey) {
  // A maker killed after writing part of its temporary file: the key's name
  // is not taken, so the next seal makes a whole key.
  root_.root().write("settings/Dovrik.key.Xa1b2c", "short");
  const auto sealed = codec().Protect("after");
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  EXPECT_EQ(codec().Reveal(*sealed), "after");
}

TEST_F(RangePasswords, MakersAtTheSameTimeEndWithOneKey) {
  // Rounds of makers released together: one that finds no key while another
  // links its own must seal under the linked key, not fail.
  for (int round = 0; round < 50; ++round) {
    fs::remove(key_file());
    std::vector<std::string> sealed(8);
    std::latch start(static_cast<std::ptrdiff_t>(sealed.size()));
    std::vector<std::thread> makers;
    for (std::size_t i = 0; i < sealed.size(); ++i)
      makers.emplace_back([&, i] {
        start.arrive_and_wait();
        sealed[i] = codec().Protect("p" + std::to_string(i)).value_or("");
      });
    for (auto& maker : makers) maker.join();
    for (std::size_t i = 0; i < sealed.size(); ++i)
      ASSERT_EQ(codec().Reveal(sealed[i]), "p" + std::to_string(i)) << "round " << round;
  }
}

TEST_F(RangePasswords, ADamagedKeyIsNotReplaced) {
  root_.root().write("settings/Dovrik.key", "too short");
  EXPECT_FALSE(codec().Protect("x").has_value()) << "nothing is stored in clear either";
  EXPECT_EQ(fs::file_size(key_file()), 9u);
  // Without a Setting Path there is no key at all.
  EXPECT_FALSE(SecretCodec("").Protect("x").has_value());
  EXPECT_EQ(SecretCodec("").Protect("").value_or("-"), "");
}

}  // namespace
