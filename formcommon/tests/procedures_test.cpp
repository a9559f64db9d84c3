// Tests of the form programs' common procedures: dial masking, the date
// order in three locales, the ring trace log byte for byte, the writability
// probe that never deletes a file it did not make, folder creation, and the
// database retries against a file another process holds.
#include "zep/form/common_procedures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QRegularExpression>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "child_process.h"
#include "fixture_sysfs.h"
#include "offscreen_app.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/record_access.h"
#include "zep/form/trace_log.h"
#include "zep/registry.h"
#include "zep/system.h"
#include "delvor.h"

namespace {

namespace form = zep::form;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

// Reads the whole file unchanged, CR and LF included. A file that cannot be opened reads as empty
// text, the same as an empty file.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers every box with its default and remembers it.
class RecordingDialogs : public form::Dialogs {
 public:
  // The text is kept for the test, and the answer is the one the request itself names as default,
  // so no box waits for a person.
  form::MessageAnswer message_box(const form::MessageRequest& request) override {
    boxes.push_back(request.text);
    return form::default_answer(request);
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&,
                     std::string&) override {
    return false;
  }
  // Notes the kind of chooser and its caption, then answers with file_answer. An empty file_answer
  // stands for a cancelled choice: it returns false and leaves the caller's string as it was.
  bool choose_file(form::FileChoice kind, const form::FileChoiceRequest& request,
                   std::string& chosen) override {
    files.push_back(std::string(form::file_choice_name(kind)) + " " + request.caption);
    if (file_answer.empty()) return false;
    chosen = file_answer;
    return true;
  }
  std::vector<std::string> boxes;
  std::vector<std::string> files;
  std::string file_answer;
};

class FormProcedures : public ::testing::Test {
 protected:
  // Each test gets a fresh folder as the program folder, with the three message texts the tests
  // look for: Message11 is the "Cannot open" and Message20 the "No file" that the database tests
  // expect in dialogs_.boxes.
  void SetUp() override {
    form::set_form_program(form::FormProgram::journal());
    form::set_program_folder(root_ / "bin");
    root_.write("bin/Language_Log.ini",
                "[RavelleLabelName]\nMessage5=Journal\nMessage11=Cannot open\nMessage20=No file\n");
    form::set_dialogs(&dialogs_);
  }
  void TearDown() override {
    // set_dialogs takes a plain pointer, so it is cleared here, before dialogs_ is destroyed with
    // the fixture.
    form::set_dialogs(nullptr);
    form::set_program_folder({});
  }
  zep::testing::TempRoot root_;
  RecordingDialogs dialogs_;
};

// P starts a masked stretch and N ends it; neither letter appears in the result, and each
// character between them becomes one star. In "9P12N3P45" the 9 stays, 12 becomes two stars, the 3
// stays, and 45 is masked up to the end of the text.
TEST(FormText, MaskDialString) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"0311112222", "0311112222"},
      {"12N34N", "1234"},             // an N without P is only dropped
      {"0311P1234N", "0311****"},
      {"9P12N3P45", "9**3**"},        // a P without N masks the rest
      {"0p1n2", "0p1n2"},             // lower case is ordinary
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form::MaskDialString(in), out) << in;
}

