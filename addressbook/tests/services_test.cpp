// Tests of the address book's settings and database services on a real
// NorbelNet.mdb made by the install step's tool: labels and country
// settings, queries and statements against a file another process holds for
// a moment (0.5 s, outlasted) or too long (3 s, given up), the messages and
// their quiet form, the size limit at AddressMax, the byte-limited cut, the
// parent folder, the hand-back of a device's persons and the hand-over to a
// running copy.
#include "zep/addressbook/services.h"

#include <QApplication>
#include <QWidget>

#include <stdexcept>

#include "addressbook_fixture.h"
#include "child_process.h"
#include "offscreen_app.h"
#include "zep/form/form_windows.h"

namespace zep::addressbook::testing {
namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

const std::string kUnusable = "Address Book|The address database cannot be used.";
const std::string kMissing = "Address Book|No address database.\nRun the setup.";

class Services : public AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    make_database();
  }
  void add_persons(int count, int first_id = 1) {
    db::Database database = db::Database::open(database_file());
    db::Transaction transaction(database);
    for (int id = first_id; id < first_id + count; ++id)
      database.execute("INSERT INTO datBrennow (foldaid, tourokuid, name) VALUES (102, ?, ?)",
                       {id, "P" + std::to_string(id)});
    transaction.commit();
  }
  // Another program holds the file exclusively for `ms`.
  ChildProcess hold_database(int ms) {
    ChildProcess holder({helper_path("formcommon_db_locker"), database_file().string(),
                         std::to_string(ms)},
                        ChildOptions{.pipe_stdout = true});
    EXPECT_EQ(holder.read_line(), "locked");
    return holder;
  }
  int64_t count(const std::string& sql) {
    return db::Database::open(database_file()).open_recordset(sql).get_int(0);
  }
};

TEST_F(Services, LabelsAreTrimmedKeysOfThePhoneLabelSection) {
  const std::pair<int, const char*> cases[] = {
      {kLabelCaption, "Address Book"}, {kLabelBookFull, "No more persons can be added."},
      {kLabelDefaultDevice, "Default device"}, {999, ""},
  };
  for (const auto& [label, text] : cases) EXPECT_EQ(GetLabelName(label), text) << label;
}

TEST_F(Services, CountryChoosesTheSortColumn) {
  const std::tuple<const char*, int32_t, const char*> cases[] = {
      {"", 1, "name"},
      {"CountryCode=81\n", 81, "kananame"},
      {"CountryCode=86\n", 86, "kananame"},
      {"CountryCode=44\n", 44, "name"},
  };
  for (const auto& [line, country, column] : cases) {
    write_settings(line);
    EXPECT_EQ(GetCountryCode(), country) << line;
    EXPECT_EQ(GetSortFieldName(), column) << line;
  }
}

// A lock of 0.5 s is outlasted by the tries; one of 3 s is not, and the
// message follows unless the caller is quiet.
TEST_F(Services, QueriesOutlastAShortLockOfAnotherProgram) {
  struct Case {
    int hold_ms;
    bool quiet;
    bool opened;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {500, false, true, {}},
      {3000, false, false, {kUnusable}},
      {3000, true, false, {}},
  };
  for (const Case& c : cases) {
    boxes_.boxes.clear();
    ChildProcess holder = hold_database(c.hold_ms);
    form::OpenedRecordset query;
    EXPECT_EQ(OpenRecordsetWithMessage(query, "SELECT foldaname FROM datFolda WHERE foldaid = ?",
                                       {101}, c.quiet),
              c.opened)
        << c.hold_ms << " " << c.quiet;
    EXPECT_EQ(query.recordset.has_value(), c.opened);
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.hold_ms << " " << c.quiet;
    EXPECT_EQ(holder.wait_exit(), 0);
  }
}

TEST_F(Services, StatementsOutlastAShortLockOfAnotherProgram) {
  struct Case {
    int hold_ms;
    bool quiet;
    int16_t result;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {500, false, kUpdateDone, {}},
      {3000, false, kUpdateFailed, {kUnusable}},
      {3000, true, kUpdateFailed, {}},
  };
  int stored = 0;
  for (const Case& c : cases) {
    boxes_.boxes.clear();
    ChildProcess holder = hold_database(c.hold_ms);
    EXPECT_EQ(GetDataBaseUpdate("INSERT INTO mstKeisyou VALUES (?, ?)", {10 + stored, "Herr"},
                                c.quiet),
              c.result)
        << c.hold_ms << " " << c.quiet;
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.hold_ms << " " << c.quiet;
    EXPECT_EQ(holder.wait_exit(), 0);
    if (c.result == kUpdateDone) ++stored;
  }
  EXPECT_EQ(count("SELECT count(*) FROM mstKeisyou WHERE keisyou = 'Herr'"), stored);
}

