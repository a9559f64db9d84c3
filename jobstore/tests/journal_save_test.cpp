// FaxLog_Save through the built Smarel.so, on real journal databases: the
// manual save of one job and the HTML step after it (the save folder holds
// exactly the files it should, xmllint and the HTML parser accept them),
// journal trimming with and without saving over a broadcast group, received
// jobs, Docuvane registration, and the failures that must leave the job in
// the journal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "html_check.h"
#include "store_fixture.h"
#include "zep/journal_schema.h"
#include "zep/smarel_journal.h"

// POSIX names this variable but leaves its declaration to the program; xmllint_accepts hands it to
// posix_spawn so that the child runs with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zep::testing::html_errors;
using zep::testing::read_file;

// A row of T_OutLog or T_InLog as the test lays it down.
struct Row {
  int32_t rec_id = 0;
  int32_t status = 16;
  int32_t err_code = 0;
  // A bare name makes add() write an image of that name under faxdata. An empty name, or one with
  // a slash, goes into the row without a file.
  std::string job_file;
  // The year has two digits; "24/03/05 07:08:09" turns up as 20240305-070809 in the saved names.
  std::string entry_time = "24/03/05 07:08:09";
  std::string com_name = "PC01";
  std::string cs_name = "Sales";
  // The digits between P and N are the hidden ones: P99N gives two stars in the document and two
  // underscores in the file name.
  std::string cs_number = "0312345678P99N";
  // Bound for T_InLog rows; a T_OutLog row gets an empty CSRemote whatever stands here.
  std::string cs_remote = "+81 3 1234";
  int32_t cs_pages = 2;
  // Rows with the same nonzero value form one broadcast group, and rest_rec_cnt counts down
  // through it: 2, 1, 0 for three members.
  int32_t bc_id = 0;
  int32_t rest_rec_cnt = 0;
  int32_t del_flag = 0;
  std::string device_id = "Device01";
  int32_t device_type = 1;
};

// The error_code overload turns a missing folder into an empty set instead of an exception. A set
// also makes the comparisons independent of the order in which the directory lists its files.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
  return names;
}

