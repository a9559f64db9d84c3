// Delimited-text access over Delvor.so (see delimited_access.h).
#include "zep/addressbook/delimited_access.h"

#include <iconv.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "delvor.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"
#include "zep/strarray.h"
#include "zep/text.h"

namespace zep::addressbook {

namespace {

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// U+FFFD in UTF-8; to_utf8 writes one for each input byte it has to give up on.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr const char* kDefaultFileTypeDelimiter = ",";

struct IconvClose {
  // The handle is held as a plain pointer, and unique_ptr skips its deleter for null alone. The
  // failure value of iconv_open is not null, so to_utf8 must release it before this runs.
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvClose>;

struct StrArrayDestroy {
  void operator()(ZepStrArray* array) const { zep_strarray_destroy(array); }
};
using StrArray = std::unique_ptr<ZepStrArray, StrArrayDestroy>;

// Fn cannot be deduced from the arguments and must be named at each call. Nothing ties it to
// export_name, so the two have to be paired by hand.
template <typename Fn, typename... Args>
int32_t call_delvor(const char* export_name, Args... args) {
  return form::delvor_library().call<Fn, int32_t>(export_name, kDelvorNoOpenFile, args...);
}

// A text of blanks only becomes empty; any other text keeps its outer blanks, so " a " stays " a
// ". Only the space character counts as a blank here.
std::string trimmed_blank_as_empty(std::string text) {
  return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
}

// A first field that a byte-order mark kept the library from reading as
// quoted: the quotes are taken off and doubled quotes undone here.
std::string unquoted(std::string_view field) {
  // The size test keeps a lone quote, which is both front and back, from being taken for a pair.
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string out;
  const std::string_view inner = field.substr(1, field.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // The first quote of a doubled pair is already copied, so its partner is skipped: a""b gives
    // a"b. A single inner quote stays.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, with no error of its own; open() learns
  // of the failure from the library's result.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pads to two digits: 7 gives "07", 12 gives "12". The names of the settings sections depend on
// this form.
std::string section_number(int number) {
  return number < 10 ? "0" + std::to_string(number) : std::to_string(number);
}

const char* count_section(TransferMode mode) {
  return mode == TransferMode::Import ? "Import" : "Export";
}

}  // namespace

TextEncoding detect_encoding(std::string_view bytes, int32_t country) {
  // Validity as UTF-8 comes before the country, so a pure ASCII file is Utf8 everywhere. The
  // country only chooses the code page for bytes that cannot be UTF-8.
  if (text::utf8_valid(bytes)) return TextEncoding::Utf8;
  if (country == kCountryJapan) return TextEncoding::Cp932;
  if (country == kCountryChina) return TextEncoding::Cp936;
  return TextEncoding::Cp1252;
}

const char* encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Cp932: return "CP932";
    case TextEncoding::Cp936: return "CP936";
    case TextEncoding::Cp1252: return "CP1252";
  }
  return "UTF-8";
}

std::string to_utf8(std::string_view bytes, TextEncoding encoding) {
  // UTF-8 input is returned unconverted, so malformed bytes in it would pass through unchanged.
  if (encoding == TextEncoding::Utf8 || bytes.empty()) return std::string(bytes);
  IconvHandle handle(iconv_open("UTF-8", encoding_name(encoding)));
  // iconv_open reports failure as -1 and not as null. The handle is released so that the deleter
  // does not close it, and the caller gets the bytes unconverted.
  if (handle.get() == reinterpret_cast<void*>(-1)) {
    handle.release();
    return std::string(bytes);
  }
  const auto cd = static_cast<iconv_t>(handle.get());
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[1024];
  while (in_left > 0) {
    char* next = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(cd, &in, &in_left, &next, &out_left);
    // Appended before the result is looked at, because iconv may have converted some characters
    // before it stopped at an error.
    out.append(buffer, next);
    // E2BIG only means that the 1024-byte buffer is full: the next pass goes on from the advanced
    // input pointer with an empty buffer.
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A byte that starts no character of the encoding, or a cut-off one.
    out += kReplacementCharacter;
    // Only one byte is given up, so the next one is tried as the start of a character. This also
    // moves the input forward on each error, without which the loop would not end.
    ++in;
    --in_left;
    // Puts the converter back into its initial state before it goes on behind the skipped byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// ---- The reader ----------------------------------------------------------

DelimitedReader DelimitedReader::create() {
  return DelimitedReader(form::delvor_library().call<DelvorCreateInsFn, int32_t>(
      "CreateIns", form::kDelimitedNotBound, int32_t{kDelvorReader}));
}

// Goes through the assignment, which calls release() first; instance_ must therefore already be 0
// from its default initialiser.
DelimitedReader::DelimitedReader(DelimitedReader&& other) noexcept { *this = std::move(other); }

DelimitedReader& DelimitedReader::operator=(DelimitedReader&& other) noexcept {
  // Without this test a self-move would release the very instance it is meant to keep.
  if (this != &other) {
    release();
    // The source is left with instance 0, so its destructor returns at once and the library
    // instance has a single owner.
    instance_ = std::exchange(other.instance_, 0);
    file_open_ = std::exchange(other.file_open_, false);
    at_first_line_ = other.at_first_line_;
    byte_order_mark_ = other.byte_order_mark_;
    encoding_ = other.encoding_;
  }
  return *this;
}

DelimitedReader::~DelimitedReader() { release(); }

void DelimitedReader::release() noexcept {
  // Instance 0 means none, which makes a second call, or one on a moved-from reader, do nothing.
  if (instance_ == 0) return;
  // The library frees no file with its instance: close first.
  if (file_open_) call_delvor<DelvorImFileCloseFn>("ImFileClose", instance_);
  if (auto delete_instance =
          reinterpret_cast<DelvorDeleteInsFn>(form::delvor_library().find("DeleteIns")))
    delete_instance(instance_, nullptr);
  instance_ = 0;
  file_open_ = false;
}

int32_t DelimitedReader::open(const std::string& path, int32_t country) {
  // The file is read whole before the library opens it, so one encoding holds for all its lines
  // and a late non-ASCII character still counts. line_data() uses encoding_ and the mark flag
  // found here.
  const std::string bytes = read_file(path);
  encoding_ = detect_encoding(bytes, country);
  byte_order_mark_ = encoding_ == TextEncoding::Utf8 && bytes.starts_with(kByteOrderMark);
  // The library takes the address of a pointer, so the path needs a named variable.
  const char* text = path.c_str();
  const int32_t result = call_delvor<DelvorImFileOpenFn>("ImFileOpen", instance_, &text);
  // A file refused for a control byte stays open in the library.
  file_open_ = result == kDelvorOk || result == kDelvorRefusedByte;
  at_first_line_ = true;
  return result;
}

void DelimitedReader::set_delimiter(int32_t code) {
  // Only the low byte is passed on: 9 (tab) stays 9, 300 becomes 44 (comma).
  call_delvor<DelvorImSetDelimiterFn>("ImSetDelimiter", instance_, code & 0xFF);
}

int32_t DelimitedReader::csv_info(int32_t& items, int32_t& lines) {
  return call_delvor<DelvorImGetCsvInfoFn>("ImGetCsvInfo", instance_, &items, &lines);
}

int32_t DelimitedReader::line_data(std::vector<std::string>& items) {
  // The size of `items` sets how many fields are exchanged, so the caller sizes it before the
  // call. Its texts go in as well: a field the line does not reach keeps the text it had, which
  // may be the previous line's.
  StrArray array(zep_strarray_create(static_cast<int32_t>(items.size())));
  if (!array) return kDelvorLineTooLong;
  for (std::size_t i = 0; i < items.size(); ++i)
    zep_strarray_put(array.get(), static_cast<int32_t>(i), items[i].data(),
                     static_cast<int32_t>(items[i].size()));
  // The library gets the address of this copy, while `array` stays the owner that destroys the
  // array.
  ZepStrArray* passed = array.get();
  const int32_t result = call_delvor<DelvorImGetLineDataFn>("ImGetLineData", instance_, &passed);
  // The flag is used up whatever the result, so a failed first read also ends the byte-order-mark
  // handling until reset() or close().
  const bool first_line = std::exchange(at_first_line_, false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* bytes = nullptr;
    int32_t length = 0;
    if (result == kDelvorOk &&
        zep_strarray_get(array.get(), static_cast<int32_t>(i), &bytes, &length) == 0) {
      std::string_view field(bytes, static_cast<std::size_t>(length));
      // An element the line did not reach comes back as it went in.
      if (field != items[i]) {
        // One closing NUL is dropped from a field of even length: "abc" plus NUL (4 bytes) becomes
        // "abc". A field of odd length is left as it is.
        if (field.size() % 2 == 0 && !field.empty() && field.back() == '\0')
          field.remove_suffix(1);
        std::string text = to_utf8(field, encoding_);
        // The library cuts a long field by bytes: a character it split goes.
        if (encoding_ == TextEncoding::Utf8) text.resize(text::utf8_cut_length(text, text.size()));
        // Only the file's first field can carry the mark. A field read as mark plus "Name" in
        // quotes becomes Name.
        if (i == 0 && first_line && byte_order_mark_ && text.starts_with(kByteOrderMark))
          text = unquoted(std::string_view(text).substr(kByteOrderMark.size()));
        items[i] = std::move(text);
      }
    }
    // Runs for each item, also after a failed read or for a field not reached, so a blanks-only
    // text the caller passed in comes back empty.
    items[i] = trimmed_blank_as_empty(std::move(items[i]));
  }
  return result;
}

int32_t DelimitedReader::reset() {
  // The next line read is the first again, and its byte-order mark has to be removed once more.
  at_first_line_ = true;
  return call_delvor<DelvorImResetFilePointerFn>("ImResetFilePointer", instance_);
}

int32_t DelimitedReader::close() {
  const int32_t result = call_delvor<DelvorImFileCloseFn>("ImFileClose", instance_);
  // With any other result the file still counts as open, and release() tries to close it again.
  if (result == kDelvorOk || result == kDelvorNoOpenFile) file_open_ = false;
  at_first_line_ = true;
  return result;
}

// ---- Export texts and file types ------------------------------------------

std::string DoubleQuoteCsv(std::string_view text) {
  // Only doubles the quotes, 5" pipe giving 5"" pipe; the enclosing quotes are left to the caller.
  // Going byte by byte is enough, since no multi-byte UTF-8 character contains the quote's byte.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

std::string ExchangeCommaCsv(std::string_view text, std::string_view replacement) {
  // The replacement is not searched again, so it may itself contain a comma; an empty one simply
  // removes the commas.
  std::string out;
  for (char c : text) {
    if (c == ',')
      out += replacement;
    else
      out += c;
  }
  return out;
}

// Import with number 7 gives "ImportFile07". Numbers start at 1.
std::string file_type_section(TransferMode mode, int number) {
  return std::string(mode == TransferMode::Import ? "ImportFile" : "ExportFile") +
         section_number(number);
}

std::vector<std::string> file_type_names(TransferMode mode) {
  const std::string settings = form::GetSettingFilePath();
  const int32_t count = form::GetIniInt(count_section(mode), "FileCount", settings, 0);
  std::vector<std::string> names;
  // An empty Text is added too, which keeps index i of the result on file type i + 1.
  for (int number = 1; number <= count; ++number)
    names.push_back(form::GetIniString(file_type_section(mode, number), "Text", settings, ""));
  return names;
}

std::string file_type_delimiter(TransferMode mode, int number) {
  return form::GetIniString(file_type_section(mode, number), "Delimiter",
                            form::GetSettingFilePath(), kDefaultFileTypeDelimiter);
}

bool delimiter_without_dialog(TransferMode mode, std::string& delimiter) {
  const std::string settings = form::GetSettingFilePath();
  const int32_t count = form::GetIniInt(count_section(mode), "FileCount", settings, 0);
  // With two or more types the user has to choose: `delimiter` stays untouched and the answer is
  // false.
  if (count >= 2) return false;
  // No configured type means a comma. A single type supplies its own Delimiter, with "" as the
  // default where file_type_delimiter has a comma.
  delimiter = count <= 0 ? kDefaultFileTypeDelimiter
                         : form::GetIniString(file_type_section(mode, 1), "Delimiter", settings, "");
  return true;
}

}  // namespace zep::addressbook
