// The imports of device address tables into a real Quorrel.mdb, with the
// core started in this process: a device's earlier entries in the book give
// way to the table's, other devices and books keep theirs; texts longer than
// their column are cut there on a character boundary instead of costing the
// entry; no data, a session another process holds, the CFP format; and the
// clearing with and without its placeholder entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core_fixture.h"
#include "device_address_import.h"
#include "zep/db.h"
#include "zep/quorrel.h"

namespace {

namespace q = zep::quorrel;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceAddressImport";
constexpr int32_t kDevice = 3;
constexpr int32_t kOtherDevice = 4;
constexpr int32_t kBook = 1;
constexpr int32_t kOtherBook = 2;

// Each test calls start() itself, since the settings differ per test, then calls the import
// functions directly and compares what entries() reads back from the database file with untouched_
// plus the rows expected from the table.
class DeviceAddressImport : public zep::testing::QuorrelCoreTest {
 protected:
  // The rows go in before the core starts. The extra settings are appended after the Debug line,
  // so each must end in its own newline. An ASSERT inside a helper leaves just the helper, so
  // callers wrap this call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void start(const std::string& settings) {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=DeviceAddressImport\nDB Semaphore Timer=300\n"
                                                    "Debug=0x200C\n" + settings)));
    db::Database database = create_database();
    database.execute("INSERT INTO AddressBook (id, account, subject) VALUES (2, 1, 'other')");
    // Earlier entries: the device's own in both books, and another device's.
    for (const auto& [book, device, name] : {std::tuple{kBook, kDevice, "old"}, std::tuple{kBook, kOtherDevice, "other device"},
                                             std::tuple{kOtherBook, kDevice, "other book"}})
      database.execute("INSERT INTO AddressEntry (type, book, device, to_name) VALUES (0, ?, ?, ?)",
                       {book, device, name});
    ASSERT_NO_FATAL_FAILURE(start_core());
  }

  // "book/device/type/routing_type/name/fax/abbr1" of every entry, by id
  // (routing_type defaults to 0).
  std::vector<std::string> entries() const {
    // A separate connection is opened on each call, so the result is what the core has stored in
    // the file and not a view kept from before the import.
    db::Database database = db::Database::open(db_file());
    // The order by id gives positions a meaning: rows seeded by start() come before rows an import
    // adds, and the tests split the list at index 2 on that basis.
    db::Recordset rows = database.open_recordset(
        "SELECT book, device, type, routing_type, to_name, to_fax, abbr1 FROM AddressEntry ORDER BY id");
    std::vector<std::string> out;
    for (; !rows.eof(); rows.move_next()) {
      out.push_back(std::to_string(rows.get_int(0)) + "/" + std::to_string(rows.get_int(1)) + "/" +
                    std::to_string(rows.get_int(2)) + "/" + std::to_string(rows.get_int(3)) +
                    "/" + rows.get_text(4) + "/" + rows.get_text(5) + "/" + rows.get_text(6));
    }
    return out;
  }

  // These are the two seeded rows an import for kDevice and kBook must spare, in the order start()
  // inserts them. The third, "old", is the one that gives way. Changing the seeds means changing
  // this list and the index 2 used in the tests.
  const std::vector<std::string> untouched_ = {"1/4/0/0/other device//", "2/3/0/0/other book//"};
};

// The cases share one database without a reset, so each import also has to remove the rows of the
// case before it. The empty table comes last and so shows that an import without entries still
// clears the device's rows in the book.
TEST_F(DeviceAddressImport, ATableReplacesTheDevicesEntriesOfThatBookAlone) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  struct Case {
    const char* name;
    int32_t (*import)(int32_t, const char*, int32_t, int32_t, int32_t);
    std::string data;
    int32_t length;  // -1: the whole text
    std::vector<std::string> imported;
  };
  // The length 16 is "@begin\n" with 7 bytes plus "01;A;#1;\n" with 9, so reading ends just before
  // the second entry. The two formats treat a dash differently: IFAX keeps "4-5", while TSV turns
  // "03-123" into "03,123".
  const Case cases[] = {
      {"IFAX", q::QuorrelDeviceParseIFAXAddress, "@begin\n01;Office;#123;\n02;Shop;#4-5;\n@end\n", -1,
       {"1/3/0/2/Office/123/01", "1/3/0/2/Shop/4-5/02"}},
      {"TSV", q::QuorrelDeviceParseTSVAddress, "Office\t03-123\t01\t\t\tFAX\r", -1, {"1/3/0/2/Office/03,123/01"}},
      {"only the length given is read", q::QuorrelDeviceParseIFAXAddress, "@begin\n01;A;#1;\n02;B;#2;\n", 16,
       {"1/3/0/2/A/1/01"}},
      {"an empty table", q::QuorrelDeviceParseTSVAddress, "", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t length = c.length < 0 ? static_cast<int32_t>(c.data.size()) : c.length;
    EXPECT_EQ(c.import(0, c.data.c_str(), length, kDevice, kBook), q::kQuorrelOk);
    const std::vector<std::string> got = entries();
    // The iterators below step two rows in, which is undefined behaviour on a shorter list, so
    // this check has to end the test first.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), untouched_);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.imported);
  }
  EXPECT_NE(log().find("QuorrelDeviceParseTSVAddress secbuf"), std::string::npos);
  // The text ends at "取得件数=", so the number of entries logged after it is not fixed by this test.
  EXPECT_NE(log().find("QuorrelDeviceParseTSVAddress --- TSVのアドレス帳解析 END --- 取得件数="), std::string::npos);
}

