// Tests of the editor's services that stand without its window: the settings
// chain and the cover-sheet folder, the label lookup and the shipped label
// file, the profile text read, the free-space check, the sheet-name checks,
// the picture loader, the date formats on the install step's mstDate rows,
// and the registration of sheets (numbers, the rows of a name, the
// all-or-nothing save, another program's lock waited for up to 2 s).
#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include "child_process.h"
#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/profile.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/sheet_registration.h"
#include "zep/vessik/support_services.h"

namespace zep::vessik::testing {
namespace {

using zep::testing::ChildProcess;

class VessikServices : public VessikWorld {};

// ---- Settings and labels -------------------------------------------------

TEST_F(VessikServices, SettingsFolderAndCoverSheetFolder) {
  const std::string settings = (root_ / "settings").string();
  struct Case {
    const char* norbel;
    std::string sheet_folder;
  };
  const std::vector<Case> cases = {
      {"", settings + "/common"},
      {"[Configuration]\nCoverSheet Folder=Sheets\n", settings + "/Sheets"},
      {"[Configuration]\nCoverSheet Folder=\n", settings + "/common"},
      {"[Configuration]\nCoverSheet Folder=  Spaced Out  \n", settings + "/Spaced Out"},
  };
  for (const Case& c : cases) {
    write_settings(c.norbel);
    ReadSettingPaths();
    EXPECT_EQ(g_strSettingPath, settings) << c.norbel;
    EXPECT_EQ(g_strSheetFolderPath, c.sheet_folder) << c.norbel;
  }
  // Blanks around the stored folder are dropped; no key or no subkey gives
  // the program's folder, never a drive root.
  set_folder("Setting Path", "  " + settings + "  ");
  ReadSettingPaths();
  EXPECT_EQ(g_strSettingPath, settings);
  registry::delete_value(registry::Root::LocalMachine, kFaxSubkey, "Setting Path");
  ReadSettingPaths();
  EXPECT_EQ(g_strSettingPath, (root_ / "bin").string());
  root_.write("bin/BravCtrl.cfg", "[initialization]\n");
  ReadSettingPaths();
  EXPECT_EQ(g_strSettingPath, (root_ / "bin").string());
  EXPECT_EQ(g_strSheetFolderPath, (root_ / "bin" / "common").string());
}

TEST_F(VessikServices, CountryCode) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"", 1}, {"CountryCode=0\n", 1}, {"CountryCode=81\n", 81}, {"CountryCode=abc\n", 1},
      {"CountryCode=44\n", 44}};
  for (const auto& [line, code] : cases) {
    write_settings(std::string("[Configuration]\n") + line);
    ReadCountryCode();
    EXPECT_EQ(g_CountryCode, code) << line;
  }
}

TEST_F(VessikServices, LabelKeysAndLimits) {
  EXPECT_EQ(GetLabelName(1), "L1");
  EXPECT_EQ(GetLabelName(-196), "L-196");
  EXPECT_EQ(GetLabelName(701), "L701");
  EXPECT_EQ(GetLabelName(999), "");
  root_.write("bin/VessikLabel.ini", "[VessikLabelName]\nname301=  padded  \nname302=" +
                                         std::string(300, 'x') + "\nname303=" + std::string(254, 'y') +
                                         " \xE3\x81\x82\n");
  EXPECT_EQ(GetLabelName(1), "padded");
  EXPECT_EQ(GetLabelName(2), std::string(255, 'x'));
  EXPECT_EQ(GetLabelName(3), std::string(254, 'y'));  // the cut falls inside a character
}

// The shipped label file has a text for every label the editor reads, and
// the labels that name the sheet file's sections and keys read exactly as
// the module's fixed names.
TEST_F(VessikServices, ShippedLabelsCoverTheEditorAndMatchTheFormat) {
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini", root_ / "bin/VessikLabel.ini",
                fs::copy_options::overwrite_existing);
  for (int n : editor_labels()) EXPECT_NE(GetLabelName(n), "") << n;
  for (const coversheet::FormatLabel& label : coversheet::format_labels())
    EXPECT_EQ(GetLabelName(label.label), label.text) << label.label;
  EXPECT_TRUE(profile::find_string(root_ / "bin/VessikLabel.ini", "PhoneLabelName", "name1000"));
}

// ---- Support services ----------------------------------------------------