// xmllint --noout: exit 0 and nothing on stderr.
bool xmllint_accepts(const fs::path& file) {
  const fs::path errors = file.string() + ".lint";
  const std::string path = file.string();
  // posix_spawn wants non-const pointers but does not write through them. They point into `path`,
  // which therefore has to outlive the call.
  char* args[] = {const_cast<char*>("/usr/bin/xmllint"), const_cast<char*>("--noout"), const_cast<char*>(path.c_str()),
                  nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // pid and status mean something only after a successful spawn. The wait also has to come before
  // the read below, or the messages might not be complete yet.
  if (spawned == 0) ::waitpid(pid, &status, 0);
  const std::string said = read_file(errors);
  // The file lies beside the document, in the save folder itself, so leaving it there would upset
  // a later check of the folder's exact contents.
  fs::remove(errors);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty();
}

// What the registration callback was handed, and what it answers.
struct Registration {
  // The vectors run in parallel: index i in each of them belongs to the i-th call of the callback.
  std::vector<std::string> image_paths;
  std::vector<std::string> names;
  std::vector<std::string> folders;
  std::vector<int32_t> formats;
  std::vector<int32_t> types;
  std::vector<std::string> windows_folders;
  // Zero accepts the document; DocuvaneRegistration sets 5 to refuse one.
  int32_t answer = 0;
};
// The callback is a plain function pointer with no context argument, so what it records has to be
// global. The fixture's constructor resets it, which keeps one test's calls out of the next.
Registration g_registration;

// Copies each string while the call lasts, so the tests do not depend on the caller's buffers
// afterwards. The call is recorded before it is answered, so refused documents appear in the
// vectors too.
int32_t record_registration(const char* image, const char* name, const char* folder, int32_t format, int32_t type,
                            const char* windows_folder) {
  g_registration.image_paths.emplace_back(image);
  g_registration.names.emplace_back(name);
  g_registration.folders.emplace_back(folder);
  g_registration.formats.push_back(format);
  g_registration.types.push_back(type);
  g_registration.windows_folders.emplace_back(windows_folder);
  return g_registration.answer;
}

// Gives each test its own store folder and the entry point bound from the library. A test writes
// its settings with norbel(), lays down rows with add(), calls save(), then looks at the save
// folder, the rows still live and the log. The store is declared before the library, so it is
// destroyed after it.
class JournalSaveTest : public ::testing::Test {
 protected:
  JournalSaveTest() {
    // Without the library there is nothing to bind, and save_ stays null.
    if (!smarel_.loaded()) return;
    save_ = smarel_.bind<decltype(&FaxLog_Save)>("FaxLog_Save");
    g_registration = Registration{};
    store_.root().write("settings/Language_Log.ini",
                        "[RavelleLabelName]\nStatus16=Done\nErrCode0=OK\nNoTargetDevice=(none)\n");
    // One registered device; its DisplayName is what begins the file name in
    // ReceivedJobWithoutStationId.
    store_.root().write("faxdata/dev.ini",
                        "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\nPort=192.0.2.10\n"
                        "DisplayName=Front desk\n");
  }
  std::string data() const { return store_.data_folder(); }
  // The folder goes to the library as text with a closing slash, while settings_path() gives the
  // same folder for path arithmetic.
  std::string settings() const { return (store_.root() / "settings").string() + "/"; }
  fs::path settings_path() const { return store_.root() / "settings"; }
  // Keys are whole lines, each ended by a newline. Callers pass every key they want in force, as
  // the second call in the HTML test does when it repeats the first key.
  void norbel(const std::string& keys) const {
    store_.root().write("settings/Norbel.cfg", "[LogDataSaveOption]\n" + keys);
  }
  void install_sheets() const {
    for (const char* name : {"sendlog.xsl", "recvlog.xsl"})
      fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist" / "settings" / name, settings_path() / name,
                    fs::copy_options::overwrite_existing);
  }

  // Adds one row and, for a bare job_file, its image. The database is made with the first row of
  // its direction and reopened for later ones; the local connection is gone again before the test
  // calls save(). Any table name but T_InLog counts as the send side.
  void add(const char* table, const Row& row) {
    const bool send = std::string(table) != "T_InLog";
    const fs::path file = send ? store_.send_database() : store_.receive_database();
    auto database = fs::exists(file) ? zep::db::Database::open(file)
                    : send ? zep::db::Database::create(file, zep::journal_schema::send_database_tables())
                           : zep::db::Database::create(file, zep::journal_schema::receive_database_tables());
    if (send) {
      database.execute(
          "INSERT INTO T_OutLog (RecId, JobId, Status, ErrCode, DRVName, DRVType, PortId, JobFile, Pages, "
          "EntryTime, EndTime, BcId, APName, OFName, ComName, CSName, CSNumber, CSSubAdr, CSPass, CSRemote, "
          "CSPages, DelFlag, RestRecCnt, DeviceId, DeviceType) VALUES (?, 1, ?, ?, 'FaxDrv', 2, 0, ?, 3, ?, '', ?, "
          "'Writer', 'letter.doc', ?, ?, ?, '', 'secret', '', ?, ?, ?, ?, ?)",
          {row.rec_id, row.status, row.err_code, row.job_file, row.entry_time, row.bc_id, row.com_name, row.cs_name,
           row.cs_number, row.cs_pages, row.del_flag, row.rest_rec_cnt, row.device_id, row.device_type});
    } else {
      // Received rows have no place for the group, computer or recipient fields of Row, so values
      // set there are dropped. cs_pages is bound twice, as ScanPages and as CSPages.
      database.execute(
          "INSERT INTO T_InLog (RecId, JobId, Status, ErrCode, DRVType, PortId, JobFile, ScanPages, EntryTime, "
          "EndTime, CSRemote, CSSubAdr, CSPass, CSPages, DelFlag, DeviceId, DeviceType) VALUES (?, 1, ?, ?, 2, 0, ?, "
          "?, ?, '', ?, '', '', ?, ?, ?, ?)",
          {row.rec_id, row.status, row.err_code, row.job_file, row.cs_pages, row.entry_time, row.cs_remote,
           row.cs_pages, row.del_flag, row.device_id, row.device_type});
    }
    // The slash test keeps a row such as "../outside.tif" from making this helper write outside
    // faxdata.
    if (!row.job_file.empty() && row.job_file.find('/') == std::string::npos)
      store_.root().write("faxdata/" + row.job_file, "image of " + std::to_string(row.rec_id));
  }
  // Counts by walking the recordset over a newly opened connection, so it sees what the library
  // left in the file. A freed job is one whose DelFlag is no longer 0, or whose row is gone.
  int64_t live_rows(const char* table) const {
    const bool send = std::string(table) != "T_InLog";
    auto database = zep::db::Database::open(send ? store_.send_database() : store_.receive_database());
    auto rows = database.open_recordset(std::string("SELECT RecId FROM ") + table + " WHERE DelFlag = 0");
    int64_t count = 0;
    for (; !rows.eof(); rows.move_next()) ++count;
    return count;
  }
  // The data folder fills both of the first two folder arguments and the settings folder both of
  // the others. The strings are held in locals so that their pointers stay valid through the call.
  // Note that the library takes the callback before del_flag, the reverse of the order here.
  int32_t save(uint32_t type, int32_t rec_id, int32_t del_flag, ZepDocumentRegistration callback = nullptr) {
    const std::string d = data();
    const std::string s = settings();
    return save_(type, rec_id, d.c_str(), d.c_str(), s.c_str(), s.c_str(), callback, del_flag);
  }

  zep::testing::StoreRoot store_;
  zep::testing::SmarelLibrary smarel_;
  decltype(&FaxLog_Save) save_ = nullptr;
};

