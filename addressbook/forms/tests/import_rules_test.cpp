// Tests of the import's rules without its windows: the number filter, the
// fax check, the device match against dev.ini, the country rules of the
// reading and the honorific (mstKeisyou of a real NorbelNet.mdb), the index
// folders, the default assignment, and the writes with their free id.
#include <gtest/gtest.h>

#include "transfer_fixture.h"

namespace zep::brennow::testing {
namespace {

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

class ImportRules : public TransferWorld {
 protected:
  // Field codes count from 1 and the array from 0, hence the - 1. A name and a number are the
  // least a line needs to be accepted, so tests of other fields start from this.
  ImportFields line(const std::string& name, const std::string& fax) {
    ImportFields fields;
    fields[kFieldName - 1] = name;
    fields[kFieldFaxNumber - 1] = fax;
    return fields;
  }
};

TEST_F(ImportRules, NumberFilterUndoesTheExportAndKeepsNumberCharacters) {
  configure(1, "[AddressBook]\nFaxWord=w\n");
  // A p in either case becomes a comma, and full-width digits and dashes become plain ones. Of
  // "TEL" only the T is kept, of "Fax no." only the space, and "+49 (221)" loses its plus and
  // brackets. The w of "12w34" stays, with FaxWord set to w above.
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"03p1234", "03,1234"},  {"03P1234", "03,1234"}, {"０３－１２３４", "03-1234"},
      {"FAX", ""},             {"TEL", "T"},           {"Fax no.", " "},
      {"12w34", "12w34"},      {"+49 (221)", "49 221"},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportPhoneNumberCheck(c.given), c.kept) << c.given;
}

TEST_F(ImportRules, FaxCheckIsARoundedNumberFromZeroToThree) {
  // A half goes to the even neighbour: 2.5 is stored as 2 and 0.5 as 0. 3.5 would become 4, which
  // is past the top of the range, so it turns into 0 just as -1, 4, words and an empty text do.
  const struct {
    const char* given;
    const char* field;
    long stored;
  } cases[] = {
      {"2", "2", 2},   {"2.5", "2.5", 2}, {"3.5", "0", 0}, {"-1", "0", 0},
      {"4", "0", 0},   {"word", "0", 0},  {"", "0", 0},    {"0.5", "0.5", 0},
  };
  for (const auto& c : cases) {
    ImportFields fields = line("Ann", "1");
    fields[kFieldFaxCheck - 1] = c.given;
    bool unmatched = false;
    ASSERT_TRUE(ImportDataCheck(fields, {}, unmatched));
    // The check leaves an accepted text as it was, "2.5" included; the rounding happens only in
    // fax_check_number.
    EXPECT_EQ(fields[kFieldFaxCheck - 1], c.field) << c.given;
    EXPECT_EQ(fax_check_number(fields[kFieldFaxCheck - 1]), c.stored) << c.given;
  }
}

TEST_F(ImportRules, DevicesMatchByPortUnlessUnusable) {
  root_.write("faxdata/dev.ini",
              "[Configuration]\nRegisteredDevices=4\n"
              "[Device01]\nType=0\nPort=COM1\n"
              "[Device02]\nType=1\nPort=NET1\nStatus=5\n"
              "[Device03]\nPort=COM3\n"            // no Type: not registered
              "[Device04]\nType=3\nPort=NET1\n");  // second of its port: never reached
  const std::vector<RegisteredDevice> devices = registered_devices();
  // Four sections are announced, but the one without a Type does not count.
  ASSERT_EQ(devices.size(), 3u);
  // The search stops at the first device with the port. NET1 finds Device02, whose Status makes it
  // unusable, and so falls back to Default with a warning even though Device04 has the same port.
  // Ports are compared with their case, so "com1" matches nothing.
  const struct {
    const char* given;
    const char* stored;
    bool warned;
  } cases[] = {
      {"", "Default", false},      {"Default", "Default", false}, {"COM1", "Device01", false},
      {"NET1", "Default", true},   {"COM3", "Default", true},     {"com1", "Default", true},
  };
  for (const auto& c : cases) {
    ImportFields fields = line("Ann", "1");
    fields[kFieldDevice - 1] = c.given;
    bool unmatched = false;
    ASSERT_TRUE(ImportDataCheck(fields, devices, unmatched));
    EXPECT_EQ(fields[kFieldDevice - 1], c.stored) << c.given;
    EXPECT_EQ(unmatched, c.warned) << c.given;
  }
  // Without registered devices every device is the default, unwarned.
  bool unmatched = false;
  // Called directly, the check gives an empty text here, not the word "Default" that
  // ImportDataCheck puts in the field.
  EXPECT_EQ(ImportDeviceIdCheck("COM9", {}, unmatched), "");
  EXPECT_FALSE(unmatched);
}

