// Tests of the device phone-book acquisition and the merge of its entries:
// a suite root whose dev.ini registers devices of every Type, phone-book
// files in the fax data folder and in servers' folders under
// ZEP_NETWORK_ROOT, a real NorbelNet.mdb made by the install step's tool,
// and Trebon.so built from its own sources with the device-side calls
// scripted (tests/libs/ScriptedTrebon.cpp). The dialog runs offscreen.
#include "zep/brennow/frm_get_dev_message.h"

#include <QApplication>
#include <QProgressBar>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "acquisition_run.h"
#include "addressbook_fixture.h"
#include "offscreen_app.h"
#include "zep/addressbook/device_phone_book.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"
#include "zep/db.h"

namespace zep::brennow {
namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so the environment is in place before the first test is
// set up. GoogleTest takes ownership of the object, so kApp must not be deleted.
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

// One datBrennow row in the form the tests compare. The defaulted == looks at every field, so a
// wrong folder or country fails a test just as a wrong name does.
struct Person {
  int64_t folder;
  std::string name;
  std::string kananame;  // "<null>" when the column was not written
  std::string fax;
  int64_t country;
  std::string device;
  bool operator==(const Person&) const = default;
};

// GoogleTest picks this up to print a Person in a failed comparison; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Person& p) {
  return out << p.folder << "|" << p.name << "|" << p.kananame << "|" << p.fax << "|" << p.country
             << "|" << p.device;
}

