// The relay's reading of trap messages: which identifiers a trap carries, and
// which datagrams are not trap messages at all (those are never forwarded).
#include "trap_identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trap_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zep::testing::ber;
using zep::testing::v1_trap;

TEST(TrapIdentifiers, CollectsEveryIdentifierOfTheTrap) {
  // The value holds a zero byte, so its length of 3 is given explicitly; a plain literal would end
  // before the first byte.
  const auto found = traprelay::trap_identifiers(v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.1.2.2.1.2.7",
                                                         std::string("\x00\x01\xff", 3)));
  ASSERT_TRUE(found);
  // The order counts too: the enterprise identifier comes before the variable's name.
  EXPECT_EQ(*found, (std::vector<std::string>{"1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.1.2.2.1.2.7"}));

  // Components above 127 and a first byte above 80 (2.x identifiers).
  const auto wide = traprelay::trap_identifiers(v1_trap("2.999.3", "1.3.6.1.4.1.4294967295", "x"));
  ASSERT_TRUE(wide);
  // BER packs the first two components into one number: 2.999 becomes 2 * 40 + 999 = 1079, which
  // takes two base-128 bytes (0x88 0x37). 4294967295 is the largest 32-bit component and takes
  // five.
  EXPECT_EQ(*wide, (std::vector<std::string>{"2.999.3", "1.3.6.1.4.1.4294967295"}));
}

TEST(TrapIdentifiers, NonTrapsGiveNothing) {
  const Bytes good = v1_trap("1.3.6.1.4.1.258", "1.3.6.1.4.1.258.1", "payload");
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes indefinite = good;
  indefinite[1] = 0x80;
  // 0x85 announces five length bytes; they spell 3, which agrees with the three bytes that follow.
  const Bytes five_length_bytes = {0x30, 0x85, 0, 0, 0, 0, 3, 0x02, 0x01, 0x00};
  Bytes get_request = good;
  // The PDU follows version (3 bytes) and community ("public", 8 bytes).
  get_request[2 + 3 + 8] = 0xA0;
  // The lengths agree here, but 0x86 has its continuation bit set, so the component it begins
  // never ends.
  const Bytes open_identifier = ber(0x30, {ber(0x02, {0x00}), ber(0x04, {'p'}), ber(0xA4, {ber(0x06, {0x2b, 0x86})})});
  const Bytes no_identifier = ber(0x30, {ber(0x02, {0x00}), ber(0x04, {'p'}), ber(0xA4, {ber(0x02, {0x01})})});
  // The trap PDU claims five bytes where three are left, and the identifier inside claims nine
  // where one is left.
  const Bytes inner_overrun = ber(0x30, {ber(0x02, {0x00}), ber(0x04, {'p'}), Bytes{0xA4, 0x05, 0x06, 0x09, 0x2b}});
  struct Case {
    const char* what;
    Bytes message;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"bytes after the message", trailing},
      {"indefinite length", indefinite},
      {"five length bytes", five_length_bytes},
      {"a GET request", get_request},
      {"an identifier cut in a component", open_identifier},
      {"no identifier", no_identifier},
      {"an inner length past its element", inner_overrun},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases) EXPECT_FALSE(traprelay::trap_identifiers(c.message)) << c.what;
}

TEST(TrapIdentifiers, FiltersMatchWholeComponents) {
  struct Case {
    const char* filter;
    const char* identifier;
    bool matches;
  };
  // A plain string prefix test would wrongly accept 258 against 2580 and 25 against 258. A filter
  // longer than the identifier does not match, and an empty one matches nothing rather than
  // everything.
  const Case cases[] = {
      {"1.3.6.1.4.1.258", "1.3.6.1.4.1.258.402.1", true},
      {"1.3.6.1.4.1.258", "1.3.6.1.4.1.258", true},
      {"1.3.6.1.4.1.258", "1.3.6.1.4.1.2580", false},
      {"1.3.6.1.4.1.25", "1.3.6.1.4.1.258", false},
      {"1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258", false},
      {"", "1.3.6.1.4.1.258", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(traprelay::filter_matches(c.filter, c.identifier), c.matches) << c.filter << " " << c.identifier;
}

}  // namespace