// Only the order of the three numbers follows the locale. The slashes and the two-digit year stay,
// so German gives 31/05/24 and not the dotted date that Qt would write.
TEST(FormText, ChangeDateOrderFollowsTheLocale) {
  const struct {
    QLocale locale;
    const char* expected;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "05/31/24 10:20:30"},
      {QLocale(QLocale::German, QLocale::Germany), "31/05/24 10:20:30"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "24/05/31 10:20:30"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(form::ChangeDateOrder("24/05/31 10:20:30", c.locale), c.expected)
        << c.locale.name().toStdString();
  // The blank and "10:20:30" are the nine characters kept; " and more" falls away.
  EXPECT_EQ(form::ChangeDateOrder("24/05/31 10:20:30 and more", QLocale(QLocale::German)),
            "31/05/24 10:20:30");  // at most nine characters from the blank on
}

// The input must be exactly "yy/mm/dd HH:MM:SS". The two-digit year is placed by a fixed split: 29
// becomes 2029 and 30 becomes 1930.
TEST(FormText, FormatLocaleDateTimeReadsJournalTimes) {
  const QLocale german(QLocale::German, QLocale::Germany);
  const struct {
    const char* time;
    QDate date;
  } cases[] = {
      {"24/05/31 10:20:30", QDate(2024, 5, 31)},
      {"29/12/31 23:59:59", QDate(2029, 12, 31)},  // 00-29 this century
      {"30/01/01 00:00:00", QDate(1930, 1, 1)},    // 30-99 the last
  };
  for (const auto& c : cases) {
    const std::string shown = form::FormatLocaleDateTime(c.time, german);
    // The German short date holds no blank, so the first blank parts date and time. In the input
    // the time starts at offset 9, after eight characters of date and a blank.
    EXPECT_EQ(shown.substr(0, shown.find(' ')),
              german.toString(c.date, QLocale::ShortFormat).toStdString())
        << c.time;
    // The time of day, without a zone's name.
    EXPECT_EQ(shown.substr(shown.find(' ') + 1), std::string(c.time).substr(9)) << c.time;
  }
  // Each of these breaks one rule: nothing at all, no time, month 13, dashes for slashes, hour 25,
  // and a blank too many at the end. The answer is an empty text, not a partly read date.
  for (const char* bad : {"", "24/05/31", "24/13/01 10:20:30", "24-05-31 10:20:30",
                          "24/05/31 25:00:00", "24/05/31 10:20:30 "})
    EXPECT_EQ(form::FormatLocaleDateTime(bad, german), "") << bad;
}

// The shown time is made from the row's numbers where the locale's format
// allows; it must read as Qt writes that format (without a zone's name), for
// locales with 12- and 24-hour clocks, literal text and non-ASCII digits.
TEST(FormText, FormatLocaleDateTimeWritesAsTheLocaleDoes) {
  const QLocale locales[] = {
      QLocale::c(),
      QLocale(QLocale::English, QLocale::UnitedStates),
      QLocale(QLocale::English, QLocale::UnitedKingdom),
      QLocale(QLocale::German, QLocale::Germany),
      QLocale(QLocale::Japanese, QLocale::Japan),
      QLocale(QLocale::Korean, QLocale::SouthKorea),
      QLocale(QLocale::Chinese, QLocale::China),
      QLocale(QLocale::Arabic, QLocale::Egypt),
      QLocale(QLocale::Hindi, QLocale::India),
      QLocale(QLocale::Bulgarian, QLocale::Bulgaria),
      QLocale(QLocale::Portuguese, QLocale::Portugal),
      QLocale(QLocale::Finnish, QLocale::Finland),
      QLocale(QLocale::Persian, QLocale::Iran),
      QLocale::system(),
  };
  for (const QLocale& locale : locales) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Takes the zone's name, a run of t, out of Qt's long time format. At the end or the start it
    // goes with the blanks around it; in the middle one blank stays, so that its neighbours do not
    // run together. "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(QRegularExpression("\\s*t+\\s*$"));
    format.remove(QRegularExpression("^\\s*t+\\s*"));
    format.replace(QRegularExpression("\\s+t+\\s+"), " ");
    // A step of 797 seconds is 13 minutes 17 seconds, so the 109 times of a day reach every hour
    // and, as 17 and 60 share no factor, every value of the seconds. Midnight and noon hours,
    // where 12-hour clocks differ, are among them.
    for (int second = 0; second < 24 * 3600; second += 797) {
      const QTime time = QTime(0, 0).addSecs(second);
      // One date has a two-digit day and the other a one-digit day, since locales differ in
      // whether they pad it with a zero.
      for (const QDate date : {QDate(2024, 5, 31), QDate(2024, 6, 1)}) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", date.year() % 100,
                      date.month(), date.day(), time.hour(), time.minute(), time.second());
        const QString expected =
            locale.toString(date, QLocale::ShortFormat) + " " + locale.toString(time, format);
        // ASSERT ends the test at the first difference; EXPECT could report the same fault for
        // thousands of times.
        ASSERT_EQ(form::FormatLocaleDateTime(text, locale), expected.toStdString())
            << locale.name().toStdString() << " " << text;
      }
    }
  }
}