class PhoneBook : public addressbook::testing::AddressBookWorld {
 protected:
  // The base class goes first because the steps after it need root_. The old Trebon.so is removed
  // before the link is made, since create_symlink throws when the path already exists.
  void SetUp() override {
    AddressBookWorld::SetUp();
    ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
    // Trebon.so of the installation is the scripted one.
    fs::remove(root_ / "bin" / "Trebon.so");
    fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / ".." / "testlibs" / "brennow" /
                           "ScriptedTrebon.so",
                       root_ / "bin" / "Trebon.so");
    // Dropped once the link is in place, so that a library held from an earlier test does not stay
    // in use for this one.
    form::trebon_library().reset();
    // This path is also the stem of two neighbours: trebon-script.calls logs the calls made, and
    // trebon-script.book holds the phone book the scripted device delivers.
    control_ = (root_ / "trebon-script").string();
    ::setenv("ZEP_SCRIPTED_TREBON", control_.c_str(), 1);
    root_.write("trebon-script", "");
    make_database();
    fs::create_directories(root_ / "faxdata");
  }
  // Environment variables belong to the whole process, so they would leak into later tests if they
  // stayed set.
  void TearDown() override {
    ::unsetenv("ZEP_SCRIPTED_TREBON");
    ::unsetenv("ZEP_NETWORK_ROOT");
    AddressBookWorld::TearDown();
  }

  // The trailing slash matters: expected paths are built by appending a file name and are compared
  // as plain strings.
  std::string fax_data() const { return (root_ / "faxdata").string() + "/"; }
  void write_dev_ini(const std::string& text) { root_.write("faxdata/dev.ini", text); }
  // Returns one element per logged call, in call order. The debug-mode case expects no calls after
  // deleting the log, so it relies on a missing log reading as empty.
  std::vector<std::string> trebon_calls() const {
    std::vector<std::string> lines;
    std::istringstream in(addressbook::testing::read_all(control_ + ".calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Opens a new connection on each call, so a check reads what was really committed to the file
  // and not the state of a connection kept open.
  db::Database open_database() { return db::Database::open(database_file()); }
  void add_person(int32_t id, const std::string& fax) {
    open_database().execute(
        "INSERT INTO datBrennow (foldaid, tourokuid, name, gaisenfax, countryno, DeviceId) "
        "VALUES (110, ?, 'Stored', ?, 1, 'Default')",
        {id, fax});
  }
  // The bound is exclusive: persons_above(1) leaves out a person stored beforehand under id 1, and
  // persons_above(0) leaves out the row with id 0. Ordering by id makes the result comparable as a
  // list.
  std::vector<Person> persons_above(int32_t id) {
    std::vector<Person> out;
    // Declared outside the loop so that the connection outlives the recordset reading from it.
    db::Database database = open_database();
    for (db::Recordset rows = database.open_recordset(
             "SELECT foldaid, name, kananame, gaisenfax, countryno, DeviceId FROM datBrennow "
             "WHERE tourokuid > ? ORDER BY tourokuid",
             {id});
         !rows.eof(); rows.move_next()) {
      // Null and empty text must stay distinct here, because the merge writes "" for a country 81
      // person without a usable reading but leaves the column Null for country 1.
      out.push_back({rows.value(0).as_int(), rows.value(1).as_text(),
                     rows.value(2).is_null() ? "<null>" : rows.value(2).as_text(),
                     rows.value(3).as_text(), rows.value(4).as_int(), rows.value(5).as_text()});
    }
    return out;
  }
  // Being a set, this tells whether a number is stored, not how often; a doubled person shows up
  // only in count_persons or persons_above. The row with id 0 is included.
  std::set<std::string> stored_numbers() {
    std::set<std::string> out;
    db::Database database = open_database();
    for (db::Recordset rows = database.open_recordset("SELECT gaisenfax FROM datBrennow");
         !rows.eof(); rows.move_next())
      out.insert(rows.value(0).as_text());
    return out;
  }
  // Leaves out id 0, the row that holds the user's own sender number.
  int64_t count_persons() {
    db::Database database = open_database();
    db::Recordset rows = database.open_recordset("SELECT COUNT(*) FROM datBrennow WHERE tourokuid > 0");
    return rows.value(0).as_int();
  }

  // One acquisition as the main window's command runs it, without the
  // closing pause.
  void run_acquisition() { last_bar_maximum_ = testing::run_acquisition(); }

  std::string control_;
  // The progress bar's maximum from the latest run, which the tests use as the number of lines
  // counted over the books read.
  int last_bar_maximum_ = 0;
};

// Builds a line with two tabs between fields. An empty reading still leaves its separator:
// book_line("A", "0111", "") gives A, two tabs, 0111, two tabs, CR LF.
std::string book_line(const std::string& name, const std::string& number,
                      const std::string& reading) {
  return name + "\t\t" + number + "\t\t" + reading + "\r\n";
}

TEST_F(PhoneBook, TheFilesOfTheRegisteredDevicesInSectionOrder) {
  const std::string server_a = (root_ / "net" / "127.0.0.1" / "A$").string() + "/";
  const std::string server_b = (root_ / "net" / "127.0.0.1" / "B$").string() + "/";
  struct Case {
    const char* what;
    std::string dev_ini;
    std::vector<std::string> paths;
    bool connected;
    bool network;
  };
  // In the servers case five devices give four paths: the second Type 3 device on share A is
  // dropped as a repeat, while both Type 2 devices on A keep theirs. Type 3 reads DevPhoneNet.csv
  // and Type 2 DevPhone.csv, and neither sets a device flag. In the last case the doubled
  // backslashes leave \\\X in the file, a share with an empty host.
  const Case cases[] = {
      {"nothing registered", "[Configuration]\nRegisteredDevices=0\n", {}, false, false},
      {"free slots only", "[Configuration]\nRegisteredDevices=2\n[Device01]\nType=99\n[Device02]\nType=99\n",
       {}, false, false},
      {"two network-direct devices share one book",
       "[Configuration]\nRegisteredDevices=2\n[Device01]\nType=1\n[Device02]\nType=1\n",
       {fax_data() + "DevPhoneNet.csv"}, false, true},
      {"two connected devices are read twice; a section without Type is one",
       "[Configuration]\nRegisteredDevices=2\n[Device01]\nType=0\n[Device02]\nDisplayName=x\n",
       {fax_data() + "DevPhone.csv", fax_data() + "DevPhone.csv"}, true, false},
      {"servers: Type 2 each, Type 3 once per folder",
       "[Configuration]\nRegisteredDevices=5\n"
       "[Device01]\nType=3\nRemoteSharedDirectory=\\\\localhost\\A\n"
       "[Device02]\nType=3\nRemoteSharedDirectory=\\\\localhost\\A\n"
       "[Device03]\nType=3\nRemoteSharedDirectory=\\\\localhost\\B\n"
       "[Device04]\nType=2\nRemoteSharedDirectory=\\\\localhost\\A\n"
       "[Device05]\nType=2\nRemoteSharedDirectory=\\\\localhost\\A\n",
       {server_a + "DevPhoneNet.csv", server_b + "DevPhoneNet.csv", server_a + "DevPhone.csv",
        server_a + "DevPhone.csv"},
       false, false},
      {"a server share without a host names no folder, an unknown Type nothing",
       "[Configuration]\nRegisteredDevices=3\n[Device01]\nType=3\nRemoteSharedDirectory=\\\\\\X\n"
       "[Device02]\nType=7\n[Device03]\nType=1\n",
       {fax_data() + "DevPhoneNet.csv"}, false, true},
  };
  for (const Case& c : cases) {
    write_dev_ini(c.dev_ini);
    const addressbook::PhoneBookFiles files = addressbook::ListPhoneBookFiles();
    EXPECT_EQ(files.paths, c.paths) << c.what;
    EXPECT_EQ(files.connected_device, c.connected) << c.what;
    EXPECT_EQ(files.network_device, c.network) << c.what;
  }
}

TEST_F(PhoneBook, LinesEndAtCrLfLfOrCrAndALastLineWithoutEndCounts) {
  using Lines = std::vector<std::string>;
  // CR LF counts as one line end, so "a\r\n\r\nb" has a single empty line in the middle. An end
  // after the last line opens no further line: "a\r\nb\r\n" gives two lines, not three.
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(addressbook::split_phone_book_lines(bytes), lines) << bytes;
}

TEST_F(PhoneBook, NewNumbersBecomePersonsOfTheDefaultDeviceAndKnownOnesAreSkipped) {
  write_dev_ini("[Configuration]\nRegisteredDevices=2\n[Device01]\nType=1\n[Device02]\nType=1\n");
  // Takes id 1, so the persons added by the run start at id 2 and persons_above(1) returns just
  // those.
  add_person(1, "0311112222");
  // Nine lines, of which three are accepted: Adams, Edge with exactly 36 characters, and O'Brien,
  // whose leading blanks are trimmed from the number. The apostrophe also checks that a name
  // cannot break the SQL statement.
  root_.write("faxdata/DevPhoneNet.csv",
              book_line("Known", "0311112222", "") + book_line("Adams", "0322223333", "") +
                  book_line("Again", "0322223333", "") +       // same number as the line before
                  book_line("Bad", "03-ABC", "") +              // a character not allowed
                  book_line("Long", std::string(37, '1'), "") + // one character too many
                  book_line("Edge", std::string(36, '2'), "") +
                  "no double tab here\r\n" + book_line("Empty", "", "") +
                  book_line("O'Brien", "  0344445555", ""));
  run_acquisition();
  // The folder follows the first letter of the name: A gives 102, E gives 103 and O gives 106. The
  // rows come in file order because ids are handed out upwards.
  EXPECT_EQ(persons_above(1), (std::vector<Person>{
                                  {102, "Adams", "<null>", "0322223333", 1, "Default"},
                                  {103, "Edge", "<null>", std::string(36, '2'), 1, "Default"},
                                  {106, "O'Brien", "<null>", "0344445555", 1, "Default"},
                              }));
  // One book for both network-direct devices, its event set once, and the
  // bar's maximum the line count of that one file.
  EXPECT_EQ(trebon_calls(),
            std::vector<std::string>{"ZepSetUpdateAdrEvent " + (root_ / "settings").string()});
  // Skipped lines count too, and the file counts once although two devices share it.
  EXPECT_EQ(last_bar_maximum_, 9);
  EXPECT_FALSE(fs::exists(root_ / "settings" / "tmp_DevPhoneNet.csv"));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PhoneBook, TheUsersOwnSenderNumberIsNotAdded) {
  write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\n");
  // The number sits in the row with id 0, which count_persons ignores, so a count of 0 below means
  // that the book's line was skipped.
  open_database().execute(
      "INSERT INTO datBrennow (foldaid, tourokuid, name, gaisenfax, countryno, DeviceId) "
      "VALUES (0, 0, 'Me', '0399990000', 1, 'Default')");
  root_.write("faxdata/DevPhoneNet.csv", book_line("Me again", "0399990000", ""));
  run_acquisition();
  EXPECT_EQ(count_persons(), 0);
}

TEST_F(PhoneBook, TheConnectedDeviceIsAskedWithRetriesUnlessInDebugMode) {
  write_dev_ini("[Configuration]\nRegisteredDevices=2\n[Device01]\nType=0\n[Device02]\nType=0\n");
  root_.write("trebon-script.book", book_line("Fresh", "0355556666", ""));
  // The expected log line: the bin folder and the fax data folder, here without the trailing slash
  // that fax_data() adds.
  const std::string ask = "ZepGetAddressNote " + (root_ / "bin").string() + "|" + (root_ / "faxdata").string();
  struct Case {
    const char* what;
    std::string settings;
    std::string script;
    // Calls expected for the whole run, not per device: the two connected devices are asked
    // together.
    std::size_t asks;
    bool fresh_book;
  };
  // The retry setting counts the asks after the first one. With DeviceConnectionRetry=1 a busy
  // device is asked twice; with 3 there could be four asks, but the third returns 0 and ends the
  // loop. The codes -1, -2 and -22 count as busy, while -100 is not repeated even with five
  // retries allowed. When no new book arrives, the one already in the folder is still read.
  const Case cases[] = {
      {"written at once", "", "note 0\n", 1, true},
      {"busy twice, then written", "[Pellmark]\nDeviceConnectionRetry=3\nDeviceConnectionInterval=10\n",
       "note -2\nnote -22\nnote 0\n", 3, true},
      {"busy beyond the retries", "[Pellmark]\nDeviceConnectionRetry=1\n", "note -1\n", 2, false},
      {"another failure ends at once", "[Pellmark]\nDeviceConnectionRetry=5\n", "note -100\n", 1, false},
      {"debug mode reads the book already there", "[Debug]\nDebugMode=1\n", "note 0\n", 0, false},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    root_.write("trebon-script", c.script);
    // The log has to go before each case, or the calls of earlier cases would be counted again.
    fs::remove(control_ + ".calls");
    // Put back for each case, so that finding Old's number afterwards proves that the device
    // delivered nothing new.
    root_.write("faxdata/DevPhone.csv", book_line("Old", "0377778888", ""));
    run_acquisition();
    const std::vector<std::string> calls = trebon_calls();
    EXPECT_EQ(calls, std::vector<std::string>(c.asks, ask)) << c.what;
    // Two connected devices: the book is read twice, the second pass adds nothing.
    EXPECT_EQ(stored_numbers().count(c.fresh_book ? "0355556666" : "0377778888"), 1u) << c.what;
    // One line, read once for each of the two devices.
    EXPECT_EQ(last_bar_maximum_, 2) << c.what;
    // Numbers stored by one case would otherwise satisfy the check of the next.
    open_database().execute("DELETE FROM datBrennow WHERE tourokuid > 0");
  }
}

TEST_F(PhoneBook, AFullBookStopsTheRunWithOneMessage) {
  // With a limit of 5 and three persons stored, two places are left: 02001 and 02002 get in, and
  // 02003 meets the full book.
  write_settings("[AddressBook]\nAddressMax=5\n");
  for (int id = 1; id <= 3; ++id) add_person(id, "01000" + std::to_string(id));
  // The server's device comes second, so its book would be read after the one that fills the
  // address book.
  write_dev_ini("[Configuration]\nRegisteredDevices=2\n[Device01]\nType=1\n"
                "[Device02]\nType=2\nRemoteSharedDirectory=\\\\localhost\\S\n");
  std::string book;
  for (int i = 1; i <= 5; ++i) book += book_line("New " + std::to_string(i), "0200" + std::to_string(i), "");
  root_.write("faxdata/DevPhoneNet.csv", book);
  root_.write("net/127.0.0.1/S$/DevPhone.csv", book_line("Server", "0900", ""));
  run_acquisition();
  EXPECT_EQ(count_persons(), 5);
  EXPECT_EQ(stored_numbers().count("02001") + stored_numbers().count("02002"), 2u);
  EXPECT_EQ(stored_numbers().count("0900"), 0u);  // the run stopped before the server's book
  // Exactly one message, although three lines of the first book found no place.
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"Full book|No more persons can be added."});
}

