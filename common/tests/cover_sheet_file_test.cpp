// Tests of the cover-sheet file module: the writer's bytes for each kind of
// object (golden texts), the number form, the reader's rules as a table of
// small files (page sizes, rounding, counts, presence, defaults, quotes,
// lengths, line ends, BOM, hostile values), a written sheet read back and
// written again, a written sheet read through the platform's profile calls
// as the send program reads it, the file access (atomic replacement,
// refusals, what is no file), and the date texts of the date formats.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/cover_sheet_file.h"
#include "zep/profile.h"

namespace {

namespace cs = zep::coversheet;
namespace fs = std::filesystem;

// Binary mode hands over the bytes as stored, so the comparisons also cover the line ends.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a default CoverSheet writes first: no background, then paper digit 0 and page length 2340
// run together as 02340.
const std::string kHead = "[FILEINFO]\ntifffile=\nSize=02340\n";
// The arguments stand in the order of the written keys. Comment, subject, sender and recipient
// frames have no count here, so their golden cases expect all zeros.
std::string counts(int date, int free_text, int image, int line, int rect) {
  return "\n[OBJCOUNT]\nDateselct=" + std::to_string(date) + "\nFreeselct=" +
         std::to_string(free_text) + "\nImagect=" + std::to_string(image) + "\nLinect=" +
         std::to_string(line) + "\nShapect=" + std::to_string(rect) + "\n";
}

// The frame that frame_keys spells out; the two must change together. Height 40.5 and font size
// 14.25 show that the writer keeps fractions, which the reader cuts off, so round-trip tests
// replace both.
cs::TextFrame frame(cs::FrameKind kind, int field = 0) {
  cs::TextFrame f;
  f.kind = kind;
  f.field = field;
  f.top = 10;
  f.left = 20;
  f.width = 300;
  f.height = 40.5f;
  f.alignment = 1;
  f.font = {"Gothic", 14.25f, true, false, false, false};
  return f;
}

// `n` is the number behind each key: the field number for sender and recipient frames, the
// position within the kind for others. `middle` takes the keys of one kind only, which stand
// between HEIGHT and ALIGN. A set font flag is written as -1.
std::string frame_keys(int n, const std::string& middle = "") {
  const std::string k = std::to_string(n);
  return "TOP" + k + "=10\nLEFT" + k + "=20\nWIDTH" + k + "=300\nHEIGHT" + k + "=40.5\n" + middle +
         "ALIGN" + k + "=1\nFONTNAME" + k + "=Gothic\nFONTSIZE" + k + "=14.25\nFONTITALIC" + k +
         "=-1\nFONTBOLD" + k + "=0\nFONTUNDER" + k + "=0\nFONTST" + k + "=0\n";
}

// ---- Writer: golden texts --------------------------------------------------

struct GoldenCase {
  const char* name;
  std::vector<cs::SheetObject> objects;
  // The object's own section, with the blank line before it; empty for a page without objects.
  std::string middle;
  // The closing [OBJCOUNT] section.
  std::string tail;
};

// Compares the whole text, so a key that is extra, missing or out of place fails. The numbers
// within a shape differ, which exposes swapped members: a line is built as x, y, x, y but written
// as both X and then both Y, and a rectangle takes its height before its width, an image the
// reverse.
TEST(CoverSheetWriter, GoldenTextPerKind) {
  cs::TextFrame date = frame(cs::FrameKind::Date);
  date.date_number = 21;
  // Four text pieces go to STRA to STRD, three patterns to FMTA to FMTC, and the first day to
  // SDATE. Empty pieces still get their key.
  date.date_parts = {{"", "/", "/", ""}, {"yyyy", "mm", "dd"}, "1900/1/1"};
  cs::TextFrame free_text = frame(cs::FrameKind::FreeText);
  // The empty second string is a line of its own: it gets the key TEXT01 and counts, so TEXTCOUNT0
  // is 2.
  free_text.lines = {"abc", ""};
  // No lines at all, unlike one empty line: only TEXTCOUNT0=0 is written and no TEXT key.
  cs::TextFrame empty_text = frame(cs::FrameKind::FreeText);
  const std::vector<GoldenCase> cases = {
      {"empty page", {}, "", counts(0, 0, 0, 0, 0)},
      {"comment", {frame(cs::FrameKind::Comment)}, "\n[COMMENT]\n" + frame_keys(0), counts(0, 0, 0, 0, 0)},
      {"subject", {frame(cs::FrameKind::Subject)}, "\n[SUBJECT]\n" + frame_keys(0), counts(0, 0, 0, 0, 0)},
      {"recipient field 11", {frame(cs::FrameKind::Recipient, 11)}, "\n[S_Sel]\n" + frame_keys(11),
       counts(0, 0, 0, 0, 0)},
      {"sender field 4", {frame(cs::FrameKind::Sender, 4)}, "\n[H_Sel]\n" + frame_keys(4),
       counts(0, 0, 0, 0, 0)},
      {"date frame",
       {date},
       "\n[DATESEL]\n" + frame_keys(0, "DATENO0=21\nSTRA0=\nSTRB0=/\nSTRC0=/\nSTRD0=\nFMTA0=yyyy\n"
                                       "FMTB0=mm\nFMTC0=dd\nSDATE0=1900/1/1\n"),
       counts(1, 0, 0, 0, 0)},
      {"free text with a typed line end", {free_text},
       "\n[FREESEL]\n" + frame_keys(0, "TEXT00=abc\nTEXT01=\nTEXTCOUNT0=2\n"), counts(0, 1, 0, 0, 0)},
      {"empty free text", {empty_text}, "\n[FREESEL]\n" + frame_keys(0, "TEXTCOUNT0=0\n"),
       counts(0, 1, 0, 0, 0)},
      {"line",
       {cs::RuledLine{1, 2, 3.5f, 4, 3, 1}},
       "\n[LINESEL]\nSTARTX0=1\nENDX0=3.5\nSTARTY0=2\nENDY0=4\nWIDTH0=3\nALIGN0=1\n",
       counts(0, 0, 0, 1, 0)},
      {"image",
       {cs::ImageFrame{5, 6, 70, 80, "logo.bmp"}},
       "\n[IMAGESEL]\nTOP0=5\nLEFT0=6\nWIDTH0=70\nHEIGHT0=80\nIMAGEFILE0=logo.bmp\n",
       counts(0, 0, 1, 0, 0)},
      {"rectangle",
       {cs::Rectangle{5, 6, 70, 80, 4, 2, 1, 0}},
       "\n[SHAPE]\nTop0=5\nLeft0=6\nHeight0=70\nWidth0=80\nStyle0=4\nLwidth0=2\nLstyle0=1\nFstyle0=0\n",
       counts(0, 0, 0, 0, 1)},
  };
  for (const GoldenCase& c : cases) {
    cs::CoverSheet sheet;
    sheet.objects = c.objects;
    EXPECT_EQ(cs::format_cover_sheet(sheet), kHead + c.middle + c.tail) << c.name;
  }
}

// Sections stand in the order of their first key, and numbers count within
// a kind in page object order, whatever lies between.
TEST(CoverSheetWriter, SectionsByFirstKeyAndNumbersWithinKind) {
  cs::CoverSheet sheet;
  // Paper digit 3 and length 2848 are joined to Size=32848.
  sheet.paper_digit = 3;
  sheet.page_length = 2848;
  sheet.background = "/srv/bg.bmp";
  cs::TextFrame a = frame(cs::FrameKind::FreeText);
  cs::TextFrame b = frame(cs::FrameKind::Date);
  cs::TextFrame c = frame(cs::FrameKind::FreeText);
  c.lines = {"x"};
  // The kinds are interleaved on purpose: `c` is the fourth object but the second free text, so
  // its keys carry the number 1.
  sheet.objects = {a, cs::RuledLine{}, b, c, cs::RuledLine{}};
  const std::string text = cs::format_cover_sheet(sheet);
  // The expected head is 43 characters long, line ends included.
  EXPECT_EQ(text.substr(0, 43), "[FILEINFO]\ntifffile=/srv/bg.bmp\nSize=32848\n");
  const auto at = [&](const std::string& what) { return text.find(what); };
  EXPECT_LT(at("[FREESEL]"), at("[LINESEL]"));
  EXPECT_LT(at("[LINESEL]"), at("[DATESEL]"));
  EXPECT_LT(at("TEXT10=x"), at("[LINESEL]"));
  // The second ruled line gets number 1, whatever stood between the two.
  EXPECT_NE(at("STARTX1=0"), std::string::npos);
  // The date frame is the third object and still number 0. DATENO0 right after HEIGHT0 tells it
  // from free text 0, which has the same frame keys.
  EXPECT_NE(at("\nTOP0=10\nLEFT0=20\nWIDTH0=300\nHEIGHT0=40.5\nDATENO0=0"), std::string::npos);
  EXPECT_NE(at("Dateselct=1\nFreeselct=2\nImagect=0\nLinect=2\n"), std::string::npos);
}

// A value that holds a line break is refused as the profile refuses it: the
// key is left out and the rest is written.
TEST(CoverSheetWriter, AValueWithALineBreakIsLeftOut) {
  cs::CoverSheet sheet;
  cs::TextFrame f = frame(cs::FrameKind::FreeText);
  f.lines = {"one", "two\rthree", "four"};
  sheet.objects = {f};
  const std::string text = cs::format_cover_sheet(sheet);
  EXPECT_NE(text.find("TEXT00=one\nTEXT02=four\nTEXTCOUNT0=3\n"), std::string::npos);
}

TEST(CoverSheetWriter, NumberForm) {
  // Seven significant digits at most, without an exponent or trailing zeros: 12345678 becomes
  // 12345680 and 1e-8 is written out in full. Negative zero loses its sign.
  const std::vector<std::pair<float, std::string>> cases = {
      {0, "0"},           {-0.0f, "0"},        {3, "3"},         {14.25f, "14.25"},
      {-0.5f, "-0.5"},    {0.1f, "0.1"},       {1170, "1170"},   {2338.5f, "2338.5"},
      {131068, "131068"}, {1.0f / 3, "0.3333333"}, {12345678, "12345680"},
      {0.000125f, "0.000125"}, {99.9999f, "99.9999"}, {1e-8f, "0.00000001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(cs::format_single(value), text) << value;
}

// ---- Reader: a table of small files ------------------------------------------

struct SizeCase {
  const char* size_line;  // the [FILEINFO] line, or "" for none
  // Paper digit and page length, or nullopt where the whole sheet must be refused.
  std::optional<std::pair<int, float>> expected;
};

TEST(CoverSheetReader, PageSizeForms) {
  // The first character is the paper digit and the rest the length: 12780 is paper 1, length 2780.
  // Halves go to the even number, so 2338.5 gives 2338 and 2339.5 gives 2340. The largest length
  // is 32767; a missing length, a sign, an exponent or a second point refuses the sheet.
  const std::vector<SizeCase> cases = {
      {"Size=02340", std::pair{0, 2340.0f}},    {"SIZE=32000", std::pair{3, 2000.0f}},
      {"size = 02338.5", std::pair{0, 2338.0f}}, {"Size=02339.5", std::pair{0, 2340.0f}},
      {"Size=72340", std::pair{7, 2340.0f}},    {"Size=\"12780\"", std::pair{1, 2780.0f}},
      {"Size=0 2340 ", std::pair{0, 2340.0f}},  {"Size=032767", std::pair{0, 32767.0f}},
      {"Size=0.5", std::pair{0, 0.0f}},          {"", std::nullopt},
      {"Size=", std::nullopt},                   {"Size=0", std::nullopt},
      {"Size=x2340", std::nullopt},              {"Size=0abc", std::nullopt},
      {"Size=0-5", std::nullopt},                {"Size=032768", std::nullopt},
      {"Size=01e3", std::nullopt},               {"Size=@@@@@@@", std::nullopt},
      {"Size=02.3.4", std::nullopt},             {"Size=099999999999999999999", std::nullopt},
  };
  for (const SizeCase& c : cases) {
    const auto sheet =
        cs::parse_cover_sheet(std::string("[FILEINFO]\n") + c.size_line + "\ntifffile=x\n");
    // Fatal on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(sheet.has_value(), c.expected.has_value()) << c.size_line;
    if (!sheet) continue;
    EXPECT_EQ(sheet->paper_digit, c.expected->first) << c.size_line;
    EXPECT_EQ(sheet->page_length, c.expected->second) << c.size_line;
    // The background follows the size line in the file, so this also shows that an odd but valid
    // size does not disturb the next key.
    EXPECT_EQ(sheet->background, "x");
  }
}

// Finds the frame of that kind at position `index` among its kind, counting from 0, or nullptr.
// The countdown sits last in the condition, so frames of other kinds do not use it up. The pointer
// leads into `sheet`, which must outlive it; callers keep the parsed sheet in a variable.
const cs::TextFrame* find_frame(const cs::CoverSheet& sheet, cs::FrameKind kind, int index = 0) {
  for (const cs::SheetObject& o : sheet.objects)
    if (const auto* f = std::get_if<cs::TextFrame>(&o); f && f->kind == kind && index-- == 0)
      return f;
  return nullptr;
}

// Copies the objects of one type in page order, so the result stays valid after the sheet is gone.
template <class T>
std::vector<T> all_of(const cs::CoverSheet& sheet) {
  std::vector<T> out;
  for (const cs::SheetObject& o : sheet.objects)
    if (const auto* x = std::get_if<T>(&o)) out.push_back(*x);
  return out;
}

std::size_t count_frames(const cs::CoverSheet& sheet, cs::FrameKind kind) {
  std::size_t n = 0;
  // The comparison adds 1 or 0.
  for (const cs::TextFrame& f : all_of<cs::TextFrame>(sheet)) n += f.kind == kind;
  return n;
}

// Puts a valid page size before `body`, since a sheet without one is refused. The check is not
// fatal because a fatal one needs a void function; after a failure the caller goes on with a
// default sheet.
cs::CoverSheet parse(const std::string& body) {
  const auto sheet = cs::parse_cover_sheet("[FILEINFO]\nSize=02340\n" + body);
  EXPECT_TRUE(sheet.has_value());
  return sheet.value_or(cs::CoverSheet{});
}

TEST(CoverSheetReader, CountsAndPresence) {
  // Date frames are looked for up to their count, never beyond 10.
  std::string dates = "[DATESEL]\n";
  // Twelve frames are present, more than the limit of 10, so the count and the limit can each be
  // seen to stop the search. A negative count acts as 0.
  for (int n = 0; n < 12; ++n) dates += "TOP" + std::to_string(n) + "=" + std::to_string(n) + "\n";
  EXPECT_EQ(count_frames(parse(dates + "[OBJCOUNT]\nDateselct=0\n"), cs::FrameKind::Date), 0u);
  EXPECT_EQ(count_frames(parse(dates + "[OBJCOUNT]\nDateselct=12\n"), cs::FrameKind::Date), 10u);
  EXPECT_EQ(count_frames(parse(dates + "[OBJCOUNT]\nDateselct=-3\n"), cs::FrameKind::Date), 0u);
  // Fields by number: sender 11 and recipient 12 do not exist.
  const cs::CoverSheet fields = parse("[H_Sel]\nTOP0=1\nTOP11=1\nTOP10=1\n[S_Sel]\nTOP12=1\nTOP11=1\n");
  // Sender fields run from 0 to 10, so TOP0 and TOP10 count and TOP11 does not.
  EXPECT_EQ(count_frames(fields, cs::FrameKind::Sender), 2u);
  EXPECT_EQ(count_frames(fields, cs::FrameKind::Recipient), 1u);
  // Recipient fields go one further, up to 11; the frame found must be that one and not number 12.
  EXPECT_EQ(find_frame(fields, cs::FrameKind::Recipient)->field, 11);
  // Presence: an empty value is present, the marker text is not.
  const cs::CoverSheet marks = parse("[COMMENT]\nTOP0=\n[SUBJECT]\nTOP0=@@@@@@\n");
  EXPECT_NE(find_frame(marks, cs::FrameKind::Comment), nullptr);
  EXPECT_EQ(find_frame(marks, cs::FrameKind::Subject), nullptr);
  // Lines, pictures and rectangles: up to their count, the first key decides.
  const cs::CoverSheet shapes = parse(
      "[LINESEL]\nSTARTX0=1\nENDX1=5\nSTARTX2=3\n[IMAGESEL]\nLEFT0=3\n[SHAPE]\ntop0=4\nTop1=5\n"
      "[OBJCOUNT]\nLinect=3\nImagect=1\nShapect=1\n");
  // Number 1 has an ENDX but no STARTX, so it is skipped, and the gap does not end the search:
  // number 2 is still found.
  EXPECT_EQ(all_of<cs::RuledLine>(shapes).size(), 2u);
  // LEFT0 alone does not make an image, for TOP is its deciding key.
  EXPECT_EQ(all_of<cs::ImageFrame>(shapes).size(), 0u);
  // The lower-case top0 counts as the key, while Top1 lies beyond the count of 1.
  EXPECT_EQ(all_of<cs::Rectangle>(shapes).size(), 1u);
}

TEST(CoverSheetReader, OrderAsTheEditorPlacesALoadedSheet) {
  // The sections stand in a shuffled order, so an answer in file order would fail. Each kind has
  // just its deciding key and, where one is needed, a count.
  const cs::CoverSheet sheet = parse(
      "[SHAPE]\nTop0=1\n[LINESEL]\nSTARTX0=1\n[SUBJECT]\nTOP0=1\n[DATESEL]\nTOP0=1\n[S_Sel]\nTOP2=1\n"
      "[H_Sel]\nTOP1=1\n[COMMENT]\nTOP0=1\n[FREESEL]\nTOP0=1\n[IMAGESEL]\nTOP0=1\n"
      "[OBJCOUNT]\nShapect=1\nLinect=1\nDateselct=1\nFreeselct=1\nImagect=1\n");
  std::vector<std::string> order;
  for (const cs::SheetObject& o : sheet.objects) {
    // All text frames share one variant alternative, so the kind's number is added to tell them
    // apart; the others are named by their variant index.
    if (const auto* f = std::get_if<cs::TextFrame>(&o))
      order.push_back("frame" + std::to_string(static_cast<int>(f->kind)));
    else
      order.push_back(std::to_string(o.index()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"frame4", "frame5", "frame0", "frame1", "frame2",
                                             "frame3", "1", "2", "3"}));
}

TEST(CoverSheetReader, DefaultsOfMissingKeys) {
  // Each object has its deciding key only, which leaves the other members to the defaults.
  const cs::CoverSheet sheet = parse(
      "[COMMENT]\nTOP0=5\n[H_Sel]\nTOP3=1\n[S_Sel]\nTOP0=1\n[DATESEL]\nTOP0=1\n[LINESEL]\nSTARTX0=9\n"
      "[SHAPE]\nTop0=1\n[IMAGESEL]\nTOP0=2\n"
      "[OBJCOUNT]\nDateselct=1\nLinect=1\nShapect=1\nImagect=1\n");
  const cs::TextFrame* comment = find_frame(sheet, cs::FrameKind::Comment);
  // A comment without a font name gets the marker text itself, whereas a sender frame gets an
  // empty name. The default font size also depends on the kind: 1 for a comment, 2 for a sender, 0
  // for a recipient.
  EXPECT_EQ(comment->font.name, "@@@@@@");
  EXPECT_EQ(comment->font.size, 1);
  EXPECT_EQ(comment->top, 5);
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Sender)->font.size, 2);
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Sender)->font.name, "");
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Recipient)->font.size, 0);
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Date)->date_number, 0);
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Date)->date_parts, cs::DateParts{});
  // Only the start x was given; width falls back to 1 and style to 0.
  EXPECT_EQ(all_of<cs::RuledLine>(sheet)[0], (cs::RuledLine{9, 0, 0, 0, 1, 0}));
  // Line width and fill style default to 1, the other missing members to 0.
  EXPECT_EQ(all_of<cs::Rectangle>(sheet)[0], (cs::Rectangle{1, 0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(all_of<cs::ImageFrame>(sheet)[0].picture, "@@@@@@");
}

TEST(CoverSheetReader, ValueForms) {
  // Longer than the 259 bytes that the reader keeps of a text value.
  const std::string long_line(300, 'x');
  const cs::CoverSheet sheet = parse(
      "[FREESEL]\nTOP0=1\nTEXTCOUNT0=5\nTEXT00=  padded  \nTEXT01=\"quoted\"\nTEXT03=" + long_line +
      "\nTEXT04='x\"\n[H_Sel]\nTOP0=14.75\nLEFT0=-3x\nFONTSIZE0=14.25\nFONTBOLD0=7\nFONTITALIC0=abc\n"
      "[OBJCOUNT]\nFreeselct=1\n");
  const cs::TextFrame* text = find_frame(sheet, cs::FrameKind::FreeText);
  ASSERT_NE(text, nullptr);
  // Blanks around a value go, and so does a matching pair of quotes, but an unmatched pair stays.
  // TEXT02 is missing and reads as an empty line, so the later lines keep their places.
  EXPECT_EQ(text->lines, (std::vector<std::string>{"padded", "quoted", "", long_line.substr(0, 259),
                                                   "'x\""}));
  const cs::TextFrame* field = find_frame(sheet, cs::FrameKind::Sender);
  // Whole numbers are read up to the first character that does not fit: 14.75 gives 14 and -3x
  // gives -3.
  EXPECT_EQ(field->top, 14);
  EXPECT_EQ(field->left, -3);
  EXPECT_EQ(field->font.size, 14);
  // A flag is set by a number other than 0, so 7 means bold; abc reads as 0 and leaves italic off.
  EXPECT_TRUE(field->font.bold);
  EXPECT_FALSE(field->font.italic);
}

// A text cut at 259 bytes never ends inside a character.
TEST(CoverSheetReader, CutsBetweenCharacters) {
  // 258 bytes and a three-byte character make 261. A plain cut at 259 would keep the first byte of
  // the character alone, so all of it has to go.
  std::string value(258, 'a');
  value += "\xE3\x81\x82";  // one three-byte character across the 259th byte
  const auto with_background = cs::parse_cover_sheet("[FILEINFO]\nSize=02340\ntifffile=" + value + "\n");
  ASSERT_TRUE(with_background.has_value());
  EXPECT_EQ(with_background->background, std::string(258, 'a'));
}

TEST(CoverSheetReader, LineEndsBomCommentsAndCase) {
  // Puts the accepted spellings into one text: a byte order mark, CRLF ends, names in another
  // case, words after a section's bracket, and comment lines. The commented-out TOP0=1 must not be
  // taken as a key.
  const std::string crlf =
      "\xEF\xBB\xBF[fileinfo]\r\nsize=12780\r\n;TOP0=1\r\n[comment] trailing\r\n; note\r\ntop0=4\r\n"
      "Top0=9\r\n[COMMENT]\r\nLEFT0=7\r\n";
  const auto sheet = cs::parse_cover_sheet(crlf);
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(sheet->paper_digit, 1);
  const cs::TextFrame* comment = find_frame(*sheet, cs::FrameKind::Comment);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->top, 4);   // the first key of a name
  EXPECT_EQ(comment->left, 0);  // a second section of the name holds no keys
  // Keys before the first header belong to no section.
  EXPECT_FALSE(cs::parse_cover_sheet("Size=02340\n[FILEINFO]\n").has_value());
}

TEST(CoverSheetReader, HostileValuesAreBounded) {
  // [IMAGESEL] is left open at the end so that the keys added by the loop fall into it.
  std::string body =
      "[H_Sel]\nTOP0=99999\nLEFT0=-99999\nWIDTH0=-5\nHEIGHT0=4294967295\nFONTSIZE0=70000\n"
      "ALIGN0=3\n[DATESEL]\nTOP0=1\nDATENO0=40000\n[LINESEL]\nSTARTX0=1\nALIGN0=7\nWIDTH0=-2\n"
      "[SHAPE]\nTop0=1\nStyle0=6\nLstyle0=-1\nFstyle0=8\n[FREESEL]\nTOP0=1\nTEXTCOUNT0=2000000000\n"
      "[OBJCOUNT]\nDateselct=1\nLinect=2000000000\nShapect=1\nFreeselct=1\nImagect=500\n[IMAGESEL]\n";
  // 150 images present and 500 announced, both above the limit of 100, so the limit alone decides
  // the result checked below.
  for (int n = 0; n < 150; ++n) body += "TOP" + std::to_string(n) + "=1\n";
  const cs::CoverSheet sheet = parse(body);
  const cs::TextFrame* field = find_frame(sheet, cs::FrameKind::Sender);
  // Positions beyond the 16-bit range are clamped to its ends, while a negative width or height
  // becomes 0.
  EXPECT_EQ(field->top, 32767);
  EXPECT_EQ(field->left, -32768);
  EXPECT_EQ(field->width, 0);
  EXPECT_EQ(field->height, 0);  // 4294967295 reads as -1, as the profile's integer read has it
  EXPECT_EQ(field->font.size, 32767);
  // A choice outside its range is not clamped to the nearest value but falls back to the default:
  // 3 becomes 0.
  EXPECT_EQ(field->alignment, 0);
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::Date)->date_number, 0);
  // The announced two billion lines are held to 4096; none has a key, so they are all empty.
  EXPECT_EQ(find_frame(sheet, cs::FrameKind::FreeText)->lines.size(), 4096u);
  const auto lines = all_of<cs::RuledLine>(sheet);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].style, 0);
  EXPECT_EQ(lines[0].width, 0);
  EXPECT_EQ(all_of<cs::ImageFrame>(sheet).size(), 100u);
  // Style, line style and fill style are all out of range, which gives the same rectangle as one
  // whose keys are missing.
  EXPECT_EQ(all_of<cs::Rectangle>(sheet)[0], (cs::Rectangle{1, 0, 0, 0, 0, 1, 0, 1}));
}

