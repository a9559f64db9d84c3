// The cover-sheet file: a one-page template of text frames, fields, lines,
// pictures and rectangles kept as private-profile text, one section per kind
// of object with the object's number after every key. This module is the one
// description of that format in the suite: its names, the paper table, the
// number form, the reader, the writer, and the composition of a date frame's
// text. No Qt and no database: the cover-sheet editor Vessik writes and reads
// sheets through it, the send program and the image library read them.
//
// The sheet as data (CoverSheet) is the file's content in page object order:
// the paper digit and page length, the background bitmap, then the objects.
// Geometry is in page pixels (8 per millimetre, origin top left); sizes of
// fonts in points at page scale.
//
// Writing. format_cover_sheet() gives the bytes that the platform's profile
// calls would leave in a new file written key by key in the writer's order:
// "key=value" lines ending in LF, a section header before the first key of a
// section, a blank line before every header but the first, sections in the
// order of their first key. A key whose text could break the file's lines (a
// CR, LF or NUL in it or in its value) is left out, as such a write is
// refused there. Numbers: counts, codes and flags as integers; geometry,
// widths and font sizes as single-precision values with a point only when not
// whole, at most 7 significant digits, never an exponent nor trailing zeros.
// write_sheet_file() puts the bytes in place in one atomic replacement
// (temporary file in the same folder, fsync, rename), so a reader sees the
// old sheet or the new one and a writer killed half way leaves the old one.
//
// Reading. read_cover_sheet() reads the file once (at most 16 MiB, a regular
// file only) and looks keys up as the profile calls do: section and key names
// without regard to ASCII case, blanks trimmed, one outer pair of quotes
// dropped, comments, the first section of a name and the first key of a name.
// Texts keep at most 259 bytes (cut between characters), whole numbers are
// the value's leading sign and digits. A file without a usable "Size" (a
// missing key, a first character that is no paper digit, a page length that
// is no number from 0 to 32,767) is no cover sheet. Hostile values are
// bounded: at most 100 lines, pictures and rectangles, 10 date and 10
// free-text frames of at most 4,096 lines, positions within -32,768..32,767,
// sizes, widths and font sizes within 0..32,767; a code out of its range
// reads as its missing key's default.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zep::coversheet {

// ---- Names ----------------------------------------------------------------

inline constexpr std::string_view kSheetExtension = ".kqt";
inline constexpr std::string_view kPreviewFileName = "PreviewFile.cvr";
// A key is present when a read with this default gives any other text.
inline constexpr std::string_view kPresenceMarker = "@@@@@@";
// The default of the page-size read: one "@" more, so that a stored marker
// text still counts as a size that is no number.
inline constexpr std::string_view kNoSizeMarker = "@@@@@@@";

namespace section {
inline constexpr std::string_view kFileInfo = "FILEINFO";
inline constexpr std::string_view kSender = "H_Sel";
inline constexpr std::string_view kRecipient = "S_Sel";
inline constexpr std::string_view kDate = "DATESEL";
inline constexpr std::string_view kFreeText = "FREESEL";
inline constexpr std::string_view kLine = "LINESEL";
inline constexpr std::string_view kImage = "IMAGESEL";
inline constexpr std::string_view kComment = "COMMENT";
inline constexpr std::string_view kSubject = "SUBJECT";
inline constexpr std::string_view kRectangle = "SHAPE";
inline constexpr std::string_view kCount = "OBJCOUNT";
}  // namespace section

// Keys; each stands before the object's number ("TOP0"); the free-text line
// key takes the frame's number and then the line's ("TEXT312": frame 3, line
// 12).
namespace key {
inline constexpr std::string_view kBackground = "tifffile";
inline constexpr std::string_view kSize = "Size";
inline constexpr std::string_view kTop = "TOP";
inline constexpr std::string_view kLeft = "LEFT";
inline constexpr std::string_view kWidth = "WIDTH";    // also a line's width
inline constexpr std::string_view kHeight = "HEIGHT";
inline constexpr std::string_view kAlign = "ALIGN";    // also a line's style
inline constexpr std::string_view kFontName = "FONTNAME";
inline constexpr std::string_view kFontSize = "FONTSIZE";
inline constexpr std::string_view kFontItalic = "FONTITALIC";
inline constexpr std::string_view kFontBold = "FONTBOLD";
inline constexpr std::string_view kFontUnderline = "FONTUNDER";
inline constexpr std::string_view kFontStrikethrough = "FONTST";
inline constexpr std::string_view kDateNumber = "DATENO";
inline constexpr std::string_view kText = "TEXT";
inline constexpr std::string_view kImageFile = "IMAGEFILE";
inline constexpr std::string_view kStartX = "STARTX";
inline constexpr std::string_view kEndX = "ENDX";
inline constexpr std::string_view kStartY = "STARTY";
inline constexpr std::string_view kEndY = "ENDY";
inline constexpr std::string_view kTextCount = "TEXTCOUNT";
// The eight date format parts of a date frame: st1..st4, fmt1..fmt3, sdate.
inline constexpr std::array<std::string_view, 8> kDateParts = {"STRA", "STRB", "STRC", "STRD",
                                                              "FMTA", "FMTB", "FMTC", "SDATE"};
// Rectangles.
inline constexpr std::string_view kRectTop = "Top";
inline constexpr std::string_view kRectLeft = "Left";
inline constexpr std::string_view kRectHeight = "Height";
inline constexpr std::string_view kRectWidth = "Width";
inline constexpr std::string_view kRectShape = "Style";
inline constexpr std::string_view kRectLineWidth = "Lwidth";
inline constexpr std::string_view kRectLineStyle = "Lstyle";
inline constexpr std::string_view kRectFillStyle = "Fstyle";
// Counts.
inline constexpr std::string_view kDateCount = "Dateselct";
inline constexpr std::string_view kFreeTextCount = "Freeselct";
inline constexpr std::string_view kImageCount = "Imagect";
inline constexpr std::string_view kLineCount = "Linect";
inline constexpr std::string_view kRectangleCount = "Shapect";
}  // namespace key

