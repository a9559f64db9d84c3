// Tests of Trebon.so, bound by name from the build's program folder as the
// form programs bind it: the event calls set the event another process owns
// (named with the configured prefix) and report an absent one; the program
// check finds "Brindon" only as an executable file; the address look-up
// answers dotted text for loopback names (tests stay off the network, so a
// name the resolver does not know is not asked for).
#include "zep/trebon.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "temp_root.h"
#include "zep/library.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

using EventCall = int32_t (*)(const char*);
using FolderCall = int32_t (*)(const char*);
using AddressCall = int32_t (*)(const char*, char*);
using SplitCall = int32_t (*)(const char*, char*, char*, char*);
using NoteCall = int32_t (*)(const char*, const char*);

class Trebon : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, "Trebon.dll");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    root_.write("settings/Norbel.cfg", "[Configuration]\nOEM Event Prefix=ACME\n");
  }
  template <typename Fn>
  Fn call(const char* name) {
    auto fn = library_.function<Fn>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  std::string settings() const { return (root_ / "settings").string(); }

  zep::testing::TempRoot root_;
  zep::library::Library library_;
};

TEST_F(Trebon, EventCallsSetTheEventOfTheOwningProcess) {
  struct Case {
    const char* export_name;
    const char* event_text;
  };
  const Case cases[] = {
      {"ZepSetUpdateLogEvent", "_QUORREL Share Service UpdateLog Event"},
      {"ZepSetTempEntryEvent", "_QUORREL Share Service TempEntry Event"},
      {"ZepSetStartSendEvent", "_QUORREL Share Service StartSend Event"},
      {"ZepSetUpdateAdrEvent", "_QUORREL Share Service UpdateAdr Event"},
  };
  for (const Case& c : cases) {
    auto set_event = call<EventCall>(c.export_name);
    ASSERT_NE(set_event, nullptr);
    // Nobody owns the event yet: nothing to set.
    EXPECT_EQ(set_event(settings().c_str()), TREBON_NOT_FOUND) << c.export_name;

    ChildProcess owner({helper_path("trebon_event_owner"), std::string("ACME") + c.event_text},
                       ChildOptions{.pipe_stdout = true});
    ASSERT_EQ(owner.read_line(), "ready");
    EXPECT_EQ(set_event(settings().c_str()), TREBON_OK) << c.export_name;
    EXPECT_EQ(owner.read_line(), "set") << c.export_name;
    EXPECT_EQ(owner.wait_exit(ChildProcess::kExitLimit, [] {}), 0);
  }
}