// ---- Round trips and the profile calls ---------------------------------------

cs::CoverSheet every_kind() {
  // The sheet must survive reading unchanged. Sizes and heights are therefore whole numbers in
  // place of the fractions from frame(), and the objects stand in the order in which the reader
  // delivers them. A new object has to keep to both rules.
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;
  sheet.page_length = 2600;
  sheet.background = "/srv/bg.bmp";
  cs::TextFrame comment = frame(cs::FrameKind::Comment);
  comment.font.size = 14;
  comment.height = 40;
  cs::TextFrame subject = frame(cs::FrameKind::Subject);
  subject.font.size = 14;
  subject.height = 40;
  sheet.objects = {comment, subject};
  // The first and the last sender field.
  for (int n : {0, 10}) {
    cs::TextFrame f = frame(cs::FrameKind::Sender, n);
    f.font.size = 28;
    f.height = 41;
    sheet.objects.push_back(f);
  }
  cs::TextFrame r = frame(cs::FrameKind::Recipient, 11);
  // The opposite of the flags in frame(), so each font flag is written both set and unset across
  // the sheet.
  r.font = {"Mincho", 9, false, true, true, true};
  r.height = 41;
  sheet.objects.push_back(r);
  cs::TextFrame d = frame(cs::FrameKind::Date);
  d.date_number = 1;
  d.date_parts = {{"令和", "年", "月", "日"}, {"yy", "m", "d"}, "2019/5/1"};
  d.height = 41;
  d.font.size = 14;
  sheet.objects.push_back(d);
  cs::TextFrame t = frame(cs::FrameKind::FreeText);
  // An empty line between two filled ones must keep its place, and the last line takes text
  // outside ASCII through the trip.
  t.lines = {"line one", "", "ラインの3"};
  t.height = 41;
  t.font.size = 14;
  sheet.objects.push_back(t);
  // The negative start shows that positions left of the page edge are kept.
  sheet.objects.push_back(cs::RuledLine{-10, 20, 300, 20, 4, 1});
  // The backslash stays as stored; only resolve_picture_path turns it into a path separator.
  sheet.objects.push_back(cs::ImageFrame{100, 200, 300, 400, "pics\\logo.bmp"});
  sheet.objects.push_back(cs::Rectangle{5, 6, 70, 80, 2, 1, 3, 1});
  return sheet;
}