// Computer name, date, time and number of a default Row: PC01, 20240305, 070809, then
// 0312345678P99N with its two hidden digits as underscores. The extension is added by each test.
constexpr const char* kSavedName = "PC01-20240305-070809-0312345678__";

TEST_F(JournalSaveTest, ManualSaveCopiesTheImageAndWritesItsDocument) {
  norbel("");
  add("T_OutLog", Row{.rec_id = 1, .job_file = "SND00001.tif"});
  // This row is not the one asked for: it must leave no file in the folder, yet it counts in the
  // result below.
  add("T_OutLog", Row{.rec_id = 2, .status = 2, .job_file = "SND00002.tif"});

  EXPECT_EQ(save(10, 1, 0), 2);  // the live send rows
  const fs::path folder = settings_path() / "SendLog";
  const std::string image = std::string(kSavedName) + ".tif";
  const std::string xml = std::string(kSavedName) + ".xml";
  EXPECT_EQ(names_in(folder), (std::set<std::string>{image, xml}));
  EXPECT_EQ(read_file(folder / image), "image of 1");
  EXPECT_TRUE(xmllint_accepts(folder / xml));
  const std::string document = read_file(folder / xml);
  EXPECT_NE(document.find("<faxNo>0312345678**</faxNo>"), std::string::npos) << document;
  EXPECT_NE(document.find("<fileName>" + image + "</fileName>"), std::string::npos);
  EXPECT_EQ(live_rows("T_OutLog"), 2);  // DelFlag 0 frees nothing

  // The same job again gets a name of its own; its old files stay.
  EXPECT_EQ(save(10, 1, 0), 2);
  // Two image and document pairs. The "(2)" that tells them apart stands before the extension.
  EXPECT_EQ(names_in(folder).size(), 4u);
  EXPECT_TRUE(fs::exists(folder / (std::string(kSavedName) + "(2).tif")));

  // The log is checked with its literal wording and full paths, so a changed message text fails
  // here even when the save itself works.
  EXPECT_TRUE(store_.logged("[ZepLogSave] >> Start  [Save Type=10, RecId=1, DelFlag=0]"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] $$ DBPath [" + data() + "]"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] FaxTransmission_GetEntryParam[RecId=1, RecCount=2]"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] TIFFile Copy Success![" + data() + "SND00001.tif\u2192" + (folder / image).string() +
                      "]"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] XMLFile Make Success![" + (folder / xml).string() + "]"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] << Return [Save Type=10, RecId=1, DelFlag=0]"));
}

TEST_F(JournalSaveTest, HtmlStepLeavesExactlyTheJournalFiles) {
  // The HTML step needs the sheet in the settings folder; a copy of sendlog.xsl beside the page is
  // part of the expected result.
  install_sheets();
  norbel("SendLogManualSaveCreateHTML=1\n");
  add("T_OutLog", Row{.rec_id = 1, .job_file = "SND00001.tif"});
  const fs::path folder = settings_path() / "SendLog";

  EXPECT_EQ(save(10, 1, 0), 1);  // job only: no page yet
  EXPECT_FALSE(fs::exists(folder / "sendlog.html"));
  EXPECT_EQ(save(20, 0, 0), 0);  // page only
  const std::string base = kSavedName;
  EXPECT_EQ(names_in(folder), (std::set<std::string>{base + ".tif", base + ".xml", "sendlog.xsl", "sendlog.html"}));
  EXPECT_EQ(html_errors(folder / "sendlog.html"), 0);
  EXPECT_NE(read_file(folder / "sendlog.html").find(base + ".tif"), std::string::npos);

  // "HtmlMakeNG" switches the step off altogether.
  fs::remove(folder / "sendlog.html");
  // Page and sheet both go first, so the exact set below shows that neither was made again.
  fs::remove(folder / "sendlog.xsl");
  norbel("SendLogManualSaveCreateHTML=1\nHtmlMakeNG=1\n");
  EXPECT_EQ(save(20, 0, 0), 0);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{base + ".tif", base + ".xml"}));
}