// The editor's labels that name sections and keys of the format carry the
// same texts in its label file: the label number and the text it must read.
struct FormatLabel {
  int label;
  std::string_view text;
};
std::span<const FormatLabel> format_labels();

// ---- Paper and limits -------------------------------------------------------

struct Paper {
  int digit;   // the first character of "Size"
  int width;   // page pixels
  int length;  // full length, page pixels
};
inline constexpr std::array<Paper, 4> kPapers = {{{0, 1728, 2340},    // A4
                                                  {1, 2048, 2780},    // B4
                                                  {2, 1728, 2232},    // Letter
                                                  {3, 1728, 2848}}};  // Legal
// The paper of a digit, or null for a digit that names none.
const Paper* paper_of_digit(int digit);

inline constexpr int kSenderFields = 11;     // fields 0..10
inline constexpr int kRecipientFields = 12;  // fields 0..11
inline constexpr int kMaxDateFrames = 10;
inline constexpr int kMaxFreeTextFrames = 10;
inline constexpr int kMaxLines = 100;
inline constexpr int kMaxImages = 100;
inline constexpr int kMaxRectangles = 100;
inline constexpr int kMaxFreeTextLines = 4096;
inline constexpr std::size_t kMaxTextBytes = 259;
inline constexpr std::size_t kMaxFileBytes = 16u << 20;
inline constexpr int kMaxPageLength = 32767;
inline constexpr int kMinPosition = -32768;
inline constexpr int kMaxPosition = 32767;
inline constexpr int kMaxSize = 32767;

// ---- The sheet as data -------------------------------------------------------

enum class FrameKind { Sender, Recipient, Date, FreeText, Comment, Subject };

struct FrameFont {
  std::string name;
  float size = 0;  // points at page scale
  bool italic = false;
  bool bold = false;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const FrameFont&) const = default;
};

// A date format row as a date frame carries it: st1..st4, fmt1..fmt3 and the
// row's first day as year/month/day without leading zeros ("1989/1/8").
struct DateParts {
  std::array<std::string, 4> pieces;
  std::array<std::string, 3> patterns;
  std::string first_day;
  bool operator==(const DateParts&) const = default;
};

struct TextFrame {
  FrameKind kind = FrameKind::FreeText;
  int field = 0;  // sender 0..10 and recipient 0..11; not used by the others
  float top = 0;
  float left = 0;
  float width = 0;
  float height = 0;
  int alignment = 0;  // 0 left, 1 centre, 2 right
  FrameFont font;
  int date_number = 0;            // date frames: mstDate dateno
  DateParts date_parts;           // date frames
  std::vector<std::string> lines;  // free-text frames: the displayed lines
  bool operator==(const TextFrame&) const = default;
};

struct RuledLine {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  float width = 1;  // page pixels; written as given
  int style = 0;    // 0 transparent, 1 solid, 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot, 6 inside solid
  bool operator==(const RuledLine&) const = default;
};

struct ImageFrame {
  float top = 0;
  float left = 0;
  float width = 0;
  float height = 0;
  std::string picture;  // as stored; "" for none
  bool operator==(const ImageFrame&) const = default;
};

struct Rectangle {
  float top = 0;
  float left = 0;
  float height = 0;
  float width = 0;
  int shape = 0;  // 0 rectangle, 2 oval, 4 rounded rectangle
  float line_width = 1;
  int line_style = 0;
  int fill_style = 1;
  bool operator==(const Rectangle&) const = default;
};

using SheetObject = std::variant<TextFrame, RuledLine, ImageFrame, Rectangle>;

