// Tests of the directly connected device's frames: the bytes of a request and
// of a reply head as the command service and the device read them, the
// lengths that decide where a frame ends (hostile ones refused), and the
// command data records.
#include "zep/direct_device_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace dd = zep::direct_device;
using Bytes = std::vector<uint8_t>;

TEST(DirectDeviceFrames, RequestHeadHoldsSequenceLengthCommandAndParameter) {
  const Bytes data = {0xAA, 0xBB, 0xCC};
  const auto frame = dd::encode_request(7, dd::kFetch, dd::kFetchPhoneBook, data);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Bytes{7, 0, 3, 0, 8, 0, 2, 0, 0xAA, 0xBB, 0xCC}));
  const auto decoded = dd::decode_request(*frame);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sequence, 7);
  EXPECT_EQ(decoded->command, dd::kFetch);
  EXPECT_EQ(decoded->parameter, dd::kFetchPhoneBook);
  EXPECT_EQ(decoded->data, data);
}

TEST(DirectDeviceFrames, RequestsWhoseLengthsDoNotHoldTogetherAreRefused) {
  const auto frame = *dd::encode_request(1, dd::kStatus, 0, Bytes{1, 2});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"short head", Bytes(frame.begin(), frame.begin() + 7)},
      {"data cut", Bytes(frame.begin(), frame.end() - 1)},
      {"bytes beyond the length", [&] {
         Bytes longer = frame;
         longer.push_back(0);
         return longer;
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(dd::decode_request(c.bytes)) << c.what;
  EXPECT_FALSE(dd::encode_request(0, dd::kSendDocument, 0, Bytes(dd::kMaxData + 1)));
  EXPECT_EQ(dd::request_length(frame), frame.size());
  EXPECT_FALSE(dd::request_length(std::span(frame).first(7)));
}

TEST(DirectDeviceFrames, ReplyHeadIsTheBusyReplyHead) {
  // A request with data, so that its bytes 8-9 are echoed.
  const auto request = *dd::encode_request(0xFF, dd::kStatus, 0, Bytes{0x12, 0x34, 0x56});
  const auto reply = dd::encode_reply(request, dd::kStatusOk, Bytes{9, 8});
  ASSERT_TRUE(reply);
  // byte 1 wraps to 0; bytes 2-3 = 15 - 5; the command; 3; echo; 2; status.
  EXPECT_EQ(*reply, (Bytes{1, 0, 10, 0, 20, 0, 3, 0, 0x12, 0x34, 2, 0, 0, 9, 8}));
  EXPECT_EQ(dd::reply_length(*reply), reply->size());
  const auto decoded = dd::decode_reply(*reply);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sequence, 0);
  EXPECT_EQ(decoded->command, dd::kStatus);
  EXPECT_EQ(decoded->status, dd::kStatusOk);
  EXPECT_EQ(decoded->data, (Bytes{9, 8}));

  // Without request data the echoed bytes are 0, and a reply without data is 13 bytes.
  const auto bare = *dd::encode_reply(*dd::encode_request(4, dd::kSessionStart, 0), 0x81);
  EXPECT_EQ(bare, (Bytes{1, 5, 8, 0, 1, 0, 3, 0, 0, 0, 2, 0, 0x81}));
}

TEST(DirectDeviceFrames, ReplyLengthNeedsFourBytesAndAtLeastTheHead) {
  struct Case {
    Bytes bytes;
    std::optional<std::size_t> length;
  };
  const Case cases[] = {
      {{1, 1, 8}, std::nullopt},               // length field incomplete
      {{1, 1, 7, 0}, std::nullopt},            // shorter than the head
      {{1, 1, 8, 0}, 13},                      // the head alone
      {{1, 1, 0xFF, 0xFF}, 0xFFFF + 5},        // the longest a device can announce
  };
  for (const Case& c : cases) EXPECT_EQ(dd::reply_length(c.bytes), c.length);
  EXPECT_FALSE(dd::encode_reply(Bytes(7), 0));  // not a whole request head
  EXPECT_FALSE(dd::encode_reply(Bytes(8), 0, Bytes(dd::kMaxReplyData + 1)));
  EXPECT_TRUE(dd::encode_reply(Bytes(8), 0, Bytes(dd::kMaxReplyData)));
}

