// The tagged header of an LPR job: what the client writes is what the service
// reads back, and a header cut short yields only its whole records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zep/lpr_records.h"

namespace {

// Builds records by hand, encodes them with zep::lpr and decodes the bytes again, whole or cut at
// chosen lengths. This helper takes at most 255 bytes of value, since the length field is one
// byte: 256 would be stored as 0.
LprTagRecord tag(uint8_t id, const std::string& value) {
  LprTagRecord record{};
  record.tag = id;
  record.length = static_cast<uint8_t>(value.size());
  std::memcpy(record.value, value.data(), value.size());
  return record;
}

TEST(LprTagHeader, RecordsGoBackToBackAndComeBackZeroEnded) {
  std::vector<LprTagRecord> records{tag(0x01, "\x04"), tag(0x0B, ""), tag(0x31, "0312345678"),
                                    tag(0x32, std::string(255, 'x'))};
  std::string bytes = zep::lpr::encode_tag_header(records);
  // The explicit size 5 keeps the final zero byte, which is the length of the empty second record.
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x01\x01\x04\x0B\x00", 5));
  // Each record costs two bytes plus its value: 1, 0, 10 and 255 value bytes give 3, 2, 12 and
  // 257.
  EXPECT_EQ(bytes.size(), 3u + 2u + 12u + 257u);

  bool complete = false;
  std::vector<LprTagRecord> back = zep::lpr::decode_tag_header(bytes, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(back[i].tag, records[i].tag);
    EXPECT_EQ(back[i].length, records[i].length);
    EXPECT_EQ(std::string(back[i].value), std::string(records[i].value, records[i].length));
  }
}

TEST(LprTagHeader, HeaderCutShortKeepsOnlyWholeRecords) {
  std::string whole = zep::lpr::encode_tag_header(std::vector<LprTagRecord>{tag(0x01, "\x04"), tag(0x31, "12345")});
  struct Case {
    std::size_t keep;
    std::size_t records;
    bool complete;
  };
  // The whole header is 3 + 7 = 10 bytes. Cuts at 0, 3 and 10 fall between records and count as
  // complete.
  for (Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{3, 1, true}, Case{4, 1, false}, Case{9, 1, false},
                 Case{10, 2, true}}) {
    // Starts as the opposite of the expected flag, so a decoder that never sets it fails.
    bool complete = !c.complete;
    EXPECT_EQ(zep::lpr::decode_tag_header(whole.substr(0, c.keep), &complete).size(), c.records) << c.keep;
    EXPECT_EQ(complete, c.complete) << c.keep;
  }
}

}  // namespace