TEST_F(JournalSaveTest, TrimmingWithoutSavingFreesAWholeGroup) {
  norbel("");
  // A broadcast group of three finished jobs sharing one image, and a single job.
  add("T_OutLog", Row{.rec_id = 1, .job_file = "SND00001.tif", .entry_time = "24/03/05 07:00:00", .bc_id = 1,
                      .rest_rec_cnt = 2});
  add("T_OutLog", Row{.rec_id = 2, .job_file = "SND00001.tif", .entry_time = "24/03/05 07:00:00", .bc_id = 1,
                      .rest_rec_cnt = 1});
  add("T_OutLog", Row{.rec_id = 3, .job_file = "SND00001.tif", .entry_time = "24/03/05 07:00:00", .bc_id = 1,
                      .rest_rec_cnt = 0});
  // Entered an hour after the group, so the group is the oldest work and is taken first.
  add("T_OutLog", Row{.rec_id = 4, .job_file = "SND00004.tif", .entry_time = "24/03/05 08:00:00"});

  // One call takes the whole group: four live rows become one, and that remaining count is the
  // result.
  EXPECT_EQ(save(12, 0, 1), 1);
  EXPECT_EQ(live_rows("T_OutLog"), 1);
  EXPECT_FALSE(fs::exists(store_.root() / "faxdata" / "SND00001.tif"));  // the group's last free deletes it
  // No automatic save is configured, so trimming must not even create the folder.
  EXPECT_FALSE(fs::exists(settings_path() / "SendLog"));
  // The single job next, then an empty journal: 0, no failure.
  EXPECT_EQ(save(12, 0, 1), 0);
  EXPECT_EQ(save(12, 0, 1), 0);
  EXPECT_TRUE(store_.logged("[ZepLogSave] FaxTransmission_Delete[RecId=4]"));
}

TEST_F(JournalSaveTest, AutomaticSaveOfAGroupSavesEveryMember) {
  // Type 0 saves into the folder. $PC gives the computer name and $3N a three-digit counter from
  // 000, without which the three members would ask for the same name.
  norbel("SendLogAutoSave=1\nSendLogAutoSaveType=0\nSendLogFileName=$PC-$3N\n");
  for (int32_t id = 1; id <= 3; ++id)
    add("T_OutLog", Row{.rec_id = id, .job_file = "SND00001.tif", .bc_id = 1, .rest_rec_cnt = 3 - id});
  add("T_OutLog", Row{.rec_id = 4, .status = 2, .job_file = "SND00004.tif"});

  EXPECT_EQ(save(12, 0, 1), 1);
  // Three copies come from one shared image, so it must still exist when the last member is saved,
  // although earlier members may already be freed.
  EXPECT_EQ(names_in(settings_path() / "SendLog"),
            (std::set<std::string>{"PC01-000.tif", "PC01-000.xml", "PC01-001.tif", "PC01-001.xml", "PC01-002.tif",
                                   "PC01-002.xml"}));
  EXPECT_EQ(live_rows("T_OutLog"), 1);
}

TEST_F(JournalSaveTest, ReceivedJobWithoutStationId) {
  // Neither level of this folder is made by the test, so the save has to create both.
  norbel("RecvLogManualSaveWinFolder=" + (store_.root() / "saved" / "in").string() + "\n");
  // Device type 0 is what leaves the station id out: CSRemote still holds a number, but the
  // document's tsi is empty and the file name has no number part.
  add("T_InLog", Row{.rec_id = 7, .job_file = "RCV00007.pdf", .device_type = 0});
  EXPECT_EQ(save(11, 7, 1), 0);
  const fs::path folder = store_.root() / "saved" / "in";
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"Front desk-20240305-070809.pdf", "Front desk-20240305-070809.xml"}));
  const fs::path xml = folder / "Front desk-20240305-070809.xml";
  EXPECT_TRUE(xmllint_accepts(xml));
  EXPECT_NE(read_file(xml).find("<tsi></tsi>"), std::string::npos) << read_file(xml);
  EXPECT_EQ(live_rows("T_InLog"), 0);
  EXPECT_TRUE(store_.logged("[ZepLogSave] ImageFile Copy Success![" + data() + "RCV00007.pdf\u2192" +
                      (folder / "Front desk-20240305-070809.pdf").string() + "]"));
}

