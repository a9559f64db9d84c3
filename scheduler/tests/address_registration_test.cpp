// The address registration against a recording Kettram.so: the binding's
// load cases, the start (switch, automatic filling, completeness, group,
// lease and port, Kettram's answer), the stop, and the record that
// AddressInformationGet fills for a scanner, byte by byte; and the width
// rules of the automatic filling.
#include "zep/scheduler/address_registration.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

#include "scan_library_root.h"
#include "zep/scheduler/full_width_text.h"
#include "zep/system.h"

namespace {

using zep::scheduler::AddressInfoRecord;
using zep::scheduler::AddressRegistration;
using zep::scheduler::KettramBinding;
using zep::scheduler::kRegistrationNotStarted;
using zep::scheduler::kRegistrationRefused;
using zep::scheduler::kRegistrationStarted;
using zep::scheduler::PcNames;
using Lines = std::vector<std::string>;

// The Hestor.Cfg section that the fixture writes, reads back and deletes between cases.
constexpr const char* kAddress = "Address Information";

// Compares whole lines, result code included; a line that merely contains the text does not count.
bool has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Builds host byte order with the first octet on top: ip(10, 1, 2, 3) is 0x0A010203. Octets are
// widened to unsigned first, since 192 shifted by 24 does not fit a signed int. Callers add
// htonl() where network order is wanted.
uint32_t ip(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

// An interface that is up; address and mask are in host byte order, as ip() returns them.
zep::system::InterfaceAddress iface(const char* name, uint32_t address, uint32_t mask) {
  zep::system::InterfaceAddress entry;
  entry.interface_name = name;
  entry.address = address;
  entry.netmask = mask;
  entry.up = true;
  return entry;
}

// ---- The binding ----------------------------------------------------------

struct BindCase {
  const char* what;
  const char* library;  // copied in as Kettram.so, nullptr: none
  // The library is installed in this case too, so a failure to load comes from the form of the
  // path and not from a missing file.
  bool relative;        // the Directory Path given without its leading "/"
  int32_t result;
};

// Loading is all or nothing: 126 when no library is opened, 127 when either of the two entries is
// missing, 0 when both are found. A binding that failed part-way has to look the same as one that
// was never loaded.
TEST(KettramBindingTest, LoadCases) {
  const BindCase cases[] = {
      {"no library", nullptr, false, 126},
      {"without NS_autoreg_initialize", "kettram_without_NS_autoreg_initialize/RecordingKettram", false, 127},
      {"without NS_autoreg_terminate", "kettram_without_NS_autoreg_terminate/RecordingKettram", false, 127},
      {"a relative Directory Path loads nothing", "RecordingKettram", true, 126},
      {"both entries", "RecordingKettram", false, 0},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each case keeps an earlier Kettram.so out of the folder and earlier lines out
    // of the log, which is compared as a whole below.
    zep::testing::ScanLibraryRoot root;
    if (c.library != nullptr) root.install(c.library, "Kettram.so");
    const std::string folder = root.scan().string();
    KettramBinding kettram;
    // Dropping the first character turns "/tmp/x" into "tmp/x".
    EXPECT_EQ(kettram.load(root.host.table(), c.relative ? folder.substr(1) : folder), c.result);
    EXPECT_EQ(kettram.bound(), c.result == 0);
    // An unbound binding answers nullopt rather than a number, so "not called" cannot be mistaken
    // for a result from the library.
    EXPECT_EQ(kettram.initialize(1, 0, -1, nullptr).has_value(), c.result == 0);
    EXPECT_EQ(kettram.terminate().has_value(), c.result == 0);
    // The End line carries the same code that load() returned, and these two lines are the whole
    // log: the calls to initialize and terminate above add none.
    EXPECT_EQ(root.root.log(), (Lines{"0|>>> Kettram.Dll LoadLibrary Start",
                                      std::to_string(c.result) + "|<<< Kettram.Dll LoadLibrary End"}));
    // Runs after the failed loads as well, so freeing a binding that holds nothing must be
    // harmless.
    kettram.free();
    EXPECT_FALSE(kettram.bound());
  }
}

// ---- The registration -------------------------------------------------------

class AddressRegistrationTest : public ::testing::Test {
 protected:
  // Installs the library and turns the switch on but does not bind, so that a test can also look
  // at the unbound state. Tests that need Kettram call bind() first.
  AddressRegistrationTest() {
    fx.install("RecordingKettram", "Kettram.so");
    fx.root.hestor("Scanner Address Reg Flag", "1");
  }

  // A failing ASSERT in a helper leaves the helper only; the calling test would go on with an
  // unbound Kettram.
  void bind() { ASSERT_EQ(kettram.load(fx.host.table(), fx.scan().string()), 0); }
  void address(const std::string& key, const std::string& value) const {
    fx.write("Hestor.Cfg", kAddress, key, value);
  }
  void scanner(const std::string& key, const std::string& value) const {
    fx.write("Hestor.Cfg", "Network Scanner", key, value);
  }
  // The counts, visibility flags and language come from ZepNsSet.cfg in the bin folder, unlike the
  // entries themselves, which are in Hestor.Cfg in the settings folder.
  void environment(const std::string& key, int value) const {
    zep::profile::write_string(fx.root.bin() / "ZepNsSet.cfg", "environment", key, std::to_string(value));
  }
  // Removes the whole section, so entries filled in by an earlier case cannot complete a later
  // one.
  void forget_address_information() const {
    zep::profile::delete_section(fx.root.settings() / "Hestor.Cfg", kAddress);
  }
  // nullopt means that the key is absent, which differs from a key written with an empty value;
  // the filling cases rely on that difference.
  std::optional<std::string> written(const std::string& key) const {
    return zep::profile::find_string(fx.root.settings() / "Hestor.Cfg", kAddress, key);
  }
  Lines log() const { return fx.root.log(); }
  Lines calls() const { return fx.root.calls(); }

  // Declared ahead of kettram and so destroyed after it: the binding is gone before the folder
  // that holds its library.
  zep::testing::ScanLibraryRoot fx;
  KettramBinding kettram;
  // The lambdas read user and computer when they are called, so a case can change the names after
  // the fixture is built, and it does not matter that both members are declared further down.
  PcNames names{[this] { return user; }, [this] { return computer; }};
  std::string user = "taro";
  std::string computer = "WS07";
};

// Dest Name is filled and shown, so it is the switch that keeps Kettram from being called.
TEST_F(AddressRegistrationTest, SwitchOffStartsNothing) {
  bind();
  fx.root.hestor("Scanner Address Reg Flag", "0");
  address("Dest Name", "PC");
  environment("destname_count", 10);
  AddressRegistration registration(fx.host, kettram, names);
  EXPECT_EQ(registration.start(), kRegistrationNotStarted);
  EXPECT_TRUE(calls().empty());
  const Lines lines = log();
  // After the load's two lines.
  EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), (Lines{"0|$$$ Scanner Address Reg Flag = OFF"}));
}

