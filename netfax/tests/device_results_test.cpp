// What the library reads out of the device's results: job records with their
// directory (lengths from the device checked), the fax-log sequence numbers
// and their wrap, destination number matching, the walk through a trap
// datagram (malformed ones included), the relay frames, and a trap settling a
// running job of a port in the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "job_record.h"
#include "port_table.h"
#include "snmp_access.h"
#include "table_port.h"
#include "temp_root.h"
#include "trap_bytes.h"
#include "trap_listener.h"
#include "wyvel_log.h"

namespace {

namespace wyvel = zep::wyvel;
using Bytes = std::vector<uint8_t>;

// Checks how device results are parsed, using byte strings built in memory, and how a trap then
// settles a job in the port tables. The small builders write big-endian fields, and item() and
// join() assemble them into directories and records, so an expected value can be traced back to
// its bytes. The trap fixture builds its payloads from the same helpers, wraps them in a datagram,
// hands that straight to analyze_trap() and compares the recorded reports with the port and
// channel state. The log settings are process-wide, so tests that set a log path reset it when
// they finish.
Bytes be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// One directory entry is eight bytes: tag, two zero bytes, length, offset. For example item(193,
// 4, 2) gives 00 C1 00 00 00 04 00 02.
Bytes item(uint16_t tag, uint16_t length, uint16_t offset) {
  Bytes out = be16(tag);
  for (const Bytes& part : {be16(0), be16(length), be16(offset)}) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }
Bytes ip(const std::string& dotted) {
  Bytes out;
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const auto dot = dotted.find('.', at);
    // For the last octet `dot` is npos, so substr() takes the rest of the string; the wrapped `at`
    // that follows is not used again because the loop ends.
    out.push_back(static_cast<uint8_t>(std::stoi(dotted.substr(at, dot - at))));
    at = dot + 1;
  }
  return out;
}

TEST(JobRecords, ValuesAreReadWhereTheDirectorySaysAndOnlyWithinTheBytesReceived) {
  // The first five items tile the 20 data bytes exactly: 2 at 0, 4 at 2, 3 at 6, 4 at 9 and 7 at
  // 13. Item 187 starts right at the end and claims 200 bytes, and 189 has an offset far outside,
  // so one breaks by length and the other by offset.
  const Bytes directory = join({item(118, 2, 0), item(193, 4, 2), item(113, 3, 6), item(510, 4, 9),
                                item(122, 7, 13), item(187, 200, 20), item(189, 2, 0xFFFF)});
  const Bytes data = join({be16(11), be32(0xFFFFFFFE), text(std::string("42\0", 3)), ip("192.0.2.1"),
                           join({be16(2026), {12, 17, 10, 30, 5}})});
  const wyvel::JobRecord record(directory, data);
  EXPECT_EQ(record.u16(118), 11u);
  EXPECT_EQ(record.u32(193), 0xFFFFFFFEu);
  // The stored length of 3 counts the trailing NUL, which text() has to leave out.
  EXPECT_EQ(record.text(113), "42");
  EXPECT_EQ(record.ipv4(510), "192.0.2.1");
  // The seven bytes are a two-byte year followed by one byte each for month, day, hour, minute and
  // second.
  const auto when = record.date_time(122);
  ASSERT_TRUE(when);
  EXPECT_EQ(when->year, 2026);
  EXPECT_EQ(when->month, 12);
  EXPECT_EQ(when->day, 17);
  EXPECT_EQ(when->second, 5);
  // An item whose length or offset leaves the record reads as missing.
  EXPECT_FALSE(record.value(187)) << "length past the end";
  EXPECT_FALSE(record.value(189)) << "offset past the end";
  EXPECT_FALSE(record.value(191)) << "not in the directory";
  // has_tag() answers from the directory alone, so 189 is present even though its value cannot be
  // read.
  EXPECT_TRUE(record.has_tag(189));
  // A directory cut inside an item ends before that item.
  const Bytes cut(directory.begin(), directory.begin() + 12);
  // Twelve bytes hold one whole item and half of the next, so 118 survives the cut and 193 does
  // not.
  EXPECT_TRUE(wyvel::JobRecord(cut, data).value(118));
  EXPECT_FALSE(wyvel::JobRecord(cut, data).value(193));
}

