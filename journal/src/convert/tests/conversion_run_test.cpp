// The conversion run over Layouts A and B built by the fixture script: what
// moves, what is copied and rebuilt, what a run skips, a failure in the last
// table and in the send journal, refused folders, an old file that is no
// database, a second run, and - as real processes - the exit codes and a
// run killed while it builds a database.
#include "convert/old_data_conversion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "conversion_fixture.h"
#include "zep/files.h"

namespace {

namespace convert = zep::journal::convert;
namespace db = zep::db;
namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::ConversionRoot;
using zep::testing::helper_path;
using zep::testing::read_file;

const zep::form::RetryRule kOneTry{.tries = 1, .pause = std::chrono::milliseconds(0)};

class ConversionRun : public ConversionRoot {
 protected:
  int run() { return convert::ConvertOldData({.row_retry = kOneTry}); }

  fs::path send_old() const { return dp() / "Send" / "SndRavelle.mdb"; }
  fs::path receive_old() const { return dp() / "Recv" / "RcvRavelle.mdb"; }
  fs::path address_old() const { return dp() / "Norbel.mdb"; }
  fs::path send_new() const { return fdp() / "SndRavelle.mdb"; }
  fs::path receive_new() const { return fdp() / "RcvRavelle.mdb"; }
  fs::path address_new() const { return sp() / "NorbelNet.mdb"; }

