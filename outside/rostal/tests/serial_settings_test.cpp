// Tests of the serial line settings built from the system table: each field's
// termios bits, and the values a port cannot have refused. (That a real
// terminal takes them is shown on the pseudo-terminal in rostal_port_test.)
#include "serial_settings.h"

#include <gtest/gtest.h>

namespace {

namespace rostal = zep::rostal;

// Fields not passed stay zero, so flow control and DTR are off unless a test sets them.
ZEP_SYSTEM_TABLE table_with(int32_t baud, uint8_t size, uint8_t parity, uint8_t stop) {
  ZEP_SYSTEM_TABLE table{};
  table.BaudRate = baud;
  table.ByteSize = size;
  table.Parity = parity;
  table.StopBits = stop;
  return table;
}

TEST(SerialSettings, TableFieldsBecomeTermiosBits) {
  struct Case {
    ZEP_SYSTEM_TABLE table;
    speed_t speed;
    // Compared under the CSIZE mask, since CS5 to CS8 are values of one multi-bit field and not
    // separate flags.
    tcflag_t size;
    tcflag_t cflag_set;
    // Bits that must be off; a bit in neither list goes unchecked.
    tcflag_t cflag_clear;
  };
  auto flow = [](ZEP_SYSTEM_TABLE t, int32_t flow_control, int32_t rts) {
    t.FlowControl = flow_control;
    t.RtsFlow = rts;
    return t;
  };
  // Parity 1 to 4 gives odd, even, mark and space: CMSPAR with PARODD is mark, without it space.
  // StopBits 0 leaves CSTOPB clear, while 1 and 2 both set it. FlowControl 2 or RtsFlow 2 alone is
  // enough for CRTSCTS.
  const Case cases[] = {
      {table_with(19200, 8, 0, 2), B19200, CS8, CSTOPB | CLOCAL | CREAD, PARENB | CRTSCTS},
      {table_with(9600, 7, 1, 0), B9600, CS7, PARENB | PARODD, CSTOPB | CMSPAR},
      {table_with(115200, 8, 2, 1), B115200, CS8, PARENB | CSTOPB, PARODD},
      {table_with(2400, 5, 3, 0), B2400, CS5, PARENB | PARODD | CMSPAR, 0},
      {table_with(4800, 6, 4, 0), B4800, CS6, PARENB | CMSPAR, PARODD},
      {flow(table_with(19200, 8, 0, 0), 2, 0), B19200, CS8, CRTSCTS, 0},
      {flow(table_with(19200, 8, 0, 0), 0, 2), B19200, CS8, CRTSCTS, 0},
  };
  // Both bits start on, so finding them off below proves that serial_termios clears them.
  termios base{};
  base.c_lflag = ECHO | ICANON;
  for (const Case& c : cases) {
    const auto line = rostal::serial_termios(c.table, base);
    ASSERT_TRUE(line) << c.table.BaudRate;
    EXPECT_EQ(cfgetospeed(&*line), c.speed);
    EXPECT_EQ(line->c_cflag & CSIZE, c.size) << c.table.BaudRate;
    EXPECT_EQ(line->c_cflag & c.cflag_set, c.cflag_set) << c.table.BaudRate;
    EXPECT_EQ(line->c_cflag & c.cflag_clear, 0u) << c.table.BaudRate;
    EXPECT_EQ(line->c_lflag & (ECHO | ICANON), 0u);
  }
  // FlowControl 1 is XON/XOFF, which lives in c_iflag and so is checked apart from the c_cflag
  // cases.
  const auto xon = rostal::serial_termios(flow(table_with(19200, 8, 0, 0), 1, 0), base);
  EXPECT_EQ(xon->c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
}

TEST(SerialSettings, ValuesNoPortCanHaveAreRefused) {
  // Each row has one bad value among accepted ones, so the refusal can only come from that value.
  const ZEP_SYSTEM_TABLE refused[] = {
      table_with(12345, 8, 0, 0), table_with(0, 8, 0, 0), table_with(9600, 9, 0, 0),
      table_with(9600, 4, 0, 0),  table_with(9600, 8, 5, 0), table_with(9600, 8, 0, 3),
  };
  for (const auto& table : refused) EXPECT_FALSE(rostal::serial_termios(table, termios{}));
  ZEP_SYSTEM_TABLE dtr{};
  EXPECT_FALSE(rostal::dtr_on(dtr));
  dtr.DtrControl = 1;
  EXPECT_TRUE(rostal::dtr_on(dtr));
}

}  // namespace