struct CompletenessCase {
  const char* what;
  // A count of 0 means that the entry is not shown, and then it is not required either.
  int dest_count, key_count, search_count;
  const char* dest;
  const char* key;
  const char* search;
  // Stands in for the other entries when every shown one is empty, but does not make up for a
  // single missing one.
  const char* hk;
  int32_t result;
  // The two refusals have different texts: one for some entries missing, one for all of them
  // unset.
  const char* line;  // the refusal's log line, nullptr when it starts
};

// With any shown entry filled, the rest of the shown ones must be filled too. With none filled, or
// none shown, Dest Name HK decides. A filled entry that is not shown counts for nothing, as the
// case with all counts 0 has it.
TEST_F(AddressRegistrationTest, CompletenessOfTheShownEntries) {
  bind();
  const CompletenessCase cases[] = {
      {"every shown entry filled", 10, 10, 0, "PC", "key", "", "", kRegistrationStarted, nullptr},
      {"one shown entry missing", 10, 10, 0, "PC", "", "", "", kRegistrationNotStarted,
       "0|$$$ Scanner AddressInformation 未設定項目あり"},
      {"the search word is needed too", 10, 10, 8, "PC", "key", "", "HK", kRegistrationNotStarted,
       "0|$$$ Scanner AddressInformation 未設定項目あり"},
      {"none filled and no HK name", 10, 10, 8, "", "", "", "", kRegistrationNotStarted,
       "0|$$$ Scanner AddressInformation すべての項目が未設定"},
      {"none filled but an HK name", 10, 10, 8, "", "", "", "PC-HK", kRegistrationStarted, nullptr},
      {"an entry not shown is not needed", 0, 10, 0, "", "key", "", "", kRegistrationStarted, nullptr},
      {"nothing shown and no HK name", 0, 0, 0, "PC", "key", "word", "", kRegistrationNotStarted,
       "0|$$$ Scanner AddressInformation すべての項目が未設定"},
      {"nothing shown but an HK name", 0, 0, 0, "", "", "", "PC-HK", kRegistrationStarted, nullptr},
  };
  for (const CompletenessCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every count and entry is written anew for each case, including the empty ones, so nothing
    // carries over from the case before.
    environment("destname_count", c.dest_count);
    environment("keyname_count", c.key_count);
    environment("searchword_count", c.search_count);
    address("Dest Name", c.dest);
    address("Key Name", c.key);
    address("Search Word", c.search);
    address("Dest Name HK", c.hk);
    // The recorded calls would otherwise add up, and the size check below is meant for one start.
    fx.root.forget_calls();
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.start(), c.result);
    // A start reaches Kettram with exactly one call, and a refusal happens before any call is
    // made.
    EXPECT_EQ(calls().size(), c.line == nullptr ? 1u : 0u);
    const Lines lines = log();
    EXPECT_EQ(lines.back(), c.line != nullptr ? c.line : "0|<<< NS_autoreg_initialize End");
  }
}

