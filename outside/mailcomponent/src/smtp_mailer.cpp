// SMTP sender of the mail component: GMime composes, libcurl sends (see
// smtp_mailer.h).
//
// Order of send(): check the fields, compose the whole message in memory,
// connect, EHLO, MAIL FROM, one RCPT TO per recipient (To, Cc and Bcc),
// DATA with the message (libcurl escapes leading dots), QUIT. The first
// refusal ends the dialogue; nothing is sent before every check passed.
#include "zep/mailcomponent/smtp_mailer.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

#include "curl_session.h"
#include "glib_ptr.h"
#include "zep/mailcomponent/errors.h"

namespace zep::mailcomponent {

namespace {

constexpr int32_t kSmtpPort = 25;
// make_endpoint takes the TLS port before the plain one. Both are int32_t, so a swap in the call
// would still compile.
constexpr int32_t kSmtpTlsPort = 465;
// Cut to 128 characters, plus the four of the two line breaks, the command lets the reply start at
// offset 132, which leaves 123 of the 255 characters for it.
constexpr std::size_t kMaxCommandInDescription = 128;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Fields the composer writes itself; an extra header must not replace them.
constexpr std::array<std::string_view, 10> kComposerFields = {
    "From", "To", "Cc", "Bcc", "Subject", "Date", "Message-Id", "MIME-Version", "Sender", "Reply-To"};

// Throws before the caller stores anything, so a setter that refuses a text keeps its former
// value. `what` starts the error text and must therefore read as a noun phrase.
void refuse_line_break(std::string_view text, const char* what) {
  if (detail::has_line_break(text))
    throw Error(kErrorInvalidField, std::string(what) + " holds a line break");
}

// Accepts 1 to 64 printable ASCII characters without blank or colon, so that the name cannot end
// early or run into its value. The comparisons ignore case, as header names do.
bool header_name_allowed(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // Works for either signedness of char: a byte from 0x80 up is negative and caught by the first
  // test, or above 126 and caught by the second.
  for (char c : name)
    if (c <= ' ' || c >= 127 || c == ':') return false;
  // Content fields describe the MIME body and come from the parts that compose() builds, so the
  // whole prefix is refused.
  if (name.size() >= 8 && g_ascii_strncasecmp(name.data(), "Content-", 8) == 0) return false;
  // Equal length is required first: "Topic" passes although it starts with "To", while "SUBJECT"
  // is refused.
  for (std::string_view field : kComposerFields)
    if (field.size() == name.size() && g_ascii_strncasecmp(field.data(), name.data(), name.size()) == 0)
      return false;
  return true;
}

// "a@b; c@d" and "a@b, c@d" are both lists.
GPtr<InternetAddressList> parse_addresses(std::string_view text, const char* what) {
  std::string list(text);
  std::replace(list.begin(), list.end(), ';', ',');
  GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, list.c_str()));
  // Null comes back without an error for an empty text; a text that is not empty but does not
  // parse raises.
  if (!parsed && !list.empty())
    throw Error(kErrorInvalidField, std::string(what) + " is not an address list");
  return parsed;
}

// Appends the bare addresses in list order: "Ann <a@b>" gives "a@b". Groups are flattened by
// recursion, a null list adds nothing, and an address named twice is kept twice. The strings are
// copies, so they outlive the list.
void collect_mailboxes(InternetAddressList* list, std::vector<std::string>& out) {
  if (list == nullptr) return;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      collect_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      if (addr != nullptr && *addr != '\0') out.emplace_back(addr);
    }
  }
}

// "/tmp/scan/page.tif" gives "page.tif"; a path without a slash is returned whole, and one that
// ends in a slash gives an empty name.
std::string base_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Judges by the end of the name alone, ignoring case, and does not look at the contents:
// "SCAN.TIF" gives image/tiff, an unknown ending application/octet-stream. The returned pointers
// are string literals, so the caller need not keep `name`.
std::pair<const char*, const char*> content_type_of(std::string_view name) {
  std::string lower;
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.ends_with(".tif") || lower.ends_with(".tiff")) return {"image", "tiff"};
  if (lower.ends_with(".pdf")) return {"application", "pdf"};
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return {"image", "jpeg"};
  if (lower.ends_with(".png")) return {"image", "png"};
  if (lower.ends_with(".txt")) return {"text", "plain"};
  return {"application", "octet-stream"};
}

