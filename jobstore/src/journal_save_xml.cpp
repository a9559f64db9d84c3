// The saved job's XML document (see journal_save_xml.h).
//
// The document goes through libxml2's text writer into memory, in the chosen
// encoding, and from there into the file by an atomic replacement. The XML
// declaration and the line breaks between elements are written raw (the
// writer would end the declaration with a bare LF); the encoding name in the
// declaration is checked against the XML grammar first, so nothing raw can
// break the document.
#include "journal_save_xml.h"

#include <libxml/encoding.h>
#include <libxml/uri.h>
#include <libxml/xmlwriter.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "file_name.h"
#include "zep/atomic_file.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::smarel {
namespace {

// Builds one job's document completely in memory before the target file is touched.
// write_journal_xml settles encoding and namespace, document_elements turns the job and its
// look-ups into ordered name and value pairs, and render_document cleans and writes them. A
// refused step comes back as an empty optional and ends as kJournalNotWritten. libxml2 has to be
// initialised before any of this, which the entry points see to through a once flag.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// A value as an XML 1.0 document can carry it on one line: trimmed, control
// characters as blanks, malformed bytes and non-characters as U+FFFD.
std::string clean_value(std::string_view value) {
  std::string out;
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t length = text::utf8_char_length(value, pos);
    const std::string_view c = value.substr(pos, length);
    const auto first = static_cast<unsigned char>(c[0]);
    // A well-formed character from 0x80 up takes at least two bytes, so a single such byte is
    // malformed and grows into the three bytes of U+FFFD.
    if (length == 1 && first >= 0x80) {
      out += kReplacementCharacter;
    } else if (length == 1 && first < 0x20) {
      // Tab, CR and LF turn into blanks too: XML would allow them, but the value has to stay on
      // one line.
      out += ' ';
    } else if (c == "\xEF\xBF\xBE" || c == "\xEF\xBF\xBF") {
      out += kReplacementCharacter;
    } else {
      out += c;
    }
    pos += length;
  }
  // Trimming comes last so that blanks made from control characters go as well: "\r\nA\n" becomes
  // "A".
  return trim_blanks(out);
}

// Accepts a letter followed by letters, digits, dots, underscores or hyphens: "ISO-8859-1" passes,
// "8859-1" fails on its first character. A quote can therefore never reach the raw declaration.
bool is_encoding_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// The copy supplies the terminating zero that atoi needs and a string_view does not promise. Empty
// or non-numeric text reads as 0, which callers treat like a page count of zero.
int read_number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

std::string date_time_text(std::string_view entry_time) {
  const std::tm time = parse_entry_time(entry_time);
  std::array<char, 64> buffer{};
  // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 4 prints as
  // "2024-05".
  std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return buffer.data();
}

// The label and dev.ini look-ups one document needs.
class Lookups {
 public:
  explicit Lookups(const JournalXmlContext& context)
      : labels_(paths::join(context.label_folder, "Language_Log.ini")),
        devices_(paths::join(context.device_folder, "dev.ini")) {}

  std::string label(const std::string& key) const {
    // The empty default lets callers recognise a label that is not there and choose their own
    // fallback.
    return profile::get_string(labels_, kLabelSection, key, "", settings::kPathBufferSize);
  }
  std::string numbered_label(const char* format, int value) const {
    std::array<char, 32> key{};
    // A value of -12 with "ErrCode%d" gives the key "ErrCode-12". The longest such key, with ten
    // digits and a sign, has 18 characters and fits the buffer.
    std::snprintf(key.data(), key.size(), format, value);
    return label(key.data());
  }
  std::string device_key(std::string_view section, std::string_view key) const {
    return profile::get_string(devices_, section, key, "", settings::kPathBufferSize);
  }

 private:
  std::string labels_;
  std::string devices_;
};

using Elements = std::vector<std::pair<const char*, std::string>>;

