// The binding of the address-registration library Kettram.so: its two
// entries, bound from the scan side's Directory Path (the Directory Path of
// zep_subkey) when Hestor.cfg [ZEP Control] "Scanner Address Reg" is 1.
//
// Owner: the scan side's loader, one per scheduler process; load() and
// free() run on the window thread while no registration runs, so the entries
// never change under a call. Both entries are bound or neither: a library
// without one of them is freed again and the registration stays off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/kettram.h"
#include "zep/library.h"
#include "zep/system_table.h"

namespace zep::scheduler {

class KettramBinding {
 public:
  KettramBinding() = default;
  KettramBinding(const KettramBinding&) = delete;
  KettramBinding& operator=(const KettramBinding&) = delete;

  // Binds Kettram.so from `directory` between its two log lines; the end
  // line carries the result: 0, kErrorModuleNotFound (no library, or a
  // directory that is not absolute) or kErrorProcNotFound.
  int32_t load(const ZEP_SYSTEM_TABLE& table, const std::string& directory);
  void free();
  bool bound() const { return initialize_ != nullptr; }

  // NS_autoreg_initialize and NS_autoreg_terminate; nullopt when unbound.
  std::optional<int32_t> initialize(int32_t udp_port, int32_t group_id, int32_t lease_seconds,
                                    KettramAddressCallback callback) const;
  std::optional<int32_t> terminate() const;

 private:
  zep::library::Library library_;
  NS_autoreg_initializeFn initialize_ = nullptr;
  NS_autoreg_terminateFn terminate_ = nullptr;
};

}  // namespace zep::scheduler