TEST_F(PhoneBook, AMissingBookOrServerIsSkippedSilently) {
  // Neither DevPhoneNet.csv nor the GONE folder is created, so just the third device has a book to
  // read.
  write_dev_ini("[Configuration]\nRegisteredDevices=3\n[Device01]\nType=1\n"
                "[Device02]\nType=2\nRemoteSharedDirectory=\\\\localhost\\GONE\n"
                "[Device03]\nType=2\nRemoteSharedDirectory=\\\\localhost\\S\n");
  root_.write("net/127.0.0.1/S$/DevPhone.csv", book_line("Server", "0900", "") + book_line("Two", "0901", ""));
  run_acquisition();
  EXPECT_EQ(count_persons(), 2);
  // Missing books add nothing to the maximum; the two lines come from share S.
  EXPECT_EQ(last_bar_maximum_, 2);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PhoneBook, TheBarIsCappedAt32767) {
  write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\n");
  // 40000 line feeds make 40000 empty lines, more than the bar's cap. None has a number, so no
  // person is added.
  root_.write("faxdata/DevPhoneNet.csv", std::string(40000, '\n'));
  run_acquisition();
  EXPECT_EQ(last_bar_maximum_, kProgressCap);
  EXPECT_EQ(count_persons(), 0);
}

TEST_F(PhoneBook, AnUnusableDatabaseEndsOnlyThatFile) {
  write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\n");
  root_.write("faxdata/DevPhoneNet.csv", book_line("A", "0111", ""));
  // Deleted after SetUp made it, so the book is found and it is the merge that fails.
  fs::remove(database_file());
  run_acquisition();
  EXPECT_EQ(boxes_.boxes.size(), 1u);  // labels 110 and 111: the file is missing
  // The working copy of the book must be removed on the failure path as well.
  EXPECT_FALSE(fs::exists(root_ / "settings" / "tmp_DevPhoneNet.csv"));
}