TEST_F(JournalSaveTest, DocuvaneRegistration) {
  norbel("RecvLogAutoSave=1\nRecvLogAutoSaveType=2\nRecvLogDocName=$ID\nRecvLogAutoSaveWinFolder=/srv/shared\n");
  // The three extensions drive the format numbers checked below: pdf gives 3, TIFF in capitals
  // gives 1, jpg gives 0.
  add("T_InLog", Row{.rec_id = 1, .job_file = "RCV00001.pdf", .entry_time = "24/03/05 07:00:00"});
  add("T_InLog", Row{.rec_id = 2, .job_file = "RCV00002.TIFF", .entry_time = "24/03/05 08:00:00"});
  add("T_InLog", Row{.rec_id = 3, .job_file = "RCV00003.jpg", .entry_time = "24/03/05 09:00:00"});

  // Each call handles one job and returns the live rows left, hence 2 and then 1.
  EXPECT_EQ(save(13, 0, 1, record_registration), 2);
  EXPECT_EQ(save(13, 0, 1, record_registration), 1);
  g_registration.answer = 5;  // refused: the job stays
  EXPECT_EQ(save(13, 0, 1, record_registration), zep::smarel::kJournalNotWritten);
  EXPECT_EQ(live_rows("T_InLog"), 1);
  // Three entries although the third was refused, because the callback was still called for it.
  EXPECT_EQ(g_registration.formats, (std::vector<int32_t>{3, 1, 0}));
  EXPECT_EQ(g_registration.types, (std::vector<int32_t>{2, 2, 2}));
  // $ID in the document name stands for CSRemote here, the same for all three rows.
  EXPECT_EQ(g_registration.names, (std::vector<std::string>{"+81 3 1234", "+81 3 1234", "+81 3 1234"}));
  EXPECT_EQ(g_registration.folders[0], "Corvex Desktop\\RecvLog");
  EXPECT_EQ(g_registration.windows_folders[0], "/srv/shared");
  EXPECT_EQ(g_registration.image_paths[0], data() + "RCV00001.pdf");
  EXPECT_TRUE(store_.logged("[ZepLogSave] Docuvane Reg End  [Corvex Desktop\\RecvLog/+81 3 1234]"));

  // Without a callback nothing is registered, and the job is still freed.
  EXPECT_EQ(save(13, 0, 1), 0);
  EXPECT_EQ(live_rows("T_InLog"), 0);
  EXPECT_TRUE(store_.logged("[ZepLogSave] Docuvane Reg Function Address Error![Corvex Desktop\\RecvLog/+81 3 1234]"));
}

TEST_F(JournalSaveTest, FailuresLeaveTheJobInTheJournal) {
  norbel("");
  add("T_OutLog", Row{.rec_id = 1, .job_file = "SND00001.tif"});
  add("T_OutLog", Row{.rec_id = 2, .job_file = "../outside.tif"});
  // add() has just written this image; removing it leaves a row that points at nothing.
  fs::remove(store_.root() / "faxdata" / "SND00001.tif");

  EXPECT_EQ(save(10, 9, 1), zep::smarel::kNoRecord);             // no such job
  EXPECT_EQ(save(10, 1, 1), zep::smarel::kSaveFolderNotMade);    // image missing
  EXPECT_EQ(save(10, 2, 1), zep::smarel::kSaveFolderNotMade);    // not a bare file name
  // Every call above asked for deletion with del_flag 1, yet both rows must still be live.
  EXPECT_EQ(live_rows("T_OutLog"), 2);
  EXPECT_FALSE(fs::exists(settings_path() / "SendLog" / (std::string(kSavedName) + ".xml")));

  // A save folder that cannot be made.
  store_.root().write("blocker", "a file where a folder should be");
  norbel("SendLogManualSaveWinFolder=" + (store_.root() / "blocker" / "sub").string() + "\n");
  // With the image back in place, the folder is the one thing left that can fail.
  store_.root().write("faxdata/SND00001.tif", "image");
  EXPECT_EQ(save(10, 1, 1), zep::smarel::kSaveFolderNotMade);
  EXPECT_EQ(live_rows("T_OutLog"), 2);
}

TEST_F(JournalSaveTest, SaveTypesWithoutAJournalDoNothing) {
  // Automatic save is switched on, so a type wrongly taken for a send journal would leave a folder
  // or a freed row behind.
  norbel("SendLogAutoSave=1\n");
  add("T_OutLog", Row{.rec_id = 1, .job_file = "SND00001.tif"});
  // The result is 0 although one live row exists, so these types do not report the journal's count
  // either.
  for (uint32_t type : {4u, 9u, 14u, 25u}) EXPECT_EQ(save(type, 0, 1), 0) << type;
  EXPECT_EQ(live_rows("T_OutLog"), 1);
  EXPECT_FALSE(fs::exists(settings_path() / "SendLog"));
}

}  // namespace
