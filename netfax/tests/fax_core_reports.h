// The fax core's side of the status callback in Wyvel's tests: every report
// the library makes is recorded, in order, for the test to read.
#pragma once

#include <mutex>
#include <vector>

#include "zep/faxctrl.h"

inline std::mutex reports_mutex;
inline std::vector<FaxCtrl_Status> reports;

inline int32_t record_report(FaxCtrl_Status* status) {
  std::lock_guard<std::mutex> hold(reports_mutex);
  reports.push_back(*status);
  return 0;
}

inline void clear_reports() {
  std::lock_guard<std::mutex> hold(reports_mutex);
  reports.clear();
}