// Without the file nothing is tried: a query tells it even to a quiet caller,
// a statement tells nothing.
TEST_F(Services, AMissingDatabaseIsReportedAtOnce) {
  fs::remove(database_file());
  for (bool quiet : {false, true}) {
    boxes_.boxes.clear();
    form::OpenedRecordset query;
    EXPECT_EQ(OpenRecordsetRetry(query, "SELECT * FROM datFolda"), kNoDatabaseFile);
    EXPECT_FALSE(OpenRecordsetWithMessage(query, "SELECT * FROM datFolda", {}, quiet));
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{kMissing}) << quiet;
    boxes_.boxes.clear();
    EXPECT_EQ(GetDataBaseUpdate("DELETE FROM datGroup", {}, quiet), kNoDatabaseFile);
    EXPECT_TRUE(boxes_.boxes.empty());
  }
  EXPECT_FALSE(fs::exists(database_file()));
}

// A change that fails part way leaves nothing behind, whatever it did
// before it failed.
TEST_F(Services, AChangeIsAllOrNothing) {
  int tries = 0;
  const int16_t result = UpdateDatabase(
      [&](db::Database& database) {
        ++tries;
        database.execute("INSERT INTO datGroup VALUES (?, ?)", {1, 202});
        database.execute("INSERT INTO datFolda VALUES (?, ?, ?)", {101, "again", 1});  // key taken
      },
      true);
  EXPECT_EQ(result, kUpdateFailed);
  EXPECT_EQ(tries, 10);
  EXPECT_EQ(count("SELECT count(*) FROM datGroup"), 0);

  // A free id found and used in one change.
  add_persons(3);
  ASSERT_EQ(GetDataBaseUpdate("DELETE FROM datBrennow WHERE tourokuid = ?", {2}, false),
            kUpdateDone);
  EXPECT_EQ(UpdateDatabase(
                [](db::Database& database) {
                  int64_t id = 1;
                  for (db::Recordset set = database.open_recordset(
                           "SELECT tourokuid FROM datBrennow WHERE tourokuid > 0 "
                           "ORDER BY tourokuid");
                       !set.eof() && set.get_int(0) == id; set.move_next())
                    ++id;
                  database.execute("INSERT INTO datBrennow (foldaid, tourokuid) VALUES (102, ?)",
                                   {id});
                },
                false),
            kUpdateDone);
  EXPECT_EQ(count("SELECT count(*) FROM datBrennow WHERE tourokuid = 2"), 1);
}

TEST_F(Services, TheBookIsFullAtAddressMax) {
  struct Case {
    int persons;
    const char* settings;
    bool full;
  };
  const Case cases[] = {
      {0, "", false},
      {999, "[AddressBook]\nAddressMax=1000\n", false},
      {1, "[AddressBook]\nAddressMax=1000\n", true},  // the 1000th person
      {0, "[AddressBook]\nAddressMax=3\n", true},     // 1000 against 3
      {0, "[AddressBook]\nAddressMax=5000\n", false},
  };
  // The sender row (tourokuid 0) is nobody of the book.
  ASSERT_EQ(GetDataBaseUpdate("INSERT INTO datBrennow (foldaid, tourokuid) VALUES (0, 0)", {}, false),
            kUpdateDone);
  int stored = 0;
  for (const Case& c : cases) {
    add_persons(c.persons, stored + 1);
    stored += c.persons;
    write_settings(c.settings);
    EXPECT_EQ(InsertDataMaxOverCheck(), c.full) << stored << " " << c.settings;
  }
  EXPECT_NE(trace_log().find("[Import] InsertDataMaxOverCheck=True"), std::string::npos);
  EXPECT_NE(trace_log().find("[Import] InsertDataMaxOverCheck=False"), std::string::npos);
  EXPECT_TRUE(boxes_.boxes.empty());

  // A book that cannot be counted takes nobody more.
  fs::remove(database_file());
  EXPECT_TRUE(InsertDataMaxOverCheck());
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{kMissing});
}

