// Tests of the address book's delimited-text access over the real Delvor.so
// in the Directory Path: the encoding a file is read in (UTF-8 sources from
// fixtures/delimited and the CP932, CP1252 and byte-order-mark copies its
// script makes with iconv), the clean-up of fields (blank, missing, odd
// length), delimiters, the instance's life, the export's field texts and the
// file types of Norbel.cfg.
#include "zep/addressbook/delimited_access.h"

#include "addressbook_fixture.h"
#include "delvor.h"

namespace zep::addressbook::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const fs::path kFixtures = fs::path(ZEP_ADDRESSBOOK_FIXTURES) / "delimited";

const Rows kLatinRows = {
    {"Name", "Company", "Fax"},
    {"René Müller", "Café \"Zur Post\", Köln", "+49 221 1234"},
    {"José Núñez", "Señor & Co", "0044-20-1234"},
    {"A", "", "9"},
};
const Rows kJapaneseRows = {
    {"名前", "会社", "ＦＡＸ"},
    {"山田　太郎", "株式会社ヤマダ", "03-1111-2222"},
    {"ｱｷﾔﾏ", "「秋山」,商店", "０３１１１１"},
};

class DelimitedAccess : public AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    ASSERT_EQ(process::run((kFixtures / "make-encodings").string(), {encoded_.string()},
                           std::chrono::milliseconds(30000)),
              0);
  }
  // Every line of the file as the import reads it: items from the first
  // line, arrays of that many elements of 260 blanks.
  Rows read_rows(const fs::path& file, int32_t country, char delimiter = ',',
                 TextEncoding* encoding = nullptr) {
    DelimitedReader reader = DelimitedReader::create();
    EXPECT_TRUE(reader.valid());
    EXPECT_EQ(reader.open(file.string(), country), kDelvorOk) << file;
    if (encoding != nullptr) *encoding = reader.encoding();
    reader.set_delimiter(delimiter);
    int32_t items = 0, lines = 0;
    EXPECT_EQ(reader.csv_info(items, lines), kDelvorOk);
    Rows rows;
    for (;;) {
      std::vector<std::string> fields(static_cast<std::size_t>(items), std::string(260, ' '));
      const int32_t result = reader.line_data(fields);
      if (result != kDelvorOk) {
        EXPECT_EQ(result, kDelvorNoData);
        break;
      }
      rows.push_back(fields);
    }
    return rows;
  }
  fs::path encoded_ = root_ / "encoded";
};

TEST_F(DelimitedAccess, EachFileIsReadInItsEncoding) {
  struct Case {
    fs::path file;
    int32_t country;
    TextEncoding encoding;
    const Rows& rows;
  };
  const Case cases[] = {
      {kFixtures / "latin.csv", 1, TextEncoding::Utf8, kLatinRows},
      {encoded_ / "latin.cp1252.csv", 1, TextEncoding::Cp1252, kLatinRows},
      {encoded_ / "latin.cp1252.csv", 44, TextEncoding::Cp1252, kLatinRows},
      {encoded_ / "latin.bom.csv", 1, TextEncoding::Utf8, kLatinRows},
      {kFixtures / "japanese.csv", 81, TextEncoding::Utf8, kJapaneseRows},
      {kFixtures / "japanese.csv", 1, TextEncoding::Utf8, kJapaneseRows},
      {encoded_ / "japanese.cp932.csv", 81, TextEncoding::Cp932, kJapaneseRows},
      {encoded_ / "japanese.bom.csv", 81, TextEncoding::Utf8, kJapaneseRows},
  };
  for (const Case& c : cases) {
    TextEncoding encoding{};
    EXPECT_EQ(read_rows(c.file, c.country, ',', &encoding), c.rows) << c.file << " " << c.country;
    EXPECT_EQ(encoding, c.encoding) << c.file << " " << c.country;
  }
  // A file that is not UTF-8 is CP936 for country 86.
  TextEncoding encoding{};
  read_rows(encoded_ / "japanese.cp932.csv", 86, ',', &encoding);
  EXPECT_EQ(encoding, TextEncoding::Cp936);
}

