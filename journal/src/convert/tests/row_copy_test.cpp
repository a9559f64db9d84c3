// The row copy of every table over old files built by the fixture script:
// which columns a row names, how each value arrives, the added device
// columns, the read-only mark of kept send images, and the rows that end the
// copy.
#include "convert/row_copy.h"

#include <gtest/gtest.h>

#include <span>

#include "conversion_fixture.h"
#include "convert/converted_database.h"
#include "zep/files.h"
#include "zep/text.h"

namespace {

namespace convert = zep::journal::convert;
namespace db = zep::db;
using zep::testing::ConversionRoot;

// Old rows fail fast in the cases that expect a refusal.
const zep::form::RetryRule kOneTry{.tries = 1, .pause = std::chrono::milliseconds(0)};

// One old row and what should become of it. Columns and values pair up by position, on the old
// side and on the new. For a refused row, expected stays empty and new_columns only has to name a
// column the query can read.
struct CopyCase {
  const char* what;
  const char* table;
  std::string old_columns;              // of the old row inserted
  std::vector<db::Value> old_values;
  bool copied;
  std::string new_columns;              // read back from the new table
  std::vector<db::Value> expected = {};
};

// Supplies old files and new target tables, and drives the table-based tests: each case replaces
// the old table's rows with its own, copies into a fresh file and reads the result back.
class RowCopy : public ConversionRoot {
 protected:
  void SetUp() override {
    ConversionRoot::SetUp();
    build_layout("B");
  }
  // The send and receive logs have their own files; any other name, even one that is no table,
  // leads to Norbel.mdb. Some tests pass such a name just to get that file.
  std::filesystem::path old_file(std::string_view table) const {
    if (zep::text::equals_ignore_case(table, "T_OutLog")) return dp() / "Send" / "SndRavelle.mdb";
    if (zep::text::equals_ignore_case(table, "T_InLog")) return dp() / "Recv" / "RcvRavelle.mdb";
    return dp() / "Norbel.mdb";
  }
  // A new file holding the empty table.
  std::filesystem::path new_table(const std::string& name, const char* table) {
    const auto file = fdp() / name;
    EXPECT_TRUE(convert::CreateNewDatabase(file));
    EXPECT_TRUE(convert::CreateTableSchema(file, table));
    return file;
  }
  // The old table holds exactly one row of the case.
  void put_old_row(const CopyCase& c) {
    // The built layout already holds rows, which would otherwise be copied along with the case's
    // own.
    execute(old_file(c.table), std::string("DELETE FROM ") + c.table);
    std::string marks;
    // Builds one placeholder per value, so three values give "?,?,?". Values are bound and not
    // written into the statement, so a quote such as the one in A'B reaches the old file
    // unchanged.
    for (std::size_t i = 0; i < c.old_values.size(); ++i) marks += i == 0 ? "?" : ",?";
    const std::vector<db::Param> params(c.old_values.begin(), c.old_values.end());
    execute(old_file(c.table),
            std::string("INSERT INTO ") + c.table + " (" + c.old_columns + ") VALUES (" + marks + ")",
            db::Params(params));
  }
  void run_cases(std::span<const CopyCase> cases) {
    int n = 0;
    for (const CopyCase& c : cases) {
      put_old_row(c);
      // The counter gives case0.mdb, case1.mdb and so on; a repeated name would be refused by the
      // creation, and rows of an earlier case would still be there.
      const auto file = new_table("case" + std::to_string(n++) + ".mdb", c.table);
      EXPECT_EQ(convert::CopyTableRows(old_file(c.table), file, c.table, kOneTry), c.copied)
          << c.what;
      // Read for refused rows too: a copy that returns false must not have left part of the row
      // behind.
      const auto got = rows(file, "SELECT " + c.new_columns + " FROM " + c.table);
      if (!c.copied) {
        EXPECT_TRUE(got.empty()) << c.what;
        continue;
      }
      // Guards the access to the first row. A failure returns from this helper, so the remaining
      // cases of the array do not run.
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0], c.expected) << c.what;
    }
  }
};

