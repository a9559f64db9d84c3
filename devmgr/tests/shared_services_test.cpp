// Shared services: this PC's family and network names (the workgroup from
// Samba's real testparm), the address records and subnet ranges, the text
// checks, and the address book and journal runs after a device is freed
// (argument vector, order, each awaited), and the mail account test through
// the real Osprel.so against dovecot.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devmgr_fixture.h"
#include "mail_peers.h"
#include "removal_programs.h"
#include "zep/devmgr/shared_services.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::devmgr;

// The Windows 9x version has no meaning for the NT family, hence -2. ZEP_COMPUTER_NAME takes the
// place of the machine's own name, which makes the last check independent of the host; it is unset
// again for later tests.
TEST(PcNames, FamilyNtProviderSmbAndTheComputerName) {
  EXPECT_EQ(GetOsFamily(), kOsFamilyNt);
  EXPECT_EQ(GetWin9xVersion(), -2);
  std::string provider;
  EXPECT_EQ(GetNetworkProviderName(provider), 0);
  EXPECT_EQ(provider, "SMB");
  ::setenv("ZEP_COMPUTER_NAME", "PC7", 1);
  std::string name;
  EXPECT_EQ(GetThisComputerName(name), 0);
  EXPECT_EQ(name, "PC7");
  ::unsetenv("ZEP_COMPUTER_NAME");
}

// Every route returns 0, so the caller gets a usable name even without Samba. The configuration
// files are passed explicitly, which keeps the host's own smb.conf out of the result.
TEST(PcNames, WorkgroupFromSambasSettingsOrWorkgroup) {
  zep::testing::TempRoot root;
  const fs::path conf = root.write("smb.conf", "[global]\n   workgroup = FAXGROUP\n");
  std::string workgroup;
  EXPECT_EQ(GetWorkgroupName(workgroup, WorkgroupSource{"testparm", conf.string()}), 0);
  EXPECT_EQ(workgroup, "FAXGROUP");
  // Samba's own default when the file names none.
  const fs::path plain = root.write("plain.conf", "[global]\n");
  EXPECT_EQ(GetWorkgroupName(workgroup, WorkgroupSource{"testparm", plain.string()}), 0);
  EXPECT_EQ(workgroup, "WORKGROUP");
  // No Samba at all.
  EXPECT_EQ(GetWorkgroupName(workgroup, WorkgroupSource{(root.path() / "no-testparm").string(), ""}), 0);
  EXPECT_EQ(workgroup, "WORKGROUP");
}

TEST(Addresses, ParseKeepsEveryFormAndRefusesLongTexts) {
  AddressRecord record;
  EXPECT_EQ(ParseAddress(record, "192.168.001.010"), 0);
  // Leading zeros are read as decimal, not octal: "010" is 10 and not 8. The octet texts and the
  // dotted text keep the zeros as typed.
  EXPECT_EQ(record.octets, (std::array<int32_t, 4>{192, 168, 1, 10}));
  EXPECT_EQ(record.octet_texts[3], "010");
  EXPECT_EQ(record.dotted, "192.168.001.010");
  // This text has 16 characters, one more than the longest dotted IPv4 form such as
  // 192.168.100.100. It is refused with 1, and the record keeps the address parsed before.
  EXPECT_EQ(ParseAddress(record, "192.168.100.1000"), 1);
  EXPECT_EQ(record.dotted, "192.168.001.010");
  AddressRecord same;
  ParseAddress(same, "192.168.1.10");
  EXPECT_EQ(CompareAddresses(record, same), 0);
  ParseAddress(same, "192.168.1.11");
  EXPECT_EQ(CompareAddresses(record, same), 1);
}

struct SubnetCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> interfaces;  // address, mask
  // Limits the table rows looked at, not the ranges returned. In capacity_one the loopback row
  // uses up the single place, so the LAN address behind it gives no range.
  std::size_t capacity;
  std::vector<std::pair<std::string, std::string>> ranges;
};

