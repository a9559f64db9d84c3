// Parsing of one received mail with GMime (see mime_message.h).
#include "zep/mailcomponent/mime_message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "curl_session.h"
#include "glib_ptr.h"
#include "zep/mailcomponent/errors.h"

namespace zep::mailcomponent {

namespace {

std::string or_empty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string decode_header_text(std::string_view value) {
  std::string raw(value);
  GString_ decoded(g_mime_utils_header_decode_text(nullptr, raw.c_str()));
  return decoded ? std::string(decoded.get()) : raw;
}

bool is_attachment_disposition(GMimeObject* object) {
  const char* disposition = g_mime_object_get_disposition(object);
  return disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

}  // namespace

std::vector<HeaderLine> parse_header_block(std::string_view raw) {
  if (!detail::libraries_ready()) throw Error(kErrorNoObject, "the MIME library did not start");
  std::vector<HeaderLine> lines;
  std::vector<std::string> raw_values;
  bool last_is_header = false;
  while (!raw.empty()) {
    size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end == std::string_view::npos ? raw.size() : end);
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line that ends the header block
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line: unfolding removes only the line break.
      if (last_is_header) raw_values.back().append(line);
      continue;
    }
    size_t colon = line.find(':');
    last_is_header = colon != std::string_view::npos && colon > 0;
    if (!last_is_header) continue;  // not a header line ("From " of a mbox, garbage)
    lines.push_back({std::string(trim(line.substr(0, colon))), {}});
    raw_values.emplace_back(line.substr(colon + 1));
  }
  for (size_t i = 0; i < lines.size(); ++i) lines[i].value = decode_header_text(trim(raw_values[i]));
  return lines;
}

// The message's GMime tree and the leaf parts that are attachments (borrowed
// from the tree, which the message reference keeps alive).
struct ParsedMessage::Parts {
  GPtr<GMimeMessage> message;
  std::vector<GMimeObject*> attachments;
};

ParsedMessage::ParsedMessage() : parts_(std::make_unique<Parts>()) {}
ParsedMessage::ParsedMessage(ParsedMessage&&) noexcept = default;
ParsedMessage& ParsedMessage::operator=(ParsedMessage&&) noexcept = default;
ParsedMessage::~ParsedMessage() = default;

ParsedMessage ParsedMessage::parse(std::string_view raw) {
  if (!detail::libraries_ready()) throw Error(kErrorNoObject, "the MIME library did not start");
  ParsedMessage parsed;
  parsed.headers_ = parse_header_block(raw);

  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  if (!stream) throw Error(kErrorInternal, "out of memory");
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  parsed.parts_->message.reset(g_mime_parser_construct_message(parser.get(), nullptr));
  GMimeMessage* message = parsed.parts_->message.get();
  if (message == nullptr) return parsed;

  if (InternetAddressList* from = g_mime_message_get_from(message);
      from != nullptr && internet_address_list_length(from) > 0) {
    InternetAddress* address = internet_address_list_get_address(from, 0);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
      address = internet_address_list_length(members) > 0
                    ? internet_address_list_get_address(members, 0) : nullptr;
    }
    if (address != nullptr && INTERNET_ADDRESS_IS_MAILBOX(address)) {
      parsed.from_name_ = or_empty(internet_address_get_name(address));
      parsed.from_address_ = or_empty(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
  }
  parsed.subject_ = or_empty(g_mime_message_get_subject(message));
  parsed.message_id_ = or_empty(g_mime_message_get_message_id(message));

  // Walk the leaves in order; pick the body, collect the attachments.
  std::vector<GMimeObject*> leaves;
  struct IterFree {
    void operator()(GMimePartIter* iter) const { g_mime_part_iter_free(iter); }
  };
  std::unique_ptr<GMimePartIter, IterFree> iter(g_mime_part_iter_new(GMIME_OBJECT(message)));
  if (iter) {
    do {
      GMimeObject* current = g_mime_part_iter_get_current(iter.get());
      if (current != nullptr && (GMIME_IS_PART(current) || GMIME_IS_MESSAGE_PART(current)))
        leaves.push_back(current);
    } while (g_mime_part_iter_next(iter.get()));
  }
  GMimeObject* body_part = nullptr;
  auto named = [](GMimeObject* object) {
    return GMIME_IS_PART(object) && g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
  };
  auto body_candidate = [&](GMimeObject* object, bool plain_only) {
    if (!GMIME_IS_TEXT_PART(object) || is_attachment_disposition(object) || named(object)) return false;
    return !plain_only || g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "plain");
  };
  for (bool plain_only : {true, false}) {
    for (GMimeObject* leaf : leaves)
      if (body_part == nullptr && body_candidate(leaf, plain_only)) body_part = leaf;
  }
  if (body_part != nullptr) {
    GString_ text(g_mime_text_part_get_text(GMIME_TEXT_PART(body_part)));
    parsed.body_ = or_empty(text.get());
  }
  for (GMimeObject* leaf : leaves) {
    if (leaf == body_part) continue;
    // Another rendering of the text (the HTML of an alternative) is no file.
    if (GMIME_IS_TEXT_PART(leaf) && !is_attachment_disposition(leaf) && !named(leaf)) continue;
    parsed.parts_->attachments.push_back(leaf);
  }
  return parsed;
}

std::size_t ParsedMessage::attachment_count() const { return parts_->attachments.size(); }

std::string ParsedMessage::attachment_name(std::size_t index) const {
  if (index >= parts_->attachments.size()) throw Error(kErrorNoSuchMessage, "no such attachment");
  GMimeObject* part = parts_->attachments[index];
  if (GMIME_IS_PART(part)) return or_empty(g_mime_part_get_filename(GMIME_PART(part)));
  return "message.eml";
}

void ParsedMessage::save_attachment(std::size_t index, const std::filesystem::path& path) const {
  if (index >= parts_->attachments.size()) throw Error(kErrorNoSuchMessage, "no such attachment");
  // Decode into memory first: GMime's file stream syncs the disk on every
  // flush, which would cost a disk sync per attachment. Whoever needs the
  // files durable syncs once for all of them.
  GPtr<GMimeStream> decoded(g_mime_stream_mem_new());
  if (!decoded) throw Error(kErrorInternal, "out of memory");
  GMimeObject* part = parts_->attachments[index];
  ssize_t written = 0;
  if (GMIME_IS_PART(part)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content != nullptr) written = g_mime_data_wrapper_write_to_stream(content, decoded.get());
  } else if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) {
    written = g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, decoded.get());
  }
  if (written < 0) throw Error(kErrorSaveFailed, "the attachment could not be decoded");
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) throw Error(kErrorFileExists, "the attachment file already exists");
    throw Error(kErrorSaveFailed, "the attachment file cannot be created");
  }
  bool ok = true;
  for (size_t done = 0; ok && bytes != nullptr && done < bytes->len;) {
    ssize_t n = ::write(fd, bytes->data + done, bytes->len - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw Error(kErrorSaveFailed, "the attachment could not be written");
  }
}

}  // namespace zep::mailcomponent
