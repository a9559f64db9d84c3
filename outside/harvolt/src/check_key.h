// The key text of Orvapi_Check: "HKEY_LOCAL_MACHINE;SOFTWARE;TULK;...;" names a
// registry key as its root and its path components, each followed by ";"
// (the last ";" may be left out).
//
// Callers: Orvapi_Check. Stateless; the registry is read at every check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zep/registry.h"

namespace zep::harvolt {

struct RegistryKey {
  zep::registry::Root root;
  std::string subkey;  // components joined by "\"
};

// The key a text names, or nullopt for a malformed text: an unknown root, no
// component, an empty component inside, or a "\" in a component (a key name
// cannot hold one).
std::optional<RegistryKey> parse_check_key(std::string_view text);

// HARVOLT_CHECK_OK when the named key opens, HARVOLT_NOT_INSTALLED when it
// does not, HARVOLT_BAD_KEY for a malformed (or null) text.
int32_t check_key(const char* text);

}  // namespace zep::harvolt
