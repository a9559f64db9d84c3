// Test peer: SNMP trap messages built byte by byte (BER), for the tests of
// the trap relay and of the trap listener that reads what it forwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zep::testing {

// One BER element: tag, definite length (short or long form), content.
inline std::vector<uint8_t> ber(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = {tag};
  const std::size_t size = content.size();
  if (size < 0x80) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFF) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(size)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline std::vector<uint8_t> ber(uint8_t tag, std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> content;
  for (const auto& part : parts) content.insert(content.end(), part.begin(), part.end());
  return ber(tag, content);
}

// The content bytes of an OBJECT IDENTIFIER given as dotted text.
inline std::vector<uint8_t> oid_content(std::string_view text) {
  std::vector<uint64_t> parts;
  uint64_t value = 0;
  for (char c : text) {
    if (c == '.') {
      parts.push_back(value);
      value = 0;
    } else {
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  parts.push_back(value);
  std::vector<uint64_t> arcs = {parts[0] * 40 + parts[1]};
  arcs.insert(arcs.end(), parts.begin() + 2, parts.end());
  std::vector<uint8_t> out;
  for (uint64_t arc : arcs) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(arc & 0x7F)};
    for (arc >>= 7; arc != 0; arc >>= 7) bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (arc & 0x7F)));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// An SNMPv1 trap (enterprise-specific 1) with one variable `name` holding
// the octet string `payload`.
inline std::vector<uint8_t> v1_trap(std::string_view enterprise, std::string_view name, const std::string& payload,
                                    std::string_view community = "public") {
  const std::vector<uint8_t> value(payload.begin(), payload.end());
  return ber(0x30, {ber(0x02, {0x00}), ber(0x04, std::vector<uint8_t>(community.begin(), community.end())),
                    ber(0xA4, {ber(0x06, oid_content(enterprise)), ber(0x40, {192, 0, 2, 10}), ber(0x02, {0x06}),
                               ber(0x02, {0x01}), ber(0x43, {0x00}),
                               ber(0x30, {ber(0x30, {ber(0x06, oid_content(name)), ber(0x04, value)})})})});
}

}  // namespace zep::testing