GPtr<GMimeObject> make_text_part(const std::string& text) {
  GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
  // set_text picks the smallest charset that holds the text (us-ascii,
  // iso-8859-1 or utf-8) and records it on the part.
  g_mime_text_part_set_text(part.get(), text.c_str());
  GMimePart* as_part = GMIME_PART(part.get());
  // Must come after set_text, because the choice is made by scanning the content. The 7-bit
  // constraint makes GMime encode text that holds 8-bit characters, so the mail does not depend on
  // the server taking 8-bit data.
  g_mime_part_set_content_encoding(
      as_part, g_mime_part_get_best_content_encoding(as_part, GMIME_ENCODING_CONSTRAINT_7BIT));
  // release() hands over the one reference held here; the cast adds none.
  return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

// `path` is what gets opened, `name` what the recipient sees and what decides the content type.
// add_attachment() checked the file earlier, but it may have gone since, so a failing open still
// has to raise here.
GPtr<GMimeObject> make_file_part(const std::string& path, const std::string& name) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(kErrorAttachmentUnreadable, "the attachment file cannot be opened");
  GPtr<GMimeStream> stream(g_mime_stream_fs_new(fd));  // owns fd
  // Without a stream nobody has taken over the descriptor, so it is closed by hand.
  if (!stream) {
    ::close(fd);
    throw Error(kErrorComposeFailed, "out of memory");
  }
  auto [type, subtype] = content_type_of(name);
  GPtr<GMimePart> part(g_mime_part_new_with_type(type, subtype));
  // The wrapper takes its own reference to the stream and the part one to the wrapper, so both
  // survive the local owners. DEFAULT says that the file's bytes are not encoded yet; the base64
  // set below is applied when the message is written out.
  GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_filename(part.get(), name.c_str());
  g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
  g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
  return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

// Tabs count as plain, line breaks and other control characters do not. An empty value passes too
// and so takes the append_plain_header() path.
bool is_plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c >= ' ' && c < 127); });
}

// An extra header whose value is plain ASCII goes out as written: the device
// that receives it reads it literally, and the composer would turn any word
// too long for one line into encoded words. Long lines are folded before a
// blank only (unfolding gives the value back); a word longer than a line
// stays whole, as header lines may be up to 998 characters and name and
// value together stay far below that.
void append_plain_header(GMimeObject* top, const std::string& name, std::string_view value) {
  // A threshold, not a maximum: the fold comes at the first blank once 76 characters are reached,
  // so a line can run past it by the rest of a word.
  constexpr std::size_t kFoldAt = 76;
  std::string raw = " ";
  // Counts the name, the colon and the blank after it. For a name of 6 characters the count starts
  // at 8, so the earliest fold is before a blank at index 68 of the value.
  std::size_t line = name.size() + 2;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Never fold before trailing blanks: a line of blanks alone is no line.
    if ((value[i] == ' ' || value[i] == '\t') && line >= kFoldAt &&
        value.find_first_not_of(" \t", i) != std::string_view::npos) {
      // The break goes in before the blank, which is then copied as the first character of the
      // next line and marks it as a continuation.
      raw += '\n';
      line = 0;
    }
    raw += value[i];
    ++line;
  }
  raw += '\n';
  // Appended empty just to create the entry, whose raw text is replaced below. Appending, unlike
  // setting, leaves an earlier header of the same name in place, and the new one is the last in
  // the list.
  g_mime_object_append_header(top, name.c_str(), "", nullptr);
  GMimeHeaderList* list = g_mime_object_get_header_list(top);
  GMimeHeader* header = g_mime_header_list_get_header_at(list, g_mime_header_list_get_count(list) - 1);
  if (header == nullptr) throw Error(kErrorComposeFailed, "the header could not be added");
  // The raw value is everything after the colon, which is why it carries its own leading blank and
  // final newline.
  g_mime_header_set_raw_value(header, raw.c_str());
}