  int64_t count(const fs::path& file, const std::string& table) {
    return rows(file, "SELECT COUNT(*) FROM " + table)[0][0].as_int();
  }
  // Every file below a folder, relative, sorted.
  static std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         ++it)
      if (it->is_regular_file() && it->path().extension() != ".ldb") names.push_back(fs::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool read_only(const fs::path& file) { return zep::files::is_read_only(file); }
  static std::vector<std::string> no_boxes() { return {}; }
};

TEST_F(ConversionRun, LayoutAMovesTheDataAndMarksTheImages) {
  build_layout("A");
  // Marks before the run: an image the run clears, one above 999 it leaves.
  ASSERT_TRUE(zep::files::set_read_only(dp() / "FaxData" / "SND00001.tif", true));
  ASSERT_TRUE(zep::files::set_read_only(dp() / "FaxData" / "SND01000.tif", true));
  // Already in the Fax Data Path: an image of the same name (kept, and
  // marked like the moved ones) and an older image of its own.
  root_.write("faxdata/RCV00002.tif", "already here");
  root_.write("faxdata/RCV00500.tif", "older");
  root_.write("settings/common/Plain.kqt", "kept sheet");

  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(boxes_.boxes, no_boxes());
  EXPECT_EQ(tree(fdp()), (std::vector<std::string>{"RCV00002.tif", "RCV00500.tif", "Ravelle.dat",
                                                   "SND00000.tif", "SND00001.tif", "SND01000.tif",
                                                   "Sub/inner.tif", "snd00999.TIF"}));
  EXPECT_EQ(read_file(fdp() / "RCV00002.tif"), "already here");  // never replaced
  EXPECT_EQ(tree(dp() / "FaxData"), std::vector<std::string>{"RCV00002.tif"});  // its source stays
  // Read-only: 1 to 999 in any letter case; not 0, not 1000 and above, not
  // other files.
  for (const char* marked : {"SND00001.tif", "snd00999.TIF", "RCV00002.tif", "RCV00500.tif"})
    EXPECT_TRUE(read_only(fdp() / marked)) << marked;
  for (const char* unmarked : {"SND00000.tif", "Ravelle.dat", "Sub/inner.tif"})
    EXPECT_FALSE(read_only(fdp() / unmarked)) << unmarked;
  EXPECT_TRUE(read_only(fdp() / "SND01000.tif"));  // its old mark was never cleared
  // Cover sheets by "*.kqt" in any case; an existing sheet stays.
  EXPECT_EQ(tree(sp() / "common"), (std::vector<std::string>{"Plain.kqt", "Second.KQT"}));
  EXPECT_EQ(read_file(sp() / "common" / "Plain.kqt"), "kept sheet");
  EXPECT_EQ(tree(dp() / "common"), (std::vector<std::string>{"Plain.kqt", "readme.txt"}));
  EXPECT_FALSE(fs::exists(send_new()));  // Layout A builds no database

  // A second run: only the marks over the Fax Data Path and what is left
  // to move have an effect.
  ASSERT_TRUE(zep::files::set_read_only(fdp() / "SND00001.tif", false));
  root_.write("old/common/Third.kqt", "third");
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_TRUE(read_only(fdp() / "SND00001.tif"));
  EXPECT_EQ(read_file(sp() / "common" / "Third.kqt"), "third");
  EXPECT_EQ(boxes_.boxes, no_boxes());
}

TEST_F(ConversionRun, TheCoverSheetFolderIsNorbelCfgs) {
  build_layout("A");
  root_.write("settings/Norbel.cfg", "[Configuration]\nCoverSheet Folder=Sheets\n");
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(tree(sp() / "Sheets"), (std::vector<std::string>{"Plain.kqt", "Second.KQT"}));
}

// The journals hold CSPass and PINs, the address book the persons: the
// databases the run makes are the suite's alone whatever the umask, with the
// mode the job store gives its journals in the same namespace folder.
struct NamespaceCase {
  const char* name;
  fs::perms folder;  // the namespace folder's mode
  fs::perms made;    // the databases' mode
};

class ConvertedDatabaseMode : public ConversionRun, public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(ConvertedDatabaseMode, TheDatabasesAreTheSuitesAloneWhateverTheUmask) {
  fs::permissions(root_ / "ipc", GetParam().folder, fs::perm_options::replace);
  build_layout("B");
  const mode_t umask_before = ::umask(022);
  EXPECT_EQ(run(), convert::kDone);
  ::umask(umask_before);
  EXPECT_EQ(boxes_.boxes, no_boxes());
  for (const fs::path& made : {send_new(), receive_new(), address_new()})
    EXPECT_EQ(fs::status(made).permissions(), GetParam().made) << made;
}

constexpr fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;

INSTANTIATE_TEST_SUITE_P(
    Namespaces, ConvertedDatabaseMode,
    ::testing::Values(NamespaceCase{"PrivateFolder", fs::perms::owner_all, kOwnerReadWrite},
                      // A folder the suite's processes of several users share (sticky, 01770).
                      NamespaceCase{"GroupFolder", fs::perms::sticky_bit | fs::perms::owner_all | fs::perms::group_all,
                                    kOwnerReadWrite | fs::perms::group_read | fs::perms::group_write}),
    [](const ::testing::TestParamInfo<NamespaceCase>& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, LayoutBRebuildsTheDatabasesAndCopiesTheImages) {
  build_layout("B");
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(boxes_.boxes, no_boxes());

  EXPECT_EQ(rows(send_new(), "SELECT RecId, JobFile, CSName, DeviceId, DeviceType FROM T_OutLog "
                             "ORDER BY RecId"),
            (std::vector<std::vector<db::Value>>{{1, "SND00001.tif", "O'Brien", "Device00", 0},
                                                 {2, "SND00002.tif", "Acme", "Device00", 0}}));
  EXPECT_EQ(rows(receive_new(), "SELECT RecId, JobFile, ScanPages, CSSubAdr, CSPass, DeviceId FROM T_InLog"),
            (std::vector<std::vector<db::Value>>{{1, "RCV00001.tif", 3, nullptr, nullptr, "Device00"}}));
  // The images arrive under the names their rows carry; others stay behind.
  EXPECT_EQ(tree(fdp()), (std::vector<std::string>{"RCV00001.tif", "RcvRavelle.mdb", "SND00001.tif",
                                                   "SND00002.tif", "SndRavelle.mdb"}));
  EXPECT_EQ(read_file(fdp() / "SND00001.tif"), "send 1");
  EXPECT_TRUE(read_only(fdp() / "SND00001.tif"));    // a kept job
  EXPECT_FALSE(read_only(fdp() / "SND00002.tif"));   // a deleted one
  // Seven tables, the working copy empty, every person on the default device.
  const std::pair<const char*, int64_t> tables[] = {
      {"datFolda", 6}, {"datGroup", 2}, {"datGroupTmp", 0}, {"datVessik", 1},
      {"datBrennow", 3}, {"mstDate", 2}, {"mstKeisyou", 2}};
  for (const auto& [table, n] : tables) EXPECT_EQ(count(address_new(), table), n) << table;
  EXPECT_EQ(rows(address_new(), "SELECT DISTINCT DeviceId FROM datBrennow"),
            (std::vector<std::vector<db::Value>>{{"Default"}}));
  EXPECT_EQ(rows(address_new(), "SELECT sdate FROM mstDate WHERE dateno = 21"),
            (std::vector<std::vector<db::Value>>{{2.5}}));
  EXPECT_EQ(tree(sp() / "common"), (std::vector<std::string>{"Plain.kqt", "Second.KQT"}));
  // Nothing old is deleted.
  for (const fs::path& old : {send_old(), receive_old(), address_old(), dp() / "Send" / "SND00001.TIF"})
    EXPECT_TRUE(fs::exists(old)) << old;

  // A second run finds NorbelNet.mdb in the Setting Path: Layout A, which
  // builds nothing again.
  const std::string before = read_file(send_new());
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(read_file(send_new()), before);
  EXPECT_EQ(count(address_new(), "datBrennow"), 3);
}

// Which parts of Layout B a run takes when one thing about the old data or
// the new places differs.
TEST_F(ConversionRun, WhatARunSkips) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool send_built, receive_built, address_built, sheets_moved, send_images;
  };
  const Case cases[] = {
      {"a send journal in the current format",
       [this] { execute(send_old(), "PRAGMA user_version = 0"); },
       false, true, true, true, false},
      {"a receive journal stamped otherwise",
       [this] { execute(receive_old(), "PRAGMA user_version = 31"); },
       true, false, true, true, true},
      {"a send journal rebuilt before",
       [this] { root_.write("faxdata/SndRavelle.mdb", "earlier"); },
       false, true, true, true, false},
      {"no old send journal",
       [this] { fs::remove(send_old()); },
       false, true, true, true, false},
      {"a current address database in the Directory Path",
       [this] { root_.write("old/NorbelNet.mdb", "current"); },
       true, true, false, true, true},
      {"no old address database",
       [this] { fs::remove(address_old()); },
       true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dp() / "Send");
    fs::remove_all(dp() / "Recv");
    fs::remove_all(dp() / "common");
    fs::remove_all(fdp());
    fs::remove_all(sp());
    fs::remove(address_old());
    fs::remove(dp() / "NorbelNet.mdb");
    build_layout("B");
    c.arrange();
    EXPECT_EQ(run(), convert::kDone);
    EXPECT_EQ(boxes_.boxes, no_boxes());
    const auto built = [](const fs::path& file, const char* table) {
      try {
        return db::Database::open(file).table_exists(table);
      } catch (const db::Error&) {
        return false;  // missing, or what a test left there
      }
    };
    EXPECT_EQ(built(send_new(), "T_OutLog"), c.send_built);
    EXPECT_EQ(built(receive_new(), "T_InLog"), c.receive_built);
    EXPECT_EQ(built(address_new(), "datBrennow"), c.address_built);
    EXPECT_EQ(fs::exists(sp() / "common" / "Plain.kqt"), c.sheets_moved);
    EXPECT_EQ(fs::exists(fdp() / "SND00002.tif"), c.send_images);
    EXPECT_TRUE(fs::exists(fdp() / "RCV00001.tif") == c.receive_built);
  }
}

