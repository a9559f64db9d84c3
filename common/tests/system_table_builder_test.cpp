// Tests of the system table builder and the busy-matrix load against real
// settings files in a throw-away suite root: Protocol.Cfg keys land in their
// fields (and their defaults when the file is missing), the port name decides
// the port kind or refuses the table, Hestor.cfg's switches clear the periods
// and the start flag, and a Directory Path key that does not open refuses the
// table. The builder reads BravCtrl.cfg in the current folder, so each test
// runs inside the root's program folder.
#include "zep/system_table_builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_root.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace st = zep::system_table;
using zep::registry::Root;

// Must stay the same key as the subkey line SetUp writes to BravCtrl.cfg, because the builder
// finds Directory Path through that line.
constexpr const char* kSubkey = "Software\\Zep\\Device";

// One row of a field table: the field's name, its value, the value expected.
struct Field {
  const char* name;
  // The table's fields have different integer types; converting them to one wide type lets a
  // single loop compare them and print them as numbers.
  int64_t actual;
  int64_t expected;
};

// Gives each test a fresh suite root and a builder call to run against it. The current folder and
// TMPDIR belong to the whole process, so TearDown has to undo both for the tests that follow. It
// also leaves the root's folder before root_ is destroyed, since the fixture's members go only
// after TearDown.
class SystemTableBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "bin");
    // No Debug Log Path is configured: the ring log goes to the temporary
    // folder, which is the root's log folder here.
    ::setenv("TMPDIR", (root_ / "log").c_str(), 1);
    // The subkey line leads to the registry key filled below, and SchedulerCaption is the text
    // later expected in WindowCaption.
    root_.write("bin/BravCtrl.cfg",
                "[initialization]\nsubkey=Software\\Zep\\Device\n"
                "[DisplayItem]\nSchedulerCaption=Zep Scheduler\n");
    zep::registry::set_text(Root::LocalMachine, kSubkey, "Directory Path", (root_ / "bin").string());
    // Points the builder at the folder where protocol() and hestor() write their files; a test
    // that calls neither runs with both files missing.
    zep::registry::set_text(Root::LocalMachine, kSubkey, "Setting Path", settings());
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    std::filesystem::current_path(old_folder_);
  }
  // Returns the whole ring log as bytes, or an empty string when the file cannot be opened, so a
  // search for an expected line then fails with nothing to show.
  std::string log() const {
    std::ifstream in(root_ / "log" / "BravLog.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string settings() const { return (root_ / "settings").string(); }
  // Adds the section header itself, so callers pass only the key lines, each ending in a newline.
  void protocol(const std::string& keys) {
    root_.write("settings/Protocol.Cfg", "[Protocol Control]\n" + keys);
  }
  void hestor(const std::string& keys) { root_.write("settings/Hestor.cfg", "[ZEP Control]\n" + keys); }
  // The same three objects are passed on every call and are not reset here. Tests that build in a
  // loop therefore also check that a later build overwrites what an earlier one left.
  int32_t build() { return LoadSystemTable(&table_, records_, &values_); }

  zep::testing::TempRoot root_;
  std::filesystem::path old_folder_;
  ZEP_SYSTEM_TABLE table_{};
  st::CapabilityRecords records_;
  st::ProtocolValues values_;
};

TEST_F(SystemTableBuilder, MissingFilesGiveEveryDefault) {
  // A refused table ends the test here, before fields that may not have been filled are compared.
  ASSERT_EQ(build(), st::kBuilt);
  // The rows copy the values when the array is made, so it has to come after build(). The buffer
  // size is a count of kilobytes plus 13 bytes: 32 * 1024 + 13 = 32781.
  const Field fields[] = {
      {"CommandTimer", table_.CommandTimer, 5},        {"ResponseTimer", table_.ResponseTimer, 2},
      {"LocalBufferSize", table_.LocalBufferSize, 2061},
      {"ReceiveTimer1", table_.ReceiveTimer1, 20},     {"ReceiveTimer2", table_.ReceiveTimer2, 0},
      {"ReceiveTimer3", table_.ReceiveTimer3, 3000},   {"SendTimer1", table_.SendTimer1, 0},
      {"SendTimer2", table_.SendTimer2, 3000},         {"LogFileSize", table_.LogFileSize, 0x200000},
      {"LogDataSize", table_.LogDataSize, 256},        {"ObjectTimeout", table_.ObjectTimeout, 120000},
      {"EnquiryPollingTimer", table_.EnquiryPollingTimer, 3000},
      {"EraseFile", table_.EraseFile, 1},              {"BaudRate", table_.BaudRate, 19200},
      {"RtsFlow", table_.RtsFlow, 0},                  {"ByteSize", table_.ByteSize, 8},
      {"Parity", table_.Parity, 0},                    {"StopBits", table_.StopBits, 2},
      {"DsrFlow", table_.DsrFlow, 1},                  {"DtrControl", table_.DtrControl, 1},
      {"DsrSensitivity", table_.DsrSensitivity, 1},    {"FixedValueA", table_.FixedValueA, 2560},
      {"FixedValueB", table_.FixedValueB, 2560},       {"PortKind", table_.PortKind, 0},
      {"FlowControl", table_.FlowControl, 0},          {"PlatformId", table_.PlatformId, 2},
      {"EnableWriteFileError", table_.EnableWriteFileError, 0},
      {"SendPeriod", table_.SendPeriod, 0},            {"StartFlag", table_.StartFlag, 0},
      {"values.long_command_timer", values_.long_command_timer, 20},
      {"values.end_session_switch", values_.end_session_switch, 0},
      {"values.buffer_size", values_.buffer_size, 32 * 1024 + 13},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  // The default port name is also what gives the PortKind of 0 expected above.
  EXPECT_EQ(zep::text::read_field(table_.PortName), "LPT1");
  EXPECT_EQ(zep::text::read_field(table_.MemoryMapPrefix), "");
  EXPECT_EQ(zep::text::read_field(table_.WindowCaption), "Zep Scheduler");
  EXPECT_EQ(zep::text::read_field(table_.SettingPath), settings());
  EXPECT_EQ(zep::text::read_field(table_.DirectoryPath), (root_ / "bin").string());
  // The capability records are reached through their ids, empty, 2,061 bytes.
  auto* extended = zep::handles::look_up_as<st::CapabilityRecords::Record>(table_.ExtendedCaps);
  auto* local = zep::handles::look_up_as<st::CapabilityRecords::Record>(table_.LocalCaps);
  // Both pointers are dereferenced or compared below, so a failed lookup must stop the test.
  ASSERT_NE(extended, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_NE(extended, local);
  EXPECT_EQ((*extended)[0], 0);
  EXPECT_EQ(extended->size(), 2061u);
}

TEST_F(SystemTableBuilder, ProtocolKeysLandInTheirFields) {
  // Every key gets a value other than its default, so a key that is not read shows up as a
  // mismatch. The timers also differ from one another, which reveals two swapped fields.
  protocol("OEM MemoryMap Prefix=ACME\nPort Name=COM3\nCommand Timer=7\nResponse Timer=9\n"
           "Object Timeout=1000\nEnquiry Polling Timer=44\nLog Data Size=64\nLog File Size=8192\n"
           "Receive Timer1=21\nReceive Timer2=22\nReceive Timer3=23\nSend Timer1=31\nSend Timer2=32\n"
           "Erase File=0\nBaud Rate=9600\nRts Flow=1\nByte Size=263\nParity=2\nStop Bits=1\n"
           "Flow Control=3\nDsr Flow=0\nDtr Control=0\nDsr Sensitivity=0\nEnableWriteFileError=1\n"
           "Long Command Timer=40\nPowerSave EndSession=0\nCFP MaxBufferSize=4\n");
  ASSERT_EQ(build(), st::kBuilt);
  // 263 is 256 + 7, so its low byte is 7. CFP MaxBufferSize=4 becomes 4 * 1024 + 13 = 4109.
  // PortKind has no key of its own; the 1 follows from the port name COM3.
  const Field fields[] = {
      {"CommandTimer", table_.CommandTimer, 7},         {"ResponseTimer", table_.ResponseTimer, 9},
      {"ObjectTimeout", table_.ObjectTimeout, 1000},    {"EnquiryPollingTimer", table_.EnquiryPollingTimer, 44},
      {"LogDataSize", table_.LogDataSize, 64},          {"LogFileSize", table_.LogFileSize, 8192},
      {"ReceiveTimer1", table_.ReceiveTimer1, 21},      {"ReceiveTimer2", table_.ReceiveTimer2, 22},
      {"ReceiveTimer3", table_.ReceiveTimer3, 23},      {"SendTimer1", table_.SendTimer1, 31},
      {"SendTimer2", table_.SendTimer2, 32},            {"EraseFile", table_.EraseFile, 0},
      {"BaudRate", table_.BaudRate, 9600},              {"RtsFlow", table_.RtsFlow, 1},
      {"ByteSize (low byte of 263)", table_.ByteSize, 7}, {"Parity", table_.Parity, 2},
      {"StopBits", table_.StopBits, 1},                 {"FlowControl", table_.FlowControl, 3},
      {"DsrFlow", table_.DsrFlow, 0},                   {"DtrControl", table_.DtrControl, 0},
      {"DsrSensitivity", table_.DsrSensitivity, 0},     {"EnableWriteFileError", table_.EnableWriteFileError, 1},
      {"PortKind", table_.PortKind, 1},
      {"values.long_command_timer", values_.long_command_timer, 40},
      {"values.end_session_switch (stored 0)", values_.end_session_switch, 1},
      {"values.buffer_size", values_.buffer_size, 4 * 1024 + 13},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  EXPECT_EQ(zep::text::read_field(table_.MemoryMapPrefix), "ACME");
  EXPECT_EQ(zep::text::read_field(table_.PortName), "COM3");
}

TEST_F(SystemTableBuilder, PortNameDecidesThePortKind) {
  struct Case {
    const char* port;
    int32_t result;
    int32_t kind;
  };
  // The start of the name decides, and case matters: LPT2 is accepted but lpt1 is refused. US is
  // too short to match USB. The kind in the refused rows is only a filler and is not compared.
  const Case cases[] = {
      {"LPT2", st::kBuilt, st::kPortKindLpt}, {"COM1", st::kBuilt, st::kPortKindCom},
      {"USB001", st::kBuilt, st::kPortKindUsb}, {"lpt1", st::kBuildRefused, 0},
      {"NUL", st::kBuildRefused, 0},          {"US", st::kBuildRefused, 0},
  };
  for (const Case& c : cases) {
    protocol(std::string("Port Name=") + c.port + "\n");
    EXPECT_EQ(build(), c.result) << c.port;
    if (c.result == st::kBuilt) {
      // The unary plus yields a temporary value, so the macro, which takes its arguments by
      // reference, does not bind to the table's field itself.
      EXPECT_EQ(+table_.PortKind, c.kind) << c.port;
    }
  }
}

TEST_F(SystemTableBuilder, EndSessionSwitchSwapsZeroAndOne) {
  // Only 0 and 1 trade places and other numbers pass through. The rows for 5 and -2 would fail if
  // the switch were a plain logical not, which turns both into 0.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {5, 5}, {-2, -2}};
  for (const auto& [stored, expected] : cases) {
    protocol("PowerSave EndSession=" + std::to_string(stored) + "\n");
    ASSERT_EQ(build(), st::kBuilt);
    EXPECT_EQ(values_.end_session_switch, expected) << stored;
  }
}

TEST_F(SystemTableBuilder, HestorSwitchesClearPeriodsAndStartFlag) {
  struct Case {
    const char* keys;
    uint16_t send_period;
    uint16_t start_flag;
  };
  // Cfp Norbel=1 keeps both values, even with no Cfp Push Scanner key. With Norbel at 0 the send
  // period is cleared, and the start flag survives only if Cfp Push Scanner is 1. The last row
  // leaves both switches out and expects the same result as setting both to 0.
  const Case cases[] = {
      {"Cfp Norbel=1\nOutput Timer=15\nCFP Start Flag=2\n", 15, 2},
      {"Cfp Norbel=0\nCfp Push Scanner=1\nOutput Timer=15\nCFP Start Flag=2\n", 0, 2},
      {"Cfp Norbel=0\nCfp Push Scanner=0\nOutput Timer=15\nCFP Start Flag=2\n", 0, 0},
      {"Output Timer=15\nCFP Start Flag=1\n", 0, 0},
  };
  for (const Case& c : cases) {
    hestor(c.keys);
    ASSERT_EQ(build(), st::kBuilt) << c.keys;
    EXPECT_EQ(+table_.SendPeriod, c.send_period) << c.keys;
    EXPECT_EQ(+table_.StartFlag, c.start_flag) << c.keys;
    EXPECT_EQ(+table_.ReceivePeriod, 0) << "the builder sets no receive period";
    EXPECT_EQ(+table_.WaitPeriod, 0);
  }
}

TEST_F(SystemTableBuilder, LogLinesNameTheFilesAndTheSwitches) {
  hestor("Cfp Norbel=0\nCfp Push Scanner=1\nCFP Start Flag=2\n");
  ASSERT_EQ(build(), st::kBuilt);
  const std::string lines = log();
  for (const std::string& expected :
       {"    0 ★ " + settings() + "/Protocol.Cfg 展開完了", std::string("    0 ★ Cfp Norbel OFF"),
        std::string("    2 ★ Cfp Push Scanner ON"), "    0 ★ " + settings() + "/Hestor.cfg 展開完了"})
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
  // The scanner is on, so the OFF line must be absent; finding the ON line alone would not rule
  // out that both were written.
  EXPECT_EQ(lines.find("Cfp Push Scanner OFF"), std::string::npos);
}

TEST_F(SystemTableBuilder, DirectoryPathKeyThatDoesNotOpenRefusesTheTable) {
  // Replaces the settings from SetUp with a subkey that nothing in this test creates in the
  // registry.
  root_.write("bin/BravCtrl.cfg", "[initialization]\nsubkey=Software\\Nobody\\Here\n");
  EXPECT_EQ(build(), st::kBuildRefused);
  // A key that opens without the value gives an empty Directory Path.
  zep::registry::create_key(Root::LocalMachine, "Software\\Empty");
  root_.write("bin/BravCtrl.cfg", "[initialization]\nsubkey=Software\\Empty\n");
  // The new key holds no Setting Path either, and the table is still built.
  EXPECT_EQ(build(), st::kBuilt);
  EXPECT_EQ(zep::text::read_field(table_.DirectoryPath), "");
}

TEST_F(SystemTableBuilder, BusyMatrixRowsFromProtocolCfg) {
  protocol("mtx0_DCOpen_Print=1,2,12\nmtx1_DCOpen_Status= 3, x4,13,-1,\nmtx2_DCOpen_SetupIn=0\n"
           "mtx3_DCOpen_SetupOut=\nmtx5_DirectScan=5abc,1234567890123456789,6\nmtx6_MemoryScan=1,,2\n");
  st::BusyMatrix matrix;
  // Prefilled with a nonzero value, so a cell the load fails to clear is listed by allowed() and
  // breaks the expected text, including for the missing row 4.
  for (auto& row : matrix) row.fill(9);
  std::array<int32_t, 13> owners;
  // 77 serves the same purpose for the owners: each must be overwritten with 0, as the last loop
  // checks.
  owners.fill(77);
  int32_t count = 0;
  EXPECT_EQ(ZepMatrixSet(&matrix, &count, &owners), 0);
  EXPECT_EQ(count, 13);
  // Lists the columns with a nonzero cell, each followed by a space, so a row that allows only
  // class 0 reads "0 " and a fully blocked row is an empty string.
  auto allowed = [&](int row) {
    std::string cells;
    for (int c = 0; c < 13; ++c)
      if (matrix[row][c]) cells += std::to_string(c) + " ";
    return cells;
  };
  EXPECT_EQ(allowed(0), "1 2 12 ");
  EXPECT_EQ(allowed(1), "0 3 ") << "x4 converts to 0; 13 and -1 are ignored";
  EXPECT_EQ(allowed(2), "0 ");
  EXPECT_EQ(allowed(3), "") << "an empty row blocks every class";
  EXPECT_EQ(allowed(4), "") << "a missing row blocks every class";
  // 5abc converts to 5, as conversion stops at the first letter. The long number is cut to
  // 123456789012345, still far outside 0 to 12, so it sets no cell, and the 6 after it is read
  // normally.
  EXPECT_EQ(allowed(5), "5 6 ") << "a long token keeps 15 characters";
  EXPECT_EQ(allowed(6), "0 1 2 ") << "an empty token between two commas is 0";
  for (int32_t owner : owners) EXPECT_EQ(owner, 0);
}

}  // namespace