// The limit counts bytes, not characters. In the second case 14 letters and a two-byte character
// make 16 bytes, one too many, so 14 bytes are left and not 15 with half a character at the end.
TEST(FormText, ComputerNameIsCutAsComNameIs) {
  EXPECT_EQ(form::com_name_text("a-very-long-computer-name"), "a-very-long-com");  // 15 + zero
  // A character that would be split at byte 15 is left out whole.
  EXPECT_EQ(form::com_name_text("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");
  EXPECT_EQ(form::com_name_text("pc1"), "pc1");
  // This machine's name is not known to the test, so the expected value is made by the same cut
  // from the system's name.
  EXPECT_EQ(form::GetComputerNameText(), form::com_name_text(zep::system::computer_name()));
}

// The file is a row of 226-byte records, each ending in CR LF. The first is the header: eight
// digits with the offset where the next record goes, then 216 blanks. A text record has 24
// characters of time and 200 of text. After one short text the file holds header and record, and
// the offset is 2 * 226 = 452.
TEST_F(FormProcedures, TraceLogIsARingOfFixedRecords) {
  const std::filesystem::path file = root_ / "log" / "new" / "Ravelle.log";
  ASSERT_TRUE(form::write_trace_file(file.string(), "first\r\nline"));
  std::string bytes = read_all(file);
  ASSERT_EQ(bytes.size(), 452u);
  EXPECT_EQ(bytes.substr(0, 226), "00000452" + std::string(216, ' ') + "\r\n");
  const std::string record = bytes.substr(226);
  // "yyyy/mm/dd HH:MM:ss.mmm " then the text, CR and LF shown as dots.
  EXPECT_EQ(record[4], '/');
  EXPECT_EQ(record[19], '.');
  EXPECT_EQ(record[23], ' ');
  // "first..line" is 11 characters, so 189 blanks fill the text part to 200.
  EXPECT_EQ(record.substr(24), "first..line" + std::string(189, ' ') + "\r\n");

  // 450 bytes: three records (200, 200, 50), the offset moves by 678.
  ASSERT_TRUE(form::write_trace_file(file.string(), std::string(450, 'x')));
  bytes = read_all(file);
  // The offset goes from 452 to 452 + 3 * 226 = 1130, which is also the size: the header and four
  // records. The last record starts at 4 * 226 = 904 and holds the 50 characters left after two
  // full ones.
  EXPECT_EQ(bytes.size(), 226u * 5);
  EXPECT_EQ(bytes.substr(0, 8), "00001130");
  EXPECT_EQ(bytes.substr(4 * 226 + 24, 202), std::string(50, 'x') + std::string(150, ' ') + "\r\n");
  // An empty text rewrites the header only.
  ASSERT_TRUE(form::write_trace_file(file.string(), ""));
  // No record was added, so the size is the same as before the call.
  EXPECT_EQ(read_all(file).size(), 226u * 5);
}

// The ring has 5000 text records after the header, so the last one starts at 5000 * 226 = 1130000.
// Writing there brings the file to its full 1130226 bytes. The next record goes to offset 226,
// over the oldest, and the header then says 452.
TEST_F(FormProcedures, TraceLogWrapsToTheFirstRecord) {
  const std::filesystem::path file = root_ / "log" / "Ravelle.log";
  // A header at the last record of the ring.
  std::string header = "01130000" + std::string(216, ' ') + "\r\n";
  // The file holds nothing but this header, so the first write lands far beyond its end and gives
  // the file its full size at once.
  root_.write("log/Ravelle.log", header);
  ASSERT_TRUE(form::write_trace_file(file.string(), "last"));
  ASSERT_TRUE(form::write_trace_file(file.string(), "wrapped"));
  const std::string bytes = read_all(file);
  EXPECT_EQ(bytes.size(), 1130226u);  // never beyond 5001 records
  EXPECT_EQ(bytes.substr(0, 8), "00000452");
  EXPECT_EQ(bytes.substr(226 + 24, 7), "wrapped");
  EXPECT_EQ(bytes.substr(1130000 + 24, 4), "last");
  // A header without a number starts the ring again.
  root_.write("log/Other.log", std::string(226, '?'));
  ASSERT_TRUE(form::write_trace_file((root_ / "log" / "Other.log").string(), "x"));
  EXPECT_EQ(read_all(root_ / "log" / "Other.log").substr(0, 8), "00000452");
}

// The check makes the named file in the folder and takes it away again. If a file of that name is
// there already, the answer is false and its content stays. The folder may be given with or
// without a slash at its end; an empty folder or file name is refused.
TEST_F(FormProcedures, WriteFolderCheckLeavesAnExistingFileAlone) {
  const std::string folder = (root_ / "faxdata").string();
  EXPECT_TRUE(form::WriteFolderCheck(folder + "/", "LogOptin.tmp"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "faxdata" / "LogOptin.tmp"));
  root_.write("faxdata/LogOptin.tmp", "someone's");
  EXPECT_FALSE(form::WriteFolderCheck(folder, "LogOptin.tmp"));
  EXPECT_EQ(read_all(root_ / "faxdata" / "LogOptin.tmp"), "someone's");
  EXPECT_FALSE(form::WriteFolderCheck(folder, ""));
  EXPECT_FALSE(form::WriteFolderCheck("", "x"));
}

TEST_F(FormProcedures, SetCreateFolderMakesEachLevel) {
  const std::string target = (root_ / "a" / "b" / "c").string();
  EXPECT_TRUE(form::SetCreateFolder(target));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // A folder that exists already counts as success, and a slash at the end makes no difference.
  EXPECT_TRUE(form::SetCreateFolder(target + "/"));
  for (const char* refused : {"", "/", "relative/folder"}) EXPECT_FALSE(form::SetCreateFolder(refused)) << refused;
  // A relative path would be made below the working folder, so that is where this looks for traces
  // of the refused call.
  EXPECT_FALSE(std::filesystem::exists("relative"));
  root_.write("file", "x");
  // A plain file stands where a folder is needed, so the level below it cannot be made.
  EXPECT_FALSE(form::SetCreateFolder((root_ / "file" / "sub").string()));
}

// The result has three values: true when the call marked the file, false when it left it as it
// was, and no value when the file is not there. Asking for attribute 0 marks nothing, and so does
// asking again for the mark the file has.
TEST_F(FormProcedures, SetFileAttributeMarksOnlyAnUnmarkedFile) {
  const std::string file = root_.write("faxdata/SND00001.tif", "x").string();
  EXPECT_EQ(form::SetFileAttribute(file, 0), false);
  EXPECT_EQ(form::SetFileAttribute(file, form::kAttributeReadOnly), true);
  EXPECT_EQ(form::file_attributes(file), form::kAttributeReadOnly);
  EXPECT_EQ(form::SetFileAttribute(file, form::kAttributeReadOnly), false);  // marked already
  EXPECT_EQ(form::SetFileAttribute((root_ / "none").string(), 1), std::nullopt);
}

// The folder dialog opens at the proposed folder only where the proposal
// can be offered; drive roots are mount points of a fixture mount table.
TEST_F(FormProcedures, ProposedFolderByDriveType) {
  // The drive types come from this made-up device tree and mount table, handed in through
  // drive_type_of, so the result does not depend on the disks of the machine that runs the test.
  zep::testing::FixtureSysfs sysfs(root_ / "sys");
  sysfs.disk("sdb", true);
  sysfs.partition("sdb", "sdb1");
  sysfs.disk("sdc", true);
  sysfs.disk("sda", false);
  sysfs.partition("sda", "sda1");
  const std::string r = root_.path().string();
  // The folders cd-gone and fixed-gone are in the mount table but are not made here. The CD root
  // is refused for it, while the fixed root is offered as it is, which shows that only some drive
  // types are probed.
  for (const char* folder : {"usb", "usb-full", "cd", "share", "ram", "plain"})
    std::filesystem::create_directories(root_ / folder);
  root_.write("usb-full/LogOptin.tmp", "");  // the probe cannot be made: as write-protected
  // The rows have the form of the system's mount table: device, mount point, file system, options.
  // One removable drive is mounted by its partition, sdb1, and the other as a whole disk, sdc.
  const std::string table = "/dev/sdb1 " + r + "/usb vfat rw 0 0\n" +
                            "/dev/sdc " + r + "/usb-full vfat rw 0 0\n" +
                            "/dev/sr0 " + r + "/cd iso9660 ro 0 0\n" +
                            "/dev/sr1 " + r + "/cd-gone udf ro 0 0\n" +
                            "//pc1/s " + r + "/share cifs rw 0 0\n" +
                            "tmpfs " + r + "/ram tmpfs rw 0 0\n" +
                            "/dev/sda1 " + r + "/fixed-gone ext4 rw 0 0\n";
  const auto drive_type_of = [&](const std::filesystem::path& p) {
    return zep::drives::drive_type(p, table, sysfs.path());
  };
  // The second value tells whether the proposal is unusable; true means that the dialog must start
  // somewhere else.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"/", true},
      {"relative/folder", true},
      {r + "/usb", false},         // removable and writable
      {r + "/usb/", false},
      {r + "/usb-full", true},     // removable, probe refused
      {r + "/cd", false},          // a CD root where the probe can be written
      {r + "/cd-gone", true},      // a CD root that cannot be written
      {r + "/share", false},       // remote, fixed and RAM roots are offered as they are
      {r + "/ram", false},
      {r + "/fixed-gone", false},
      {r + "/plain", false},       // an ordinary existing folder
      {r + "/missing", true},
  };
  for (const auto& [proposed, unusable] : cases)
    EXPECT_EQ(form::ProposedFolderUnusable(proposed, drive_type_of), unusable) << proposed;
  EXPECT_EQ(read_all(root_ / "usb-full/LogOptin.tmp"), "");  // the probe left what it found
  EXPECT_FALSE(std::filesystem::exists(root_ / "usb/LogOptin.tmp"));
}