class InterfaceRanges : public ::testing::TestWithParam<SubnetCase> {};

TEST_P(InterfaceRanges, OneRangePerAddressButLoopbackAndAny) {
  std::vector<zep::system::InterfaceAddress> table;
  for (const auto& [address, mask] : GetParam().interfaces) {
    zep::system::InterfaceAddress row;
    // parse_ipv4 returns an optional that is dereferenced unchecked, so the addresses and masks in
    // the table must be well formed.
    row.address = *zep::system::parse_ipv4(address);
    row.netmask = *zep::system::parse_ipv4(mask);
    table.push_back(row);
  }
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [start, end] : GetInterfaceRanges(table, GetParam().capacity)) got.emplace_back(start.dotted, end.dotted);
  EXPECT_EQ(got, GetParam().ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, InterfaceRanges,
    ::testing::Values(
        SubnetCase{"loopback_then_lan", {{"127.0.0.1", "255.0.0.0"}, {"192.168.1.37", "255.255.255.0"}}, 2,
                   {{"192.168.1.1", "192.168.1.254"}}},
        SubnetCase{"capacity_one", {{"127.0.0.1", "255.0.0.0"}, {"192.168.1.37", "255.255.255.0"}}, 1, {}},
        SubnetCase{"wider_mask", {{"10.1.2.3", "255.255.0.0"}, {"0.0.0.0", "0.0.0.0"}}, 5,
                   {{"10.1.0.1", "10.1.255.254"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Addresses, HostNamesResolveToIpv4Records) {
  HostAddressRecord record;
  record.host_name = "localhost";
  ASSERT_EQ(ResolveHostAddress(record), 0);
  EXPECT_EQ(record.dotted, "127.0.0.1");
  EXPECT_EQ(record.address, htonl(0x7F000001));
  EXPECT_EQ(record.address_copy, record.address);
  EXPECT_EQ(record.host_name, "localhost");
  HostAddressRecord nameless;
  nameless.dotted = "kept";
  // Without a host name nothing is looked up, and the record must come back unchanged, not
  // cleared.
  EXPECT_EQ(ResolveHostAddress(nameless), -1);
  EXPECT_EQ(nameless.dotted, "kept");
  // This PC's own name: as many records as addresses, each with the name.
  const int all = GetHostAddresses(nullptr, 0);
  if (all > 0) {
    std::vector<HostAddressRecord> records;
    EXPECT_EQ(GetHostAddresses(&records, 1), 1);
    EXPECT_EQ(records.at(0).host_name, zep::system::host_name());
  }
}

TEST(Texts, SplitsAndChecks) {
  SplitText split = SplitAtChar("10.0.0.1:10.0.0.9", ':');
  EXPECT_EQ(split.left, "10.0.0.1");
  EXPECT_EQ(split.right, "10.0.0.9");
  // Without the separator the whole text goes left and the right side is emptied, including what
  // the previous split left there.
  split = SplitAtChar("no colon", ':');
  EXPECT_EQ(split.left, "no colon");
  EXPECT_EQ(split.right, "");
  // The dot comes only after seventeen digits. The octet splitter gives no right part for such a
  // text, although the separator is in it.
  EXPECT_EQ(SplitOctetAtChar("12345678901234567.8", '.').right, "");

  // A text made of nothing but spaces and dots is refused even with no forbidden characters
  // listed, and so is an empty one. 1 means refused, the opposite sense of the two checks below,
  // where 1 means passed.
  EXPECT_EQ(IsTextRefused(" . .", ""), 1);
  EXPECT_EQ(IsTextRefused("", ""), 1);
  EXPECT_EQ(IsTextRefused("FAX", "\\/"), 0);
  EXPECT_EQ(IsTextRefused("FA/X", "\\/"), 1);
  EXPECT_EQ(IsAlphanumericText("AB12"), 1);
  EXPECT_EQ(IsAlphanumericText("AB-12"), 0);
  // An empty text passes, as no character breaks the rule. A caller that needs a name must test
  // for emptiness as well.
  EXPECT_EQ(IsAlphanumericText(""), 1);
  EXPECT_EQ(IsDigitText("0123"), 1);
  EXPECT_EQ(IsDigitText("01a"), 0);
}

// 0 is a folder, 1 something else that exists and -1 nothing. A trailing slash or backslash is
// accepted, so paths written the Windows way work too.
TEST(Folders, TestFolderTellsFolderFileAndNothing) {
  zep::testing::TempRoot root;
  const fs::path file = root.write("f.txt", "x");
  EXPECT_EQ(TestFolder(root.path().string() + "/"), 0);
  EXPECT_EQ(TestFolder(root.path().string() + "\\"), 0);
  EXPECT_EQ(TestFolder(file.string()), 1);
  EXPECT_EQ(TestFolder((root.path() / "none").string()), -1);
}

TEST(RemovalPrograms, AddressBookThenJournalEachAwaitedWithTheSection) {
  zep::testing::TempRoot root;
  zep::testing::RemovalPrograms programs(root / "bin");
  RunDeviceRemovalPrograms((root / "bin").string(), "Device03");
  // The end line of the first program stands before the start line of the second. If the runs were
  // started without waiting, these lines could mix.
  EXPECT_EQ(programs.runs(), "Brennow start Device03\nBrennow end\nRavelle start Device03\nRavelle end\n");
}

TEST(RemovalPrograms, OneThatCannotStartIsPassedOver) {
  zep::testing::TempRoot root;
  // Only Ravelle is installed, so the first program of the sequence cannot start; the second must
  // still run with its section.
  zep::testing::RemovalPrograms programs(root / "bin", {"Ravelle"});
  RunDeviceRemovalPrograms((root / "bin").string(), "Device07");
  EXPECT_EQ(programs.runs(), "Ravelle start Device07\nRavelle end\n");
  EXPECT_EQ(RunAndWait(root / "bin" / "Brennow", {}), kRunNotStarted);
  // A section name is one argument whatever it holds: no shell sees it.
  RunDeviceRemovalPrograms((root / "bin").string(), "Device07; touch x");
  EXPECT_NE(programs.runs().find("Ravelle start Device07; touch x\n"), std::string::npos);
  // Without a Directory Path nothing runs (no $PATH search).
  RunDeviceRemovalPrograms("", "Device08");
  EXPECT_EQ(programs.runs().find("Device08"), std::string::npos);
}

TEST(MailAccount, TheAccountTestGoesThroughOsprelOrAnswers100) {
  zep::testing::MailPeers peers;
  const std::string bin = ZEP_TEST_BIN_DIR;
  // Port and account come from the test's own mail server. The same account with a wrong password
  // gives -24, so a refused login can be told from a missing library.
  EXPECT_EQ(CheckMailAccount(bin, "127.0.0.1", peers.user.c_str(), peers.password.c_str(), peers.pop3_port), 0);
  EXPECT_EQ(CheckMailAccount(bin, "127.0.0.1", peers.user.c_str(), "wrong", peers.pop3_port), -24);

  zep::testing::TempRoot root;
  EXPECT_EQ(CheckMailAccount(root.path().string(), "127.0.0.1", "u", "p", peers.pop3_port), kMailLibraryMissing);
  EXPECT_EQ(CheckMailAccount("", "127.0.0.1", "u", "p", peers.pop3_port), kMailLibraryMissing);
  // Another library under the expected name. Finding a file called Osprel.so is not enough: the
  // answer is still kMailLibraryMissing, as for an empty folder or no folder at all.
  fs::copy_file(fs::path(ZEP_CORE_TEST_LIB_DIR) / "ScriptedFaxCtrl.so", root.path() / "Osprel.so");
  EXPECT_EQ(CheckMailAccount(root.path().string(), "127.0.0.1", "u", "p", peers.pop3_port), kMailLibraryMissing);
}

}  // namespace