TEST(CoverSheetFile, WriteReadWriteIsIdentical) {
  const cs::CoverSheet sheet = every_kind();
  const std::string first = cs::format_cover_sheet(sheet);
  const auto read = cs::parse_cover_sheet(first);
  ASSERT_TRUE(read.has_value());
  // Compares the objects as well as the bytes below: equal bytes alone would not show a value that
  // both directions lose.
  EXPECT_EQ(*read, sheet);
  EXPECT_EQ(cs::format_cover_sheet(*read), first);
}

// The send program reads a sheet through the platform's profile calls: every
// key reads there as the module wrote it, and replaying the file's keys one
// by one through the profile writes gives the same bytes.
TEST(CoverSheetFile, TheProfileCallsReadWhatTheModuleWrote) {
  zep::testing::TempRoot root;
  const fs::path file = root / "settings/common/every.kqt";
  // write_sheet_file does not create folders; a missing one gives kNotWritten.
  fs::create_directories(file.parent_path());
  const std::string bytes = cs::format_cover_sheet(every_kind());
  ASSERT_EQ(cs::write_sheet_file(file, bytes), cs::WriteError::kNone);
  char buffer[300];
  auto read = [&](const char* section, const char* key) {
    // The fallback "@" is none of the expected values, so a key that is not found shows up as a
    // failure.
    const int32_t n = zep_profile_get_string(file.c_str(), section, key, "@", buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(read("SUBJECT", "TOP0"), "10");
  EXPECT_EQ(read("COMMENT", "FONTNAME0"), "Gothic");
  // The file says FILEINFO and Size; the profile finds the key in another case. 12600 is paper 1
  // and length 2600.
  EXPECT_EQ(zep_profile_get_int(file.c_str(), "FILEINFO", "SIZE", 0), 12600);
  EXPECT_EQ(read("FILEINFO", "Tifffile"), "/srv/bg.bmp");
  EXPECT_EQ(read("S_Sel", "FONTST11"), "-1");
  EXPECT_EQ(read("DATESEL", "STRA0"), "令和");
  EXPECT_EQ(read("FREESEL", "TEXT02"), "ラインの3");
  // The fallback -1 tells a missing count from a real one.
  EXPECT_EQ(zep_profile_get_int(file.c_str(), "OBJCOUNT", "Linect", -1), 1);

  const fs::path replay = root / "settings/common/replay.kqt";
  std::string section;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // The writer ends its last line with a line end too, so a match is found for each line.
    const std::size_t end = bytes.find('\n', pos);
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    // The blank lines between sections are not replayed; the profile has to produce them itself
    // for the bytes to agree.
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Splits at the first equals sign, so a value could hold another one.
    const std::size_t eq = line.find('=');
    ASSERT_EQ(zep_profile_write_string(replay.c_str(), section.c_str(), line.substr(0, eq).c_str(),
                                       line.substr(eq + 1).c_str()),
              1);
  }
  EXPECT_EQ(read_all(replay), bytes);
}

// ---- File access ---------------------------------------------------------------

TEST(CoverSheetFile, WritesReplaceAtomicallyAndRefuseWhatTheyMustNotTouch) {
  zep::testing::TempRoot root;
  const fs::path folder = root / "settings/common";
  fs::create_directories(folder);
  const fs::path file = folder / "a.kqt";
  ASSERT_EQ(cs::write_sheet_file(file, "one\n"), cs::WriteError::kNone);
  ::chmod(file.c_str(), 0640);
  // The second write must take over the mode 0640 set just before, although the file is replaced.
  ASSERT_EQ(cs::write_sheet_file(file, "two\n"), cs::WriteError::kNone);
  EXPECT_EQ(read_all(file), "two\n");
  // The mask keeps the permission bits of owner, group and others and drops the special ones.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Write-protected: refused whoever runs, the file as it was.
  ::chmod(file.c_str(), 0444);
  EXPECT_EQ(cs::write_sheet_file(file, "three\n"), cs::WriteError::kWriteProtected);
  // A refused write leaves the old content whole.
  EXPECT_EQ(read_all(file), "two\n");
  EXPECT_EQ(cs::write_sheet_file(folder, "x"), cs::WriteError::kNotAFile);
  EXPECT_EQ(cs::write_sheet_file(root / "missing/a.kqt", "x"), cs::WriteError::kNotWritten);
  // Nothing is left beside the sheet.
  std::vector<std::string> names;
  // Lists the folder after successful and refused writes alike, so a temporary file left by either
  // would appear here.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a.kqt"});
}

TEST(CoverSheetFile, WhatIsNoSheetFileHasNoPageSize) {
  zep::testing::TempRoot root;
  const fs::path fifo = root / "fifo.kqt";
  // Opening a pipe without a writer for reading normally blocks, so a reader that did not allow
  // for this would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(cs::read_cover_sheet(fifo).has_value());
  EXPECT_FALSE(cs::read_cover_sheet(root / "settings").has_value());
  EXPECT_FALSE(cs::read_cover_sheet(root / "missing.kqt").has_value());
  const fs::path big = root / "big.kqt";
  root.write("big.kqt", "[FILEINFO]\nSize=02340\n");
  // Growing the file fills it with zero bytes behind a valid head, so its size is the only reason
  // for the refusal.
  fs::resize_file(big, cs::kMaxFileBytes + 1);
  EXPECT_FALSE(cs::read_cover_sheet(big).has_value());
  // The limit itself is still accepted, and the zero bytes after the size line do no harm.
  fs::resize_file(big, cs::kMaxFileBytes);
  EXPECT_TRUE(cs::read_cover_sheet(big).has_value());
}

TEST(CoverSheetFile, PicturePaths) {
  const fs::path settings = "/srv/zep/settings";
  // A path with a drive letter has no place here and gives nothing, with or without a backslash
  // after the colon. A leading slash keeps the path as it is, but a leading backslash counts as
  // relative to the settings folder. The marker text is treated as an ordinary file name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::nullopt},
      {"C:\\pics\\logo.bmp", std::nullopt},
      {"c:logo.bmp", std::nullopt},
      {"/pics/logo.bmp", "/pics/logo.bmp"},
      {"logo.bmp", "/srv/zep/settings/logo.bmp"},
      {"\\logo.bmp", "/srv/zep/settings/logo.bmp"},
      {"pics\\logo.bmp", "/srv/zep/settings/pics/logo.bmp"},
      {"@@@@@@", "/srv/zep/settings/@@@@@@"},
  };
  for (const auto& [stored, expected] : cases) {
    const auto resolved = cs::resolve_picture_path(stored, settings);
    // Fatal, so that `expected` is dereferenced only when both sides hold a path.
    ASSERT_EQ(resolved.has_value(), expected.has_value()) << stored;
    if (resolved) {
      EXPECT_EQ(resolved->string(), *expected) << stored;
    }
  }
}

