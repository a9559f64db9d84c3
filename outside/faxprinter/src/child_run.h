// The fax printer's child processes: Ghostscript, run to its end within a
// bound and killed when CUPS cancels the job, and the send program, started
// on its own. Both get an argument vector (no shell), standard input from
// /dev/null, the default signal handling and mask, and an environment given
// here.
//
// CUPS cancels a job with SIGTERM. CancelSignal blocks it for the process and
// takes it through a signalfd, so that every wait of the job (the renderer,
// the lock's polls) ends on it at once.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zep::faxprinter {

class CancelSignal {
 public:
  CancelSignal();  // blocks SIGTERM in the calling process
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Waits up to `limit` for the signal; true when the job was cancelled (now
  // or before).
  bool wait(std::chrono::milliseconds limit);
  bool cancelled() { return wait(std::chrono::milliseconds(0)); }

 private:
  int fd_ = -1;
  bool seen_ = false;
};

enum class RunEnd { kExited, kTimedOut, kCancelled, kNotStarted };

struct RunOutcome {
  RunEnd end = RunEnd::kNotStarted;
  int exit_code = -1;  // kExited: the exit status (128 + signal when killed by one)
};

// Runs argv[0] (an absolute path) in `folder` with its standard output on
// /dev/null and its standard error on ours, until it ends, `limit` passes or
// the job is cancelled; a child still running then is killed with its whole
// process group and reaped.
RunOutcome run_bounded(const std::vector<std::string>& argv, const std::string& folder,
                       const std::vector<std::string>& environment, std::chrono::milliseconds limit,
                       CancelSignal& cancel);

// Starts `program` without arguments in `folder`, in a session of its own
// with its standard streams on /dev/null, so that it outlives the job and
// holds nothing of CUPS's. Not waited for. False when it could not start.
bool start_detached(const std::string& program, const std::string& folder,
                    const std::vector<std::string>& environment);

}  // namespace zep::faxprinter
