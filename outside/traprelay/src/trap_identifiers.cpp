// BER walk of trap messages; see trap_identifiers.h.
#include "trap_identifiers.h"

namespace traprelay {
namespace {

// Trap messages are taken apart one tag-length-value element at a time, each read moving a span
// forward over the bytes. The outer sequence must hold exactly a version, a community and a trap
// PDU; the PDU is then walked recursively, and each object identifier in it is turned into dotted
// text. A parse failure at any level drops the whole result, so callers never see a partial list.
// Filters are compared with that text.
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kTrapV1 = 0xA4;
constexpr uint8_t kTrapV2 = 0xA7;

struct Element {
  uint8_t tag = 0;
  std::span<const uint8_t> content;
};

// Reads one element at the start of `data` and moves past it.
std::optional<Element> next_element(std::span<const uint8_t>& data) {
  if (data.size() < 2) return std::nullopt;
  Element element;
  element.tag = data[0];
  if ((element.tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags are not SNMP's
  std::size_t length = data[1];
  std::size_t header = 2;
  // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives (1 <<
  // 8) | 0x2C = 300 with a 4-byte header. A count of 0 would be the indefinite form.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || data.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
    header += count;
  }
  // Subtracting from the size, which is at least the header here, avoids the overflow that adding
  // to the length could cause.
  if (length > data.size() - header) return std::nullopt;
  element.content = data.subspan(header, length);
  data = data.subspan(header + length);
  return element;
}

std::optional<std::string> identifier_text(std::span<const uint8_t> content) {
  // A set high bit means that more bytes follow, so the last byte must not have it.
  if (content.empty() || (content.back() & 0x80)) return std::nullopt;
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (uint8_t byte : content) {
    // Checked before the shift, so that no component loses its upper bits.
    if (value > (UINT64_MAX >> 7)) return std::nullopt;
    value = (value << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    if (first) {
      // The first value packs two components as top * 40 + second: 43 gives 1.3 and 120 gives
      // 2.40.
      const uint64_t top = value < 40 ? 0 : (value < 80 ? 1 : 2);
      text = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  return text;
}

// Collects the identifiers of every element in `data`, going into
// constructed elements; false when anything does not parse.
bool collect(std::span<const uint8_t> data, std::vector<std::string>& out, int depth) {
  // Bounds the recursion, so deeply nested input cannot use up the stack.
  if (depth > 8) return false;
  while (!data.empty()) {
    std::optional<Element> element = next_element(data);
    if (!element) return false;
    if (element->tag == kObjectIdentifier) {
      std::optional<std::string> text = identifier_text(element->content);
      if (!text) return false;
      out.push_back(std::move(*text));
    } else if (element->tag & 0x20) {
      if (!collect(element->content, out, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> trap_identifiers(std::span<const uint8_t> message) {
  std::optional<Element> outer = next_element(message);
  // The span has moved past the outer element, so anything left is trailing data.
  if (!outer || outer->tag != kSequence || !message.empty()) return std::nullopt;
  std::span<const uint8_t> body = outer->content;
  std::optional<Element> version = next_element(body);
  std::optional<Element> community = version ? next_element(body) : std::nullopt;
  std::optional<Element> pdu = community ? next_element(body) : std::nullopt;
  // A PDU was read only if the version and community were, so both can be dereferenced here.
  if (!pdu || version->tag != kInteger || community->tag != kOctetString || !body.empty() ||
      (pdu->tag != kTrapV1 && pdu->tag != kTrapV2))
    return std::nullopt;
  std::vector<std::string> identifiers;
  if (!collect(pdu->content, identifiers, 0) || identifiers.empty()) return std::nullopt;
  return identifiers;
}

bool filter_matches(std::string_view filter, std::string_view identifier) {
  if (filter.empty() || !identifier.starts_with(filter)) return false;
  // After the prefix test, unequal sizes mean that the identifier is longer, so the index is in
  // range.
  return identifier.size() == filter.size() || identifier[filter.size()] == '.';
}

}  // namespace traprelay