// The dialog itself starts where ProposedFolderUnusable says, over this
// system's mount table.
TEST_F(FormProcedures, GetFolderPathStartsAtAnOfferedFolder) {
  // Chooses "/picked" each time and keeps the start folder it was given, which is what the test is
  // about.
  struct StartRecorder : RecordingDialogs {
    bool choose_folder(QWidget*, const std::string& start, const std::string&,
                       const std::string&, std::string& chosen) override {
      starts.push_back(start);
      chosen = "/picked";
      return true;
    }
    std::vector<std::string> starts;
  } recorder;
  form::set_dialogs(&recorder);
  const std::string plain = (root_ / "faxdata").string();
  std::string chosen = "before";
  EXPECT_TRUE(form::GetFolderPath(nullptr, plain, chosen));
  EXPECT_EQ(chosen, "/picked");
  EXPECT_TRUE(form::GetFolderPath(nullptr, "/", chosen));
  EXPECT_TRUE(form::GetFolderPath(nullptr, (root_ / "missing").string(), chosen));
  // The three calls give one start each, in order: the existing folder as proposed, then the
  // documents folder in place of "/" and of the folder that does not exist. The size is asserted
  // first because the lines below index the vector.
  ASSERT_EQ(recorder.starts.size(), 3u);
  EXPECT_EQ(recorder.starts[0], plain);
  EXPECT_EQ(recorder.starts[1], form::GetMyDocumentPath());
  EXPECT_EQ(recorder.starts[2], form::GetMyDocumentPath());
  // The recorder is local to this test, so the fixture's own answerer is put back before it goes.
  form::set_dialogs(&dialogs_);
}