TEST(DirectDeviceFrames, CapabilityRecordKeepsItsFieldsAtTheirOffsets) {
  const auto request = *dd::encode_request(0, dd::kLocalCapabilities, 0);
  const dd::Capabilities caps{.buffer_kb = 0x0140, .model_name = "ZX-500 Multi", .resolution = 0x0007,
                              .paper = 0x8003};
  const auto reply = *dd::encode_reply(request, dd::kStatusOk, dd::encode_capabilities(caps));
  ASSERT_EQ(reply.size(), dd::kCapabilityReplySize);
  EXPECT_EQ(dd::reply_length(reply), dd::kCapabilityReplySize);
  EXPECT_EQ(reply[50], 0x40);
  EXPECT_EQ(reply[51], 0x01);
  EXPECT_EQ(std::memcmp(reply.data() + 52, "ZX-500 Multi\0", 13), 0);
  EXPECT_EQ(reply[86], 0x07);
  EXPECT_EQ(reply[89], 0x80);
  const auto decoded = dd::decode_capabilities(reply);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->buffer_kb, caps.buffer_kb);
  EXPECT_EQ(decoded->model_name, caps.model_name);
  EXPECT_EQ(decoded->resolution, caps.resolution);
  EXPECT_EQ(decoded->paper, caps.paper);
  EXPECT_FALSE(dd::decode_capabilities(std::span(reply).first(dd::kCapabilityReplySize - 1)));

  // A name longer than its field is cut and still ends inside it.
  const auto cut = dd::encode_capabilities({.model_name = std::string(60, 'M')});
  const auto cut_reply = *dd::encode_reply(request, dd::kStatusOk, cut);
  EXPECT_EQ(dd::decode_capabilities(cut_reply)->model_name, std::string(dd::kCapabilityModelNameSize - 1, 'M'));
}

TEST(DirectDeviceFrames, CommandDataRecordsRoundTrip) {
  const dd::StatusData status{.waiting_faxes = 2, .job_state = dd::kJobDone, .job_number = 513,
                              .job_result = -7, .scans_waiting = 1};
  const auto status_bytes = dd::encode_status(status);
  ASSERT_EQ(status_bytes.size(), dd::kStatusDataSize);
  EXPECT_EQ(status_bytes[0], 2);
  EXPECT_EQ(status_bytes[2], dd::kJobDone);
  EXPECT_EQ(status_bytes[3], 1);  // 513 low byte
  EXPECT_EQ(status_bytes[5], 0xF9);  // -7 low byte
  const auto decoded = dd::decode_status(status_bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->job_number, 513);
  EXPECT_EQ(decoded->job_result, -7);
  EXPECT_FALSE(dd::decode_status(std::span(status_bytes).first(9)));

  auto send = dd::encode_send_document(4096, "0312345678", "FAX0001.tif");
  ASSERT_EQ(send.size(), dd::kSendDocumentDataSize);
  EXPECT_EQ(dd::decode_u32(send), 4096u);
  auto record = dd::decode_send_document(send);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->number, "0312345678");
  EXPECT_EQ(record->name, "FAX0001.tif");
  EXPECT_EQ(send[44], 'F');
  // A peer's fields without terminators end inside their field.
  std::fill(send.begin() + 4, send.end(), 'x');
  record = dd::decode_send_document(send);
  EXPECT_EQ(record->number.size(), dd::kSendNumberSize - 1);
  EXPECT_EQ(record->name.size(), dd::kSendNameSize - 1);

  EXPECT_EQ(dd::decode_u16(dd::encode_u16(0xBEEF)), 0xBEEF);
  EXPECT_EQ(dd::decode_u32(dd::encode_u32(0xCAFEF00D)), 0xCAFEF00Du);
  EXPECT_FALSE(dd::decode_u32(Bytes{1, 2, 3}));
}

}  // namespace