struct FillCase {
  const char* what;
  // In the cases below, 0 stores names in full width, 1 stores single-byte names unchanged, and 2
  // fills nothing.
  int language;
  int key_visible, dest_visible, hk_visible;
  // Limits in UTF-8 bytes, not characters. A full-width letter takes 3 bytes, so a limit of 8
  // keeps two of them (6 bytes) and drops the third, which would end at 9.
  int key_count, dest_count, hk_count;
  const char* user;
  const char* computer;
  // What Hestor.cfg holds afterwards; nullptr: not written.
  const char* key;
  const char* dest;
  // An empty string here expects the key to be present and blank, which nullptr does not.
  const char* hk;
  int32_t result;
};

// Key Name comes from the user name, Dest Name and Dest Name HK from the computer name. HK stays
// in half width even for language 0, and is written blank when Dest Name is not filled. Filling
// comes before the completeness check, so a shown entry that could not be filled still makes the
// start fail.
TEST_F(AddressRegistrationTest, AutomaticFillingFromTheNamesOfThisPc) {
  bind();
  // Filling needs this flag as well as the registration switch, which the fixture has already set
  // to 1.
  fx.root.hestor("Address Info Auto Reg Flag", "1");
  const FillCase cases[] = {
      {"language 0: full width", 0, 1, 1, 1, 20, 40, 15, "taro", "WS07", "ｔａｒｏ", "ＷＳ０７", "WS07",
       kRegistrationStarted},
      {"language 0: cut without splitting a character", 0, 1, 1, 1, 8, 7, 2, "taro", "WS07", "ｔａ", "ＷＳ", "WS",
       kRegistrationStarted},
      {"language 0: half-width katakana become one voiced letter", 0, 1, 0, 0, 20, 0, 0, "ｶﾞｸ", "WS07", "ガク",
       nullptr, nullptr, kRegistrationStarted},
      {"language 1: single-byte names as they are", 1, 1, 1, 1, 20, 40, 15, "taro", "WS-07", "taro", "WS-07",
       "WS-07", kRegistrationStarted},
      {"language 1: half-width katakana are single-byte", 1, 1, 0, 0, 6, 0, 0, "ﾔﾏﾀﾞ", "WS07", "ﾔﾏ", nullptr,
       nullptr, kRegistrationStarted},
      {"language 1: a double-byte user name leaves Key Name empty", 1, 1, 1, 0, 10, 10, 0, "山田", "WS07", nullptr,
       "WS07", nullptr, kRegistrationNotStarted},
      {"language 1: a double-byte computer name fills neither", 1, 0, 1, 1, 0, 10, 15, "taro", "営業部", nullptr,
       nullptr, nullptr, kRegistrationNotStarted},
      {"Dest Name not filled: Dest Name HK empty", 1, 1, 0, 1, 10, 0, 15, "taro", "WS07", "taro", nullptr, "",
       kRegistrationStarted},
      {"nothing shown is filled", 0, 0, 0, 0, 10, 10, 10, "taro", "WS07", nullptr, nullptr, nullptr,
       kRegistrationNotStarted},
      {"language 2 fills nothing", 2, 1, 1, 1, 10, 10, 10, "taro", "WS07", nullptr, nullptr, nullptr,
       kRegistrationNotStarted},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Filling requires empty entries, and the previous case has left its own results in the
    // section.
    forget_address_information();
    environment("language", c.language);
    environment("keyname_visible", c.key_visible);
    environment("destname_visible", c.dest_visible);
    environment("destname_hk_visible", c.hk_visible);
    environment("keyname_count", c.key_count);
    environment("destname_count", c.dest_count);
    environment("destname_hk_count", c.hk_count);
    user = c.user;
    computer = c.computer;
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.start(), c.result);
    // Maps nullptr to "the key must be absent", so a wrongly written blank entry fails the case.
    EXPECT_EQ(written("Key Name"), c.key == nullptr ? std::nullopt : std::optional<std::string>(c.key));
    EXPECT_EQ(written("Dest Name"), c.dest == nullptr ? std::nullopt : std::optional<std::string>(c.dest));
    EXPECT_EQ(written("Dest Name HK"), c.hk == nullptr ? std::nullopt : std::optional<std::string>(c.hk));
  }
}