TEST_F(DeviceAddressImport, LongTextsAreCutToTheirColumnAndTheEntriesAfterThemStillCome) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  // abbr1 holds 15 characters: a 20-character entry number of three-byte
  // characters is cut to 15 of them, and the next line is imported too.
  std::string number;
  for (int i = 0; i < 20; ++i) number += "番";
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "番";
  // The number is 20 characters of 3 bytes, 60 in all. That is below the parser's 127-byte field
  // limit, so the shortening seen here comes from the column and not from the parser.
  const std::string ifax = "@begin\n" + number + ";Office;#1;\n02;Shop;#2;\n";
  ASSERT_EQ(q::QuorrelDeviceParseIFAXAddress(0, ifax.c_str(), static_cast<int32_t>(ifax.size()), kDevice, kBook), 0);
  std::vector<std::string> got = entries();
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            (std::vector<std::string>{"1/3/0/2/Office/1/" + fifteen, "1/3/0/2/Shop/2/02"}));

  // The 300-byte name passes two limits: the parser keeps 255 bytes of a TSV field, and 127
  // characters reach to_name.
  const std::string tsv = "Office\t1\t" + std::string(40, 'x') + "\r" + std::string(300, 'n') + "\t2\r";
  ASSERT_EQ(q::QuorrelDeviceParseTSVAddress(0, tsv.c_str(), static_cast<int32_t>(tsv.size()), kDevice, kBook), 0);
  got = entries();
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            (std::vector<std::string>{"1/3/0/2/Office/1/" + std::string(15, 'x'),
                                      "1/3/0/2/" + std::string(127, 'n') + "/2/"}));
}

TEST_F(DeviceAddressImport, NoDataBusyAndTheCfpFormatChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  const std::vector<std::string> before = entries();
  EXPECT_EQ(q::QuorrelDeviceParseIFAXAddress(0, nullptr, 10, kDevice, kBook), q::kQuorrelBadArgument);
  EXPECT_EQ(q::QuorrelDeviceParseTSVAddress(0, nullptr, 10, kDevice, kBook), q::kQuorrelBadArgument);
  EXPECT_EQ(q::QuorrelDeviceParseCFPAddress(0, "anything", 8, kDevice, kBook), q::kQuorrelOk);
  EXPECT_EQ(entries(), before);
  EXPECT_NE(log().find("QuorrelDeviceParseIFAXAddress パラメータエラー"), std::string::npos);
  EXPECT_NE(log().find("QuorrelDeviceGetCFPAddress  ***** 未実装 *****"), std::string::npos);

  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  // The peer must really hold the session here. Otherwise the calls below would go through, and as
  // both texts hold a valid entry they would replace the device's rows.
  ASSERT_EQ(peer.ask("open 0x02"), "open 1");
  EXPECT_EQ(q::QuorrelDeviceParseIFAXAddress(0, "@begin\n1;A;#1;\n", 15, kDevice, kBook), q::kQuorrelBusy);
  EXPECT_EQ(q::QuorrelDeviceParseTSVAddress(0, "A\t1\r", 4, kDevice, kBook), q::kQuorrelBusy);
  EXPECT_EQ(q::QuorrelDeviceClearAddress(0, kDevice, kBook), q::kQuorrelBusy);
  EXPECT_NE(log().find("QuorrelDeviceClearAddress ビジー"), std::string::npos);
  ASSERT_EQ(peer.ask("close 0x02"), "close 1");
  EXPECT_EQ(entries(), before);
}

TEST_F(DeviceAddressImport, ClearingLeavesAPlaceholderWhenTheSettingAsks) {
  struct Case {
    const char* setting;
    std::vector<std::string> left;
  };
  // 32769 is 0x8001, so the two settings differ in the bit 0x8000 alone. With it the clearing
  // leaves one fax row (routing type 2) with an empty name and the number "F".
  const Case cases[] = {
      {"Device Address Setting=32769\n", {"1/3/0/2//F/"}},
      {"Device Address Setting=1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_NO_FATAL_FAILURE(start(c.setting));
    EXPECT_EQ(q::QuorrelDeviceClearAddress(0, kDevice, kBook), q::kQuorrelOk);
    std::vector<std::string> got = entries();
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), untouched_);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.left);
    // The next case needs a core started with its own setting and a database with fresh ids, so
    // the core is taken down by hand and the file removed. The framework calls TearDown once more
    // after the last case, so it has to bear a second call.
    TearDown();
    std::filesystem::remove(db_file());
  }
}

}  // namespace