TEST_F(RowCopy, SendRows) {
  // A send image's last three characters become "tif" whether or not a dot precedes them, so "abc"
  // turns into "tif". An empty text is not carried over and ends as Null, while blanks count as a
  // value: in APName "   " arrives as "", in CSRemote it stays "   ". A number 0 is a value too
  // and is copied. The old columns accept an over-long JobFile or text in Pages, so it is the copy
  // that has to fail on them.
  const CopyCase cases[] = {
      {"a kept job: image name ends in lower-case tif, device columns added", "T_OutLog",
       "RecId, JobFile, Status, DelFlag", {7, "SND00012.TIF", 0, 0}, true,
       "RecId, JobFile, Status, DelFlag, DeviceId, DeviceType",
       {7, "SND00012.tif", 0, 0, "Device00", 0}},
      {"a three-letter name becomes tif", "T_OutLog", "RecId, JobFile", {1, "abc"}, true,
       "JobFile", {"tif"}},
      {"a name of two letters stays", "T_OutLog", "RecId, JobFile", {1, "ab"}, true, "JobFile",
       {"ab"}},
      {"Null and empty columns are left out", "T_OutLog",
       "RecId, CSPass, RestRecCnt, DRVName, DelFlag", {1, "", nullptr, "Fax1", 0}, true,
       "CSPass, RestRecCnt, DRVName, DelFlag, JobFile", {nullptr, nullptr, "Fax1", 0, nullptr}},
      {"quotes arrive as they were, in every kind of text column", "T_OutLog",
       "RecId, CSName, CSRemote, CSNumber, OFName", {1, "A'B", "A'B", "''", " x'y "}, true,
       "CSName, CSRemote, CSNumber, OFName", {"A'B", "A'B", "''", " x'y "}},
      {"blanks only: empty where the column drops them, kept where it does not", "T_OutLog",
       "RecId, APName, CSSubAdr, CSRemote, CSPass", {1, "   ", "  ", "   ", " "}, true,
       "APName, CSSubAdr, CSRemote, CSPass", {"", "", "   ", " "}},
      {"a value is never statement text", "T_OutLog", "RecId, CSName",
       {1, "x'); DROP TABLE T_OutLog; --"}, true, "CSName", {"x'); DROP TABLE T_OutLog; --"}},
      {"numbers as read", "T_OutLog", "RecId, Pages, BcId, CSBps, CSDuration, ErrCode",
       {2147483647, 0, -1, 14400, 32767, -5}, true, "RecId, Pages, BcId, CSBps, CSDuration, ErrCode",
       {2147483647, 0, -1, 14400, 32767, -5}},
      {"every column Null: no key", "T_OutLog", "JobId", {nullptr}, false, "RecId"},
      {"a JobFile longer than the converted 16", "T_OutLog", "RecId, JobFile",
       {1, "SND000000000001.TIF"}, false, "RecId"},
      {"a number column holding text", "T_OutLog", "RecId, Pages", {1, "many"}, false, "RecId"},
  };
  run_cases(cases);
}

TEST_F(RowCopy, ReceiveRows) {
  // Unlike the send table, the receive table keeps the file name's ending as it was, here
  // upper-case TIF. A row without RecId fails even though it has other values to store.
  const CopyCase cases[] = {
      {"name unchanged, scanpages found in any case, device columns added", "T_InLog",
       "RecId, JobFile, scanpages, CSRemote, CSSubAdr", {3, "RCV00003.TIF", 4, "R'1", "   "}, true,
       "RecId, JobFile, ScanPages, CSRemote, CSSubAdr, DeviceId, DeviceType",
       {3, "RCV00003.TIF", 4, "R'1", "", "Device00", 0}},
      {"a Null key", "T_InLog", "JobFile", {"RCV1.tif"}, false, "RecId"},
  };
  run_cases(cases);
}