// The order of the emplace_back calls is the order in the file. Elements keeps bare pointers to
// the names, so these must be string literals or otherwise outlive the list.
Elements document_elements(const SavedJob& job, const JournalXmlContext& context) {
  const Lookups lookups(context);
  const bool send = job.kind == JournalKind::Send;
  std::string result = lookups.numbered_label("ErrCode%d", job.err_code);
  // Without a label the bare code is shown, so the result is not left empty.
  if (result.empty()) result = std::to_string(job.err_code);

  // The device section stands in the first eight characters of DeviceId.
  const std::string section(text::utf8_cut(trim_blanks(job.device_id), 8));
  std::string device_name = section == kNoDeviceSection ? lookups.label("NoTargetDevice")
                                                        : lookups.device_key(section, "DisplayName");
  std::string device_location = lookups.device_key(section, "Port");

  Elements elements;
  elements.emplace_back("type", send ? "Send" : "Receive");
  elements.emplace_back("status", lookups.numbered_label("Status%d", job.status));
  elements.emplace_back("result", result);
  elements.emplace_back("dateTime", date_time_text(job.entry_time));
  if (send) {
    elements.emplace_back("totalPages", job.pages);
    std::string sent = job.cs_pages;
    // The label replaces the count only when both conditions hold: "0" with code -12 shows the
    // label, "0" with any other code stays "0".
    if (read_number(sent) == 0 && job.err_code == -12) sent = lookups.label("ErrSendPage");
    elements.emplace_back("pageSent", sent);
    elements.emplace_back("pcName", job.com_name);
    elements.emplace_back("recipient", job.cs_name);
    elements.emplace_back("faxNo", mask_fax_number(job.cs_number));
  } else {
    std::string total = job.cs_pages;
    // Unlike the send branch, a zero count alone brings in the label here, whatever err_code says.
    if (read_number(total) == 0) total = lookups.label("ErrRecvPage");
    elements.emplace_back("totalPages", total);
    // With device type 0 the element is still written, only empty, so the set of elements stays
    // the same.
    elements.emplace_back("tsi", job.device_type != 0 ? job.cs_remote : std::string());
  }
  elements.emplace_back("deviceName", device_name);
  elements.emplace_back("deviceLocation", device_location);
  elements.emplace_back("fileName", context.file_name);
  return elements;
}

