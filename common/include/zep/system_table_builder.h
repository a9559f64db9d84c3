// The system table builder: LoadSystemTable fills a ZEP_SYSTEM_TABLE from
// BravCtrl.cfg in the current folder, the registry, Protocol.Cfg and Hestor.cfg
// in the Setting Path; ZepMatrixSet loads the busy matrix of Protocol.Cfg.
//
// Callers: the device-control library (the scheduler's copy of the table) and
// the device command service (its own copy). Each calls LoadSystemTable once,
// before anything else reads the table.
//
// Ownership: the two capability records whose ids the table holds at
// ExtendedCaps and LocalCaps belong to the caller's CapabilityRecords; the ids
// stay valid while that object lives, and it must outlive every reader of the
// table. Nothing is cached: every call reads the files afresh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "zep/handle_table.h"
#include "zep/system_table.h"

namespace zep::system_table {

// Results of LoadSystemTable.
inline constexpr int32_t kBuilt = 0;
// The Directory Path's registry key does not open, the port name is not LPT,
// COM or USB, or the platform is not one the table knows.
inline constexpr int32_t kBuildRefused = -10;
inline constexpr int32_t kNoCapabilityRecord = -200;

// The extended- and local-capabilities records (2,061 bytes each) that the
// table names by handle. Made empty; LoadSystemTable allocates them.
class CapabilityRecords {
 public:
  using Record = std::array<uint8_t, kCapabilityRecordSize>;

  // (Re)allocates both records, byte 0 of each 0 (empty), and issues their
  // ids; false when either cannot be made.
  bool allocate();
  void free();
  handles::Id extended_id() const { return extended_id_.id(); }
  handles::Id local_id() const { return local_id_.id(); }
  Record* extended() { return extended_.get(); }
  Record* local() { return local_.get(); }

 private:
  std::unique_ptr<Record> extended_;
  std::unique_ptr<Record> local_;
  handles::IssuedHandle extended_id_;
  handles::IssuedHandle local_id_;
};

// What LoadSystemTable hands back beside the table.
struct ProtocolValues {
  int32_t long_command_timer = 0;   // "Long Command Timer", seconds
  int32_t end_session_switch = 0;   // from "PowerSave EndSession": 0 = no END SESSION in power save
  int32_t buffer_size = 0;          // "CFP MaxBufferSize" x 1,024 + 13
};

// The busy matrix: row = held class, column = requested class, 1 = allowed.
using BusyMatrix = std::array<std::array<uint8_t, protocol_cfg::kMatrixClassCount>,
                              protocol_cfg::kMatrixClassCount>;

}  // namespace zep::system_table

// Clears and fills `table` (see the file comment). 0, kBuildRefused,
// kNoCapabilityRecord, or the errno of a current folder that cannot be read.
// The table is partly filled after a failure.
int32_t LoadSystemTable(ZEP_SYSTEM_TABLE* table, zep::system_table::CapabilityRecords& records,
                        zep::system_table::ProtocolValues* values);

// Sets *class_count to 13, fills `matrix` from Protocol.Cfg's row keys and
// clears the 13 owner slots. Always 0.
int32_t ZepMatrixSet(zep::system_table::BusyMatrix* matrix, int32_t* class_count,
                     std::array<int32_t, zep::protocol_cfg::kMatrixClassCount>* owners);