TEST_F(DelimitedAccess, AByteOrderMarkIsNoData) {
  const Rows expected = {{"Name", "Fax"}, {"Ann", "1"}};
  EXPECT_EQ(read_rows(kFixtures / "quoted-header.csv", 1), expected);
  EXPECT_EQ(read_rows(encoded_ / "quoted-header.bom.csv", 1), expected);

  // Read again from the start: the mark goes again.
  DelimitedReader reader = DelimitedReader::create();
  ASSERT_EQ(reader.open((encoded_ / "latin.bom.csv").string(), 1), kDelvorOk);
  reader.set_delimiter(',');
  int32_t items = 0, lines = 0;
  ASSERT_EQ(reader.csv_info(items, lines), kDelvorOk);
  EXPECT_EQ(lines, 5);  // one more than its line breaks, as the library counts
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> fields(3, std::string(260, ' '));
    ASSERT_EQ(reader.line_data(fields), kDelvorOk);
    EXPECT_EQ(fields, kLatinRows[0]) << pass;
    ASSERT_EQ(reader.reset(), kDelvorOk);
  }
}

TEST_F(DelimitedAccess, FieldsAreCleanedUp) {
  struct Case {
    const char* bytes;
    char delimiter;
    std::size_t elements;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      // Elements the line does not reach, and blank fields, are empty.
      {"a,   ,c\r\n", ',', 5, {"a", "", "c", "", ""}},
      // Odd and even lengths alike: no NUL of the library's.
      {"ab,abc,ｱ,ｱｲ\r\n", ',', 4, {"ab", "abc", "ｱ", "ｱｲ"}},
      {" x ,y\r\n", ',', 2, {" x ", "y"}},  // a field that is not blank keeps its blanks
      {"a\tb;c\r\n", '\t', 2, {"a", "b;c"}},
      {"a\tb;c\r\n", ';', 2, {"a\tb", "c"}},
  };
  for (const Case& c : cases) {
    const fs::path file = root_.write("line.csv", c.bytes);
    DelimitedReader reader = DelimitedReader::create();
    ASSERT_EQ(reader.open(file.string(), 1), kDelvorOk);
    reader.set_delimiter(0x100 | static_cast<unsigned char>(c.delimiter));  // the low byte counts
    int32_t items = 0, lines = 0;
    ASSERT_EQ(reader.csv_info(items, lines), kDelvorOk);
    std::vector<std::string> fields(c.elements, std::string(260, ' '));
    ASSERT_EQ(reader.line_data(fields), kDelvorOk) << c.bytes;
    EXPECT_EQ(fields, c.fields) << c.bytes;
  }
}

TEST_F(DelimitedAccess, CodesOfTheLibraryPassUnchanged) {
  DelimitedReader reader = DelimitedReader::create();
  EXPECT_EQ(reader.open((root_ / "none.csv").string(), 1), kDelvorCannotOpen);
  EXPECT_EQ(reader.open(root_.write("empty.csv", "").string(), 1), kDelvorNoData);
  EXPECT_EQ(reader.open(root_.write("bell.csv", "a,b\x07\r\n").string(), 1), kDelvorRefusedByte);
  EXPECT_EQ(reader.close(), kDelvorOk);
  EXPECT_EQ(reader.close(), kDelvorNoOpenFile);
}

// The reader closes its file and frees its instance when it goes: the
// library refuses the old handle afterwards.
TEST_F(DelimitedAccess, AReaderFreesItsInstance) {
  int32_t instance = 0;
  {
    DelimitedReader reader = DelimitedReader::create();
    ASSERT_EQ(reader.open((kFixtures / "latin.csv").string(), 1), kDelvorOk);
    DelimitedReader moved = std::move(reader);
    EXPECT_FALSE(reader.valid());
    instance = moved.instance();
  }
  EXPECT_EQ(form::delvor_library().call<DelvorImFileCloseFn>("ImFileClose", 0, instance),
            kDelvorNoOpenFile);
}

TEST_F(DelimitedAccess, WithoutTheLibraryThereIsNoReader) {
  fs::remove(root_ / "bin" / "Delvor.so");
  form::delvor_library().reset();
  DelimitedReader reader = DelimitedReader::create();
  EXPECT_FALSE(reader.valid());
  EXPECT_NE(trace_log().find("FAILURE- A library could not be bound [LIBRARY]=Delvor.dll"),
            std::string::npos);
}

