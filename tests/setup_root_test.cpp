// scripts/setup-root over what a user's machine holds before it: a suite root
// of an earlier release (its journals, images and address database under the
// Directory Path), whose data the journal program's conversion brings over
// before the set-up makes any database of its own, a conversion that fails,
// and a fresh root with the cover-sheet library the install ships.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/db.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::ChildResult;
using zep::testing::TempRoot;

constexpr auto kSetupLimit = std::chrono::minutes(3);

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first column of every row of a query on a database file.
std::vector<std::string> column(const fs::path& database, const std::string& sql) {
  std::vector<std::string> values;
  zep::db::Database opened = zep::db::Database::open(database);
  for (zep::db::Recordset set = opened.open_recordset(sql); !set.eof(); set.move_next())
    values.push_back(set.get_text(0));
  return values;
}

class SetupRoot : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
  void TearDown() override { ::unsetenv("QT_QPA_PLATFORM"); }

  // setup-root from this build into the test's root: its exit code, with
  // what it printed (standard output, then standard error) in `printed`.
  int set_up(std::string& printed) {
    const fs::path build = fs::path(ZEP_TEST_BIN_DIR).parent_path();
    const fs::path errors = root_ / "setup-errors.txt";
    ChildProcess setup({"/bin/bash", std::string(ZEP_SOURCE_DIR) + "/scripts/setup-root", build.string()},
                       ChildOptions{.pipe_stdout = true, .stderr_file = errors});
    const ChildResult result = setup.finish(kSetupLimit);
    printed = result.output + file_text(errors);
    return result.exit_code;
  }
  // The data of an earlier release of the send-and-receive-folder layout in
  // the root's Directory Path: two send rows, one receive row, their images,
  // the old address book and its cover sheets.
  void earlier_release() {
    ChildProcess made({"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/tests/fixtures/old_layouts.py", "B",
                       bin().string(), settings().string()});
    ASSERT_EQ(made.wait_exit(std::chrono::seconds(60)), 0);
  }

  fs::path bin() const { return root_ / "bin"; }
  fs::path settings() const { return root_ / "settings"; }
  fs::path faxdata() const { return root_ / "faxdata"; }

  TempRoot root_;
};

TEST_F(SetupRoot, AnEarlierReleasesJournalsAndImagesAreBroughtOverAndTheOldFilesStay) {
  earlier_release();
  std::string printed;
  ASSERT_EQ(set_up(printed), 0) << printed;
  EXPECT_NE(printed.find("was converted"), std::string::npos) << printed;

  EXPECT_EQ(column(faxdata() / "SndRavelle.mdb", "SELECT CSName FROM T_OutLog ORDER BY RecId"),
            (std::vector<std::string>{"O'Brien", "Acme"}));
  EXPECT_EQ(column(faxdata() / "RcvRavelle.mdb", "SELECT CSRemote FROM T_InLog"),
            std::vector<std::string>{"SENDER-1"});
  // The send journal also has the queued jobs' table the scheduler reads.
  EXPECT_TRUE(zep::db::Database::open(faxdata() / "SndRavelle.mdb").table_exists("T_TmpLog"));
  // Each row's image, under the name the row gives it.
  std::vector<std::string> images;
  for (const std::string& name : column(faxdata() / "SndRavelle.mdb", "SELECT JobFile FROM T_OutLog ORDER BY RecId"))
    images.push_back(file_text(faxdata() / name));
  for (const std::string& name : column(faxdata() / "RcvRavelle.mdb", "SELECT JobFile FROM T_InLog"))
    images.push_back(file_text(faxdata() / name));
  EXPECT_EQ(images, (std::vector<std::string>{"send 1", "send 2", "receive 1"}));
  // The address book is the user's, converted: not a new one with the
  // shipped sample sheet.
  EXPECT_EQ(column(settings() / "NorbelNet.mdb", "SELECT name FROM datBrennow ORDER BY tourokuid"),
            (std::vector<std::string>{"Me", "Ann", "Bob"}));
  EXPECT_EQ(column(settings() / "NorbelNet.mdb", "SELECT Kqtname FROM datVessik"),
            std::vector<std::string>{"Plain.kqt"});
  EXPECT_TRUE(fs::exists(settings() / "common" / "Plain.kqt"));

  for (const char* old : {"Send/SndRavelle.mdb", "Send/SND00001.TIF", "Recv/RcvRavelle.mdb", "Recv/RCV00001.tif",
                          "Norbel.mdb"})
    EXPECT_TRUE(fs::exists(bin() / old)) << old;

  // A set-up run again keeps the converted journals.
  ASSERT_EQ(set_up(printed), 0) << printed;
  EXPECT_EQ(column(faxdata() / "SndRavelle.mdb", "SELECT count(*) FROM T_OutLog"), std::vector<std::string>{"2"});
}

TEST_F(SetupRoot, AFailedConversionStopsTheSetUpBeforeItMakesTheJournals) {
  earlier_release();
  const std::string damaged = "not a database of any kind";
  std::ofstream(bin() / "Send" / "SndRavelle.mdb", std::ios::trunc) << damaged;
  std::string printed;
  EXPECT_NE(set_up(printed), 0) << printed;
  EXPECT_NE(printed.find("was not converted"), std::string::npos) << printed;
  // Nothing that would keep the old data out of a later conversion.
  for (const char* made : {"faxdata/SndRavelle.mdb", "faxdata/RcvRavelle.mdb", "settings/NorbelNet.mdb"})
    EXPECT_FALSE(fs::exists(root_ / made)) << made;
  EXPECT_EQ(file_text(bin() / "Send" / "SndRavelle.mdb"), damaged);

  // The user moves the damaged journal away: the next set-up converts the
  // rest and makes the send journal empty.
  fs::rename(bin() / "Send" / "SndRavelle.mdb", root_ / "damaged.mdb");
  ASSERT_EQ(set_up(printed), 0) << printed;
  EXPECT_EQ(column(faxdata() / "RcvRavelle.mdb", "SELECT count(*) FROM T_InLog"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(faxdata() / "SndRavelle.mdb", "SELECT count(*) FROM T_OutLog"), std::vector<std::string>{"0"});
  EXPECT_EQ(column(settings() / "NorbelNet.mdb", "SELECT count(*) FROM datBrennow"), std::vector<std::string>{"3"});
}

// A fresh root's cover-sheet library: the sample sheet's file in the
// cover-sheet folder and its row in the address book. A user who deletes it
// does not get it back from a later set-up.
TEST_F(SetupRoot, AFreshRootShipsTheSampleSheetOnce) {
  std::string printed;
  ASSERT_EQ(set_up(printed), 0) << printed;
  const fs::path sheet = settings() / "common" / "Quick.kqt";
  EXPECT_EQ(file_text(sheet), file_text(fs::path(ZEP_SOURCE_DIR) / "dist" / "coversheets" / "Quick.kqt"));
  EXPECT_EQ(column(settings() / "NorbelNet.mdb", "SELECT Kqtname FROM datVessik WHERE foldaid = 1"),
            std::vector<std::string>{"Quick.kqt"});

  fs::remove(sheet);
  zep::db::Database::open(settings() / "NorbelNet.mdb").execute("DELETE FROM datVessik");
  ASSERT_EQ(set_up(printed), 0) << printed;
  EXPECT_FALSE(fs::exists(sheet));
  EXPECT_TRUE(column(settings() / "NorbelNet.mdb", "SELECT Kqtname FROM datVessik").empty());
}

}  // namespace