TEST_F(Trebon, EventNamesFollowThePrefixOfTheSettingsFolder) {
  auto set_event = call<EventCall>("ZepSetUpdateLogEvent");
  ASSERT_NE(set_event, nullptr);
  // An event under another prefix is not this installation's.
  ChildProcess owner({helper_path("trebon_event_owner"),
                      "OTHER_QUORREL Share Service UpdateLog Event"},
                     ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(owner.read_line(), "ready");
  EXPECT_EQ(set_event(settings().c_str()), TREBON_NOT_FOUND);
  root_.write("settings/Norbel.cfg", "[Configuration]\nOEM Event Prefix=OTHER\n");
  EXPECT_EQ(set_event(settings().c_str()), TREBON_OK);
  EXPECT_EQ(owner.read_line(), "set");
  EXPECT_EQ(set_event(nullptr), TREBON_BAD_ARGUMENT);
  EXPECT_EQ(set_event(""), TREBON_BAD_ARGUMENT);
}

TEST_F(Trebon, BrindonIsRegisteredOnlyAsAProgramInTheFolder) {
  auto check = call<FolderCall>("ZepCheckBrindonReg");
  ASSERT_NE(check, nullptr);
  const fs::path folder = root_ / "bin";
  EXPECT_NE(check(folder.c_str()), TREBON_OK);  // nothing there

  const fs::path plain = root_.write("bin/brindon", "data");  // not executable
  EXPECT_NE(check(folder.c_str()), TREBON_OK);
  fs::permissions(plain, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(check(folder.c_str()), TREBON_OK);  // any letter case

  fs::remove(plain);
  fs::create_directories(folder / "Brindon");  // a folder is no program
  EXPECT_NE(check(folder.c_str()), TREBON_OK);
  EXPECT_EQ(check(""), TREBON_BAD_ARGUMENT);
}

TEST_F(Trebon, AddressLookUpGivesTheFirstIpv4Address) {
  auto lookup = call<AddressCall>("ZepGetIPAddress");
  ASSERT_NE(lookup, nullptr);
  char buffer[32];
  std::memset(buffer, ' ', sizeof buffer);
  ASSERT_EQ(lookup("127.0.0.1", buffer), TREBON_OK);
  EXPECT_STREQ(buffer, "127.0.0.1");
  EXPECT_EQ(buffer[10], ' ');  // the rest of the buffer is left as it was

  std::memset(buffer, ' ', sizeof buffer);
  ASSERT_EQ(lookup("localhost", buffer), TREBON_OK);
  EXPECT_EQ(std::string(buffer).rfind("127.", 0), 0u) << buffer;

  EXPECT_EQ(lookup("", buffer), TREBON_BAD_ARGUMENT);
  EXPECT_EQ(lookup("localhost", nullptr), TREBON_BAD_ARGUMENT);
}

// A part buffer as the callers hand it: 128 blanks.
struct PartBuffer {
  PartBuffer() { std::memset(bytes, ' ', sizeof bytes); }
  std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
  // The bytes after the zero that ends the text.
  std::string tail() const {
    const std::size_t end = strnlen(bytes, sizeof bytes);
    return end + 1 < sizeof bytes ? std::string(bytes + end + 1, sizeof bytes - end - 1) : "";
  }
  char bytes[TREBON_ADDRESS_PART_SIZE];
};

TEST_F(Trebon, PhoneBookLinesSplitAtDoubleTabs) {
  auto split = call<SplitCall>("ZepGetAddressSplit3");
  ASSERT_NE(split, nullptr);
  const std::string long_name = std::string(126, 'a') + "\xe3\x81\x82";  // 126 + a 3-byte kana
  struct Case {
    std::string line;
    std::string name;
    std::string number;
    std::string reading;
  };
  const Case cases[] = {
      {"Acme\t\t0311112222\t\tｱｸﾒ", "Acme", "0311112222", "ｱｸﾒ"},
      {"Acme\t\t0311112222\t\tｱｸﾒ\r\n", "Acme", "0311112222", "ｱｸﾒ"},  // CR LF is no part
      {"Acme\t\t0311112222", "Acme", "0311112222", ""},
      {"\t\t0311\t\t", "", "0311", ""},
      {"A\tB\t\t1\t2\t\tr\t\tmore", "A\tB", "1\t2", "r\t\tmore"},  // reading to the end
      {"山田 太郎\t\t03-1111\t\tﾔﾏﾀﾞ", "山田 太郎", "03-1111", "ﾔﾏﾀﾞ"},
      // Cut to 127 bytes at a character: the kana that would end at 129 goes.
      {long_name + "\t\t1\t\tx", long_name.substr(0, 126), "1", "x"},
      {std::string(200, '9') + "\t\t" + std::string(127, '8') + "\t\t",
       std::string(127, '9'), std::string(127, '8'), ""},
  };
  for (const Case& c : cases) {
    PartBuffer name, number, reading;
    ASSERT_EQ(split(c.line.c_str(), name.bytes, number.bytes, reading.bytes), TREBON_OK) << c.line;
    EXPECT_EQ(name.text(), c.name) << c.line;
    EXPECT_EQ(number.text(), c.number) << c.line;
    EXPECT_EQ(reading.text(), c.reading) << c.line;
    for (const PartBuffer* part : {&name, &number, &reading})
      EXPECT_EQ(part->tail().find_first_not_of(' '), std::string::npos) << c.line;
  }
}

TEST_F(Trebon, ALineWithoutADoubleTabIsNotSplit) {
  auto split = call<SplitCall>("ZepGetAddressSplit3");
  ASSERT_NE(split, nullptr);
  for (const char* line : {"", "Acme,0311112222,ｱｸﾒ", "Acme\t0311\tx", "\r\n", "a\t\r\n\t"}) {
    PartBuffer name, number, reading;
    EXPECT_EQ(split(line, name.bytes, number.bytes, reading.bytes), TREBON_NO_SPLIT) << line;
    for (const PartBuffer* part : {&name, &number, &reading})
      EXPECT_EQ(std::string(part->bytes, sizeof part->bytes), std::string(128, ' ')) << line;
  }
  PartBuffer a, b;
  EXPECT_EQ(split(nullptr, a.bytes, b.bytes, a.bytes), TREBON_BAD_ARGUMENT);
  EXPECT_EQ(split("a\t\tb", a.bytes, nullptr, b.bytes), TREBON_BAD_ARGUMENT);
}

// A directly connected device's phone book needs the device command service,
// which is not installed: the call says so and writes nothing.
TEST_F(Trebon, TheConnectedDevicesPhoneBookIsNotAvailable) {
  auto note = call<NoteCall>("ZepGetAddressNote");
  ASSERT_NE(note, nullptr);
  const fs::path fax_data = root_ / "faxdata";
  fs::create_directories(fax_data);
  EXPECT_EQ(note((root_ / "bin").c_str(), fax_data.c_str()), TREBON_NO_DEVICE_SIDE);
  EXPECT_TRUE(fs::is_empty(fax_data));
}

}  // namespace