struct WriterDeleter {
  void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct BufferDeleter {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// The whole document in `encoding`, or nullopt when libxml2 refused a step.
std::optional<std::string> render_document(const Elements& elements, const std::string& encoding,
                                           const std::string& xmlns) {
  // Declared outside the writer's block because the writer still flushes into this buffer while it
  // is being freed.
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
  if (!buffer) return std::nullopt;
  // UTF-8 needs no encoder; any other name has been checked by usable_encoding.
  xmlCharEncodingHandlerPtr encoder =
      text::equals_ignore_case(encoding, "UTF-8") ? nullptr : xmlFindCharEncodingHandler(encoding.c_str());
  xmlOutputBufferPtr output = xmlOutputBufferCreateBuffer(buffer.get(), encoder);
  if (output == nullptr) return std::nullopt;
  {
    // The writer owns the output buffer from here and flushes it when freed.
    std::unique_ptr<xmlTextWriter, WriterDeleter> writer(xmlNewTextWriter(output));
    if (!writer) return std::nullopt;
    xmlTextWriterPtr w = writer.get();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n";
    // From here each step runs only if the ones before it succeeded; a negative return makes ok
    // false and skips the rest.
    bool ok = xmlTextWriterWriteRaw(w, x(declaration.c_str())) >= 0;
    ok = ok && xmlTextWriterStartElementNS(w, x("n"), x("ravelle"), x(xmlns.c_str())) >= 0;
    ok = ok && xmlTextWriterWriteRaw(w, x("\r\n\t")) >= 0;
    ok = ok && xmlTextWriterStartElement(w, x("log")) >= 0;
    // The attribute has to follow the start of the element directly: the next raw write closes the
    // start tag.
    ok = ok && xmlTextWriterWriteAttribute(w, x("no"), x("1")) >= 0;
    for (const auto& [name, value] : elements) {
      ok = ok && xmlTextWriterWriteRaw(w, x("\r\n\t\t")) >= 0;
      ok = ok && xmlTextWriterWriteElement(w, x(name), x(clean_value(value).c_str())) >= 0;
    }
    ok = ok && xmlTextWriterWriteRaw(w, x("\r\n\t")) >= 0;
    ok = ok && xmlTextWriterEndElement(w) >= 0;  // log
    ok = ok && xmlTextWriterWriteRaw(w, x("\r\n")) >= 0;
    ok = ok && xmlTextWriterEndElement(w) >= 0;  // n:ravelle
    ok = ok && xmlTextWriterWriteRaw(w, x("\r\n")) >= 0;
    ok = ok && xmlTextWriterFlush(w) >= 0;
    if (!ok) return std::nullopt;
  }
  const xmlChar* content = xmlBufferContent(buffer.get());
  // The explicit length keeps zero bytes, which an encoding such as UTF-16 puts inside the text.
  return std::string(reinterpret_cast<const char*>(content), static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// The namespace a document declares: the configured one when it is a URI a
// reader accepts, else the journal's own.
std::string usable_namespace(const std::string& configured) {
  if (configured.empty()) return std::string(kDefaultJournalNamespace);
  // The parse serves only as a yes or no; the configured text itself is returned unchanged.
  xmlURIPtr uri = xmlParseURI(configured.c_str());
  if (uri == nullptr) return std::string(kDefaultJournalNamespace);
  xmlFreeURI(uri);
  return configured;
}

}  // namespace

void initialise_libxml() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it has finished, so none goes on with a
  // half-initialised library.
  std::call_once(once, [] { xmlInitParser(); });
}

// Hidden characters become blanks in visible and stars in mask. "P12N345" gives "**345";
// "12P34N56" gives "12", four blanks, "56**". A stretch with no "N" hides everything to the end.
std::string mask_fax_number(std::string_view number) {
  number = text::utf8_cut(number, 259);
  std::string visible;
  std::string mask;
  bool hidden = false;
  std::size_t last_p = std::string_view::npos;
  for (std::size_t pos = 0; pos < number.size();) {
    const std::size_t length = text::utf8_char_length(number, pos);
    const std::string_view c = number.substr(pos, length);
    if (!hidden && c == "P") {
      hidden = true;
      // Holds the start of the latest hidden stretch; a further "P" inside a stretch does not move
      // it and earns no star.
      last_p = pos;
      visible += ' ';
    } else if (hidden) {
      if (c == "N") {
        hidden = false;
      } else if (c != "P") {
        mask += '*';
      }
      visible += ' ';
    } else {
      visible += c;
    }
    pos += length;
  }
  visible = trim_blanks(visible);
  // The latest stretch decides the side for all stars: "P1N2P3N" gives "2**". With nothing hidden
  // the mask is empty and the side makes no difference.
  return last_p == std::string_view::npos || last_p == 0 ? mask + visible : visible + mask;
}

std::string usable_encoding(std::string_view configured) {
  initialise_libxml();
  const std::string name(configured);
  // Only this exact spelling skips the checks; a name that passes them is returned as configured.
  if (name == "UTF-8") return name;
  if (!is_encoding_name(name)) return "UTF-8";
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
  if (handler == nullptr) return "UTF-8";
  // The handler was opened only to prove that the encoding exists; render_document looks up its
  // own.
  xmlCharEncCloseFunc(handler);
  return name;
}

int32_t write_journal_xml(const std::string& path, const SavedJob& job, const JournalXmlContext& context) {
  try {
    initialise_libxml();
    const std::string encoding = usable_encoding(context.encoding);
    const std::string xmlns = usable_namespace(context.xmlns);
    const auto document = render_document(document_elements(job, context), encoding, xmlns);
    // A failed rendering stops before the replacement, so the old file is not touched.
    if (!document || !atomic_file::replace(path, *document)) return kJournalNotWritten;
    return 0;
  } catch (...) {
    // Exceptions, such as running out of memory, become the same return code, so callers need to
    // check only the result.
    return kJournalNotWritten;
  }
}

}  // namespace zep::smarel