TEST(CoverSheetFile, FormatLabelsAreDistinctNames) {
  std::vector<std::string> texts;
  for (const cs::FormatLabel& label : cs::format_labels()) {
    // Compares each text with all those before it, so a duplicate is reported with the label that
    // repeats it.
    for (const std::string& seen : texts) EXPECT_NE(seen, label.text) << label.label;
    texts.emplace_back(label.text);
  }
  EXPECT_EQ(texts.size(), 36u);
}

// ---- Date texts -------------------------------------------------------------------

cs::DateFormatRow row(std::array<std::string, 4> pieces, std::array<std::string, 3> patterns,
                      cs::CivilDate first, std::optional<cs::CivilDate> last = cs::CivilDate{9999, 12, 31}) {
  // `first` and `last` are the inclusive window of an era; the default last day leaves it open for
  // the dates tested here.
  return {pieces, patterns, first, last};
}

struct DateCase {
  const char* name;
  cs::DateFormatRow row;
  // Decides how the year is counted: in the cases below 1 and 11 count from the first day's year,
  // 21 and above use the calendar year.
  int number;
  cs::CivilDate date;
  std::string expected;
};

TEST(DateText, CompositionTable) {
  // Pieces and patterns alternate, beginning and ending with a piece. The era year is the year
  // less the first year plus 1, so 2028 gives 10, and a one-digit year is written without a
  // leading zero.
  const auto era = row({"令和", "年", "月", "日"}, {"yy", "m", "d"}, {2019, 5, 1});
  // A closed window: its last day still gives 2019 - 1989 + 1 = 31, and the day after gives the
  // text False.
  const auto heisei = row({"平成", "年", "月", "日"}, {"yy", "m", "d"}, {1989, 1, 8}, cs::CivilDate{2019, 4, 30});
  const auto calendar = row({"", "/", "/", ""}, {"yyyy", "mm", "dd"}, {1900, 1, 1});
  auto without_first_day = row({"", "", "", ""}, {"yy", "", ""}, {1900, 1, 1});
  // An era number cannot count without a first day and gives False; a calendar number does not
  // need one and still gives 21 for 2021.
  without_first_day.first_day.reset();
  // Pieces lose their outer blanks, which is why the weekday and Jul stand together in the names
  // case. In that case w is the weekday with Sunday as 1, q the quarter and ww the week, while
  // quotes and a backslash keep letters literal.
  const std::vector<DateCase> cases = {
      {"era, first day", era, 1, {2019, 5, 1}, "令和1年5月1日"},
      {"era, first calendar year", era, 1, {2019, 12, 31}, "令和1年12月31日"},
      {"era year changes on 1 January", era, 1, {2020, 1, 1}, "令和2年1月1日"},
      {"era year 10 keeps two digits", era, 1, {2028, 3, 4}, "令和10年3月4日"},
      {"last day of a window", heisei, 1, {2019, 4, 30}, "平成31年4月30日"},
      {"after the window", heisei, 1, {2019, 5, 1}, "False"},
      {"before the window", era, 1, {2019, 4, 30}, "False"},
      {"29 February stays in the era", era, 1, {2024, 2, 29}, "令和6年2月29日"},
      {"number 21 and up: no era step", row({"", "/", "/", ""}, {"yy", "mm", "dd"}, {2019, 5, 1}), 21,
       {2019, 5, 1}, "19/05/01"},
      {"calendar", calendar, 21, {2024, 7, 9}, "2024/07/09"},
      {"pieces trimmed", row({" [", " - ", "", "] "}, {"yyyy", "m", ""}, {1900, 1, 1}), 25,
       {2024, 7, 9}, "[2024-7]"},
      {"names, weekday, week and quarter",
       row({"", " ", ",", ""}, {"dddd", "mmm d", "\"w\"w \\q q ww"}, {1900, 1, 1}), 30, {2024, 7, 9},
       "TuesdayJul 9,w3 q 3 28"},
      {"short names and four-letter runs", row({"", "", "", ""}, {"ddd", "MMMM", "Dd"}, {1900, 1, 1}), 30,
       {2023, 1, 1}, "SunJanuary01"},
      {"era with a four-digit year pattern keeps its second digit", row({"R", "", "", ""}, {"yyyy", "", ""},
       {2019, 5, 1}), 11, {2021, 1, 1}, "R0"},
      {"era without a first day", without_first_day, 1, {2021, 1, 1}, "False"},
      {"calendar without a first day", without_first_day, 21, {2021, 1, 1}, "21"},
  };
  for (const DateCase& c : cases)
    EXPECT_EQ(cs::MakeDateText(c.row, c.number, c.date), c.expected) << c.name;
}