TEST_F(ConversionRun, NoEarlierLayoutDoesNothing) {
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(boxes_.boxes, no_boxes());
  EXPECT_EQ(tree(root_.path() / "faxdata"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(address_new()));
}

TEST_F(ConversionRun, AFailureInTheLastTableDropsTheWholeAddressDatabase) {
  build_layout("B");
  // The old honorifics lack the column the copy reads.
  execute(address_old(), "DROP TABLE mstKeisyou");
  execute(address_old(), "CREATE TABLE mstKeisyou (keisyouid INTEGER)");
  execute(address_old(), "INSERT INTO mstKeisyou VALUES (1)");
  EXPECT_EQ(run(), convert::kFailed);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{zep::testing::kFailureBox});
  EXPECT_FALSE(fs::exists(address_new()));
  EXPECT_EQ(tree(sp()), std::vector<std::string>{});  // nothing half-built left
  EXPECT_EQ(tree(dp() / "common"), (std::vector<std::string>{"Plain.kqt", "Second.KQT", "readme.txt"}));
  EXPECT_EQ(count(send_new(), "T_OutLog"), 2);  // finished before: kept
  EXPECT_EQ(count(receive_new(), "T_InLog"), 1);

  // Mended old data: the next run builds the address database and moves
  // the sheets, and leaves the finished journals alone.
  execute(address_old(), "DROP TABLE mstKeisyou");
  execute(address_old(), "CREATE TABLE mstKeisyou (keisyouid INTEGER, keisyou TEXT)");
  boxes_.boxes.clear();
  EXPECT_EQ(run(), convert::kDone);
  EXPECT_EQ(count(address_new(), "datBrennow"), 3);
  EXPECT_EQ(count(address_new(), "mstKeisyou"), 0);
  EXPECT_EQ(tree(sp() / "common"), (std::vector<std::string>{"Plain.kqt", "Second.KQT"}));
}

