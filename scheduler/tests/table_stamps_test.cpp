// Tests of the device timers' stamps: timers 1, 2 and 3 stamp and clear their
// own field and no other; any other number, and a null table, change nothing.
#include "zep/scheduler/table_stamps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

// The table is packed: its stamps are read by value, never through pointers.
int32_t stamp_of(const ZEP_SYSTEM_TABLE& table, int32_t which) {
  switch (which) {
    case zep::scheduler::kTimerReceive: return table.ReceiveStamp;
    case zep::scheduler::kTimerSend: return table.SendStamp;
    default: return table.WaitStamp;
  }
}

TEST(TableStamps, EachTimerStampsAndClearsItsOwnField) {
  for (int32_t which : {zep::scheduler::kTimerReceive, zep::scheduler::kTimerSend,
                        zep::scheduler::kTimerEndWait}) {
    ZEP_SYSTEM_TABLE table{};
    table.ReceiveStamp = table.SendStamp = table.WaitStamp = 7;
    const auto before = static_cast<int32_t>(std::time(nullptr));
    EXPECT_EQ(StampTableTimer(&table, which), 0);
    const auto after = static_cast<int32_t>(std::time(nullptr));
    EXPECT_GE(stamp_of(table, which), before) << which;
    EXPECT_LE(stamp_of(table, which), after) << which;
    int stamped = 0;
    for (int32_t v : {int32_t{table.ReceiveStamp}, int32_t{table.SendStamp}, int32_t{table.WaitStamp}})
      stamped += v != 7;
    EXPECT_EQ(stamped, 1) << "timer " << which << " touched another stamp";
    EXPECT_EQ(ClearTableTimer(&table, which), 0);
    EXPECT_EQ(stamp_of(table, which), 0);
  }
}

TEST(TableStamps, OtherTimerNumbersChangeNothing) {
  for (int32_t which : {0, 4, -1, 768}) {
    ZEP_SYSTEM_TABLE table{};
    table.ReceiveStamp = table.SendStamp = table.WaitStamp = 7;
    ZEP_SYSTEM_TABLE copy = table;
    EXPECT_EQ(StampTableTimer(&table, which), 0);
    EXPECT_EQ(ClearTableTimer(&table, which), 0);
    EXPECT_EQ(std::memcmp(&table, &copy, sizeof table), 0) << which;
  }
  EXPECT_EQ(StampTableTimer(nullptr, 1), 0);
  EXPECT_EQ(ClearTableTimer(nullptr, 2), 0);
}

}  // namespace
