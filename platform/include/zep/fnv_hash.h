// FNV-1a (64 bits) of some bytes: a short stand-in for a long text (the
// hashed tail of a long namespace file name), or a check that bytes are the
// ones seen before (a save's note of the sheet it writes). No defence against
// collisions someone chose. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zep {

constexpr uint64_t fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace zep