TEST_F(ConversionRun, AFailureInTheSendJournalEndsTheRun) {
  build_layout("B");
  execute(send_old(), "INSERT INTO T_OutLog (RecId, JobFile) VALUES (NULL, 'SND00009.tif')");
  EXPECT_EQ(run(), convert::kFailed);
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{zep::testing::kRowFailureBox,
                                                    zep::testing::kFailureBox}));
  EXPECT_FALSE(fs::exists(send_new()));
  EXPECT_FALSE(fs::exists(receive_new()));
  EXPECT_FALSE(fs::exists(address_new()));
  EXPECT_TRUE(fs::exists(fdp() / "SND00001.tif"));  // images copied before stay
  EXPECT_EQ(tree(dp() / "common").size(), 3u);
}

// The folders the run builds every place from: a setting that names no
// absolute folder is refused before anything is touched.
TEST_F(ConversionRun, FoldersThatNameNoPlaceAreRefused) {
  build_layout("B");
  const std::pair<const char*, const char*> cases[] = {
      {"Fax Data Path", ""},
      {"Directory Path", ""},
      {"Fax Data Path", "faxdata"},
      {"Directory Path", "old"},
      {"Fax Data Path", R"(\\\share)"},
      {"Fax Data Path", R"(\\pc1\..)"},
  };
  for (const auto& [value, text] : cases) {
    set_folder("Fax Data Path", fdp());
    set_folder("Directory Path", dp());
    set_folder(value, text);
    boxes_.boxes.clear();
    EXPECT_EQ(run(), convert::kFailed) << value << "=" << text;
    // The label file lies in the Directory Path, so only a usable one gives
    // the box its texts.
    ASSERT_EQ(boxes_.boxes.size(), 1u) << value << "=" << text;
    if (std::string_view(value) == "Fax Data Path") {
      EXPECT_EQ(boxes_.boxes[0], zep::testing::kFailureBox) << text;
    }
  }
  EXPECT_EQ(tree(fdp()), std::vector<std::string>{});
  EXPECT_EQ(tree(sp()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists("/SndRavelle.converting.mdb"));
}

TEST_F(ConversionRun, NetworkFoldersMeetTheFileSystemUnderTheNetworkRoot) {
  build_layout("B");
  ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
  set_folder("Fax Data Path", R"(\\pc1\fax$\data)");
  EXPECT_EQ(run(), convert::kDone);
  ::unsetenv("ZEP_NETWORK_ROOT");
  EXPECT_EQ(count(root_ / "net/pc1/fax$/data/SndRavelle.mdb", "T_OutLog"), 2);
  EXPECT_TRUE(fs::exists(root_ / "net/pc1/fax$/data/SND00001.tif"));
}

TEST_F(ConversionRun, AnOldFileThatIsNoDatabaseEndsTheProgramWithItsError) {
  build_layout("B");
  root_.write("old/Send/SndRavelle.mdb", std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(4000, 'j'));
  EXPECT_EQ(convert::RunConversion({.row_retry = kOneTry}), convert::kUnhandledError);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_TRUE(boxes_.boxes[0].starts_with("Ravelle|Error 3343")) << boxes_.boxes[0];
  EXPECT_FALSE(fs::exists(send_new()));
}

// As the journal program runs it: a process of its own, boxes written to
// the message log.
class ConversionProcess : public ConversionRun {
 protected:
  int run_process(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ChildProcess runner({helper_path("convert_runner"), (root_ / "bin").string()});
    return runner.finish(limit).exit_code;
  }
  std::string log() const { return (root_ / "messages.txt").string(); }
  void SetUp() override {
    ConversionRun::SetUp();
    ::setenv("ZEP_MESSAGE_LOG", log().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZEP_MESSAGE_LOG");
    ConversionRun::TearDown();
  }
};

TEST_F(ConversionProcess, ExitCodes) {
  build_layout("B");
  execute(address_old(), "DROP TABLE mstDate");
  EXPECT_EQ(run_process(), convert::kFailed);
  EXPECT_EQ(read_file(log()), "Conversion|Warning|OK|OK|The old data could not be converted.\n");

  execute(address_old(), "CREATE TABLE mstDate (dateno INTEGER, st1 TEXT, st2 TEXT, st3 TEXT, "
                         "st4 TEXT, sdate REAL, edate REAL, fmt1 TEXT, fmt2 TEXT, fmt3 TEXT, "
                         "countrycode INTEGER)");
  fs::remove(log());
  EXPECT_EQ(run_process(), convert::kDone);
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_EQ(count(address_new(), "datFolda"), 6);

  fs::remove(address_new());
  fs::remove_all(fdp());
  root_.write("old/Recv/RcvRavelle.mdb", "no database");
  EXPECT_EQ(run_process(), convert::kUnhandledError);
  EXPECT_NE(read_file(log()).find("Ravelle|Error|OK|OK|Error 3343"), std::string::npos) << read_file(log());
}

// A run killed while it fills a database leaves no file under the final
// name, so the next run builds that database again, completely.
TEST_F(ConversionProcess, AKilledRunLeavesNothingThatPassesForDone) {
  build_layout("B");
  constexpr int kRows = 800;
  {
    db::Database send = db::Database::open(send_old());
    db::Transaction transaction(send);
    for (int id = 3; id <= kRows; ++id)
      send.execute("INSERT INTO T_OutLog (RecId, JobFile, DelFlag) VALUES (?, ?, 1)",
                   {id, "SND" + std::to_string(100000 + id).substr(1) + ".tif"});
    transaction.commit();
  }
  const fs::path building = fdp() / "SndRavelle.converting.mdb";
  {
    ChildProcess runner({helper_path("convert_runner"), (root_ / "bin").string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(building) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(building));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // some rows in
    ASSERT_EQ(runner.wait_exit(std::chrono::milliseconds(0)), ChildProcess::kNotExited)
        << "the run ended before it could be killed";
    runner.kill();
  }
  EXPECT_FALSE(fs::exists(send_new()));
  EXPECT_TRUE(fs::exists(building));  // the leftover of the dead run

  EXPECT_EQ(run_process(std::chrono::seconds(240)), convert::kDone);
  EXPECT_EQ(count(send_new(), "T_OutLog"), kRows);
  EXPECT_FALSE(fs::exists(building));
  EXPECT_EQ(count(receive_new(), "T_InLog"), 1);
}

}  // namespace
