// What a device-control library holds for its caller: the system table it
// hands out, the send work record the table names by handle, and the table's
// capability records. One instance per library (state()); Vantrel.so and the
// scripted twin of the scheduler's tests both keep theirs here, so both fill
// the table the same way.
//
// fill() runs the table builder and then sets the fields the builder leaves
// to this library: PollPeriod 1, TrayIconOn 1, MenuInfoNumber 0; from
// Hestor.cfg [ZEP Control] NetworkFaxOn ("Network Norbel"), ReceiveNoticeMode
// ("Receive Notice") and the scan fields; ReceiveDataFolder = SendDataFolder =
// the Fax Data Path with a trailing "/"; while "Cfp Norbel" is on,
// ReceivePeriod = "Receive Timer" and WaitPeriod 1; SendWork = the handle of
// this library's send work record. Not thread-safe: the scheduler fills the
// table once at start-up, before any other thread reads it.
#pragma once

#include <cstdint>

#include "zep/handle_table.h"
#include "zep/send_work.h"
#include "zep/system_table.h"
#include "zep/system_table_builder.h"

namespace zep::vantrel {

class SystemState {
 public:
  SystemState();
  ZEP_SYSTEM_TABLE* table() { return &table_; }
  SendWorkRecord* send_work() { return &send_work_; }
  // Fills `table`: the builder's result, or 0.
  int32_t fill(ZEP_SYSTEM_TABLE* table);

 private:
  ZEP_SYSTEM_TABLE table_{};
  SendWorkRecord send_work_{};
  handles::IssuedHandle send_work_id_;
  system_table::CapabilityRecords records_;
};

SystemState& state();

}  // namespace zep::vantrel
