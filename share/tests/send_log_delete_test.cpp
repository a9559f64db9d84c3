// CorrinSendLogDelete in a host process over the stand-in core: the entries
// of one computer go, whatever their status, compared by the whole ComName
// ignoring case (a prefix is another computer), a long name as its 16-byte
// field holds it; a refused administrator login deletes nothing; the
// password never reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corrin_root.h"

namespace {

using zep::testing::clear_standin_environment;
using zep::testing::CorrinHost;
using zep::testing::CorrinRoot;

const std::string kEntries =
    "entry 1 121 11 PC1\n"
    "entry 2 10 12 pc1\n"
    "entry 3 124 13 PC10\n"
    "entry 4 121 14 PC\n"
    "entry 5 121 0 -\n"
    "entry 6 122 16 VERYLONGCOMPUTE\n";

class SendLogDeleteTest : public ::testing::Test {
 protected:
  void TearDown() override { clear_standin_environment(); }
  std::vector<int> deleted() const {
    std::vector<int> ids;
    const std::string calls = root_.calls();
    const std::string mark = "QuorrelLogDeleteEntry(";
    for (auto at = calls.find(mark); at != std::string::npos; at = calls.find(mark, at + 1)) {
      if (calls.compare(calls.find(')', at), 7, ") enter") == 0)
        ids.push_back(std::stoi(calls.substr(at + mark.size())));
    }
    return ids;
  }
  CorrinRoot root_{CorrinRoot::standin_core()};
};

TEST_F(SendLogDeleteTest, OnlyTheEntriesOfThatComputerGo) {
  struct Case {
    const char* name;
    std::vector<int> deleted;
  } cases[] = {
      {"PC1", {1, 2}},                // any case, any status
      {"pc", {4}},                    // a prefix of "PC1" is not "PC1"
      {"VERYLONGCOMPUTERNAME", {6}},  // cut as its ComName field holds it
      {"OTHER", {}},
  };
  for (const Case& c : cases) {
    root_.use_shared_account("login admin\n" + kEntries);
    std::filesystem::remove(root_.root() / "standin.calls");
    CorrinHost host(root_.corrin());
    EXPECT_EQ(host.ask(std::string("delete ") + c.name), "result 0") << c.name;
    EXPECT_EQ(deleted(), c.deleted) << c.name;
  }
}

TEST_F(SendLogDeleteTest, RefusedLoginDeletesNothingAndThePasswordIsNeverLogged) {
  root_.root().write("settings/Corrin.cfg", "[Administrator]\nName=boss\nPassword=s3cret\n");
  root_.use_shared_account("login boss other\n" + kEntries);
  {
    CorrinHost host(root_.corrin());
    EXPECT_EQ(host.ask("delete PC1"), "result -2");
  }
  EXPECT_TRUE(deleted().empty());
  root_.use_shared_account("login boss s3cret\n" + kEntries);
  {
    CorrinHost host(root_.corrin());
    EXPECT_EQ(host.ask("delete PC1"), "result 0");
  }
  EXPECT_EQ(deleted(), (std::vector<int>{1, 2}));
  const std::string log = root_.log();
  EXPECT_NE(log.find("QuorrelAccountGetList Start(uid:boss pass:********)"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(SendLogDeleteTest, NoSharedAccountOrNoEntriesIsNothingToDo) {
  for (const std::string& script : {std::string("login admin\naccount 2 0 someone 1 2\n"),
                                    std::string("login admin\naccount 1 0 _all_user 11 12\n")}) {
    root_.use_script(script);
    CorrinHost host(root_.corrin());
    EXPECT_EQ(host.ask("delete PC1"), "result 0") << script;
  }
  EXPECT_TRUE(deleted().empty());
}

}  // namespace