TEST_F(RowCopy, AddressRows) {
  // Null and blanks stay distinct: a Null folder name arrives as Null, "   " as "". Blank handling
  // goes by column, so kananame loses its blanks while gaisentel keeps them. Ids of 0 are ordinary
  // values, and a member number of 70000 must pass although it exceeds 16 bits. In a date the
  // fraction is the time of day, so .75 is 18:00 and must not be rounded away; a date written as
  // text is refused. Address rows get the device "Default", where log rows get "Device00" and type
  // 0.
  const CopyCase cases[] = {
      {"a folder without a name", "datFolda", "foldaid, foldaname, countrycode", {3, nullptr, 81},
       true, "foldaid, foldaname, countrycode", {3, nullptr, 81}},
      {"a folder name of blanks is empty, a quote stays", "datFolda",
       "foldaid, foldaname, countrycode", {4, "   ", 0}, true, "foldaname, countrycode", {"", 0}},
      {"a folder without its country", "datFolda", "foldaid, foldaname", {5, "X"}, false,
       "foldaid"},
      {"a group member", "datGroup", "tourokuid, foldaid", {70000, 202}, true,
       "tourokuid, foldaid", {70000, 202}},
      {"a group row of Nulls names nothing", "datGroup", "tourokuid", {nullptr}, false,
       "foldaid"},
      {"a sheet without kind", "datVessik", "vessikno, foldaid, Kqtname", {0, 0, "A'B.kqt"}, true,
       "vessikno, foldaid, Kqtname, syurui", {0, 0, "A'B.kqt", nullptr}},
      {"a sheet without name", "datVessik", "vessikno, foldaid, syurui", {1, 2, "kind"}, true,
       "vessikno, foldaid, Kqtname, syurui", {1, 2, nullptr, "kind"}},
      {"the sender row, numbers 0 included", "datBrennow",
       "foldaid, tourokuid, CompanyName, Name, faxcheck, countryno, gaisentel",
       {0, 0, "Own", "Me", "0", 0, "  "}, true,
       "foldaid, tourokuid, companyname, name, faxcheck, countryno, gaisentel, DeviceId",
       {0, 0, "Own", "Me", "0", 0, "  ", "Default"}},
      {"faxcheck stored as a number arrives as its digit", "datBrennow", "tourokuid, faxcheck",
       {1, 3}, true, "faxcheck", {"3"}},
      {"every text kind with quotes and blanks", "datBrennow",
       "tourokuid, syozoku, kananame, gaisenfax, naisenfax, mailaddress",
       {2, "O'Hara", "   ", "03-1'2", " 1 ", "a@b"}, true,
       "syozoku, kananame, gaisenfax, naisenfax, mailaddress",
       {"O'Hara", "", "03-1'2", " 1 ", "a@b"}},
      {"a person without id", "datBrennow", "Name", {"Nobody"}, false, "tourokuid"},
      {"a faxcheck of two characters", "datBrennow", "tourokuid, faxcheck", {4, "12"}, false,
       "tourokuid"},
      {"dates arrive as stored, time of day included", "mstDate",
       "dateno, st1, sdate, edate, fmt1, countrycode", {11, "'Era'", 32874.75, 2958465.0, "yy", 0},
       true, "dateno, st1, sdate, edate, fmt1, countrycode",
       {11, "'Era'", 32874.75, 2958465.0, "yy", 0}},
      {"a date column holding text", "mstDate", "dateno, sdate", {1, "1/2/2024"}, false, "dateno"},
      {"an honorific", "mstKeisyou", "keisyouid, keisyou", {9, " "}, true, "keisyouid, keisyou",
       {9, ""}},
  };
  run_cases(cases);
}