// The documents folder: the one the desktop's user-dirs.dirs names, while it
// exists; else the home folder, never a folder that is not there (a chooser
// would open in the program's folder or offer its name as a file name).
TEST_F(FormProcedures, TheDocumentsFolderIsTheDesktopsElseTheHomeFolder) {
  const std::string home = (root_ / "home").string();
  const std::string config = (root_ / "config").string();
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  // Copies the value, because the pointer from getenv need not stay good after setenv. No value
  // means that the variable was not set, which differs from set but empty.
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::optional<std::string>() : std::optional<std::string>(value);
  };
  const std::optional<std::string> old_home = saved("HOME");
  const std::optional<std::string> old_config = saved("XDG_CONFIG_HOME");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The four cases are a named folder that exists, one that does not, the home folder itself as
  // the named one, and no file at all. The last three all have to end in the home folder.
  const struct {
    const char* user_dirs;  // nullptr: no user-dirs.dirs
    const char* made;       // a folder below home made for the case, or ""
    std::string expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Papers", home + "/Papers"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", "", home},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "", home},
      {nullptr, "", home},
  };
  for (const auto& c : cases) {
    // Home is made anew for each case, so that Papers from the first is not there for the others,
    // and the old user-dirs.dirs is removed, so that the last case has none.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    if (*c.made != '\0') std::filesystem::create_directories(std::filesystem::path(home) / c.made);
    std::filesystem::remove(std::filesystem::path(config) / "user-dirs.dirs");
    if (c.user_dirs != nullptr) root_.write("config/user-dirs.dirs", c.user_dirs);
    const std::string folder = form::GetMyDocumentPath();
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a slash at the end of the home
    // folder does not matter. With the error code a path that does not exist gives false instead
    // of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(folder, c.expected, ec))
        << folder << " for " << (c.user_dirs != nullptr ? c.user_dirs : "no user-dirs.dirs");
  }
  std::filesystem::remove_all(home);
  // With the home folder gone as well there is nothing left to name, and the answer is empty.
  EXPECT_EQ(form::GetMyDocumentPath(), "");
  // The environment belongs to the whole process. A variable that was not set before is removed
  // again, not left empty.
  for (const auto& [name, value] : {std::pair{"HOME", old_home}, std::pair{"XDG_CONFIG_HOME", old_config}})
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

