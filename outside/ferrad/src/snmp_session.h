// One SNMPv1 session with one agent, over net-snmp's single-session API (so
// sessions on different threads never share state). Ferrad's exports and its
// device query are its only users.
//
// Owns: the net-snmp session, closed when the object goes. Invariants: every
// request ends within time-out x (1 + retries); values come back in Ferrad's
// forms (octet strings raw, integers as decimal text, identifiers and
// addresses dotted).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ferrad {

struct Varbind {
  std::string oid;   // numeric dotted, no leading dot
  int type = 0;      // BER tag of the value
  std::string value; // in Ferrad's form
};

struct Answer {
  int32_t result = 0;  // FERRAD_*
  std::vector<Varbind> varbinds;
};

class SnmpSession {
 public:
  // An invalid session (valid() false) when the address or community cannot
  // make one. The community is copied into net-snmp's session only.
  SnmpSession(std::string_view address, std::string_view community, int32_t timeout_ms, int32_t retries);
  ~SnmpSession();
  SnmpSession(const SnmpSession&) = delete;
  SnmpSession& operator=(const SnmpSession&) = delete;

  bool valid() const { return session_ != nullptr; }
  // One GET (FERRAD_FUNC_GET) or GET-NEXT (FERRAD_FUNC_GETNEXT) of all
  // `oids` in one PDU.
  Answer request(int32_t function, const std::vector<std::string>& oids);

 private:
  void* session_ = nullptr;
};

// Releases what net-snmp set up for the sessions; called once at unload,
// after the last session has closed.
void shutdown_library();

// Parses a numeric dotted identifier ("1.3.6", ".1.3.6"); empty on error.
std::vector<unsigned long> parse_oid(std::string_view text);

}  // namespace ferrad
