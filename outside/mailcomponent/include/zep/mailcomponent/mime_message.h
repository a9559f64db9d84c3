// One received mail, parsed: the fields the POP3 side of the mail component
// hands out (sender, subject, body, header lines, attachments).
//
// Built from the raw bytes of a message (RFC 5322 with MIME) by GMime. Every
// text comes out as UTF-8: encoded words are decoded and the charsets of the
// text parts converted. Header lines are the message's own top-level lines
// in their order, unfolded, values decoded; the body is the first text part
// that is not an attachment (text/plain preferred); the attachments are the
// other leaf parts, their content decoded from its transfer encoding when
// saved. Owns its GMime objects; moved, never copied. Not thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zep::mailcomponent {

struct HeaderLine {
  std::string name;
  std::string value;
};

class ParsedMessage {
 public:
  // Parses the raw message. A message that GMime cannot make anything of
  // still parses (an empty body and no attachments); a failing library
  // raises Error kErrorInternal.
  //
  // Header blocks are bounded before any parser sees them, since each field
  // and each item of an address or content field costs the parsers an
  // allocation whatever its size: a block (the message's own, a part's, an
  // embedded message's) holds at most 10,000 of them and 1 MiB, the message
  // at most 100,000 with a part counting one. A message over a bound raises
  // kErrorMessageTooLarge, as one over the answer limit does.
  static ParsedMessage parse(std::string_view raw);

  ParsedMessage(ParsedMessage&&) noexcept;
  ParsedMessage& operator=(ParsedMessage&&) noexcept;
  ~ParsedMessage();

  const std::string& from_name() const { return from_name_; }
  const std::string& from_address() const { return from_address_; }
  const std::string& subject() const { return subject_; }
  const std::string& body() const { return body_; }
  const std::string& message_id() const { return message_id_; }
  const std::vector<HeaderLine>& headers() const { return headers_; }

  std::size_t attachment_count() const;
  // The attachment's file name as the mail gives it (decoded), or "" when
  // the part names none. index from 0.
  std::string attachment_name(std::size_t index) const;
  // Writes the decoded content to a new file at `path`; never replaces a
  // file: Error kErrorFileExists when it exists, kErrorSaveFailed when it
  // cannot be written (a partly written file is removed).
  void save_attachment(std::size_t index, const std::filesystem::path& path) const;

 private:
  struct Parts;
  ParsedMessage();
  std::string from_name_, from_address_, subject_, body_, message_id_;
  std::vector<HeaderLine> headers_;
  std::unique_ptr<Parts> parts_;
};

// The header lines of a raw message's top-level header block, in order,
// unfolded and with encoded words decoded to UTF-8.
std::vector<HeaderLine> parse_header_block(std::string_view raw);

}  // namespace zep::mailcomponent
