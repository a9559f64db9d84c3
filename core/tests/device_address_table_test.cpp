// The address-table parsers on text as devices send it: the IFAX list
// format's sections, columns and fields, the TSV format's columns and
// address types, the byte limits counted on the device's bytes, and device
// text in CP932 or UTF-8 coming out as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "device_address_table.h"
#include "peer_text.h"
#include "zep/text.h"

namespace {

namespace q = zep::quorrel;
using q::AddressTableNote;
using q::DeviceAddressRow;

// Passed as routing_ptn, this lets the parsers accept mail addresses. With 0 they refuse an entry
// that has one.
constexpr int32_t kMail = q::kRoutingMailAddresses;

// The CP932 bytes of テスト.
constexpr std::string_view kTestCp932 = "\x83\x65\x83\x58\x83\x67";
// The same three characters take 6 bytes in CP932 and 9 in UTF-8, which the cut tests below rely
// on.
constexpr std::string_view kTestUtf8 = "テスト";

// A row as one line, for comparing against the expected entries.
std::string show(const DeviceAddressRow& row) {
  // A missing routing type shows as "-", so a row without an address cannot be mistaken for one
  // with a type number.
  std::string text = row.routing_type ? std::to_string(*row.routing_type) : "-";
  // The order here fixes the expected strings. Eight fields give eight bars, so a row with nothing
  // in it reads "-||||||||".
  for (const std::string* field : {&row.abbr1, &row.to_name, &row.to_fax, &row.to_mail, &row.to_pc, &row.to_kana,
                                   &row.routing_subaddress, &row.routing_id_number})
    text += "|" + *field;
  return text;
}

std::vector<std::string> shown(const q::ParsedAddressTable& table) {
  std::vector<std::string> rows;
  for (const DeviceAddressRow& row : table.rows) rows.push_back(show(row));
  return rows;
}

// Both parsers' tests use this form. The data is a std::string and not a C string because some
// cases carry a zero byte in the middle.
struct TableCase {
  const char* name;
  std::string data;
  int32_t routing_ptn;
  std::vector<std::string> rows;  // routing_type|abbr1|name|fax|mail|pc|kana|subaddress|id number
};

TEST(IfaxAddressTable, SectionsColumnsAndFields) {
  // A field counts once its ';' closes it, so "#123" at a line's end is lost and the row has no
  // routing type. A leading '#' marks a fax number and is stripped; "x#55" does not start with one
  // and is taken as a mail address. An @list section replaces the default columns, and a line in
  // it that names no known column still takes a place. Inside the data section an unknown "@other"
  // line does not end the section.
  const TableCase cases[] = {
      {"default columns", "@begin\n01;Office;#123;;;\n@end\n", 0, {"2|01|Office|123|||||"}},
      {"an address without its ';' is no field", "@begin\n01;Office;#123\n@end\n", 0, {"-|01|Office||||||"}},
      {"a mail address with the mail bit", "@begin\n01;Office;box@example.com;\n@end\n", kMail,
       {"1|01|Office||box@example.com||||"}},
      {"a mail address without it refuses the entry", "@begin\n01;Office;box@example.com;\n02;Shop;#9;\n", 0,
       {"2|02|Shop|9|||||"}},
      {"subaddress and id number", "@BEGIN\n01;A;#1;sub;idn;\n@END\n", 0, {"2|01|A|1||||sub|idn"}},
      {"an unnamed column keeps the later ones in place",
       "@list\nentry-number;\ncomment;\nstation-name;\n@end\n@begin\n01;skipped;Office;\n@end\n", 0,
       {"-|01|Office||||||"}},
      {"a list emptied names only its own columns", "@LIST\nSTATION-ADDRESS;\n@END\n@begin\nx#55;Office;\n", kMail,
       {"1||||x#55||||"}},
      {"routing-subaddress needs no ';'", "@list\nrouting-subaddress\n@end\n@begin\ns1;\n", 0, {"-|||||||s1|"}},
      {"a mixed-case section line is unknown: its lines are passed over",
       "@List\nstation-name;\n@begin\n01;Office;#1;\n@end\n", 0, {"2|01|Office|1|||||"}},
      {"comments, blank lines, indents and CR LF",
       "# head\r\n\r\n  \t@begin\r\n# 01;no;#0;\r\n   02;Office;#7;\r\n@end\r\n", 0, {"2|02|Office|7|||||"}},
      {"lines outside the data section are no entries",
       "01;Out;#1;\n@command\n02;Cmd;#2;\n@end\n@begin\n@other\n03;In;#3;\n@end\n04;After;#4;\n", 0,
       {"2|03|In|3|||||"}},
      {"a line with no ';' stores nothing", "@begin\nno fields here\n", 0, {}},
      {"empty fields still fall into columns", "@begin\n;;;\n", 0, {"-||||||||"}},
      {"fields past the columns are passed over", "@list\nstation-name;\n@end\n@begin\nA;B;C;\n", 0,
       {"-||A||||||"}},
      {"a zero byte ends the text", std::string("@begin\n01;A;#1;\n", 16) + std::string(1, '\0') + "02;B;#2;\n", 0,
       {"2|01|A|1|||||"}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(q::parse_ifax_address_table(c.data, c.routing_ptn)), c.rows);
  }
}

// The long line and the 15 "x;" lines are all unknown, yet each takes a column and leaves a note,
// which makes 16. "station-name;" would be the seventeenth, so "Seventeenth" lands nowhere. The
// entry still yields a row, though an empty one.
TEST(IfaxAddressTable, UnknownListLinesAreNotedAndTheListStopsAtSixteenColumns) {
  std::string data = "@list\nthis list line names no column at all, and is long;\n";
  for (int i = 0; i < 15; ++i) data += "x;\n";
  data += "station-name;\n@end\n@begin\n";
  for (int i = 0; i < 16; ++i) data += "f;";
  data += "Seventeenth;\n";
  const q::ParsedAddressTable table = q::parse_ifax_address_table(data, 0);
  // The seventeenth column added nothing: its field has no column.
  EXPECT_EQ(shown(table), std::vector<std::string>{"-||||||||"});
  ASSERT_EQ(table.notes.size(), 16u);
  EXPECT_EQ(table.notes[0].kind, AddressTableNote::Kind::kUnknownListLine);
  // A note keeps the first 32 characters of the line.
  EXPECT_EQ(table.notes[0].text, "this list line names no column a");
}

// One table mixes CP932 in its first entry with UTF-8 in its second, and both must come out right,
// so the charset cannot be decided once for the whole table.
TEST(IfaxAddressTable, FieldsAreCutOnTheDevicesBytesAndConverted) {
  const std::string long_ascii(200, 'a');
  std::string cp932_name;
  // 64 characters of 2 bytes make 128, one byte over the field limit. This puts the cut in the
  // middle of a character.
  for (int i = 0; i < 64; ++i) cp932_name += "\x83\x65";  // テ in CP932, 128 bytes
  const q::ParsedAddressTable table =
      q::parse_ifax_address_table("@begin\n" + long_ascii + ";" + cp932_name + ";#" + std::string(kTestCp932) +
                                      ";\n9;" + std::string(kTestUtf8) + ";\n",
                                  0);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].abbr1, std::string(127, 'a'));
  // 127 bytes would split the 64th character: 63 are kept.
  std::string expected_name;
  for (int i = 0; i < 63; ++i) expected_name += "テ";
  EXPECT_EQ(table.rows[0].to_name, expected_name);
  EXPECT_EQ(table.rows[0].to_fax, kTestUtf8);
  EXPECT_EQ(table.rows[1].to_name, kTestUtf8);
}

