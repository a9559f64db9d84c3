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

// The next line of `raw` without its line break; `raw` moves past it.
std::string_view next_line(std::string_view& raw) {
  const size_t end = raw.find('\n');
  std::string_view line = raw.substr(0, end == std::string_view::npos ? raw.size() : end);
  raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_folded(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

// Where a header line's name ends, or npos when the line is no header line.
size_t header_colon(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == 0 ? std::string_view::npos : colon;
}

bool ends_with_nocase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - end.size(), end.data(), end.size()) == 0;
}

// A field whose value the MIME library splits into parts of its own: the
// address fields (their Resent- forms too) and the content fields.
bool is_structured(std::string_view name) {
  return (name.size() >= 8 && g_ascii_strncasecmp(name.data(), "content-", 8) == 0) ||
         ends_with_nocase(name, "from") || ends_with_nocase(name, "sender") || ends_with_nocase(name, "to") ||
         ends_with_nocase(name, "cc");
}

// The items a structured value can hold (addresses, groups, angle
// addresses, comments, parameters), each of which the MIME library
// allocates: the value's separators and its gaps between words.
size_t value_items(std::string_view value) {
  size_t items = 0;
  bool in_gap = true;  // a leading gap is no item
  for (char c : value) {
    const bool gap = c == ' ' || c == '\t';
    if (gap && !in_gap) ++items;
    in_gap = gap;
    if (c == ',' || c == ';' || c == ':' || c == '<' || c == '(' || c == '=') ++items;
  }
  return items;
}

bool contains_nocase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return false;
  for (size_t i = 0; i + what.size() <= text.size(); ++i)
    if (g_ascii_strncasecmp(text.data() + i, what.data(), what.size()) == 0) return true;
  return false;
}

// One header block as the bounds see it.
struct BlockTally {
  size_t fields = 0;
  size_t bytes = 0;
  std::string content_type;  // the first 128 bytes of the Content-Type value, unfolded
  bool in_structured = false;  // the last field, which folded lines continue
  bool in_content_type = false;
  bool has_content_type = false;

  void add_line(std::string_view line) {
    ++fields;
    bytes += line.size();
    if (is_folded(line)) {
      if (in_structured) fields += value_items(line);
      if (in_content_type) content_type.append(line.substr(0, 128 - std::min<size_t>(128, content_type.size())));
      return;
    }
    const size_t colon = header_colon(line);
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = line.substr(colon + 1);
    in_structured = is_structured(name);
    if (in_structured) fields += value_items(value);
    in_content_type = name.size() == 12 && g_ascii_strncasecmp(name.data(), "content-type", 12) == 0;
    if (in_content_type) {
      has_content_type = true;
      content_type.assign(value.substr(0, 128));
    }
  }
};

// The message's header blocks against the bounds, before any parser sees it:
// the description of the first bound it passes, or "" when it keeps them all.
//
// A header block costs the parsers an allocation per field and per item of
// an address or content field's value, whatever their size (a mail of short "a:" lines costs a
// hundred times its bytes), so these are counted, not bytes alone. The walk
// follows the MIME parser's view loosely and always counts at least what it
// parses: a header block ends at a blank line or at a line that is no header
// line; once a block has named a multipart type, every line that begins with
// "--" may be a part's boundary and starts a part (one field) whose header
// block follows; the block after a block that
// names a message type (or names none inside a digest) holds an embedded
// message's headers. The message's own block is also counted as
// parse_header_block reads it, up to its blank line.
std::string header_bounds_passed(std::string_view raw) {
  constexpr size_t kMaxBlockFields = 10000;
  constexpr size_t kMaxBlockBytes = size_t{1} << 20;
  constexpr size_t kMaxMessageFields = 100000;
  auto over = [](const BlockTally& block) {
    return block.fields > kMaxBlockFields || block.bytes > kMaxBlockBytes;
  };
  const std::string too_large = "the header block holds more than " + std::to_string(kMaxBlockFields) +
                                " fields or " + std::to_string(kMaxBlockBytes) + " bytes";

  // The message's own block, as parse_header_block reads it.
  BlockTally own;
  for (std::string_view rest = raw; !rest.empty();) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    if (is_folded(line) || header_colon(line) != std::string_view::npos) own.add_line(line);
    if (over(own)) return too_large;
  }

  // Every block, as the MIME parser reads the message.
  size_t total = 0;
  bool in_headers = true;
  bool multipart_seen = false;
  bool digest_seen = false;
  BlockTally block;
  auto end_block = [&]() {
    total += block.fields;
    const bool message = contains_nocase(block.content_type, "message/") || (!block.has_content_type && digest_seen);
    multipart_seen = multipart_seen || contains_nocase(block.content_type, "multipart");
    digest_seen = digest_seen || contains_nocase(block.content_type, "digest");
    block = BlockTally();
    return message;
  };
  for (std::string_view rest = raw; !rest.empty();) {
    const std::string_view line = next_line(rest);
    if (multipart_seen && line.starts_with("--")) {
      if (in_headers) end_block();
      ++total;
      in_headers = true;
    } else if (in_headers) {
      if (line.empty()) {
        in_headers = end_block();
      } else if (is_folded(line) || header_colon(line) != std::string_view::npos) {
        block.add_line(line);
        if (over(block)) return too_large;
      } else {
        end_block();
        in_headers = false;
      }
    }
    if (total + block.fields > kMaxMessageFields)
      return "the header blocks hold more than " + std::to_string(kMaxMessageFields) + " fields";
  }
  return {};
}

}  // namespace

std::vector<HeaderLine> parse_header_block(std::string_view raw) {
  if (!detail::libraries_ready()) throw Error(kErrorNoObject, "the MIME library did not start");
  std::vector<HeaderLine> lines;
  std::vector<std::string> raw_values;
  bool last_is_header = false;
  while (!raw.empty()) {
    std::string_view line = next_line(raw);
    if (line.empty()) break;  // the blank line that ends the header block
    if (is_folded(line)) {
      // A folded line: unfolding removes only the line break.
      if (last_is_header) raw_values.back().append(line);
      continue;
    }
    size_t colon = header_colon(line);
    last_is_header = colon != std::string_view::npos;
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
  // Over the bounds, the message fails alone, like one over the answer limit.
  if (const std::string passed = header_bounds_passed(raw); !passed.empty())
    throw Error(kErrorMessageTooLarge, passed);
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