class RecordRetries : public FormProcedures {
 protected:
  // The fixture's own SetUp runs first, as the tests here need its messages and its recorder. The
  // database then starts with one table and one row, v = 7.
  void SetUp() override {
    FormProcedures::SetUp();
    path_ = (root_ / "settings" / "NorbelNet.mdb").string();
    zep::db::Database::create(path_, std::vector<std::string>{"CREATE TABLE t (v INTEGER)",
                                                              "INSERT INTO t VALUES (7)"});
  }
  std::string path_;
};

// A file that is not there has its own code, apart from a failed open, and the two retry calls
// show no box for it. The box comes from OpenRecordsetWithMessage, whose last argument silences
// it: the count is still 1 after the quiet call.
TEST_F(RecordRetries, AMissingFileIsReportedAtOnce) {
  form::OpenedRecordset opened;
  const std::string missing = (root_ / "settings" / "none.mdb").string();
  EXPECT_EQ(form::OpenRecordsetRetry(opened, "SELECT v FROM t", {}, missing), form::kNoDatabaseFile);
  EXPECT_EQ(form::ExecuteSqlRetry("DELETE FROM t", {}, missing), form::kNoDatabaseFile);
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_FALSE(form::OpenRecordsetWithMessage(opened, "SELECT v FROM t", {}, missing, false));
  EXPECT_EQ(dialogs_.boxes, std::vector<std::string>{"No file"});
  EXPECT_FALSE(form::OpenRecordsetWithMessage(opened, "SELECT v FROM t", {}, missing, true));
  EXPECT_EQ(dialogs_.boxes.size(), 1u);  // quiet
}

TEST_F(RecordRetries, CodesOfSuccessAreTheSystems) {
  form::OpenedRecordset opened;
  ASSERT_EQ(form::OpenRecordsetRetry(opened, "SELECT v FROM t WHERE v = ?", {7}, path_),
            form::kOpenDone);
  EXPECT_EQ(opened.recordset->get_int("v"), 7);
  // Lets go of the recordset and its database before the next call writes to the same file.
  opened = {};
  EXPECT_EQ(form::ExecuteSqlRetry("INSERT INTO t VALUES (?)", {8}, path_), form::kExecuteDone);
  // Two tries with a pause of 10 ms keep the failing call short. Both fail on the unknown table,
  // yet only one "Cannot open" is recorded: the box comes once for the call, not once for each
  // try.
  EXPECT_EQ(form::ExecuteSqlRetry("INSERT INTO nowhere VALUES (?)", {8}, path_,
                                  {.tries = 2, .pause = std::chrono::milliseconds(10)}),
            form::kExecuteFailed);
  EXPECT_EQ(dialogs_.boxes, std::vector<std::string>{"Cannot open"});
}