TEST(JobRecords, ASelfDescribingRecordIsRefusedWhenItsCountClaimsMoreItemsThanItHolds) {
  // Here the offset counts from the start of the record: two bytes of item count plus one
  // eight-byte item put the value at 10.
  const Bytes good = join({be16(1), item(118, 2, 10), be16(11)});
  const auto record = wyvel::self_describing_record(good);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->u16(118), 11u);
  // Three items would need 2 + 3 x 8 = 26 bytes, but this record has 12. The next two cases are a
  // record too short for the count itself and the largest possible count with no items behind it.
  EXPECT_FALSE(wyvel::self_describing_record(join({be16(3), item(118, 2, 10), be16(11)})));
  EXPECT_FALSE(wyvel::self_describing_record(Bytes{0x00}));
  EXPECT_FALSE(wyvel::self_describing_record(join({be16(0xFFFF)})));
}

TEST(FaxLogSequence, NumbersInTheRangeAlreadySeenAreOldAlsoAcrossTheWrap) {
  struct Case {
    uint32_t number, top, bottom;
    bool is_new;
  };
  // The range already seen runs from `top` up to `bottom`, both ends included. When top is the
  // larger number the range crosses the wrap: 4294967290 to 4294967295 and then 0 to 5, so 3 is
  // old and 10 is new. A number below the range, such as 99 against 100 to 120, also counts as
  // new.
  const std::vector<Case> cases = {
      {110, 100, 120, false}, {121, 100, 120, true},  {99, 100, 120, true},     {100, 100, 120, false},
      {120, 100, 120, false}, {3, 4294967290u, 5, false}, {10, 4294967290u, 5, true},
      {4294967295u, 4294967290u, 5, false}, {5, 4294967290u, 5, false}, {4294967290u, 4294967290u, 5, false},
      {1, 0, 0, true},        {0, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wyvel::fax_log_record_is_new(c.number, c.top, c.bottom), c.is_new)
        << c.number << " with top " << c.top << " bottom " << c.bottom;
}

TEST(DestinationNumbers, APartFromPToNIsDroppedAndOnlyDigitsStarAndHashCount) {
  struct Case {
    const char* requested;
    const char* dialled;
    bool same;
  };
  // Both sides are reduced before comparing: "03-1111-2222" and "03 1111 2222" each become
  // 0311112222. The number that is one digit short shows that a matching prefix is not enough.
  const std::vector<Case> cases = {
      {"0311112222", "0311112222", true},
      {"03-1111-2222", "03 1111 2222", true},
      {"P1234N0311112222", "0311112222", true},
      {"0311112222", "0311112223", false},
      {"*#12", "*#12", true},
      {"0311112222", "031111222", false},
      {"P12", "P12", true},  // no N: nothing is dropped
  };
  for (const Case& c : cases)
    EXPECT_EQ(wyvel::same_fax_number(c.requested, c.dialled), c.same) << c.requested << " / " << c.dialled;
}

TEST(RelayFrames, RegisterAndUnregisterAreFramedByteForByte) {
  // The leading two-byte length does not count itself: 2 bytes of command plus 15 characters make
  // 17, or 0x11. With no text only the command is counted, giving 2.
  const Bytes reg = wyvel::relay_frame(wyvel::kRelayRegister, "1.3.6.1.4.1.258");
  EXPECT_EQ(Bytes(reg.begin(), reg.begin() + 4), (Bytes{0x00, 0x11, 0x00, 0x02}));
  EXPECT_EQ(std::string(reg.begin() + 4, reg.end()), "1.3.6.1.4.1.258");
  EXPECT_EQ(wyvel::relay_frame(wyvel::kRelayUnregister, ""), (Bytes{0x00, 0x02, 0x00, 0x01}));
}

TEST(TrapWalk, ThePayloadIsTheFirstOctetStringAfterAMatchingIdentifier) {
  const std::string trap_oid = "1.3.6.1.4.1.258.402.1.2.2.1.2";
  // Arcs above 127 take several base-128 bytes, so 258 becomes 82 02 (2 x 128 + 2). The test
  // helper's own encoding serves as the reference.
  EXPECT_EQ(wyvel::oid_bytes(trap_oid), zep::testing::oid_content(trap_oid));
  EXPECT_EQ(wyvel::oid_bytes("1.3.6.1.4.1.2680.1"), zep::testing::oid_content("1.3.6.1.4.1.2680.1"));
  const Bytes wanted = wyvel::oid_bytes(trap_oid);
  // The binding's identifier has an extra ".1" after the wanted one, so the match must accept a
  // longer identifier that begins with the wanted bytes.
  const Bytes good = zep::testing::v1_trap("1.3.6.1.4.1.258.402", trap_oid + ".1", "PAYLOAD");
  zep::testing::TempRoot root;
  wyvel::init_log((root / "Wyvel.Log").c_str(), 1024, 1048576);
  const auto payload = wyvel::trap_payload(good, wanted);
  ASSERT_TRUE(payload);
  EXPECT_EQ(std::string(payload->begin(), payload->end()), "PAYLOAD");

  // Long-form lengths are read; a payload of 300 bytes comes out whole.
  const std::string big(300, 'x');
  // A length of 300 does not fit the one-byte form and is written as 82 01 2C. The identifier here
  // equals the wanted one with nothing after it.
  const auto long_form = wyvel::trap_payload(zep::testing::v1_trap("1.3.6.1.4.1.258.402", trap_oid, big), wanted);
  ASSERT_TRUE(long_form);
  EXPECT_EQ(long_form->size(), 300u);

  struct Case {
    const char* what;
    Bytes datagram;
  };
  Bytes truncated = good;
  // The lengths inside were written for the full datagram, so the outer one now claims three bytes
  // more than there are.
  truncated.resize(good.size() - 3);
  Bytes overlong = good;
  overlong[1] = 0x84;  // a length of four bytes that claims far more than was received
  // The five length bytes spell 1 and one byte does follow, so the width of the length field is
  // the only odd thing about it.
  Bytes five_byte_length = {0x30, 0x85, 0, 0, 0, 0, 1, 0};
  Bytes zero_length_form = {0x30, 0x80, 0x04, 0x01, 'x'};
  const std::vector<Case> malformed = {
      {"other identifier", zep::testing::v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.999.1", "PAYLOAD")},
      {"cut short", truncated},
      {"length beyond the datagram", overlong},
      {"five length bytes", five_byte_length},
      {"indefinite length", zero_length_form},
      {"tag without length", Bytes{0x30}},
      {"empty", Bytes{}},
  };
  for (const Case& c : malformed) EXPECT_FALSE(wyvel::trap_payload(c.datagram, wanted)) << c.what;
  // Takes the process-wide log path off this test's temporary root.
  wyvel::init_log(nullptr, 0, 0);
}

// ---- a trap settling a running job of a port ---------------------------------

using zep::testing::RecordedReports;

class TrapAnalysis : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  // `port` and `channel` point into this table, so it has to stay declared before them: members
  // are initialised in declaration order.
  zep::testing::TablePort table{"192.0.2.2#trap"};
  wyvel::FaxNetJmng* port = table.port;
  wyvel::FaxNetInfo* channel = table.channel;
  // Sent as the requester in a payload, this marks the job as one from this PC.
  std::string own = wyvel::own_address_text();

  void SetUp() override {
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    table.set(16, "Trap");
    // The second number carries a P-to-N part that the device's traps omit, so settling it also
    // depends on the number matching. The reports are cleared last, so that none from the set-up
    // are counted.
    table.wait_for_job(42, {"0311112222", "P99N0322223333"});
    RecordedReports::clear();
  }
  void TearDown() override { wyvel::init_log(nullptr, 0, 0); }

  // A self-describing payload: 113 job name, 118 type, 120 status, 184
  // pages, 187 number, 191 result, 510 requester.
  static std::string payload(const std::string& job, uint16_t type, uint16_t status, const std::string& number,
                             uint32_t result, const std::string& requester) {
    // The values begin after the count and the seven items, at 2 + 8 x 7 = 58.
    const std::size_t items = 7, base = 2 + 8 * items;
    Bytes values = join({text(job), be16(type), be16(status), be16(3), text(number), be32(result), ip(requester)});
    std::size_t at = base;
    // Returns the current offset and then moves past the value, so the items must be listed in the
    // order the values were joined. That holds because a braced list is evaluated left to right.
    // With job "42" and a ten-digit number the offsets are 58, 60, 62, 64, 66, 76 and 80, and the
    // payload ends at 84.
    auto next = [&at](std::size_t length) { const std::size_t offset = at; at += length; return offset; };
    Bytes out = join({be16(items), item(113, static_cast<uint16_t>(job.size()), next(job.size())),
                      item(118, 2, next(2)), item(120, 2, next(2)), item(184, 2, next(2)),
                      item(187, static_cast<uint16_t>(number.size()), next(number.size())), item(191, 4, next(4)),
                      item(510, 4, next(4)), values});
    return std::string(out.begin(), out.end());
  }
  static Bytes trap(const std::string& payload_bytes) {
    return zep::testing::v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.1.2.2.1.2.1", payload_bytes);
  }
  static std::vector<FaxCtrl_Status> seen() { return RecordedReports::all(); }
};

TEST_F(TrapAnalysis, EachDestinationIsSettledByItsTrapAndTheLastEndsTheJob) {
  // Status 12 with result 0 finishes the first destination only; the page count of 3 is the fixed
  // value in payload().
  wyvel::analyze_trap(trap(payload("42", 11, 12, "0311112222", 0, own)), "192.0.2.2");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(seen()[0].pages, 3);
  EXPECT_STREQ(seen()[0].opposite_addr, "0311112222");
  EXPECT_EQ(port->jobs_in_use, 1) << "one destination is still pending";
  EXPECT_EQ(channel->szOpposite_addr[0].pending[0], 0);

  // Status 99 is reported as a failure. As this was the last pending destination, the job and
  // destination counts drop to zero, and the channel keeps the failed status although the first
  // destination finished.
  wyvel::analyze_trap(trap(payload("42", 11, 99, "0322223333", 7, own)), "192.0.2.2");
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].job_status, kFaxCtrlJobFailed);
  EXPECT_EQ(seen()[1].err_code, 7) << "the device's result code replaces -1";
  EXPECT_EQ(channel->szOpposite_addr[1].result, 7);
  EXPECT_EQ(port->jobs_in_use, 0);
  EXPECT_EQ(port->destinations_in_use, 0);
  EXPECT_EQ(channel->status.job_status, kFaxCtrlJobFailed);
  EXPECT_EQ(channel->status.status, kFaxCtrlStatusReady);
}

