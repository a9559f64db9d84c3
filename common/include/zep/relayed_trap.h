// The datagram the local trap relay (zep-traprelay) sends to a registered
// listener (the network fax-control library's trap listener): a header that
// names the device the trap came from, then the trap as the device sent it.
//
// The relay forwards every trap from its own trap port (162 on the PC's
// address), wherever the device is, so the listener cannot learn the device
// from the sender; the header carries it. A listener believes the header
// only in a datagram from that port of the PC's own address: no other host
// can send from there, and no program of the PC but the relay can take the
// port.
//
//   bytes 0-1  0x00 0x01    the mark (an SNMP message begins with 0x30)
//   bytes 2-5  the device's IPv4 address, network order
//   bytes 6-7  the device's UDP port, network order
//   bytes 8-   the trap, byte for byte
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace zep::relayed_trap {

inline constexpr uint16_t kRelayTrapPort = 162;
inline constexpr std::size_t kHeaderSize = 8;

// The device a relayed trap came from, and the trap.
struct Relayed {
  sockaddr_in device{};
  std::span<const uint8_t> trap;
};

inline std::vector<uint8_t> encode(const sockaddr_in& device, std::span<const uint8_t> trap) {
  std::vector<uint8_t> datagram(kHeaderSize + trap.size());
  datagram[1] = 0x01;
  std::memcpy(&datagram[2], &device.sin_addr.s_addr, 4);
  std::memcpy(&datagram[6], &device.sin_port, 2);
  if (!trap.empty()) std::memcpy(&datagram[kHeaderSize], trap.data(), trap.size());
  return datagram;
}

// The header's device and the trap behind it; nullopt when the datagram
// holds no such header.
inline std::optional<Relayed> decode(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHeaderSize || datagram[0] != 0x00 || datagram[1] != 0x01) return std::nullopt;
  Relayed relayed;
  relayed.device.sin_family = AF_INET;
  std::memcpy(&relayed.device.sin_addr.s_addr, &datagram[2], 4);
  std::memcpy(&relayed.device.sin_port, &datagram[6], 2);
  relayed.trap = datagram.subspan(kHeaderSize);
  return relayed;
}

}  // namespace zep::relayed_trap