// Old files may already have columns of these names. Their values must be dropped in favour of the
// fixed ones, so the test first fills them with values that differ from those.
TEST_F(RowCopy, OldDeviceColumnsAreReplaced) {
  execute(old_file("T_OutLog"), "ALTER TABLE T_OutLog ADD COLUMN DeviceId TEXT");
  execute(old_file("T_OutLog"), "ALTER TABLE T_OutLog ADD COLUMN DeviceType INTEGER");
  execute(old_file("T_OutLog"), "UPDATE T_OutLog SET DeviceId = 'Device05', DeviceType = 3");
  execute(old_file("datBrennow"), "ALTER TABLE datBrennow ADD COLUMN DeviceId TEXT");
  execute(old_file("datBrennow"), "UPDATE datBrennow SET DeviceId = 'Device05'");
  const auto send = new_table("send.mdb", "T_OutLog");
  const auto address = new_table("address.mdb", "datBrennow");
  ASSERT_TRUE(convert::CopyTableRows(old_file("T_OutLog"), send, "T_OutLog"));
  ASSERT_TRUE(convert::CopyTableRows(old_file("datBrennow"), address, "datBrennow"));
  // DISTINCT reduces the table to one line only if every copied row has the fixed values, and the
  // comparison also fails if no row was copied.
  EXPECT_EQ(rows(send, "SELECT DISTINCT DeviceId, DeviceType FROM T_OutLog"),
            (std::vector<std::vector<db::Value>>{{"Device00", 0}}));
  EXPECT_EQ(rows(address, "SELECT DISTINCT DeviceId FROM datBrennow"),
            (std::vector<std::vector<db::Value>>{{"Default"}}));
}

TEST_F(RowCopy, TheStatementNamesTheTableAsReceived) {
  // The new table is created under the lower-case spelling and the copy is called with it, while
  // the old table is still T_OutLog. Both rows of the built layout must arrive.
  const auto file = new_table("lower.mdb", "t_outlog");
  ASSERT_TRUE(convert::CopyTableRows(old_file("T_OutLog"), file, "t_outlog"));
  EXPECT_EQ(rows(file, "SELECT RecId FROM t_outlog ORDER BY RecId").size(), 2u);
}

TEST_F(RowCopy, TheFirstFailingRowEndsTheCopyAndEarlierRowsStay) {
  // The old table accepts a second RecId 1, but the new one has it as its key. The layout's rows 1
  // and 2 come first, so this is the third row and the first to fail.
  execute(old_file("T_OutLog"), "INSERT INTO T_OutLog (RecId, JobFile) VALUES (1, 'dup.tif')");
  // A valid row behind the failing one: its absence from the result shows that the copy stopped
  // there and did not merely skip the bad row.
  execute(old_file("T_OutLog"), "INSERT INTO T_OutLog (RecId, JobFile) VALUES (4, 'after.tif')");
  const auto file = new_table("third.mdb", "T_OutLog");
  // The rows stored before the failure are not rolled back, so a false return does not mean an
  // empty table.
  EXPECT_FALSE(convert::CopyTableRows(old_file("T_OutLog"), file, "T_OutLog", kOneTry));
  EXPECT_EQ(rows(file, "SELECT RecId FROM T_OutLog ORDER BY RecId"),
            (std::vector<std::vector<db::Value>>{{1}, {2}}));
  // The statement's own failure shows the database warning, once.
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{zep::testing::kRowFailureBox});
}