TEST_F(TrapAnalysis, JobStatusElevenEndsTheDestinationAsCancelled) {
  channel->szOpposite_addr[1].fax_number[0] = '\0';  // one destination only
  // The pending bytes must go along with the number, so that no second destination is left to hold
  // the job open.
  std::memset(channel->szOpposite_addr[1].pending, 0, 4);
  wyvel::analyze_trap(trap(payload("42", 11, 11, "0311112222", 0, own)), "192.0.2.2");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].job_status, kFaxCtrlJobCancelled);
  EXPECT_EQ(seen()[0].err_code, 0);
}

TEST_F(TrapAnalysis, TrapsThatAreNotThisPcsRunningJobSettleNothing) {
  struct Case {
    const char* what;
    Bytes datagram;
    std::string sender;
  };
  // Each case changes one thing in the trap that settles the first destination in the test above.
  // The last overwrites the item count with 0x40, and 64 items would need 514 bytes where the
  // payload has 84.
  const std::vector<Case> cases = {
      {"another PC's job", trap(payload("42", 11, 12, "0311112222", 0, "198.51.100.7")), "192.0.2.2"},
      {"not a PC fax", trap(payload("42", 5, 12, "0311112222", 0, own)), "192.0.2.2"},
      {"unknown job id", trap(payload("43", 11, 12, "0311112222", 0, own)), "192.0.2.2"},
      {"unknown number", trap(payload("42", 11, 12, "0399999999", 0, own)), "192.0.2.2"},
      {"no port of the sender", trap(payload("42", 11, 12, "0311112222", 0, own)), "192.0.2.99"},
      {"other trap identifier",
       zep::testing::v1_trap("1.3.6.1.4.1.258.402", "1.3.6.1.4.1.258.402.9", payload("42", 11, 12, "0311112222", 0, own)),
       "192.0.2.2"},
      {"item table longer than the payload", trap(std::string("\x00\x40", 2) + payload("42", 11, 12, "0311112222", 0, own).substr(2)),
       "192.0.2.2"},
  };
  for (const Case& c : cases) {
    wyvel::analyze_trap(c.datagram, c.sender);
    EXPECT_TRUE(seen().empty()) << c.what;
    // The tables are not reset between cases, so each trap must leave the destination pending for
    // the next one. This also catches a destination settled without a report.
    EXPECT_NE(channel->szOpposite_addr[0].pending[0], 0) << c.what;
  }
  EXPECT_EQ(port->jobs_in_use, 1);
}

}  // namespace
