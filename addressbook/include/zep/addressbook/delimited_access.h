// Delimited-text access of the address book's import and export: a reader
// over Delvor.so (bound by name from the Directory Path at the first call),
// the text encoding of an imported file, the field texts the export makes
// safe, and the file types configured in Norbel.cfg.
//
// What it owns: one Delvor instance per DelimitedReader, closed and freed
// when the reader goes. Callers: the import field selection and run, the
// export run, the import and export commands; UI thread only.
//
// Encoding. The library splits a file's bytes; open() then picks the file's
// encoding once: UTF-8 when the whole file is valid UTF-8 (a leading
// byte-order mark is not data), else CP932 for country 81, CP936 for 86 and
// CP1252 for every other country. line_data() drops the NUL the library adds
// to a field of odd length and converts each field to UTF-8 with iconv.
// Bytes that are no character of the file's encoding become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zep::addressbook {

enum class TextEncoding { Utf8, Cp932, Cp936, Cp1252 };

// The encoding of a file's bytes for the configured country.
TextEncoding detect_encoding(std::string_view bytes, int32_t country);
// iconv's name of the encoding.
const char* encoding_name(TextEncoding encoding);
// `bytes` of that encoding as UTF-8.
std::string to_utf8(std::string_view bytes, TextEncoding encoding);

// The reader (CreateInsCsv with kind 0, and the reader calls of CsvMdl).
class DelimitedReader {
 public:
  // A reader with its library instance; !valid() when Delvor.so cannot be
  // bound or makes no instance (CreateIns 0).
  static DelimitedReader create();
  DelimitedReader() = default;
  DelimitedReader(DelimitedReader&& other) noexcept;
  DelimitedReader& operator=(DelimitedReader&& other) noexcept;
  DelimitedReader(const DelimitedReader&) = delete;
  DelimitedReader& operator=(const DelimitedReader&) = delete;
  ~DelimitedReader();

  bool valid() const { return instance_ != 0; }
  int32_t instance() const { return instance_; }
  TextEncoding encoding() const { return encoding_; }

  // FileOpenCsv: opens the file and picks its encoding; the library's code.
  int32_t open(const std::string& path, int32_t country);
  // SetDelimiterCsv: the low byte of the code is the delimiter.
  void set_delimiter(int32_t code);
  // GetCsvInfoCsv.
  int32_t csv_info(int32_t& items, int32_t& lines);
  // GetLineDataCsv: the next line into `items` (its size is the array's).
  // Fields the line has replace their elements, converted to UTF-8; every
  // element that is blank after trimming becomes "". The library's code.
  int32_t line_data(std::vector<std::string>& items);
  // ResetFilePointerCsv.
  int32_t reset();
  // ImFileClose; the destructor closes an open file too.
  int32_t close();

 private:
  explicit DelimitedReader(int32_t instance) : instance_(instance) {}
  void release() noexcept;

  int32_t instance_ = 0;
  bool file_open_ = false;
  bool at_first_line_ = false;  // the next line is the file's first
  bool byte_order_mark_ = false;
  TextEncoding encoding_ = TextEncoding::Utf8;
};

// Every double quote written twice ("" stays "").
std::string DoubleQuoteCsv(std::string_view text);
// Every comma replaced by `replacement` (which may be empty).
std::string ExchangeCommaCsv(std::string_view text, std::string_view replacement);

// File types of Norbel.cfg: [Import] or [Export] FileCount, and per type NN
// (01, 02, ...) the sections ImportFileNN / ExportFileNN with Text and
// Delimiter.
enum class TransferMode : int16_t { Import = 0, Export = 1 };
std::string file_type_section(TransferMode mode, int number);
// The names of types 1 to FileCount, in order ("" for a missing Text).
std::vector<std::string> file_type_names(TransferMode mode);
// The delimiter text of type `number` (from 1): Delimiter, default ",".
std::string file_type_delimiter(TransferMode mode, int number);
// The delimiter an import or export command takes without the file-type
// dialog: "," when FileCount is 0 or less, Delimiter of type 01 (default
// "") when it is 1. False when FileCount asks for the dialog.
bool delimiter_without_dialog(TransferMode mode, std::string& delimiter);

}  // namespace zep::addressbook