TEST_F(RowCopy, WhatCannotBeReadCopiesNothing) {
  const auto file = new_table("target.mdb", "T_OutLog");
  // No old file, no such old table, a name no branch takes (with rows), a
  // name that is no table name, and a new file that is missing.
  execute(old_file("datX"), "CREATE TABLE datNothing (v INTEGER)");
  // Differs from datNothing only in having no row. The table name is judged when a row is to be
  // copied, so one unknown table fails and the other succeeds.
  execute(old_file("datX"), "CREATE TABLE datEmpty (v INTEGER)");
  execute(old_file("datX"), "INSERT INTO datNothing VALUES (1)");
  EXPECT_FALSE(convert::CopyTableRows(dp() / "none.mdb", file, "T_OutLog"));
  // The file exists here but holds no send table, which is a different failure from the missing
  // file before it.
  EXPECT_FALSE(convert::CopyTableRows(old_file("T_InLog"), file, "T_OutLog"));
  EXPECT_FALSE(convert::CopyTableRows(old_file("datX"), file, "datNothing"));
  EXPECT_TRUE(convert::CopyTableRows(old_file("datX"), file, "datEmpty"));  // no row, no branch
  EXPECT_FALSE(convert::CopyTableRows(old_file("datX"), file, "datFolda;--"));
  EXPECT_FALSE(convert::CopyTableRows(old_file("T_OutLog"), fdp() / "gone.mdb", "T_OutLog"));
  EXPECT_TRUE(rows(file, "SELECT RecId FROM T_OutLog").empty());
  EXPECT_FALSE(std::filesystem::exists(fdp() / "gone.mdb"));
  // These failures come before a row's statement is run, so none of them shows the user a message.
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(RowCopy, KeptSendImagesAreMarkedReadOnly) {
  namespace files = zep::files;
  // Images in the Fax Data Path: 1 kept (DelFlag 0), 2 deleted (DelFlag 1),
  // 3 kept but marked already; a JobFile that is a path names no image.
  execute(old_file("T_OutLog"), "DELETE FROM T_OutLog");
  // Row 4's name has 14 characters and fits the column, so the row itself is copied and only the
  // marking has to reject it. Row 6 tests that a DelFlag of Null is not taken for 0.
  execute(old_file("T_OutLog"),
          "INSERT INTO T_OutLog (RecId, JobFile, DelFlag) VALUES (1, 'SND00001.TIF', 0), "
          "(2, 'SND00002.tif', 1), (3, 'SND00003.tif', 0), (4, '../outside.tif', 0), "
          "(5, '', 0), (6, 'SND00006.tif', NULL)");
  // The images end in lower-case tif although row 1 says TIF: the mark must go by the converted
  // name, because a case-sensitive file system would not find the old one.
  for (const char* name : {"SND00001.tif", "SND00002.tif", "SND00003.tif", "SND00006.tif"})
    root_.write(std::string("faxdata/") + name, name);
  // Lies exactly where "../outside.tif" leads from the image folder, so following that path would
  // mark this file and be noticed.
  root_.write("outside.tif", "not the journal's");
  // An image that is read-only beforehand must neither fail the copy nor lose its mark.
  ASSERT_TRUE(files::set_read_only(fdp() / "SND00003.tif", true));
  const auto file = new_table("marks.mdb", "T_OutLog");
  ASSERT_TRUE(convert::CopyTableRows(old_file("T_OutLog"), file, "T_OutLog"));
  EXPECT_TRUE(files::is_read_only(fdp() / "SND00001.tif"));
  EXPECT_FALSE(files::is_read_only(fdp() / "SND00002.tif"));
  EXPECT_TRUE(files::is_read_only(fdp() / "SND00003.tif"));
  EXPECT_FALSE(files::is_read_only(fdp() / "SND00006.tif"));
  EXPECT_FALSE(files::is_read_only(root_ / "outside.tif"));

  // Without the registry's folder, Norbel.cfg's is used.
  ASSERT_TRUE(files::set_read_only(fdp() / "SND00001.tif", false));
  // With this setting blank, the folder can only come from the configuration file written next.
  // The mark on image 1 was cleared first, so finding it again proves that the second copy set it.
  set_folder("Fax Data Path", "");
  root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + fdp().string() + "\n");
  // A second target is needed, because the same RecIds copied into the first would be refused as
  // duplicates.
  const auto second = new_table("marks2.mdb", "T_OutLog");
  ASSERT_TRUE(convert::CopyTableRows(old_file("T_OutLog"), second, "T_OutLog"));
  EXPECT_TRUE(files::is_read_only(fdp() / "SND00001.tif"));
}

// Names shorter than three characters, the empty one included, come back unchanged. Otherwise
// exactly three characters are replaced, whatever they are: "x.jpg" gives "x.tif".
TEST(ImageName, LastThreeCharactersBecomeTif) {
  const std::pair<const char*, const char*> cases[] = {
      {"SND00012.TIF", "SND00012.tif"}, {"SND00012.tif", "SND00012.tif"}, {"abc", "tif"},
      {"ab", "ab"}, {"", ""}, {"x.jpg", "x.tif"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(convert::tif_name(in), out) << in;
}

}  // namespace
