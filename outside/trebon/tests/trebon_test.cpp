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

}  // namespace