TEST(DateText, StoredPartsAndCalendar) {
  // The first day is stored here as text and has to be parsed before the era year can be counted:
  // 2026 - 2019 + 1 = 8.
  const cs::DateParts parts{{"令和", "年", "月", "日"}, {"yy", "m", "d"}, "2019/5/1"};
  EXPECT_EQ(cs::MakeDateText(parts, 1, {2026, 8, 15}), "令和8年8月15日");
  // Empty parts hold no first day, so an era number gives False; number 24 below manages with the
  // same empty date.
  EXPECT_EQ(cs::MakeDateText(cs::DateParts{}, 1, {2026, 8, 15}), "False");
  EXPECT_EQ(cs::MakeDateText(cs::DateParts{{"", "", "", ""}, {"yyyy", "", ""}, ""}, 24, {2026, 8, 15}),
            "2026");
  // Month and day are stored without leading zeros.
  EXPECT_EQ(cs::stored_date_text({1989, 1, 8}), "1989/1/8");
  EXPECT_EQ(cs::parse_stored_date("1989/1/8"), (cs::CivilDate{1989, 1, 8}));
  // Covers days and months that do not exist, a wrong separator, missing parts and a year of five
  // digits.
  for (const char* bad : {"", "1989/2/30", "1989/13/1", "1989-1-8", "1989/1/", "/1/8", "12345/1/1"})
    EXPECT_FALSE(cs::parse_stored_date(bad).has_value()) << bad;
  // Day 0 of this count is 30 December 1899, so day 2 is the first of January 1900.
  EXPECT_EQ(cs::civil_from_ole(2.0), (cs::CivilDate{1900, 1, 1}));
  // The fraction is the time of day and does not change the date.
  EXPECT_EQ(cs::civil_from_ole(43586.75), (cs::CivilDate{2019, 5, 1}));
  // Below zero the whole part still names the day: -1.5 is cut to -1, one day before day 0, and
  // not rounded down to -2.
  EXPECT_EQ(cs::civil_from_ole(-1.5), (cs::CivilDate{1899, 12, 29}));
  EXPECT_EQ(cs::ole_from_civil({2019, 5, 1}), 43586.0);
  // Weekdays count from Sunday as 1, so this Tuesday is 3.
  EXPECT_EQ(cs::weekday_of({2024, 7, 9}), 3);
}

}  // namespace
