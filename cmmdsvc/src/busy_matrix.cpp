// The busy matrix test (see busy_matrix.h). Classes:
//   0 print (38 with a print selector)   7 local copy (34)
//   1-3 status, setup in/out (38, 0x80000000, sub-kind 1-3)
//   4 fax side (38, selector 16)         8 download (7; 27 tests only)
//   5 direct scan (14; 18 while held)    9 memory send (9)   10 memory print (11)
//   6 memory scan (13)                   11 upload (8)       12 status enquiry (20)
// Command 19 drops the owner's holds on classes 0 to 5 and needs no class.
#include "busy_matrix.h"

#include <signal.h>

#include <cerrno>

namespace zep::tamsel {
namespace {

constexpr uint32_t kSelectorFaxSide = 16;
constexpr int32_t kNoClass = -1;

bool print_selector(uint32_t selector) {
  switch (selector) {
    case 1: case 2: case 256: case 512: case 1024: case 2048: case 4096: case 8192: case 16384:
      return true;
    default:
      return false;
  }
}

void drop(ClassOwners owners, int32_t owner, int32_t cls) {
  if (owners[cls] == owner) owners[cls] = 0;
}

// The class a request asks for, after the drops that come before the test.
int32_t pick_class(ClassOwners owners, const MatrixRequest& r) {
  switch (r.command) {
    case kCommandOpenByClass:
      if (print_selector(r.selector)) return 0;
      if (r.selector == kSelectorStatusGroup && r.sub_kind >= 1 && r.sub_kind <= 3) return r.sub_kind;
      if (r.selector == kSelectorFaxSide) return 4;
      return kNoClass;
    case 14: return 5;
    case 18:
      // The scan's end is tested anew only by the scan's own owner.
      if (owners[5] != r.owner) return kNoClass;
      drop(owners, r.owner, 5);
      return 5;
    case 13: return 6;
    case 34: return 7;
    case 7: case 27: return 8;
    case 9: drop(owners, r.owner, 8); return 9;
    case 11: drop(owners, r.owner, 10); return 10;
    case 8: return 11;
    case 20: return 12;
    case 19:
      for (int32_t cls = 0; cls <= 5; ++cls) drop(owners, r.owner, cls);
      return kNoClass;
    default:
      return kNoClass;
  }
}

}  // namespace

bool owner_process_alive(int32_t owner) {
  if (owner <= 0) return true;
  return ::kill(owner, 0) == 0 || errno == EPERM;
}

int32_t matrix_check(const system_table::BusyMatrix& matrix, ClassOwners owners,
                     const MatrixRequest& request, const OwnerAlive& alive) {
  const int32_t cls = pick_class(owners, request);
  if (cls == kNoClass) return 0;
  for (int32_t held = 0; held < kMatrixClasses; ++held) {
    if (owners[held] == 0) continue;
    if (alive && !alive(owners[held])) {
      owners[held] = 0;  // its owner died holding it
      continue;
    }
    if (matrix[held][cls] == 0) return owners[cls] == request.owner ? 0 : held + 1;
  }
  if (request.command != 27) owners[cls] = request.owner;
  return 0;
}

void matrix_release(ClassOwners owners, int32_t owner) {
  for (int32_t& slot : owners)
    if (slot == owner) slot = 0;
}

}  // namespace zep::tamsel