TEST(TextServices, MidByteCountCutsAtCharactersByUtf8Bytes) {
  const std::tuple<const char*, int, int, const char*> cases[] = {
      {"", 10, 1, ""},
      {"abc", 10, 2, "bc"},
      {"abc", 2, 1, "ab"},
      {"abc", 10, 4, ""},          // start beyond the end
      {"abc", 0, 1, ""},
      {"山田太", 5, 1, "山"},      // 3 bytes each: a second would need 6
      {"山田太", 6, 1, "山田"},
      {"山田太", 2, 1, ""},
      {"山田太", 9, 2, "田太"},    // the start counts characters
      {"aｱb", 4, 1, "aｱ"},
      {"aｱb", 3, 1, "a"},
  };
  for (const auto& [text, limit, start, expected] : cases)
    EXPECT_EQ(MidByteCount(text, limit, start), expected) << text << " " << limit << " " << start;
}

TEST(TextServices, ParentFolderTakesEitherSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/list.csv", "/data"}, {"/list.csv", ""},          {"list.csv", ""},
      {"C:\\data\\list.csv", "C:\\data"}, {"C:\\list.csv", "C:"}, {"/a/b\\c", "/a/b"},
      {"", ""},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(GetParentFolder(path), parent) << path;
}

TEST(TextServices, TracesShowTheValuesInline) {
  EXPECT_EQ(statement_trace_text("UPDATE t SET a = ?, b = ? WHERE c = ? AND d = ?",
                                 {"O'Brien", 7, nullptr, 1.5}),
            "UPDATE t SET a = 'O''Brien', b = 7 WHERE c = Null AND d = 1.5");
  EXPECT_EQ(statement_trace_text("SELECT ?", {}), "SELECT ?");
}

TEST_F(Services, OnlyFilesAreDeleted) {
  const fs::path file = root_.write("faxdata/tmp_DevPhoneNet.csv", "a\t\tb\t\tc\r\n");
  const fs::path hidden = root_.write("faxdata/.hidden.csv", "x");
  fs::create_directories(root_ / "faxdata" / "folder.csv");
  const std::tuple<fs::path, bool, bool> cases[] = {
      // path, exists as a file, still there after the delete
      {file, true, false},
      {hidden, false, true},
      {root_ / "faxdata" / "folder.csv", false, true},
      {root_ / "faxdata" / "none.csv", false, false},
      {"", false, false},
  };
  for (const auto& [path, exists, kept] : cases) {
    EXPECT_EQ(FileExists(path.string()), exists) << path;
    DeleteFileIfExists(path.string());
    EXPECT_EQ(fs::exists(path), kept) << path;
  }
}

// The removed device's section is only compared: a quote in it is text.
TEST_F(Services, ADevicesPersonsGoBackToTheDefaultDevice) {
  add_persons(4);
  const char* devices[] = {"Device03", "Dev'03", "Dev'03 x", "Device04"};
  for (int id = 1; id <= 4; ++id)
    ASSERT_EQ(GetDataBaseUpdate("UPDATE datBrennow SET DeviceId = ? WHERE tourokuid = ?",
                                {devices[id - 1], id}, false),
              kUpdateDone);
  EXPECT_EQ(ResetDeviceId("Dev'03"), kUpdateDone);
  db::Database database = db::Database::open(database_file());
  std::vector<std::string> stored;
  for (db::Recordset set =
           database.open_recordset("SELECT DeviceId FROM datBrennow ORDER BY tourokuid");
       !set.eof(); set.move_next())
    stored.push_back(set.get_text(0));
  EXPECT_EQ(stored, (std::vector<std::string>{"Device03", "Default", "Dev'03 x", "Device04"}));
}

// The first copy is found by the caption label 0; after the label changed it
// is not, and the second copy opens its own window.
TEST_F(Services, ASecondStartFindsTheFirstByTheCaptionLabel) {
  form::FormWindowHub hub;
  QWidget first;
  auto listed = form::FormWindow::create("Address Book", &first);
  ASSERT_NE(listed, nullptr);
  first.showMinimized();
  EXPECT_TRUE(SignalPrevInstance());
  EXPECT_EQ(QCoreApplication::applicationName(), "unwanted instance");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.isMinimized() && std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(first.isMinimized());

  root_.write("bin/VessikLabel.ini", "[PhoneLabelName]\nname1000=Addresses\n");
  EXPECT_FALSE(SignalPrevInstance());
}

}  // namespace
}  // namespace zep::addressbook::testing

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