// The merge: the index folder by the head, the smallest free id, the columns
// each country writes.
TEST_F(PhoneBook, TheMergeChoosesFolderAndReadingByCountry) {
  struct Case {
    int country;
    std::string name, reading;
    int64_t folder;
    std::string kananame;
  };
  // Country 81 stores the reading in half-width katakana, where the voiced mark is a character of
  // its own; a missing or unusable reading gives "" and folder 112. Country 86 files by the
  // reading and falls back to the name, so Li Ming lands in 105. Country 1 files by the name, with
  // 110 for a leading digit, and leaves the reading column unwritten.
  const Case cases[] = {
      {81, "山田", "やまだ", 109, "ﾔﾏﾀﾞ"},
      {81, "山田", "", 112, ""},
      {81, "山田", "-abc", 112, ""},
      {86, "王", "Wang", 109, "Wang"},
      {86, "Li Ming", "", 105, "Li Ming"},
      {86, "王", "O'Neil", 106, "O'Neil"},
      {1, "Smith", "", 107, "<null>"},
      {1, "3M Company", "", 110, "<null>"},
      {1, "O'Brien", "ignored", 106, "<null>"},
  };
  for (const Case& c : cases) {
    write_settings("CountryCode=" + std::to_string(c.country) + "\n");
    // Also removes any row with id 0, so the comparison below sees just the person this case
    // merges.
    open_database().execute("DELETE FROM datBrennow");
    addressbook::UpdatePersonalData(c.name, "0123", c.reading, false);
    EXPECT_EQ(persons_above(0), (std::vector<Person>{{c.folder, c.name, c.kananame, "0123", c.country,
                                                      "Default"}}))
        << c.country << " " << c.name << " " << c.reading;
  }
}