TEST(TsvAddressTable, ColumnsAndAddressTypes) {
  // Column 1 is the name, 2 the address, 3 the short number, 6 the address type, 7 the reading and
  // 8 the subaddress. A tab or CR closes a field, so "03-1" at the end of the text is lost and its
  // entry gets an empty fax number. An empty reading is filled from the name: "Desk" comes back in
  // both places. The zero-byte case passes the length 9 explicitly, because a string built from
  // the bare literal would end at the zero.
  const TableCase cases[] = {
      {"a fax line", "Office\t03-123\t01\t\t\tFAX\tｵﾌ\t\r", 0,
       {"2|01|Office|03,123|||ｵﾌ||"}},
      {"a PC address", "Desk\tpc01\t\t\t\tPC\r", 0, {"3||Desk|||pc01|Desk||"}},
      {"a mail address with the mail bit", "Box\tbox@example.com\t\t\t\tE-Mail\r", kMail,
       {"1||Box||box@example.com||Box||"}},
      {"a mail address without it is refused", "Box\tbox@example.com\t\t\t\tE-Mail\rFax\t1-2\r", 0,
       {"2||Fax|1,2|||Fax||"}},
      {"no address type: a fax number", "Office\t1-2-3\r", 0, {"2||Office|1,2,3|||Office||"}},
      {"no address at all: an empty fax number", "Office\r", 0, {"2||Office||||Office||"}},
      {"an address type without an address is dropped", "Office\t\t\t\t\tFAX\r", 0, {}},
      {"subaddress in column 8, nothing from 9 on", "N\t1\t\t\t\t\t\tsub\tnine\tten\r", 0,
       {"2||N|1|||N|sub|"}},
      {"CR and LF between lines are passed over; LF inside a field stays",
       "\r\n\r\nA\t1\r\n\nB\nC\t2\r", 0, {"2||A|1|||A||", "2||B\nC|2|||B\nC||"}},
      {"the last field that nothing closed is lost", "Office\t03-1", 0, {"2||Office||||Office||"}},
      {"so is a line whose only field it was", "A\t1\rOffice", 0, {"2||A|1|||A||"}},
      {"a zero byte ends the text", std::string("A\t1\r\0B\t2\r", 9), 0, {"2||A|1|||A||"}},
      {"only empty fields store nothing", "\t\t\t\r", 0, {}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(q::parse_tsv_address_table(c.data, c.routing_ptn)), c.rows);
  }
}