TEST_F(ImportRules, CountryRulesForReadingAndHonorific) {
  // Country 81 turns a reading into half-width katakana and keeps only a listed honorific: 様
  // stays, さん goes. A reading that cannot be used is replaced by the name if that can serve, as
  // with ｶﾜｲ, and is otherwise empty. Country 86 drops the characters that do not fit, so "Wang
  // Li王" becomes "Wang Li", and takes any honorific. Countries 1 and 44 store neither field.
  const struct {
    int32_t country;
    const char* name;
    const char* reading;
    const char* honorific;
    const char* stored_reading;
    const char* stored_honorific;
    int16_t folder;
  } cases[] = {
      {81, "山田", "やまだ", "様", "ﾔﾏﾀﾞ", "様", 109},
      {81, "山田", "ヤマダ", "さん", "ﾔﾏﾀﾞ", "", 109},
      {81, "ｶﾜｲ", "河合", "", "ｶﾜｲ", "", 103},
      {81, "河合", "河合", "殿", "", "殿", 112},
      {81, "A", "-ｱ", "", "-ｱ", "", 112},
      {86, "王", "Wang Li王", "先生x", "Wang Li", "先生x", 109},
      {86, "ｱｷ", "王", "", "ｱｷ", "", 110},
      {1, "Smith", "ｽﾐｽ", "Mr", "", "", 107},
      {44, "Zhang", "x", "Mr", "", "", 109},
      {1, "Émile", "", "", "", "", 110},
  };
  for (const auto& c : cases) {
    // The rules depend on the configured country, so it has to be set before the check runs.
    configure(c.country);
    ImportFields fields = line(c.name, "1");
    fields[kFieldReading - 1] = c.reading;
    fields[kFieldHonorific - 1] = c.honorific;
    bool unmatched = false;
    ASSERT_TRUE(ImportDataCheck(fields, {}, unmatched));
    EXPECT_EQ(fields[kFieldReading - 1], c.stored_reading) << c.country << " " << c.reading;
    EXPECT_EQ(fields[kFieldHonorific - 1], c.stored_honorific) << c.country << " " << c.honorific;
    // The index folder follows the checked reading where the country offers one, and the name
    // elsewhere. An empty reading therefore files 河合 under 112 whatever the name is.
    const std::string& key =
        reading_fields_offered(c.country) ? fields[kFieldReading - 1] : fields[kFieldName - 1];
    EXPECT_EQ(AutoDistributionFilder(key), c.folder) << c.country << " " << c.name;
  }
}

TEST_F(ImportRules, TextsAreCutToTheirColumnsAndALineNeedsNameAndNumber) {
  // 20 letters and six characters of three bytes make 38 bytes. Four of the six fit, 20 + 12 = 32.
  ImportFields fields = line(std::string(20, 'a') + "ああああああ", "FAX");
  bool unmatched = false;
  EXPECT_FALSE(ImportDataCheck(fields, {}, unmatched));  // the number cleans to nothing
  // ImportDataCheck rewrites the fields in place, so each try starts from a fresh line.
  fields = line(std::string(20, 'a') + "ああああああ", "1");
  fields[kFieldCompany - 1] = std::string(70, 'c');
  ASSERT_TRUE(ImportDataCheck(fields, {}, unmatched));
  EXPECT_EQ(fields[kFieldName - 1], std::string(20, 'a') + "ああああ");  // 32 bytes, whole characters
  EXPECT_EQ(fields[kFieldCompany - 1], std::string(64, 'c'));
  fields = line("", "1");
  EXPECT_FALSE(ImportDataCheck(fields, {}, unmatched));
}