std::string domain_of(std::string_view address) {
  size_t at = address.rfind('@');
  std::string domain(at == std::string_view::npos ? std::string_view("localhost") : address.substr(at + 1));
  for (char c : domain)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return "localhost";
  return domain.empty() ? "localhost" : domain;
}

// libcurl's result and the server's last reply, as the component's error.
[[noreturn]] void raise_smtp_failure(CURLcode code, const detail::CurlSession& session) {
  // A reply from the server is examined before libcurl's own code, since it tells more exactly why
  // the mail was refused.
  const std::string& final_line = session.refusal();
  if (final_line.size() >= 3 && std::isdigit(static_cast<unsigned char>(final_line[1])) &&
      std::isdigit(static_cast<unsigned char>(final_line[2]))) {
    std::string_view reply_code = std::string_view(final_line).substr(0, 3);
    // These replies all concern authentication, so they get their own error whatever command they
    // answered.
    if (reply_code == "530" || reply_code == "534" || reply_code == "535" || reply_code == "538")
      throw Error(kErrorSmtpAuthRequired, final_line);
    // The greeting refused: the reply alone; else the command, a blank line
    // and the reply, which the mail sender parses for the reply code.
    if (session.refused_command().empty()) throw Error(kErrorSmtpRefused, final_line);
    // The reply code is read from the description's first 255 characters:
    // a long command (a long recipient address) is cut so that the reply
    // always starts within them.
    std::string command = session.refused_command().substr(0, kMaxCommandInDescription);
    throw Error(kErrorSmtpRefused, command + "\r\n\r\n" + final_line);
  }
  std::string description = session.curl_error().empty() ? curl_easy_strerror(code) : session.curl_error();
  // Reached when there is no reply of the expected form, so libcurl's result alone picks the
  // error. A code not listed here ends as kErrorInternal.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      throw Error(kErrorSmtpConnectFailed, description);
    case CURLE_OPERATION_TIMEDOUT:
      throw Error(kErrorTimedOut, description);
    case CURLE_LOGIN_DENIED:
      throw Error(kErrorSmtpAuthRequired, description);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw Error(kErrorSmtpConnectionLost, description);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
      throw Error(kErrorTlsFailed, description);
    default:
      throw Error(kErrorInternal, description);
  }
}

// Borrows the message text; the string must stay alive and unchanged until the transfer ends.
struct UploadSource {
  const std::string* data;
  size_t offset = 0;
};

// libcurl calls this until it returns 0. With a 10000-byte message and a 4096-byte buffer the
// calls return 4096, 4096, 1808 and then 0. The offset never passes the size, so the subtraction
// cannot wrap.
size_t read_upload(char* buffer, size_t size, size_t count, void* source_ptr) {
  auto* source = static_cast<UploadSource*>(source_ptr);
  size_t n = std::min(size * count, source->data->size() - source->offset);
  std::memcpy(buffer, source->data->data() + source->offset, n);
  source->offset += n;
  return n;
}

}  // namespace

SmtpMailer::SmtpMailer() = default;
SmtpMailer::~SmtpMailer() = default;

void SmtpMailer::set_server(std::string_view server) { server_.assign(server); }
void SmtpMailer::set_port(int32_t port) { port_ = port; }

// Empties the mail but keeps server, port and time-out, so one mailer can send several mails with
// the same connection settings.
void SmtpMailer::clear() {
  to_.clear();
  cc_.clear();
  bcc_.clear();
  from_.clear();
  subject_.clear();
  text_.clear();
  attachments_.clear();
  headers_.clear();
  priority_ = 0;
}