// Four conditions, one changed per case: the automatic flag must be 1, the registration flag must
// be 1 and not merely non-zero, and no entry may be set, Dest Name HK included.
TEST_F(AddressRegistrationTest, FillingOnlyWhenAskedAndEveryEntryIsEmpty) {
  bind();
  environment("language", 1);
  environment("keyname_visible", 1);
  environment("keyname_count", 10);
  struct Case {
    const char* what;
    const char* auto_flag;
    const char* reg_flag;
    // nullptr leaves the key out of the file.
    const char* dest_hk;
    bool filled;
  };
  const Case cases[] = {
      {"both flags 1 and all empty", "1", "1", nullptr, true},
      {"auto flag 0", "0", "1", nullptr, false},
      {"registration flag 2", "1", "2", nullptr, false},
      {"Dest Name HK already set", "1", "1", "PC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_address_information();
    if (c.dest_hk != nullptr) address("Dest Name HK", c.dest_hk);
    fx.root.hestor("Address Info Auto Reg Flag", c.auto_flag);
    fx.root.hestor("Scanner Address Reg Flag", c.reg_flag);
    AddressRegistration registration(fx.host, kettram, names);
    // The return value is not looked at; what matters here is whether the entry was written to
    // Hestor.Cfg.
    registration.start();
    // Key Name alone is made visible, so it shows whether filling took place; "taro" is the
    // fixture's user name and fits the limit of 10.
    EXPECT_EQ(written("Key Name"), c.filled ? std::optional<std::string>("taro") : std::nullopt);
  }
}

struct ServiceCase {
  const char* what;
  // In this and the following settings, nullptr means that the key is not written, so the code's
  // own default applies.
  const char* group_used;
  const char* group;
  const char* auto_update;
  const char* lease;
  const char* port;
  // The arguments are port, group and lease, in that order.
  const char* call;  // as the recording library writes it
};

// A group or a lease is passed on only when its own switch is 1; otherwise Kettram gets group 0
// and lease -1, even if a number is stored. With Auto Update on and no lease given, the default is
// 240. The port defaults to 8765.
TEST_F(AddressRegistrationTest, GroupLeaseAndPortGivenToKettram) {
  bind();
  address("Dest Name HK", "PC");
  const ServiceCase cases[] = {
      {"defaults", nullptr, nullptr, nullptr, nullptr, nullptr, "NS_autoreg_initialize(8765,0,-1)"},
      {"a group id without Group ID Used", "0", "12", nullptr, nullptr, nullptr,
       "NS_autoreg_initialize(8765,0,-1)"},
      {"a group id used", "1", "12", nullptr, nullptr, nullptr, "NS_autoreg_initialize(8765,12,-1)"},
      {"a lease without Auto Update", nullptr, nullptr, "0", "600", nullptr, "NS_autoreg_initialize(8765,0,-1)"},
      {"Auto Update with the default lease", nullptr, nullptr, "1", nullptr, nullptr,
       "NS_autoreg_initialize(8765,0,240)"},
      {"Auto Update with a lease", nullptr, nullptr, "1", "600", "9100", "NS_autoreg_initialize(9100,0,600)"},
  };
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    forget_address_information();
    // Deleting the section took this entry away too, and without it the start would be refused
    // before Kettram is called.
    address("Dest Name HK", "PC");
    // The port is kept in another section, which forget_address_information() does not touch.
    zep::profile::delete_key(fx.root.settings() / "Hestor.Cfg", "Network Scanner", "AdRegPortNo");
    if (c.group_used != nullptr) address("Group ID Used", c.group_used);
    if (c.group != nullptr) address("Group ID", c.group);
    if (c.auto_update != nullptr) address("Auto Update", c.auto_update);
    if (c.lease != nullptr) address("Lease Second", c.lease);
    if (c.port != nullptr) scanner("AdRegPortNo", c.port);
    fx.root.forget_calls();
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.start(), kRegistrationStarted);
    EXPECT_EQ(calls(), (Lines{c.call}));
  }
  const Lines lines = log();
  // The log runs on through all the cases, so its last four lines belong to the final one: port
  // 9100, group 0, lease 600.
  const Lines last(lines.end() - 4, lines.end());
  EXPECT_EQ(last, (Lines{"0|$$$ Scanner Address Reg Flag = ON", "0|UDP_Port:9100 GroupID:0 ﾘｰｽ期間:600",
                         "0|>>> NS_autoreg_initialize Start", "0|<<< NS_autoreg_initialize End"}));
}

