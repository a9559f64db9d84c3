// The remote-copy jobs of the process: a job is opened with its number of
// copies, gathers files, and is printed when it ends (every file, by the
// print command) or dropped when it is aborted.
//
// Job ids count up from 1 and are never handed out twice in a process, so a
// late call with an ended job's id finds nothing. The table is guarded by one
// mutex; a job is taken out of it before it prints, so the print (which
// waits for its programs) holds no lock and other jobs go on meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zep::crallis {

class CopyJobs {
 public:
  // Remembered by CP_init: where the print commands' output goes (when that
  // folder exists).
  void set_log_folder(std::filesystem::path folder);
  // The new job's id, or 0 for a number of copies below 1.
  int32_t start(int32_t copies);
  // False for an unknown job or a path that is not an existing file.
  bool add_file(int32_t job_id, const std::string& path);
  // Prints the job's files and drops the job; true when it had files and
  // every print command ended with 0.
  bool end(int32_t job_id, const std::filesystem::path& library_folder);
  // Drops the job without printing; false for an unknown job.
  bool abort(int32_t job_id);

 private:
  struct Job {
    int32_t copies = 1;
    std::vector<std::string> files;
  };
  std::mutex mutex_;
  std::map<int32_t, Job> jobs_;      // guarded by mutex_
  int32_t last_id_ = 0;              // guarded by mutex_
  std::filesystem::path log_folder_;  // guarded by mutex_
};

}  // namespace zep::crallis