TEST(ExportTexts, QuotesAreDoubledAndCommasExchanged) {
  const std::pair<const char*, const char*> quotes[] = {
      {"", ""}, {"a\"b", "a\"\"b"}, {"\"\"", "\"\"\"\""}, {"abc", "abc"},
  };
  for (const auto& [text, expected] : quotes) EXPECT_EQ(DoubleQuoteCsv(text), expected) << text;
  const std::tuple<const char*, const char*, const char*> commas[] = {
      {"", "p", ""},          {"03,1111", "p", "03p1111"}, {"03,1111", "", "031111"},
      {"a,b,c", "--", "a--b--c"}, {"abc", "p", "abc"},
  };
  for (const auto& [text, replacement, expected] : commas)
    EXPECT_EQ(ExchangeCommaCsv(text, replacement), expected) << text;
}

TEST_F(DelimitedAccess, FileTypesOfTheSettings) {
  write_settings(
      "[Import]\nFileCount=3\n[Export]\nFileCount=2\n"
      "[importfile01]\nText=Comma\nDelimiter=,\n[ImportFile02]\nText=Tab\nDelimiter=\"\t\"\n"
      "[ExportFile01]\nText=Semicolons\nDelimiter=;;\n[ExportFile02]\nText=Bar\nDelimiter=|\n");
  EXPECT_EQ(file_type_names(TransferMode::Import), (std::vector<std::string>{"Comma", "Tab", ""}));
  EXPECT_EQ(file_type_names(TransferMode::Export),
            (std::vector<std::string>{"Semicolons", "Bar"}));
  const std::tuple<TransferMode, int, const char*> delimiters[] = {
      {TransferMode::Import, 1, ","},  {TransferMode::Import, 2, "\t"},
      {TransferMode::Import, 3, ","},  // no section: the default
      {TransferMode::Export, 1, ";;"}, {TransferMode::Export, 2, "|"},
  };
  for (const auto& [mode, number, delimiter] : delimiters)
    EXPECT_EQ(file_type_delimiter(mode, number), delimiter) << number;
  EXPECT_EQ(file_type_section(TransferMode::Export, 10), "ExportFile10");

  // Without the dialog: more than one type needs it; one type is ImportFile01's
  // Delimiter (empty when missing); none is a comma.
  const std::tuple<const char*, bool, const char*> commands[] = {
      {"[Import]\nFileCount=2\n", false, "unchanged"},
      {"[Import]\nFileCount=1\n[ImportFile01]\nDelimiter=;\n", true, ";"},
      {"[Import]\nFileCount=1\n", true, ""},
      {"[Import]\nFileCount=0\n", true, ","},
      {"", true, ","},
  };
  for (const auto& [settings, without, delimiter] : commands) {
    write_settings(settings);
    std::string chosen = "unchanged";
    EXPECT_EQ(delimiter_without_dialog(TransferMode::Import, chosen), without) << settings;
    EXPECT_EQ(chosen, delimiter) << settings;
  }
}

TEST(TextEncodings, ConversionToUtf8) {
  EXPECT_EQ(to_utf8("caf\xE9", TextEncoding::Cp1252), "café");
  EXPECT_EQ(to_utf8("\x82\xA0\xB1", TextEncoding::Cp932), "あｱ");
  EXPECT_EQ(to_utf8("\x82", TextEncoding::Cp932), "\xEF\xBF\xBD");  // a cut-off character
  EXPECT_EQ(to_utf8("a\x82\x20z", TextEncoding::Cp932), "a\xEF\xBF\xBD z");
  EXPECT_EQ(to_utf8("\xC4\xE3", TextEncoding::Cp936), "你");
  EXPECT_EQ(detect_encoding("\xEF\xBB\xBF" "abc", 81), TextEncoding::Utf8);
  EXPECT_EQ(detect_encoding("caf\xE9", 1), TextEncoding::Cp1252);
  EXPECT_EQ(detect_encoding("caf\xE9", 81), TextEncoding::Cp932);
}

}  // namespace
}  // namespace zep::addressbook::testing
