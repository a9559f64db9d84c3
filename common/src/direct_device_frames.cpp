// Encoding and decoding of the directly connected device's frames (layout in
// zep/direct_device_frames.h). Pure functions over byte spans; every integer
// is put and taken byte by byte, little-endian.
#include "zep/direct_device_frames.h"

#include "zep/text.h"

namespace zep::direct_device {

namespace {

// Builds and takes apart the request and reply frames of a directly connected device, along with
// the fixed records carried in their data. The length functions work out a frame's full size from
// its first bytes, so a stream reader can tell how much to collect; the frame decoders then demand
// exactly that size. The get and put helpers check no bounds, so their callers test or allocate
// the size first. Input that is too short or does not fit gives nullopt.
uint16_t get_u16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void put_u16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before the shift; a plain byte would become an int, and
// shifting it by 24 could reach the sign bit.
uint32_t get_u32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void put_text(std::vector<uint8_t>& bytes, std::size_t at, std::size_t size, std::string_view value) {
  text::copy_to_field(std::span<char>(reinterpret_cast<char*>(bytes.data()) + at, size), value);
}

// A peer's text field may lack its terminator: it ends inside the field.
std::string get_text(std::span<const uint8_t> bytes, std::size_t at, std::size_t size) {
  const auto field = text::read_field(std::span<const char>(reinterpret_cast<const char*>(bytes.data()) + at, size));
  // The cut to size - 1 keeps the terminator's place free even when the peer filled the field: a
  // 16-byte field yields at most 15 bytes.
  return std::string(text::utf8_cut(field, size - 1));
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_request(uint8_t sequence, uint16_t command, uint16_t parameter,
                                                   std::span<const uint8_t> data) {
  // Tested before the size is narrowed to 16 bits for the length field.
  if (data.size() > kMaxData) return std::nullopt;
  std::vector<uint8_t> frame(kRequestHeadSize);
  frame[0] = sequence;
  // The request's length field counts the data alone, without the head. Byte 1 is not set and
  // stays zero.
  put_u16(frame, 2, static_cast<uint16_t>(data.size()));
  put_u16(frame, 4, command);
  put_u16(frame, 6, parameter);
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

// Here nullopt means that the head is not complete yet, not that the frame is bad. A length field
// of 5 gives the head size plus 5.
std::optional<std::size_t> request_length(std::span<const uint8_t> bytes) {
  if (bytes.size() < kRequestHeadSize) return std::nullopt;
  return kRequestHeadSize + get_u16(bytes, 2);
}

std::optional<Request> decode_request(std::span<const uint8_t> frame) {
  const auto length = request_length(frame);
  // Missing and surplus bytes are both refused, so a caller reading a stream must cut the frame
  // out first.
  if (!length || *length != frame.size()) return std::nullopt;
  Request request;
  request.sequence = frame[0];
  request.command = get_u16(frame, 4);
  request.parameter = get_u16(frame, 6);
  request.data.assign(frame.begin() + kRequestHeadSize, frame.end());
  return request;
}

// Needs the request being answered, because its sequence, command and the two bytes after its
// parameter go into the reply head.
std::optional<std::vector<uint8_t>> encode_reply(std::span<const uint8_t> request, uint8_t status,
                                                 std::span<const uint8_t> data) {
  if (request.size() < kRequestHeadSize || data.size() > kMaxReplyData) return std::nullopt;
  std::vector<uint8_t> frame(kReplyHeadSize);
  frame[0] = 1;
  // The reply carries the request's sequence plus one; the cast wraps 255 to 0.
  frame[1] = static_cast<uint8_t>(request[0] + 1);
  // Unlike in a request, this length covers head and data, less kReplyLengthBias, which
  // reply_length adds back.
  put_u16(frame, 2, static_cast<uint16_t>(kReplyHeadSize + data.size() - kReplyLengthBias));
  frame[4] = request[4];
  frame[5] = request[5];
  put_u16(frame, 6, 3);
  // A request without these two bytes leaves zeros in their place.
  if (request.size() >= 10) {
    frame[8] = request[8];
    frame[9] = request[9];
  }
  put_u16(frame, 10, 2);
  frame[12] = status;
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

std::optional<std::size_t> reply_length(std::span<const uint8_t> bytes) {
  // Only the bytes up to the end of the length field are needed, so the size is known before the
  // whole head has arrived.
  if (bytes.size() < kReplyLengthFieldEnd) return std::nullopt;
  const std::size_t length = get_u16(bytes, 2) + kReplyLengthBias;
  // A length that cannot even hold the head is refused; decode_reply relies on this when it reads
  // byte 12.
  if (length < kReplyHeadSize) return std::nullopt;
  return length;
}

std::optional<Reply> decode_reply(std::span<const uint8_t> frame) {
  const auto length = reply_length(frame);
  if (!length || *length != frame.size()) return std::nullopt;
  Reply reply;
  // This is the byte as received, so it equals the request's sequence plus one, and a caller
  // matching the two must allow for that.
  reply.sequence = frame[1];
  reply.command = get_u16(frame, 4);
  reply.status = frame[12];
  reply.data.assign(frame.begin() + kReplyHeadSize, frame.end());
  return reply;
}

std::vector<uint8_t> encode_capabilities(const Capabilities& caps) {
  // The record is filled at offsets counted from the start of a whole reply frame. Only the part
  // behind the head is returned, ready to be the data of encode_reply.
  std::vector<uint8_t> record(kCapabilityReplySize);
  put_u16(record, kCapabilityBufferKbAt, caps.buffer_kb);
  put_text(record, kCapabilityModelNameAt, kCapabilityModelNameSize, caps.model_name);
  put_u16(record, kCapabilityResolutionAt, caps.resolution);
  put_u16(record, kCapabilityPaperAt, caps.paper);
  return {record.begin() + kReplyHeadSize, record.end()};
}

// Takes the whole reply frame with its head, unlike decode_status, which takes the data alone. A
// longer frame is accepted and the rest ignored.
std::optional<Capabilities> decode_capabilities(std::span<const uint8_t> frame) {
  if (frame.size() < kCapabilityReplySize) return std::nullopt;
  Capabilities caps;
  caps.buffer_kb = get_u16(frame, kCapabilityBufferKbAt);
  caps.model_name = get_text(frame, kCapabilityModelNameAt, kCapabilityModelNameSize);
  caps.resolution = get_u16(frame, kCapabilityResolutionAt);
  caps.paper = get_u16(frame, kCapabilityPaperAt);
  return caps;
}

std::vector<uint8_t> encode_status(const StatusData& status) {
  std::vector<uint8_t> bytes(kStatusDataSize);
  put_u16(bytes, 0, status.waiting_faxes);
  bytes[2] = status.job_state;
  put_u16(bytes, 3, status.job_number);
  // The signed result travels as its bit pattern: -1 becomes four bytes of FF, and decode_status
  // casts it back to -1.
  put_u32(bytes, 5, static_cast<uint32_t>(status.job_result));
  bytes[9] = status.scans_waiting;
  return bytes;
}

std::optional<StatusData> decode_status(std::span<const uint8_t> data) {
  // Longer data passes and the surplus is ignored, here as in decode_send_document.
  if (data.size() < kStatusDataSize) return std::nullopt;
  StatusData status;
  status.waiting_faxes = get_u16(data, 0);
  status.job_state = data[2];
  status.job_number = get_u16(data, 3);
  status.job_result = static_cast<int32_t>(get_u32(data, 5));
  status.scans_waiting = data[9];
  return status;
}

std::vector<uint8_t> encode_send_document(uint32_t document_length, std::string_view number,
                                          std::string_view name) {
  // The record starts zeroed, so bytes that no field covers go out as zero.
  std::vector<uint8_t> bytes(kSendDocumentDataSize);
  put_u32(bytes, 0, document_length);
  put_text(bytes, kSendNumberAt, kSendNumberSize, number);
  put_text(bytes, kSendNameAt, kSendNameSize, name);
  return bytes;
}

std::optional<SendDocumentData> decode_send_document(std::span<const uint8_t> data) {
  if (data.size() < kSendDocumentDataSize) return std::nullopt;
  SendDocumentData record;
  record.document_length = get_u32(data, 0);
  record.number = get_text(data, kSendNumberAt, kSendNumberSize);
  record.name = get_text(data, kSendNameAt, kSendNameSize);
  return record;
}

// The low byte comes first: 0x1234 gives 34 12.
std::vector<uint8_t> encode_u16(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

std::vector<uint8_t> encode_u32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

std::optional<uint16_t> decode_u16(std::span<const uint8_t> data) {
  // Only the first two bytes count; more are ignored.
  if (data.size() < 2) return std::nullopt;
  return get_u16(data, 0);
}

std::optional<uint32_t> decode_u32(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  return get_u32(data, 0);
}

}  // namespace zep::direct_device
