// The line settings of a serial (COM) port, taken from the system table's
// serial fields, as termios and modem-line changes. Called by the library's
// open for COM ports only; the printer and USB ports are no terminals.
//
// The table's values keep the meaning of the Windows port settings they come
// from: Parity 0 none, 1 odd, 2 even, 3 mark, 4 space; Stop Bits 0 one,
// 1 one and a half (two on Linux, which has no half), 2 two; Dtr Control
// 0 DTR off, 1 and 2 DTR on. Flow: "Flow Control" 1 is XON/XOFF, 2 RTS/CTS;
// "Rts Flow" 2 (handshake) is RTS/CTS as well. Linux has no DSR flow control:
// "Dsr Flow" and "Dsr Sensitivity" are not applied. The line is raw (no echo,
// no translation) and ignores the carrier, and reads never block in the
// driver (the library waits with poll).
#pragma once

#include <termios.h>

#include <optional>

#include "zep/system_table.h"

namespace zep::rostal {

// `base` (the port's current termios) with the table's settings, or nullopt
// when the table asks for a rate, byte size, parity or stop bits the port
// cannot have.
std::optional<termios> serial_termios(const ZEP_SYSTEM_TABLE& table, const termios& base);

// The speed constant of a rate in bits per second, or nullopt.
std::optional<speed_t> speed_of(int32_t baud_rate);

// Whether DTR is to be raised.
bool dtr_on(const ZEP_SYSTEM_TABLE& table);

}  // namespace zep::rostal