// The two times bracket the default retries: they last longer than a lock of 500 ms and give up
// before one of 3000 ms ends. Each case has its own block, so the first recordset is closed before
// the second child asks for the file exclusively.
TEST_F(RecordRetries, AFileLockedBrieflyOpensAndOneLockedLongFails) {
  {
    ChildProcess locker({helper_path("formcommon_db_locker"), path_, "500"},
                        ChildOptions{.pipe_stdout = true});
    // Waiting for this line makes sure that the child holds the file before the first try;
    // otherwise the open could succeed without meeting the lock.
    ASSERT_EQ(locker.read_line(), "locked");
    form::OpenedRecordset opened;
    EXPECT_EQ(form::OpenRecordsetRetry(opened, "SELECT v FROM t", {}, path_), form::kOpenDone);
  }
  {
    ChildProcess locker({helper_path("formcommon_db_locker"), path_, "3000"},
                        ChildOptions{.pipe_stdout = true});
    ASSERT_EQ(locker.read_line(), "locked");
    form::OpenedRecordset opened;
    EXPECT_EQ(form::OpenRecordsetRetry(opened, "SELECT v FROM t", {}, path_), form::kOpenFailed);
    // After a failed open the result holds no database, so the caller has nothing to close.
    EXPECT_FALSE(opened.database.has_value());
  }
}

TEST_F(FormProcedures, AMissingStoreAnswersTheStoresFailureAndIsTraced) {
  // The Directory Path is the test's bin folder, which holds no Smarel.so.
  using Fn = int32_t (*)(uint32_t, const char*, const char*, const char*, char*);
  // Forgets a library that an earlier test may have bound, so that this call has to look for it.
  // The reset at the end does the same for later tests.
  form::smarel_library().reset();
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  // The cfg file names the registry key, and the key names the log folder. Both are needed for the
  // trace line to land in this test's own Ravelle.log.
  zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Acme\\Fax",
                          "Debug Log Path", (root_ / "log").string());
  char buffer[260] = {};
  EXPECT_EQ(form::call_store<Fn>("ZepSelectFolder", uint32_t{0}, "", "", "", buffer),
            form::kStoreNotBound);
  EXPECT_NE(read_all(root_ / "log" / "Ravelle.log").find("FAILURE- A library could not be bound"),
            std::string::npos);
  form::smarel_library().reset();
}

// Delvor.so is bound by name from the Directory Path at the first call; a
// missing library is traced and CreateIns answers no instance.
TEST_F(FormProcedures, TheDelimitedLibraryIsBoundAtTheFirstCall) {
  form::delvor_library().reset();
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Acme\\Fax\n");
  const auto set_value = [](const char* name, const std::string& value) {
    zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Acme\\Fax", name, value);
  };
  set_value("Debug Log Path", (root_ / "log").string());
  set_value("Directory Path", (root_ / "bin").string());
  // The second argument is the answer to give when the library cannot be bound, so the caller gets
  // it back in place of a result.
  EXPECT_EQ(form::delvor_library().call<DelvorCreateInsFn>("CreateIns", form::kDelimitedNotBound,
                                                           int32_t{kDelvorReader}),
            form::kDelimitedNotBound);
  const std::string log = read_all(root_ / "log" / "Ravelle.log");
  EXPECT_NE(log.find("FAILURE- A library could not be bound [LIBRARY]=Delvor.dll"),
            std::string::npos)
      << log;

  // Installed meanwhile: the next call binds it.
  set_value("Directory Path", ZEP_TEST_BIN_DIR);
  // There is no reset since the failed call, so this also shows that a failure is not remembered:
  // the folder is looked up again.
  const int32_t instance = form::delvor_library().call<DelvorCreateInsFn>(
      "CreateIns", form::kDelimitedNotBound, int32_t{kDelvorReader});
  EXPECT_NE(instance, form::kDelimitedNotBound);
  // The instance is given back while the library is still bound; only then is the library reset.
  reinterpret_cast<DelvorDeleteInsFn>(form::delvor_library().find("DeleteIns"))(instance, nullptr);
  form::delvor_library().reset();
}

