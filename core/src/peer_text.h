// Text that a device hands over (its address table) in the device's own
// charset: UTF-8 when the bytes are valid UTF-8, else the Japanese Windows
// code page CP932. The device's bytes are cut first, at a character boundary
// of the charset they are in, and only then converted, so a byte limit of the
// device's format is counted on the device's bytes.
//
// Pure: no files, no log, no shared state; safe from any thread. Callers: the
// address-table parsers (device_address_table.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zep::quorrel {

// The longest prefix of `bytes` of at most `max_bytes` bytes that ends on a
// character boundary: of UTF-8 when `bytes` is valid UTF-8, else of CP932
// (a lead byte 0x81-0x9F or 0xE0-0xFC takes the byte after it).
std::string_view cut_peer_text(std::string_view bytes, std::size_t max_bytes);

// `bytes` as UTF-8: as they are when valid UTF-8, else converted from CP932.
// A byte that starts no CP932 character becomes U+FFFD, so the result is
// always valid UTF-8.
std::string peer_text_to_utf8(std::string_view bytes);

}  // namespace zep::quorrel
