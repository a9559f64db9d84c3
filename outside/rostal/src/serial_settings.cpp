// Serial line settings from the system table (serial_settings.h).
#include "serial_settings.h"

#include <utility>

namespace zep::rostal {

namespace {

// The B constants are opaque driver codes, so a rate is looked up by exact match and never
// computed; an unlisted rate such as 12000 is refused, not rounded to a neighbour.
constexpr std::pair<int32_t, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

constexpr int32_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4;
constexpr int32_t kStopOne = 0, kStopOneAndHalf = 1, kStopTwo = 2;
constexpr int32_t kFlowXonXoff = 1, kFlowRtsCts = 2;
constexpr int32_t kRtsHandshake = 2;
constexpr int32_t kDtrDisable = 0;

std::optional<tcflag_t> size_flag(int32_t byte_size) {
  switch (byte_size) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

std::optional<tcflag_t> parity_flags(int32_t parity) {
  switch (parity) {
    case kParityNone: return tcflag_t{0};
    case kParityOdd: return tcflag_t{PARENB | PARODD};
    case kParityEven: return tcflag_t{PARENB};
    // With CMSPAR the parity bit is constant instead of computed: PARODD makes it 1 (mark), its
    // absence 0 (space).
    case kParityMark: return tcflag_t{PARENB | PARODD | CMSPAR};
    case kParitySpace: return tcflag_t{PARENB | CMSPAR};
    default: return std::nullopt;
  }
}

std::optional<tcflag_t> stop_flags(int32_t stop_bits) {
  switch (stop_bits) {
    case kStopOne: return tcflag_t{0};
    case kStopOneAndHalf:
    case kStopTwo: return tcflag_t{CSTOPB};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<speed_t> speed_of(int32_t baud_rate) {
  for (const auto& [rate, speed] : kSpeeds)
    if (rate == baud_rate) return speed;
  return std::nullopt;
}

// All four lookups must succeed before anything is built, so one bad field yields no settings at
// all. 9600 baud, size 8, parity 0, stop 0 gives B9600 and CS8 with no parity or stop flag. The
// flow fields are not checked: an unknown value just turns no flow control on.
std::optional<termios> serial_termios(const ZEP_SYSTEM_TABLE& table, const termios& base) {
  const auto speed = speed_of(table.BaudRate);
  const auto size = size_flag(table.ByteSize);
  const auto parity = parity_flags(table.Parity);
  const auto stop = stop_flags(table.StopBits);
  if (!speed || !size || !parity || !stop) return std::nullopt;

  termios line = base;
  ::cfmakeraw(&line);
  // CSIZE is a multi-bit field and cfmakeraw has just set CS8, so without this clearing, OR-ing in
  // CS7 would still leave 8 bits.
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  line.c_cflag |= CLOCAL | CREAD | *size | *parity | *stop;
  line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  // PARENB alone does not make the driver check received parity; INPCK does.
  if (*parity != 0) line.c_iflag |= INPCK;
  if (table.FlowControl == kFlowXonXoff) line.c_iflag |= IXON | IXOFF;
  // Either field is enough, and FlowControl 1 with RtsFlow 2 turns on both kinds of flow control.
  if (table.FlowControl == kFlowRtsCts || table.RtsFlow == kRtsHandshake) line.c_cflag |= CRTSCTS;
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  ::cfsetispeed(&line, *speed);
  ::cfsetospeed(&line, *speed);
  return line;
}

// Any nonzero value counts as on, including ones outside 0 to 2.
bool dtr_on(const ZEP_SYSTEM_TABLE& table) { return table.DtrControl != kDtrDisable; }

}  // namespace zep::rostal
