// The busy matrix test of the device command service: which class of device
// work a command belongs to, whether a class held by someone else forbids it,
// and who holds which class.
//
// The matrix itself (row = held class, column = requested class, 1 = may run
// beside it) comes from Protocol.Cfg through ZepMatrixSet. The owners are the
// 13 owner words of the demand buffer, one per class, 0 = free; only the
// service's main thread changes them, so no lock is taken here.
//
// Owners are process ids. A class whose owner process no longer lives counts
// as free and is cleared when met, so a client that died holding a class does
// not block the device for everyone after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "zep/system_table_builder.h"
#include "zep/tamsel_buffers.h"

namespace zep::tamsel {

using ClassOwners = std::span<int32_t, kMatrixClasses>;
// True while the owner's process lives.
using OwnerAlive = std::function<bool(int32_t owner)>;

// The request bytes that pick a class.
struct MatrixRequest {
  uint16_t command = 0;
  uint32_t selector = 0;   // command 38 only
  uint16_t sub_kind = 0;   // command 38 with selector 0x80000000
  int32_t owner = 0;
};

// 0: the command may go to the device (its class, if any, is now the
// owner's); otherwise the conflicting class + 1 (1 to 13).
int32_t matrix_check(const system_table::BusyMatrix& matrix, ClassOwners owners,
                     const MatrixRequest& request, const OwnerAlive& alive);

// Frees every class that `owner` holds.
void matrix_release(ClassOwners owners, int32_t owner);

// True while the process `owner` lives; owner ids that are no process id
// (0 or below) count as living, since nothing can be told about them.
bool owner_process_alive(int32_t owner);

}  // namespace zep::tamsel
