// The object identifiers of an SNMP trap message, for the trap relay's
// filters: a BER walk of an SNMPv1 Trap-PDU or an SNMPv2 trap that collects
// every OBJECT IDENTIFIER in it (the enterprise, the variable names and any
// identifier values) as numeric dotted text.
//
// Invariants: nothing is read outside the datagram; a message whose lengths
// do not fit, that uses the indefinite or an over-long length form, or that
// is not a trap message gives no identifiers at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace traprelay {

std::optional<std::vector<std::string>> trap_identifiers(std::span<const uint8_t> message);

// True when `filter` names `identifier` or one of its ancestors, component
// by component ("1.3.6.1.4.1.258" prefixes "1.3.6.1.4.1.258.402" but not
// "1.3.6.1.4.1.2580").
bool filter_matches(std::string_view filter, std::string_view identifier);

}  // namespace traprelay
