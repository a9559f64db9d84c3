// Shared by the database layer's tests: the Jet number an action fails with.
#pragma once

#include <cstdint>
#include <functional>

#include "zep/db.h"

namespace zep::db::testing {

// Runs `action` and answers the Jet number of the Error it throws (0 if none).
inline int32_t jet_number_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace zep::db::testing
