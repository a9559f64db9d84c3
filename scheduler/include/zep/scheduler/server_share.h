// The hidden share of a server PC, as the client side names it: the text
// "\\host\share" of a dev.ini entry's "RemoteSharedDirectory" becomes
// "\\a.b.c.d\share$" with the host's first IPv4 address (0.0.0.0 when the
// name does not resolve). Records and log lines keep that text; where it
// meets the file system it goes through the platform's network path mapping.
#pragma once

#include <string>

namespace zep::scheduler {

struct ServerShare {
  std::string host;    // the characters from the third up to the next backslash
  std::string share;   // the text after the last backslash
  std::string remote;  // "\\a.b.c.d" + the rest from the backslash after the host + "$"
};

// BuildServerShareName. Name lookups use getaddrinfo (IPv4).
ServerShare server_share_name(const std::string& remote_directory);

}  // namespace zep::scheduler
