// Shared pieces of the receive-job tests: the receive exports of Smarel.so
// bound at run time as their callers bind them (through the store fixture's
// SmarelLibrary), and receive entry records filled the way the sharing
// library fills them (every byte blank, then field by field).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "store_fixture.h"
#include "zep/smarel_receive.h"
#include "zep/text.h"

namespace zep::testing {

// The receive exports of Smarel.so from the build's bin folder.
class SmarelReceive : private SmarelLibrary {
 public:
  SmarelReceive() {
    if (!loaded()) return;
    create = bind<decltype(&ZepCreateRecvRecord)>("ZepCreateRecvRecord");
    finish = bind<decltype(&ZepWaitRecvReady)>("ZepWaitRecvReady");
    del = bind<decltype(&ZepDelRecvRecord)>("ZepDelRecvRecord");
  }

  decltype(&ZepCreateRecvRecord) create = nullptr;
  decltype(&ZepWaitRecvReady) finish = nullptr;
  decltype(&ZepDelRecvRecord) del = nullptr;
};

// A receive entry record of a plausible fax unless the test says otherwise
// (text fields by their names; "JobFile" is the extension).
inline RecvJobEntryRecord receive_record(const std::map<std::string, std::string>& fields = {},
                                         int16_t device_type = 1) {
  std::map<std::string, std::string> values = {
      {"JobId", "1"},       {"DRVType", "0"},         {"PortId", "0"},       {"JobFile", "tif"},
      {"ScanPages", "  3"}, {"CSRemote", "0312345678"}, {"CSPages", "  3"},  {"CSDuration", "  0"},
      {"DelFlag", "0"},     {"DeviceId", "Device01"},
  };
  for (const auto& [name, value] : fields) values[name] = value;
  RecvJobEntryRecord record;
  std::memset(&record, ' ', sizeof record);
#define ZEP_PUT(member) put_padded(record.member, values, #member)
  ZEP_PUT(JobId); ZEP_PUT(DRVName); ZEP_PUT(DRVType); ZEP_PUT(PortId); ZEP_PUT(JobFile);
  ZEP_PUT(ScanPages); ZEP_PUT(EntryTime); ZEP_PUT(EndTime); ZEP_PUT(CSRemote); ZEP_PUT(CSSubAdr);
  ZEP_PUT(CSPass); ZEP_PUT(CSPages); ZEP_PUT(CSBps); ZEP_PUT(CSDuration); ZEP_PUT(DelFlag);
  ZEP_PUT(DeviceId);
#undef ZEP_PUT
  record.DeviceType = device_type;
  return record;
}

}  // namespace zep::testing
