// The remote copy of received scans through the copy library Crallis, as the
// scan groups and the receive callback use it: a job is started with its
// number of copies, gets its files one by one and is ended (printed) or
// aborted. The library binding (CopyApi: Crallis.so from the Directory Path,
// its five exports, CP_init) implements this interface; the scan-group tests
// give a recording one.
//
// Results: 0 done; -1 failed or the library is not available (a job that did
// not start has the identifier 0).
#pragma once

#include <cstdint>
#include <string>

namespace zep::scheduler {

class RemoteCopyJobs {
 public:
  virtual ~RemoteCopyJobs() = default;
  virtual int32_t start_job(int32_t& job_id, int32_t copies) = 0;
  virtual int32_t send_data(int32_t job_id, const std::string& path) = 0;
  virtual int32_t end_job(int32_t job_id) = 0;
  virtual int32_t abort_job(int32_t job_id) = 0;
};

}  // namespace zep::scheduler