// Only line breaks are checked here; whether the text is an address list shows when compose() or
// send() parses it. The other address setters work alike.
void SmtpMailer::set_to(std::string_view recipients) {
  refuse_line_break(recipients, "the recipient list");
  to_.assign(recipients);
}
void SmtpMailer::set_cc(std::string_view recipients) {
  refuse_line_break(recipients, "the copy list");
  cc_.assign(recipients);
}
void SmtpMailer::set_bcc(std::string_view recipients) {
  refuse_line_break(recipients, "the blind copy list");
  bcc_.assign(recipients);
}
void SmtpMailer::set_from(std::string_view sender) {
  refuse_line_break(sender, "the sender");
  from_.assign(sender);
}
void SmtpMailer::set_subject(std::string_view subject) {
  refuse_line_break(subject, "the subject");
  subject_.assign(subject);
}
// Line breaks are allowed here, as this is the body and not a header line.
void SmtpMailer::set_text(std::string_view text) { text_.assign(text); }

// Reports an unreadable file at once, but reads nothing: compose() opens the file, so it must
// still exist when the mail is sent. Just the base name goes into the mail, not the directory.
void SmtpMailer::add_attachment(std::string_view path) {
  std::string file(path);
  if (::access(file.c_str(), R_OK) != 0)
    throw Error(kErrorAttachmentUnreadable, "the attachment file cannot be read");
  attachments_.push_back({file, base_name(file)});
}

// Headers keep their order, and a name added twice appears twice.
void SmtpMailer::add_header(std::string_view name, std::string_view value) {
  if (!header_name_allowed(name)) throw Error(kErrorInvalidField, "the header name is not allowed");
  refuse_line_break(value, "the header value");
  headers_.emplace_back(std::string(name), std::string(value));
}

// Takes any value; compose() writes X-Priority for 1 to 5 and leaves it out otherwise, as for the
// 0 that clear() sets.
void SmtpMailer::set_priority(uint16_t priority) { priority_ = priority; }
void SmtpMailer::set_timeout_seconds(int32_t seconds) { timeout_seconds_ = seconds; }