TEST_F(AddressRegistrationTest, KettramRefusingOrMissing) {
  address("Dest Name HK", "PC");
  {
    // Nothing is bound yet in this block. The start gets as far as the End line and logs -1 there,
    // which sets it apart from Kettram's own refusal, logged as -2.
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.start(), kRegistrationNotStarted);  // not bound
    EXPECT_EQ(log().back(), "-1|<<< NS_autoreg_initialize End");
  }
  bind();
  // Makes the recording library answer 0 to the call, which the registration takes as a refusal.
  fx.script("NS_autoreg_initialize", 0);
  AddressRegistration registration(fx.host, kettram, names);
  EXPECT_EQ(registration.start(), kRegistrationRefused);
  EXPECT_EQ(log().back(), "-2|<<< NS_autoreg_initialize End");
}

TEST_F(AddressRegistrationTest, StopCases) {
  {
    // Without a binding, stop() returns before it looks at the switch and writes nothing; the log
    // is empty because no load has run either.
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.stop(), zep::scheduler::kRegistrationNotBound);
    EXPECT_TRUE(log().empty());
  }
  bind();
  struct Case {
    const char* what;
    const char* flag;
    // The answer the recording library is told to give. stop() returns it unchanged and logs it in
    // the End line.
    int terminate;
    int32_t result;
    Lines calls;
    Lines lines;
  };
  const Case cases[] = {
      {"switch off", "0", 0, 0, {}, {"0|$$$ Scanner Address Reg Flag = OFF"}},
      {"stopped", "1", 0, 0, {"NS_autoreg_terminate"},
       {"0|>>> NS_autoreg_terminate Start", "0|<<< NS_autoreg_terminate End"}},
      {"Kettram's result passed on", "1", -1, -1, {"NS_autoreg_terminate"},
       {"0|>>> NS_autoreg_terminate Start", "-1|<<< NS_autoreg_terminate End"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.root.hestor("Scanner Address Reg Flag", c.flag);
    fx.script("NS_autoreg_terminate", c.terminate);
    fx.root.forget_calls();
    // The log is not cleared between cases, so its length is noted here and only the lines added
    // after it are compared.
    const std::size_t before = log().size();
    // A new object on which start() was never called: stop() goes by the switch and the binding,
    // not by an earlier start on the same object.
    AddressRegistration registration(fx.host, kettram, names);
    EXPECT_EQ(registration.stop(), c.result);
    EXPECT_EQ(calls(), c.calls);
    const Lines lines = log();
    EXPECT_EQ(Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.lines);
  }
}

// ---- The answer to a scanner ----------------------------------------------

TEST_F(AddressRegistrationTest, RecordKettramSendsToAScanner) {
  bind();
  address("Dest Name HK", "Sales-PC-HK-NAME-LONG");  // 21 bytes: cut to 15
  address("Dest Name", std::string(38, 'D') + "営");  // the last character does not fit in 40
  address("Key Name", "KKKKKKKKKKKKKKKKKKKK");         // exactly 20: no terminator
  address("Search Word", "word");
  address("Format", "1");
  address("Original Mode", "2");
  address("Resolution", "3");
  address("Login Name", "scanuser");
  address("Pass Word", "s3cret-Pw");
  address("Directory", "/srv/scans");
  scanner("Protocol", "4");
  scanner("LpdPortNo", "515");
  fx.host.interfaces = {iface("eth0", ip(192, 168, 5, 10), ip(255, 255, 255, 0)),
                        iface("eth1", ip(10, 0, 0, 2), ip(255, 0, 0, 0))};
  AddressRegistration registration(fx.host, kettram, names);
  // The start hands the callback to Kettram, so the question below depends on it having succeeded.
  ASSERT_EQ(registration.start(), kRegistrationStarted);

  // Asked as the service asks, through the callback it was given.
  void* library = ::dlopen((fx.scan() / "Kettram.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this is the very instance
  // that kettram bound and that holds the callback. Null would mean that it was not loaded from
  // this path.
  ASSERT_NE(library, nullptr);
  using Ask = int32_t (*)(uint32_t, void*, uint32_t*);
  const auto ask = reinterpret_cast<Ask>(::dlsym(library, "RecordingKettramAsk"));
  ASSERT_NE(ask, nullptr);
  // Zero-filled, so bytes that the answer leaves alone can be compared with the zeros in expected.
  std::array<uint8_t, 512> record{};
  uint32_t local = 0;
  // The callback takes the scanner's address in network byte order and returns the local one in
  // the same order.
  EXPECT_EQ(ask(htonl(ip(10, 1, 2, 3)), record.data(), &local), 0);
  ::dlclose(library);
  EXPECT_EQ(local, htonl(ip(10, 0, 0, 2)));

  std::array<uint8_t, 512> expected{};
  const auto put = [&](std::size_t at, const std::string& bytes) {
    std::memcpy(&expected[at], bytes.data(), bytes.size());
  };
  // The last character takes 3 UTF-8 bytes and would end at 41, past the 40 of the field. It is
  // dropped whole, so bytes 38 and 39 stay 0.
  put(0, std::string(38, 'D'));
  // Fills bytes 40 to 59 completely; the search word follows at 60 with no terminator between
  // them.
  put(40, "KKKKKKKKKKKKKKKKKKKK");
  put(60, "word");
  put(80, std::string("\x0A\x00\x00\x02", 4));
  // Format 1, Original Mode 2, Resolution 3 and Protocol 4, one byte each.
  put(84, std::string("\x01\x02\x03\x04", 4));
  // Port 515 is 0x0203, stored with the high byte first.
  put(88, std::string("\x02\x03", 2));
  put(90, "scanuser");
  put(150, "s3cret-Pw");
  put(210, "/srv/scans");
  // The first 15 of the name's 21 bytes.
  put(280, "Sales-PC-HK-NAM");
  // Comparing byte by byte reports the offset of each difference. It also covers the gaps between
  // fields and the space after the last one, which must stay 0.
  for (std::size_t at = 0; at < expected.size(); ++at) EXPECT_EQ(record[at], expected[at]) << "byte " << at;

  const Lines lines = log();
  EXPECT_TRUE(has(lines, "0|>>> Address Information Get Start(UnitIPAddress:10.1.2.3)"));
  // The password reaches the scanner and no log line.
  EXPECT_EQ(zep::testing::read_file_bytes(fx.log_folder() / "BravLog.log").find("s3cret-Pw"), std::string::npos);
}

TEST_F(AddressRegistrationTest, WithoutAnInterfaceTheHostNameGivesTheAddress) {
  fx.host.interfaces = {};
  // Constructing the object is enough for AddressInformationGet() to answer; neither a binding nor
  // start() is needed.
  AddressRegistration registration(fx.host, kettram, names);
  AddressInfoRecord record{};
  uint32_t local = 0;
  EXPECT_EQ(AddressInformationGet(&record, htonl(ip(192, 0, 2, 7)), &local), 0);
  // The first IPv4 address the resolver gives for this host's name.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Stays 0 if the name does not resolve, and the same 0 is then expected in the record, in local
  // and in the log line.
  uint32_t first = 0;
  if (::getaddrinfo(zep::system::host_name().c_str(), nullptr, &hints, &found) == 0) {
    first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
  }
  EXPECT_EQ(local, first);
  uint32_t in_record = 0;
  // The address is copied out as bytes, so nothing is assumed about its alignment within the
  // record.
  std::memcpy(&in_record, record.address, 4);
  EXPECT_EQ(in_record, first);
  // ipv4_text() takes host byte order, while the resolver's value is in network order.
  EXPECT_TRUE(has(log(), "0|Get IP Address(" + zep::system::ipv4_text(ntohl(first)) + ")"));
  EXPECT_EQ(record.lpd_port[0], 0x02);  // 515 by default
  EXPECT_EQ(record.lpd_port[1], 0x03);
}

// No registration object exists during this test, so the free function has nothing to answer from
// and returns -1, for a valid record as well as for a null one.
TEST(AddressInformationGetTest, NoRegistrationNoAnswer) {
  AddressInfoRecord record{};
  uint32_t local = 0;
  EXPECT_EQ(AddressInformationGet(&record, 0, &local), -1);
  EXPECT_EQ(AddressInformationGet(nullptr, 0, &local), -1);
}

// ---- Width rules ------------------------------------------------------------

TEST(FullWidthTextTest, Cases) {
  struct Case {
    const char* text;
    const char* full_width;
    // Whether the text counts as single-byte for language 1. Half-width katakana do, though each
    // takes 3 bytes in UTF-8; accented letters, kanji and malformed bytes do not.
    bool single_byte;
  };
  // A half-width voicing mark merges with the letter before it where a voiced form exists and
  // otherwise becomes a full-width sign of its own. Characters without a full-width form, such as
  // the tab, pass through unchanged.
  const Case cases[] = {
      {"", "", true},
      {"abc XYZ~09", "ａｂｃ　ＸＹＺ～０９", true},
      {"\\\"'", "＼＂＇", true},
      {"\t", "\t", true},
      {"ｶﾞｷﾞｸﾞ", "ガギグ", true},
      {"ﾊﾟﾋﾞﾌﾍﾟﾎﾞ", "パビフペボ", true},
      {"ﾂﾞﾃﾞﾄﾞ", "ヅデド", true},
      {"ｳﾞ", "ヴ", true},
      {"ｱﾞﾅﾟ", "ア゛ナ゜", true},  // no voiced form: the mark stays a sign
      {"ﾞﾟ", "゛゜", true},
      {"｡｢｣､･ｦｧｯｰﾝ", "。「」、・ヲァッーン", true},
      {"ﾜﾛ", "ワロ", true},
      {"山田", "山田", false},
      {"Aé", "Ａé", false},
      {"a\xff", "ａ\xff", false},  // a malformed byte is kept and is no single-byte character
      {"ｶ", "カ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zep::scheduler::to_full_width(c.text), c.full_width);
    EXPECT_EQ(zep::scheduler::is_single_byte_text(c.text), c.single_byte);
  }
}

}  // namespace
