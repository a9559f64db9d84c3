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
#include <functional>
#include <string>

#include "zep/crallis.h"
#include "zep/library.h"

namespace zep::scheduler {

class RemoteCopyJobs {
 public:
  virtual ~RemoteCopyJobs() = default;
  virtual int32_t start_job(int32_t& job_id, int32_t copies) = 0;
  virtual int32_t send_data(int32_t job_id, const std::string& path) = 0;
  virtual int32_t end_job(int32_t job_id) = 0;
  virtual int32_t abort_job(int32_t job_id) = 0;
};

class SchedulerHost;

// CopyApiLoadLibrary's results besides kCopyDone.
inline constexpr int32_t kCopyDone = 0;
inline constexpr int32_t kCopyFailed = -1;       // also: crallis.so or one of its exports missing
inline constexpr int32_t kCopyInitRefused = -2;  // CP_init answered 0

// The binding of crallis.so (CopyApi). Loaded by the scan side's loader at
// start when Hestor.cfg [ZEP Control] "Remote Copy" is not 0 and freed at
// exit, both on the window thread while no scan is received; the job calls
// come from the receive callback on the LPD service's thread in between, so
// the entry points never change while a job call may run. Every entry is
// bound or none: a load that fails at any step, CP_init included, leaves all
// five cleared and every job call answers kCopyFailed. A refused CP_init
// keeps the library loaded until free().
class CopyApi : public RemoteCopyJobs {
 public:
  explicit CopyApi(SchedulerHost& host);
  ~CopyApi() override;
  CopyApi(const CopyApi&) = delete;
  CopyApi& operator=(const CopyApi&) = delete;

  // CopyApiLoadLibrary: kCopyDone (loaded, or not wanted), kCopyFailed or
  // kCopyInitRefused. The library, Hestor.cfg and the debug-log folder come
  // from the zep_subkey chain of the program folder.
  int32_t load();
  // CopyApiFreeLibrary.
  void free();
  bool available() const { return start_job_ != nullptr; }

  // CopyApiStartJob, CopyApiSendData, CopyApiEndJob, CopyApiAbortJob.
  int32_t start_job(int32_t& job_id, int32_t copies) override;
  int32_t send_data(int32_t job_id, const std::string& path) override;
  int32_t end_job(int32_t job_id) override;
  int32_t abort_job(int32_t job_id) override;

 private:
  // The library and its five entries, then CP_init.
  int32_t bind();
  void clear_entries();
  // A bound entry called for a job (empty when it is not bound).
  using JobEntry = std::function<int32_t()>;
  // One job call between its two log lines: kCopyDone when the entry is
  // bound and answers non-zero.
  int32_t job_call(const char* entry, const std::string& arguments, int32_t job_id, const JobEntry& call);

  SchedulerHost& host_;
  zep::library::Library library_;
  CP_initFn init_ = nullptr;
  CP_StartJobFn start_job_ = nullptr;
  CP_SendDataFn send_data_ = nullptr;
  CP_EndJobFn end_job_ = nullptr;
  CP_AbortJobFn abort_job_ = nullptr;
};

}  // namespace zep::scheduler
