// Orvapi_Check's key text, parsed and looked up in the registry stand-in.
#include "check_key.h"

#include <strings.h>

#include <vector>

#include "zep/harvolt.h"

namespace zep::harvolt {
namespace {

// Only the two full names match, in either case. A short form such as "HKLM" gives nullopt, which
// parse_check_key passes on as a malformed text.
std::optional<zep::registry::Root> root_named(const std::string& name) {
  if (::strcasecmp(name.c_str(), "HKEY_LOCAL_MACHINE") == 0) return zep::registry::Root::LocalMachine;
  if (::strcasecmp(name.c_str(), "HKEY_CURRENT_USER") == 0) return zep::registry::Root::CurrentUser;
  return std::nullopt;
}

}  // namespace

std::optional<RegistryKey> parse_check_key(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(';', start);
    // At the last part `end` is npos, and npos as a length takes the rest of the text.
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The ";" that ends the last component leaves one empty part behind.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // A root alone, with or without its ";", leaves one part and names no key. An empty text ends
  // here too, as one empty part.
  if (parts.size() < 2) return std::nullopt;
  const std::optional<zep::registry::Root> root = root_named(parts.front());
  if (!root) return std::nullopt;
  RegistryKey key{*root, {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Just one trailing empty part was dropped above, so a text ending in ";;" still fails here.
    if (parts[i].empty() || parts[i].find('\\') != std::string::npos) return std::nullopt;
    // "HKEY_LOCAL_MACHINE;SOFTWARE;TULK;" becomes the subkey "SOFTWARE\TULK", with no leading
    // separator.
    if (i > 1) key.subkey += '\\';
    key.subkey += parts[i];
  }
  return key;
}

int32_t check_key(const char* text) {
  if (text == nullptr) return HARVOLT_BAD_KEY;
  const std::optional<RegistryKey> key = parse_check_key(text);
  if (!key) return HARVOLT_BAD_KEY;
  return zep::registry::key_exists(key->root, key->subkey) ? HARVOLT_CHECK_OK : HARVOLT_NOT_INSTALLED;
}

}  // namespace zep::harvolt