struct CoverSheet {
  int paper_digit = 0;
  float page_length = 2340;
  std::string background;
  // Page object order. The writer numbers date frames, free-text frames,
  // lines, pictures and rectangles in this order; the reader gives the order
  // in which the editor places a loaded sheet's objects: comment, subject,
  // sender fields, recipient fields, date frames, free-text frames, lines,
  // pictures, rectangles.
  std::vector<SheetObject> objects;
  bool operator==(const CoverSheet&) const = default;
};

// A free-text frame's text from its stored lines: the lines joined by CR LF.
std::string joined_text_lines(const std::vector<std::string>& lines);

// ---- Number form -------------------------------------------------------------

// A single-precision value as the file holds it: "14.25", "3", "-0.5".
std::string format_single(float value);

// ---- Writer --------------------------------------------------------------------

std::string format_cover_sheet(const CoverSheet& sheet);

// Why a write failed, for the caller's trace; the message the user sees is
// the caller's.
enum class WriteError {
  kNone,
  kNotAFile,        // the path names a folder or another non-regular file
  kWriteProtected,  // the existing file has no write permission bit
  kNotWritten,      // the temporary file could not be made, filled, synced or renamed
};

// Replaces the file at `path` with `bytes` in one atomic step (see above).
// An existing file keeps its permission bits.
WriteError write_sheet_file(const std::filesystem::path& path, std::string_view bytes);
inline WriteError write_cover_sheet(const std::filesystem::path& path, const CoverSheet& sheet) {
  return write_sheet_file(path, format_cover_sheet(sheet));
}

// ---- Reader --------------------------------------------------------------------

// The sheet in the bytes, or nullopt when they hold no page size.
std::optional<CoverSheet> parse_cover_sheet(std::string_view bytes);
// The file's bytes: nullopt when it is missing, unreadable, not a regular
// file or longer than kMaxFileBytes. Never waits on a FIFO.
std::optional<std::string> read_sheet_bytes(const std::filesystem::path& path);
std::optional<CoverSheet> read_cover_sheet(const std::filesystem::path& path);

// A picture or background path as stored, resolved against the settings
// folder: "/..." as it is; "\x" and "x" (a "\" inside read as "/") below the
// settings folder; "" and a drive-letter path ("C:...") name no file.
std::optional<std::filesystem::path> resolve_picture_path(std::string_view stored,
                                                          const std::filesystem::path& settings_folder);

// ---- Date frames -------------------------------------------------------------

struct CivilDate {
  int year = 1900;
  int month = 1;
  int day = 1;
  auto operator<=>(const CivilDate&) const = default;
};

// Formats up to this number count their years within an era that begins on
// the format's first day.
inline constexpr int kLastEraFormat = 20;
// The text of a date frame whose format has no row valid on the day.
inline constexpr std::string_view kNoDateText = "False";

// OLE dates (days since 1899-12-30, time of day as the fraction) as stored
// in mstDate, to and from calendar days; the time of day is dropped.
CivilDate civil_from_ole(double ole_date);
double ole_from_civil(CivilDate date);
// "1989/1/8" and back; nullopt for a text that names no day.
std::string stored_date_text(CivilDate date);
std::optional<CivilDate> parse_stored_date(std::string_view text);
// Sunday 1 .. Saturday 7.
int weekday_of(CivilDate date);

// A date in a pattern of the date formats' notation: d dd ddd dddd (day,
// two digits, short and full weekday name), m mm mmm mmmm (month likewise),
// yy yyyy (year), w (weekday 1-7 from Sunday), ww (week of the year, the
// week of 1 January first, weeks from Sunday), q (quarter); letters in either
// case; a text in double quotes and a character after "\" stand as they are,
// as does every other character. Year tokens take `token_year`; the others
// take the date.
std::string format_date_pattern(std::string_view pattern, CivilDate date, int token_year);

// A date format as the composition needs it: the row's pieces and patterns
// and its window of days (an open end when not known).
struct DateFormatRow {
  std::array<std::string, 4> pieces;
  std::array<std::string, 3> patterns;
  std::optional<CivilDate> first_day;
  std::optional<CivilDate> last_day;
};

// The date's text in the format: st1, the year part, st2, the fmt2 text, st3,
// the fmt3 text, st4, each trimmed. Era formats (number 20 or less) count the
// year from the row's first year (era year 1); a one-digit era year keeps one
// digit of the year part; year tokens use the era year in the two-digit-year
// window (00-29 as 20xx), month, day and weekday stay the date's own.
// kNoDateText when the date lies outside the window or an era format has no
// first day.
std::string MakeDateText(const DateFormatRow& row, int format_number, CivilDate date);
// The same from a frame's stored parts (no window end is stored).
std::string MakeDateText(const DateParts& parts, int format_number, CivilDate date);

}  // namespace zep::coversheet
