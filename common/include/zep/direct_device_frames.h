// Frames of the directly connected device: what the device-control side sends
// through the command service and the port library to the device on its port,
// and what the device answers. The command service itself reads only a few
// bytes of a request (the command code at 4-5, byte 0, bytes 6-9); everything
// else here is this suite's own protocol with its device.
//
// Request: an 8-byte head and the command's data.
//   0     sequence (the reply carries it plus one at byte 1)
//   1     0
//   2-3   data length (16-bit, the bytes after the head)
//   4-5   command (16-bit)
//   6-7   parameter (16-bit)
// Reply: the 13-byte head of the service's busy reply and the command's data.
//   0     1
//   1     request byte 0 plus one (modulo 256)
//   2-3   frame length minus 5 (so a reply is bytes 2-3 + 5 bytes long)
//   4-5   the request's command
//   6-7   3
//   8-9   the request's bytes 8-9 (its first two data bytes, 0 without data)
//   10-11 2
//   12    status: kStatusOk, kStatusNothing, kStatusFailed, or 0x80 and up
//         for a refusal by the service's session rule or busy matrix
// All integers are little-endian.
//
// What each command carries (data after the head):
//   1 session start, 3 END SESSION: nothing either way.
//   4 local capabilities: the reply is the capability record (kCapability*).
//   20 status: the reply's data is StatusData.
//   9 send a document: request SendDocumentData; reply data a 16-bit job
//     number; the document's bytes follow as raw writes.
//   8 fetch (parameter kFetchReceivedFax or kFetchPhoneBook): reply data a
//     32-bit length (status kStatusNothing and no data when there is nothing);
//     that many raw bytes follow, read with raw reads. The phone book comes as
//     CSV text in the device's code page, Shift_JIS (CP932).
//   14 scan: reply data a 32-bit length of the TIFF that follows as raw bytes
//     (kStatusNothing: no page on the glass); 18 ends the scan, nothing either way.
//   40 cancel: request data the 16-bit job number; nothing back.
//
// Every helper here is pure: no I/O, no state, safe from any thread. Decoders
// take bytes from the device or a client as hostile and answer nullopt for a
// frame whose lengths do not hold together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zep::direct_device {

// Command codes.
inline constexpr uint16_t kSessionStart = 1;
inline constexpr uint16_t kEndSession = 3;
inline constexpr uint16_t kLocalCapabilities = 4;
inline constexpr uint16_t kFetch = 8;
inline constexpr uint16_t kSendDocument = 9;
inline constexpr uint16_t kScan = 14;
inline constexpr uint16_t kScanEnd = 18;
inline constexpr uint16_t kStatus = 20;
inline constexpr uint16_t kCancelJob = 40;

// Parameters of kFetch.
inline constexpr uint16_t kFetchReceivedFax = 1;
inline constexpr uint16_t kFetchPhoneBook = 2;

// Reply statuses at byte 12.
inline constexpr uint8_t kStatusOk = 0;
inline constexpr uint8_t kStatusNothing = 1;  // no waiting fax, no page to scan
inline constexpr uint8_t kStatusFailed = 2;   // the device refused the command
inline constexpr uint8_t kStatusBusyBase = 0x80;

// Frame geometry.
inline constexpr std::size_t kRequestHeadSize = 8;
inline constexpr std::size_t kReplyHeadSize = 13;
inline constexpr std::size_t kReplyLengthBias = 5;  // reply length = bytes 2-3 + 5
inline constexpr std::size_t kReplyLengthFieldEnd = 4;  // bytes needed to know a reply's length
inline constexpr std::size_t kMaxData = 0xFFFF;  // request data length is 16-bit
inline constexpr std::size_t kMaxReplyData = 0xFFFF + kReplyLengthBias - kReplyHeadSize;

// The capability record (the whole reply of command 4, kept by the service).
inline constexpr std::size_t kCapabilityBufferKbAt = 50;    // 16-bit: device buffer in KB
inline constexpr std::size_t kCapabilityModelNameAt = 52;   // zero-padded text
inline constexpr std::size_t kCapabilityModelNameSize = 34;
inline constexpr std::size_t kCapabilityResolutionAt = 86;  // 16-bit resolution bits
inline constexpr std::size_t kCapabilityPaperAt = 88;       // 16-bit paper-size bits
inline constexpr std::size_t kCapabilityReplySize = 90;