TEST(TsvAddressTable, ReadingsAreHalfWidthOrLeftOut) {
  // A hiragana name without a reading gives its half-width katakana; a
  // reading with kanji is noted and left out, and the entry still comes in.
  const q::ParsedAddressTable table =
      q::parse_tsv_address_table("がっこう\t1\r山田\t2\t\t\t\t\t山田\r", 0);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].to_kana, "ｶﾞｯｺｳ");
  EXPECT_EQ(table.rows[1].to_kana, "");
  EXPECT_EQ(table.rows[1].to_name, "山田");
  ASSERT_FALSE(table.notes.empty());
  // Plain field notes are in the same list, so the test looks at the last one: the refused reading
  // is noted after the fields before it.
  EXPECT_EQ(table.notes.back().kind, AddressTableNote::Kind::kFullWidthReading);
  EXPECT_EQ(table.notes.back().text, "山田");
}

TEST(TsvAddressTable, FieldsOfTheFirstEightColumnsAreNotedWithTheirPosition) {
  // "nine" stands in the ninth column and must leave no note. The empty third column leaves none
  // either, so the expected positions go from 2 to 4. Positions count from 1.
  const q::ParsedAddressTable table = q::parse_tsv_address_table("N\t1\t\tfour\t\t\t\t\tnine\r", 0);
  std::vector<std::pair<int32_t, std::string>> noted;
  for (const AddressTableNote& note : table.notes)
    if (note.kind == AddressTableNote::Kind::kTsvField) noted.emplace_back(note.position, note.text);
  EXPECT_EQ(noted, (std::vector<std::pair<int32_t, std::string>>{{1, "N"}, {2, "1"}, {4, "four"}}));
}

TEST(TsvAddressTable, FieldsAreCutAt255BytesOfTheDevice) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\x83\x65";  // 400 bytes of CP932
  const q::ParsedAddressTable table = q::parse_tsv_address_table(name + "\t1\r", 0);
  ASSERT_EQ(table.rows.size(), 1u);
  // 255 bytes hold 127 whole characters of 2 bytes, 254 in all; the last byte would be half of the
  // next character and is dropped.
  EXPECT_EQ(zep::text::utf8_char_count(table.rows[0].to_name), 127u);
}

TEST(PeerText, CharsetAndCuts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::string utf8;
  };
  // The limit counts bytes before conversion. Five of the 6 CP932 bytes keep two characters, and
  // so do 8 of the 9 UTF-8 bytes. The literal "A\xFF" is closed before "B" because a hex escape
  // would otherwise take the B in as another digit.
  const Case cases[] = {
      {"ASCII", "Office", 127, "Office"},
      {"CP932", std::string(kTestCp932), 127, std::string(kTestUtf8)},
      {"UTF-8 stays", std::string(kTestUtf8), 127, std::string(kTestUtf8)},
      {"CP932 cut between characters", std::string(kTestCp932), 5, "テス"},
      {"UTF-8 cut between characters", std::string(kTestUtf8), 8, "テス"},
      {"half-width katakana in CP932 are one byte", "\xB1\xB2", 1, "ｱ"},
      {"an unreadable byte becomes U+FFFD", "A\xFF" "B", 127, "A\xEF\xBF\xBD" "B"},
      {"a lead byte at the end", "A\x83", 127, "A\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: the cut needs the device's own bytes, since conversion changes how many
    // bytes a character takes.
    EXPECT_EQ(q::peer_text_to_utf8(q::cut_peer_text(c.bytes, c.limit)), c.utf8);
  }
}

}  // namespace