TEST_F(PhoneBook, TheMergeTakesTheSmallestFreeId) {
  // A gap is filled before the end is extended: with 0, 1, 2 and 4 stored the next id is 3. An
  // empty table still gives 1, because id 0 is kept for the sender.
  const std::pair<std::vector<int>, int> cases[] = {
      {{0, 1, 2, 4}, 3},
      {{0, 1, 2, 3}, 4},
      {{0}, 1},
      {{}, 1},
  };
  for (const auto& [stored, expected] : cases) {
    open_database().execute("DELETE FROM datBrennow");
    for (int id : stored) add_person(id, "stored" + std::to_string(id));
    addressbook::UpdatePersonalData("New", "0999", "", false);
    db::Database database = open_database();
    // Looked up by its number, since the id is the value under test. The stored persons have
    // numbers such as "stored1", so they cannot match.
    db::Recordset row = database.open_recordset(
        "SELECT tourokuid, faxcheck FROM datBrennow WHERE gaisenfax = '0999'");
    // An ASSERT, because the values below cannot be read when there is no row.
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(row.value(0).as_int(), expected);
    EXPECT_EQ(row.value(1).as_int(), 0);
  }
}

TEST_F(PhoneBook, ThePersonAnotherProgramIsStoringKeepsItsIdAndTheMergeTakesTheNext) {
  // Another program stores person 1 while the merge adds its line: the
  // merge's write waits for it and takes the next id; both persons stay.
  std::promise<void> holding;
  // Uses its own connection, as another program would. Capturing holding by reference works
  // because the thread is joined before the promise goes out of scope.
  std::thread other([this, &holding] {
    db::Database database = open_database();
    // Like every writer of the suite it waits while the file is busy: the
    // merge reading at the moment of the commit holds it up, never fails it.
    database.execute("PRAGMA busy_timeout = 10000");
    db::Transaction transaction(database);
    database.execute(
        "INSERT INTO datBrennow (foldaid, tourokuid, name, gaisenfax, countryno, DeviceId) "
        "VALUES (110, 1, 'Other program', '0311', 1, 'Default')");
    // Signalled after the INSERT, when this connection already holds SQLite's write lock; any
    // earlier and the merge could get in first and take id 1.
    holding.set_value();
    // Keeps the lock long enough for the merge to run into it while person 1 is still uncommitted.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    transaction.commit();
  });
  holding.get_future().wait();
  // The free id has to be chosen once the lock is obtained. Chosen before, it would be 1, as the
  // other person is not yet visible, and the two would clash.
  const int16_t result = addressbook::UpdatePersonalData("Merged", "0322", "", false);
  // Joined before the checks, so that both commits are finished; destroying a thread that is still
  // joinable would end the process.
  other.join();
  EXPECT_EQ(result, addressbook::kUpdateDone);
  db::Database database = open_database();
  std::vector<std::string> got;
  for (db::Recordset rows = database.open_recordset(
           "SELECT tourokuid, name FROM datBrennow WHERE tourokuid > 0 ORDER BY tourokuid");
       !rows.eof(); rows.move_next())
    got.push_back(rows.value(0).as_text() + " " + rows.value(1).as_text());
  EXPECT_EQ(got, (std::vector<std::string>{"1 Other program", "2 Merged"}));
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
}  // namespace zep::brennow