// Job states in StatusData.
inline constexpr uint8_t kJobNone = 0;
inline constexpr uint8_t kJobRunning = 1;
inline constexpr uint8_t kJobDone = 2;

// Data of a status reply (command 20), 10 bytes on the line:
//   0-1 waiting faxes, 2 job state, 3-4 job number, 5-8 job result,
//   9 scans waiting.
struct StatusData {
  uint16_t waiting_faxes = 0;  // received faxes the device holds
  uint8_t job_state = 0;       // kJobNone, kJobRunning, kJobDone: the last document sent
  uint16_t job_number = 0;     // that job's number (0: none yet)
  int32_t job_result = 0;      // 0 delivered, else the device's error; valid at kJobDone
  uint8_t scans_waiting = 0;   // pages waiting on the scanner
};
inline constexpr std::size_t kStatusDataSize = 10;

// Data of a send request (command 9), 108 bytes on the line:
//   0-3 document length, 4-43 dialled number, 44-107 the document's bare
//   file name (both texts zero-terminated inside their field).
struct SendDocumentData {
  uint32_t document_length = 0;  // raw bytes that follow the reply
  std::string number;
  std::string name;
};
inline constexpr std::size_t kSendDocumentDataSize = 108;
inline constexpr std::size_t kSendNumberAt = 4;
inline constexpr std::size_t kSendNumberSize = 40;
inline constexpr std::size_t kSendNameAt = 44;
inline constexpr std::size_t kSendNameSize = 64;

// A request as decoded; `data` holds the bytes after the head.
struct Request {
  uint8_t sequence = 0;
  uint16_t command = 0;
  uint16_t parameter = 0;
  std::vector<uint8_t> data;
};

// A reply as decoded; `data` holds the bytes after the 13-byte head.
struct Reply {
  uint8_t sequence = 0;  // byte 1 (the request's sequence plus one)
  uint16_t command = 0;
  uint8_t status = 0;
  std::vector<uint8_t> data;
};

// What command 4 reports.
struct Capabilities {
  uint16_t buffer_kb = 0;
  std::string model_name;  // cut to fit its field
  uint16_t resolution = 0;
  uint16_t paper = 0;
};

// Requests. encode_request refuses data longer than kMaxData (nullopt).
std::optional<std::vector<uint8_t>> encode_request(uint8_t sequence, uint16_t command, uint16_t parameter,
                                                   std::span<const uint8_t> data = {});
// A whole request frame: its head, and exactly bytes 2-3 of data after it.
std::optional<Request> decode_request(std::span<const uint8_t> frame);
// The length of the request frame that starts `bytes`, once its head is there.
std::optional<std::size_t> request_length(std::span<const uint8_t> bytes);

// Replies. encode_reply answers `request` (its whole frame) and refuses data
// longer than kMaxReplyData.
std::optional<std::vector<uint8_t>> encode_reply(std::span<const uint8_t> request, uint8_t status,
                                                 std::span<const uint8_t> data = {});
// The length of the reply that starts `bytes` (bytes 2-3 + 5), once its first
// kReplyLengthFieldEnd bytes are there; nullopt before, and for a length
// shorter than the 13-byte head.
std::optional<std::size_t> reply_length(std::span<const uint8_t> bytes);
// A whole reply frame.
std::optional<Reply> decode_reply(std::span<const uint8_t> frame);

// Command data.
std::vector<uint8_t> encode_capabilities(const Capabilities& caps);  // reply data, bytes 13 to 89
std::optional<Capabilities> decode_capabilities(std::span<const uint8_t> frame);  // the whole reply
std::vector<uint8_t> encode_status(const StatusData& status);
std::optional<StatusData> decode_status(std::span<const uint8_t> data);
std::vector<uint8_t> encode_send_document(uint32_t document_length, std::string_view number,
                                          std::string_view name);
std::optional<SendDocumentData> decode_send_document(std::span<const uint8_t> data);
std::vector<uint8_t> encode_u16(uint16_t value);
std::vector<uint8_t> encode_u32(uint32_t value);
std::optional<uint16_t> decode_u16(std::span<const uint8_t> data);  // the first two bytes
std::optional<uint32_t> decode_u32(std::span<const uint8_t> data);  // the first four bytes

}  // namespace zep::direct_device