// Builds the message from the stored fields without changing them, so it can run again; each run
// takes a new date and Message-Id.
std::string SmtpMailer::compose() const {
  if (!detail::libraries_ready()) throw Error(kErrorNoObject, "the MIME library did not start");
  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  if (!message) throw Error(kErrorComposeFailed, "out of memory");
  struct Field {
    const std::string& text;
    GMimeAddressType type;
    const char* what;
  };
  // The blind copy list is left out on purpose: those recipients appear in the envelope that
  // send() builds, but not in the headers all recipients can read.
  for (const Field& field : {Field{from_, GMIME_ADDRESS_TYPE_FROM, "the sender"},
                             Field{to_, GMIME_ADDRESS_TYPE_TO, "the recipient list"},
                             Field{cc_, GMIME_ADDRESS_TYPE_CC, "the copy list"}}) {
    // parse_addresses() returns null for an empty text, which must not reach the append below.
    if (field.text.empty()) continue;
    GPtr<InternetAddressList> parsed = parse_addresses(field.text, field.what);
    internet_address_list_append(g_mime_message_get_addresses(message.get(), field.type), parsed.get());
  }
  g_mime_message_set_subject(message.get(), subject_.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  std::unique_ptr<char, GFree> id(g_mime_utils_generate_message_id(domain_of(from_).c_str()));
  g_mime_message_set_message_id(message.get(), id.get());
  GMimeObject* top = GMIME_OBJECT(message.get());
  if (priority_ >= 1 && priority_ <= 5)
    g_mime_object_append_header(top, "X-Priority", std::to_string(priority_).c_str(), nullptr);
  for (const auto& [name, value] : headers_) {
    // Plain values bypass GMime's encoding; others need it, because raw 8-bit text does not belong
    // in a header.
    if (is_plain_ascii(value)) {
      append_plain_header(top, name, value);
    } else {
      g_mime_object_append_header(top, name.c_str(), value.c_str(), "utf-8");
    }
  }

  GPtr<GMimeObject> text_part = make_text_part(text_);
  if (attachments_.empty()) {
    // The message takes its own reference, so the local owner may release its own at the end.
    g_mime_message_set_mime_part(message.get(), text_part.get());
  } else {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // The text goes in before the files, so that mail readers show it as the body.
    g_mime_multipart_add(mixed.get(), text_part.get());
    for (const Attachment& attachment : attachments_) {
      GPtr<GMimeObject> part = make_file_part(attachment.path, attachment.name);
      g_mime_multipart_add(mixed.get(), part.get());
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  GMimeFormatOptions* options = g_mime_format_options_new();
  // SMTP lines end in CR LF, so the message is written that way from the start.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  std::unique_ptr<char, GFree> text(g_mime_object_to_string(top, options));
  g_mime_format_options_free(options);
  if (!text) throw Error(kErrorComposeFailed, "the message could not be written");
  return std::string(text.get());
}

// Blocks until the server has taken the mail or the transfer fails, and raises on any failure. The
// stored fields stay, so a caller may try again or call clear().
void SmtpMailer::send() {
  if (!detail::libraries_ready()) throw Error(kErrorNoObject, "the SMTP component could not be created");
  // Envelope: every check before the first byte goes out.
  std::vector<std::string> senders, recipients;
  // The temporary list lives to the end of this statement, long enough for the addresses to be
  // copied out of it.
  if (!from_.empty()) collect_mailboxes(parse_addresses(from_, "the sender").get(), senders);
  for (const std::string* list : {&to_, &cc_, &bcc_})
    if (!list->empty()) collect_mailboxes(parse_addresses(*list, "a recipient list").get(), recipients);
  if (senders.empty()) throw Error(kErrorInvalidField, "the mail has no sender");
  if (recipients.empty()) throw Error(kErrorInvalidField, "the mail has no recipient");
  // Each address is put between angle brackets in an SMTP command, where a bracket or line break
  // of its own would end the argument early.
  for (const auto* addresses : {&senders, &recipients})
    for (const std::string& address : *addresses)
      if (address.find_first_of("<>\r\n") != std::string::npos)
        throw Error(kErrorInvalidField, "an address holds a character not allowed in it");
  // Composed before the session exists, so an attachment that cannot be opened fails without a
  // connection.
  std::string message = compose();

  detail::CurlSession session;
  if (!session.valid()) throw Error(kErrorNoObject, "the SMTP component could not be created");
  detail::Endpoint endpoint = detail::make_endpoint(server_, port_, "smtp", "smtps", kSmtpTlsPort,
                                                    kSmtpPort, kErrorSmtpConnectFailed);
  session.set_common_options(detail::effective_timeout_seconds(timeout_seconds_), endpoint.tls);
  session.record_commands(true);
  CURL* h = session.handle();
  // The URL's path is the name said in EHLO.
  std::string url = endpoint.base_url + "/" + domain_of(senders.front());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  std::string mail_from = "<" + senders.front() + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail_from.c_str());
  std::unique_ptr<curl_slist, SlistFree> rcpt;
  for (const std::string& recipient : recipients) {
    // On failure the old list is untouched and still owned by `rcpt`, so the throw frees it.
    curl_slist* grown = curl_slist_append(rcpt.get(), ("<" + recipient + ">").c_str());
    if (grown == nullptr) throw Error(kErrorInternal, "out of memory");
    // The grown list usually has the same head as before. Giving up ownership first keeps reset()
    // from freeing the list it is about to hold.
    rcpt.release();
    rcpt.reset(grown);
  }
  // libcurl keeps the pointer and does not copy the list, so `rcpt` must live until perform()
  // returns; the same holds for `source` and the message it points to.
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  UploadSource source{&message};
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // The option is read through varargs as a curl_off_t, so the cast has to give exactly that type.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  CURLcode code = session.perform();
  if (code != CURLE_OK) raise_smtp_failure(code, session);
}

}  // namespace zep::mailcomponent