TEST_F(VessikServices, ProfileTextThroughABuffer) {
  root_.write("settings/x.ini", "[S]\nlong=" + std::string(300, 'a') + "\nshort=  b  \n");
  std::string text;
  const std::string file = (root_ / "settings/x.ini").string();
  EXPECT_EQ(ReadProfileText("S", "long", "", text, 260, file), 259);
  EXPECT_EQ(text, std::string(259, 'a'));
  EXPECT_EQ(ReadProfileText("S", "short", "", text, 260, file), 1);
  EXPECT_EQ(text, "b");
  EXPECT_EQ(ReadProfileText("S", "none", "default value", text, 5, file), 4);
  EXPECT_EQ(text, "defa");
  EXPECT_EQ(ReadProfileText("S", "none", "", text, 260, file), 0);
}

TEST_F(VessikServices, FreeSpaceLimit) {
  EXPECT_EQ(FreeSpaceLimitBytes(), 1000u * 1024);
  write_settings("[Configuration]\nFreeSpace2=2000\n");
  EXPECT_EQ(FreeSpaceLimitBytes(), 2000u * 1024);
  EXPECT_TRUE(CheckFreeSpace(sheet_folder()));
  EXPECT_TRUE(boxes_.boxes.empty());
  // More than any disk has: the warning, and false.
  write_settings("[Configuration]\nFreeSpace2=9000000000000\n");
  EXPECT_FALSE(CheckFreeSpace(sheet_folder()));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L201|L174"});
}

TEST_F(VessikServices, SheetNameChecks) {
  const std::vector<std::pair<std::string, const char*>> typed = {
      {"Orders", nullptr},        {"日本語の送付状", nullptr}, {"a:b", "L177|L176"},
      {"a\"b", "L177|L176"},      {"x/y", "L177|L176"},        {"x\\y", "L177|L176"},
      {"tab\there", "L177|L176"}, {"Con", "L177|L179"},        {"PREVIEWFILE", "L177|L179"},
      {"con2", nullptr},          {"a,b", "L177|L176"},
  };
  for (const auto& [name, box] : typed) {
    boxes_.boxes.clear();
    EXPECT_EQ(CheckSheetName(name), box == nullptr) << name;
    EXPECT_EQ(boxes_.boxes, box ? std::vector<std::string>{box} : std::vector<std::string>{}) << name;
  }
  for (const char* good : {"a.kqt", "...kqt", "x y.kqt", "日本.kqt"}) EXPECT_TRUE(IsSheetFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "../x.kqt", "a/b.kqt", "a\\b.kqt", "a\nb.kqt", "\x7f.kqt"})
    EXPECT_FALSE(IsSheetFileName(bad)) << bad;
}

TEST_F(VessikServices, PicturesPassThroughEightBits) {
  QImage source(100, 50, QImage::Format_RGB32);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) source.setPixelColor(x, y, QColor(x * 2, y * 5, 128));
  const fs::path file = root_ / "settings/logo.bmp";
  ASSERT_TRUE(source.save(QString::fromStdString(file.string()), "BMP"));
  const std::optional<QImage> picture = LoadBitmapPicture(file.string());
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->size(), QSize(100, 50));
  // At most 256 colours remain.
  std::set<QRgb> colours;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) colours.insert(picture->pixel(x, y));
  EXPECT_LE(colours.size(), 256u);
  // What is no picture file counts as missing, and nothing waits on a FIFO.
  root_.write("settings/broken.bmp", "BM not really");
  ASSERT_EQ(::mkfifo((root_ / "settings/fifo.bmp").c_str(), 0600), 0);
  for (const char* name : {"broken.bmp", "fifo.bmp", "common", "missing.bmp"})
    EXPECT_FALSE(LoadBitmapPicture((root_ / "settings" / name).string()).has_value()) << name;
}

// ---- Date formats ------------------------------------------------------------