TEST_F(FormProcedures, FileChoosersGoToTheAnswerer) {
  dialogs_.file_answer = "/data/list.csv";
  std::string chosen = "kept";
  EXPECT_TRUE(form::ChooseOpenFile({.caption = "Import"}, chosen));
  EXPECT_EQ(chosen, "/data/list.csv");
  dialogs_.file_answer.clear();
  EXPECT_FALSE(form::ChooseSaveFile({.caption = "Export"}, chosen));
  EXPECT_EQ(chosen, "/data/list.csv");  // a cancelled choice leaves it
  EXPECT_EQ(dialogs_.files, (std::vector<std::string>{"OpenFile Import", "SaveFile Export"}));

  // The message log cancels a file choice and says which it was.
  form::set_dialogs(nullptr);
  const std::string log = (root_ / "messages.txt").string();
  ::setenv("ZEP_MESSAGE_LOG", log.c_str(), 1);
  EXPECT_FALSE(form::ChooseSaveFile(
      {.caption = "Export", .start_folder = "/home/u", .file_name = "book.csv"}, chosen));
  ::unsetenv("ZEP_MESSAGE_LOG");
  EXPECT_EQ(read_all(log), "Export|SaveFile|/home/u|Cancel|book.csv\n");
  EXPECT_EQ(chosen, "/data/list.csv");
}

// The extension may be given with or without its dot. Only a dot in the last part of the path
// counts, so "/d.x/list" still gets one. A path without a file name, and an empty extension, leave
// the text as it is.
TEST(FormText, DefaultExtensionOnlyForANameWithoutOne) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/d/list", ".csv", "/d/list.csv"},   {"/d/list", "csv", "/d/list.csv"},
      {"/d/list.txt", ".csv", "/d/list.txt"}, {"/d.x/list", ".csv", "/d.x/list.csv"},
      {"/d/", ".csv", "/d/"},               {"", ".csv", ""},
      {"/d/list", "", "/d/list"},
  };
  for (const auto& [path, extension, expected] : cases)
    EXPECT_EQ(form::with_default_extension(path, extension), expected) << path << " " << extension;
}

// A second copy (a real process) finds the first copy's window by caption and
// posts the restore-and-raise; the first copy's minimised window comes back.
TEST_F(FormProcedures, ASecondCopyRestoresTheFirstCopysWindow) {
  form::FormWindowHub hub;
  ASSERT_TRUE(hub.valid());
  QWidget first;
  // Lists the window under its caption, which is what the other process searches for. Declared
  // after the window, this entry goes before it at the end of the test.
  auto listed = form::FormWindow::create("Address Book", &first);
  ASSERT_NE(listed, nullptr);
  first.showMinimized();
  // Lets the minimising take effect, so that a later restore is a real change.
  QApplication::processEvents();
  ASSERT_TRUE(first.isMinimized());

  // Another caption is not the first copy: nothing is posted.
  ChildProcess stranger({helper_path("formcommon_second_copy"), "Journal"});
  EXPECT_EQ(stranger.wait_exit(), 1);
  QApplication::processEvents();
  EXPECT_TRUE(first.isMinimized());

  // The first copy's loop runs while the second copy posts.
  const auto run_loop = [] { QApplication::processEvents(QEventLoop::AllEvents, 10); };
  ChildProcess second({helper_path("formcommon_second_copy"), "Address Book"});
  // Exit code 0 only says that the request was posted. The window comes back when this process
  // handles it, perhaps after the child has ended, so the loop below goes on for up to five
  // seconds.
  EXPECT_EQ(second.wait_exit(ChildProcess::kExitLimit, run_loop), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.isMinimized() && std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(first.isMinimized());
  EXPECT_TRUE(first.isVisible());
}

TEST_F(FormProcedures, TheMessageLogTakesTheDefaultButton) {
  form::set_dialogs(nullptr);
  const std::string log = (root_ / "messages.txt").string();
  ::setenv("ZEP_MESSAGE_LOG", log.c_str(), 1);
  // The default button is counted from 0, so 1 is the second button of YesNo and the answer is No.
  EXPECT_EQ(form::show_message({.text = "Delete?\nSure", .caption = "Journal",
                                .icon = form::MessageIcon::Question,
                                .buttons = form::MessageButtons::YesNo, .default_button = 1}),
            form::MessageAnswer::No);
  EXPECT_EQ(form::show_message({.text = "Done", .caption = "Journal"}), form::MessageAnswer::Ok);
  ::unsetenv("ZEP_MESSAGE_LOG");
  // Each message takes one line: caption, icon, buttons, answer, text. The line break inside
  // "Delete?\nSure" is written as a backslash and an n, so it does not split the entry; a request
  // without an icon is logged as None.
  EXPECT_EQ(read_all(log), "Journal|Question|YesNo|No|Delete?\\nSure\nJournal|None|OK|OK|Done\n");
}

}  // namespace

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}