TEST_F(ImportRules, DefaultAssignmentReadsTheExportLayoutBack) {
  // Writes each row as "source column:field code", with 0 for a column that goes to no field. The
  // result is one string, so the order of the rows is checked too, also among the unassigned ones.
  auto columns = [](int items, int32_t country) {
    std::string out;
    for (const AssignmentRow& row : default_assignment(items, country))
      out += std::to_string(row.source_column) + ":" + std::to_string(row.field_code) + " ";
    return out;
  };
  EXPECT_EQ(columns(2, 1), "2:1 1:2 ");
  // The first argument is not simply a row count: 3 and 5 both give 14 rows. Countries 81 and 86
  // assign columns 5 and 14 to fields 11 and 12, while country 1 leaves those two columns at 0.
  EXPECT_EQ(columns(3, 81),
            "2:1 1:2 6:3 7:4 8:5 9:6 10:7 11:8 12:9 13:10 5:11 14:12 4:0 3:0 ");
  EXPECT_EQ(columns(5, 1), "2:1 1:2 6:3 7:4 8:5 9:6 10:7 11:8 12:9 13:10 4:0 14:0 5:0 3:0 ");
  EXPECT_EQ(columns(12, 1), "2:1 1:2 6:3 7:4 8:5 9:6 10:7 11:8 12:9 13:10 5:0 14:0 ");
  EXPECT_EQ(columns(13, 86), "2:1 1:2 6:3 7:4 8:5 9:6 10:7 11:8 12:9 13:10 5:11 14:12 4:0 ");
  EXPECT_EQ(columns(16, 1),
            "2:1 1:2 6:3 7:4 8:5 9:6 10:7 11:8 12:9 13:10 5:0 14:0 4:0 3:0 15:0 16:0 ");
}

TEST_F(ImportRules, FreeIdIsTheSmallestUnusedFromOne) {
  // 0 is never handed out, whether it is in use or not. The first gap wins even with higher ids
  // taken: 1, 3, 7 gives 2, and without a gap the next number follows, 4 after 0 to 3.
  const struct {
    std::vector<int> ids;
    int free;
  } cases[] = {
      {{}, 1}, {{0}, 1}, {{0, 1, 2, 3}, 4}, {{2, 3}, 1}, {{1, 2, 4, 5}, 3}, {{1, 3, 7}, 2},
  };
  for (const auto& c : cases) {
    auto db = database();
    // Each case has to start empty, or the ids of the one before would fill its gaps.
    db.execute("DELETE FROM datBrennow");
    for (int id : c.ids) db.execute("INSERT INTO datBrennow (foldaid, tourokuid) VALUES (102, ?)", {id});
    EXPECT_EQ(db.open_recordset(kFreeIdQuery).get_int(0), c.free) << ::testing::PrintToString(c.ids);
  }
}

TEST_F(ImportRules, AnInsertTakesTheNextFreeIdWhenItsIdWasTakenMeanwhile) {
  configure(1);
  {
    // The block lets go of the database before the import function writes to it.
    auto db = database();
    for (int id : {1, 2, 3})
      db.execute("INSERT INTO datBrennow (foldaid, tourokuid, name) VALUES (102, ?, 'Old')", {id});
  }
  // The id found before another program stored person 3.
  ASSERT_TRUE(InsertImportedPerson(line("Ann", "1"), 102, 3));
  EXPECT_EQ(persons("tourokuid, name"),
            (std::vector<std::string>{"1|Old", "2|Old", "3|Old", "4|Ann"}));
  // The line did not go through ImportDataCheck, so its other fields are still blank: the fax
  // check is stored as 0, the country is the configured 1, and the extension and device stay
  // empty.
  EXPECT_EQ(persons("gaisenfax, faxcheck, countryno, naisenfax, DeviceId").back(), "1|0|1||");
  // Updating a person that was deleted meanwhile is a failed write.
  EXPECT_FALSE(UpdateImportedPerson(line("Bob", "2"), 102, 9));
}

}  // namespace
}  // namespace zep::brennow::testing