TEST_F(VessikServices, DateTextsFromTheDateFormatTable) {
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 21), "2024/07/09");
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 22), "07/09/2024");
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 1), "令和6年7月9日");
  EXPECT_EQ(MakeDateText({2029, 1, 1}, 11), "R11.01.01");
  EXPECT_EQ(MakeDateText({2019, 4, 30}, 1), "False");  // the day before the era
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 0), "False");   // no row
  EXPECT_EQ(ReadDateFormatRecord(1),
            (coversheet::DateParts{{"令和", "年", "月", "日"}, {"yy", "m", "d"}, "2019/5/1"}));
  EXPECT_EQ(ReadDateFormatRecord(0), coversheet::DateParts{});
  // A row with Null parts reads them empty.
  database().execute(
      "INSERT INTO mstDate (dateno, st1, st2, st3, st4, sdate, edate, fmt1, fmt2, fmt3, countrycode)"
      " VALUES (30, 'A', 'B', NULL, 'D', NULL, NULL, 'yyyy', NULL, NULL, 0)");
  EXPECT_EQ(ReadDateFormatRecord(30), (coversheet::DateParts{{"A", "B", "", "D"}, {"yyyy", "", ""}, ""}));
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 30), "A2024BD");
  fs::remove(database_file());
  EXPECT_EQ(MakeDateText({2024, 7, 9}, 21), "False");
  EXPECT_THROW(ReadDateFormatRecord(21), db::Error);
}

// ---- Registration ----------------------------------------------------------------

TEST_F(VessikServices, RegistrationReadsTheFirstRowOfTheName) {
  register_sheet(0, 3, "a.kqt", "Invoices");
  register_sheet(1, 4, "b.kqt", nullptr);
  GetSheetRegistration("a.kqt");
  EXPECT_EQ(g_SheetFolderId, 3);
  EXPECT_EQ(g_strSheetKind, "Invoices");
  GetSheetRegistration("b.kqt");
  EXPECT_EQ(g_SheetFolderId, 4);
  EXPECT_EQ(g_strSheetKind, "");
  GetSheetRegistration("none.kqt");
  EXPECT_EQ(g_SheetFolderId, 0);
  EXPECT_EQ(g_strSheetKind, "");
}

TEST_F(VessikServices, RegisterSheetAddsOrUpdatesTheRowsOfTheName) {
  register_sheet(0, 1, "a.kqt");
  register_sheet(2, 1, "b.kqt");
  register_sheet(3, 1, "b.kqt");
  g_SheetFolderId = 5;
  g_strSheetKind = "O'Neil's";
  int placed = 0;
  EXPECT_TRUE(RegisterSheet("new 'one'.kqt", [&] { return ++placed > 0; }));
  // Both rows of a duplicated name take the folder and kind; the others stay.
  g_SheetFolderId = 7;
  g_strSheetKind = "";
  EXPECT_TRUE(RegisterSheet("b.kqt", [&] { return ++placed > 0; }));
  EXPECT_EQ(placed, 2);
  EXPECT_EQ(registrations(), (std::vector<std::string>{"0|1|a.kqt|<null>", "1|5|new 'one'.kqt|O'Neil's",
                                                       "2|7|b.kqt|", "3|7|b.kqt|"}));
}

// A file that cannot be put in place leaves the registration as it was: no
// new row, no changed row.
TEST_F(VessikServices, AFailedFileLeavesTheRegistrationAsItWas) {
  register_sheet(0, 1, "a.kqt", "kind");
  g_SheetFolderId = 9;
  g_strSheetKind = "other";
  EXPECT_FALSE(RegisterSheet("a.kqt", [] { return false; }));
  EXPECT_FALSE(RegisterSheet("b.kqt", [] { return false; }));
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|1|a.kqt|kind"});
}

// Another program holding the file: a short hold is waited out, a long one
// fails after about 2 s (and changes nothing).
TEST_F(VessikServices, AnotherProgramsLockIsWaitedForUpTo2Seconds) {
  const std::string locker = zep::testing::helper_path("formcommon_db_locker");
  {
    ChildProcess holder({locker, database_file().string(), "600"},
                        zep::testing::ChildOptions{.pipe_stdout = true});
    ASSERT_EQ(holder.read_line(), "locked");
    EXPECT_TRUE(RegisterSheet("a.kqt", [] { return true; }));
    EXPECT_EQ(holder.wait_exit(), 0);
  }
  ChildProcess holder({locker, database_file().string(), "8000"},
                      zep::testing::ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(holder.read_line(), "locked");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WithDatabase([] { RegisterSheet("b.kqt", [] { return true; }); }));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1800));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"L1|L-196\n" + database_file().string()});
  holder.kill();
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|0|a.kqt|"});
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
