// The one trap listener of the process: registered with the local trap relay
// (TCP 2081 on the host name's address) under a filter prefix, it takes the
// traps the relay forwards over UDP to the same local port, finds the job
// each one reports and settles that job's destination. The relay sends each
// trap from its own trap port behind a header that names the device
// (zep/relayed_trap.h); a trap sent straight to the port names its device by
// its sender. The log's dump of a trap shows its community masked.
//
// Start and stop are counted: the first start creates the listener thread,
// later starts raise the counter, stops lower it, and the stop at counter 0
// sends the unregister frame and ends the thread. A lost relay connection is
// set up and registered again on the next 10 ms tick.
//
// Callers: the port start and stop (FaxCtrlTrapServiceStart/Stop, through
// job_work.h); the thread itself. Start and stop are serialised by the
// listener's own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "port_table.h"

namespace zep::wyvel {

inline constexpr uint16_t kTrapRelayPort = 2081;
inline constexpr uint8_t kRelayRegister = 2;
inline constexpr uint8_t kRelayUnregister = 1;
inline constexpr std::size_t kTrapDatagramLimit = 1535;
inline constexpr const char* kDefaultFilterOid = "1.3.6.1.4.1.258";
inline constexpr const char* kDefaultTrapOid = "1.3.6.1.4.1.258.402.1.2.2.1.2";

int32_t FaxCtrlTrapServiceStart(FaxNetJmng& port);
int32_t FaxCtrlTrapServiceStop(FaxNetJmng& port);

// The listener alone, without the port's SNMP directory reads: 0, or -1 when
// its thread could not start. The stop answers 0.
int32_t start_trap_listener(const std::string& filter_oid);
int32_t stop_trap_listener();
bool trap_listener_running();

// A relay frame: u16 length (payload + 2), 0, type, payload.
std::vector<uint8_t> relay_frame(uint8_t type, const std::string& payload);
// The content bytes of an OBJECT IDENTIFIER in dotted text.
std::vector<uint8_t> oid_bytes(const std::string& dotted);
// The trap payload: the first OCTET STRING after an OBJECT IDENTIFIER that
// begins with `trap_oid`. Every length is checked against the datagram.
std::optional<std::span<const uint8_t>> trap_payload(std::span<const uint8_t> datagram,
                                                     const std::vector<uint8_t>& trap_oid);
// One forwarded trap from `sender` (dotted IPv4): finds the port and its job
// and settles the job's destination.
void analyze_trap(std::span<const uint8_t> datagram, const std::string& sender);

}  // namespace zep::wyvel
