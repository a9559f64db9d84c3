// The remote-copy job table and the print of an ended job.
#include "copy_jobs.h"

#include <sys/stat.h>

#include <chrono>

#include "print_command.h"
#include "zep/process.h"

namespace zep::crallis {
namespace {

// A print command hands the file to the print service and ends; one that
// hangs is ended so that the scan side's thread goes on.
constexpr std::chrono::seconds kPrintTimeout{120};
// The last print command's output and errors, for a look after a failure.
constexpr const char* kOutputFileName = "Crallis.log";
constexpr const char* kErrorFileName = "Crallis.err";

bool is_regular_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void CopyJobs::set_log_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  log_folder_ = std::move(folder);
}

int32_t CopyJobs::start(int32_t copies) {
  if (copies < 1) return 0;
  std::lock_guard lock(mutex_);
  const int32_t id = ++last_id_;
  jobs_[id].copies = copies;
  return id;
}

bool CopyJobs::add_file(int32_t job_id, const std::string& path) {
  // An absolute path, so that no print command takes it for an option.
  if (path.empty() || path.front() != '/' || !is_regular_file(path)) return false;
  std::lock_guard lock(mutex_);
  auto job = jobs_.find(job_id);
  if (job == jobs_.end()) return false;
  job->second.files.push_back(path);
  return true;
}

bool CopyJobs::end(int32_t job_id, const std::filesystem::path& library_folder) {
  Job job;
  zep::process::StartOptions options;
  {
    std::lock_guard lock(mutex_);
    auto found = jobs_.find(job_id);
    if (found == jobs_.end()) return false;
    job = std::move(found->second);
    jobs_.erase(found);
    // Only into a folder that is there: a missing one must not stop the print.
    std::error_code error;
    if (!log_folder_.empty() && std::filesystem::is_directory(log_folder_, error)) {
      options.stdout_file = log_folder_ / kOutputFileName;
      options.stderr_file = log_folder_ / kErrorFileName;
    }
  }
  if (job.files.empty()) return false;
  const std::string command = configured_command(library_folder);
  bool all_printed = true;
  for (const std::string& file : job.files) {
    std::vector<std::string> arguments = print_arguments(command, job.copies, file);
    if (arguments.empty()) return false;
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    const std::optional<int> code = zep::process::run(program, arguments, kPrintTimeout, options);
    all_printed = all_printed && code == 0;
  }
  return all_printed;
}

bool CopyJobs::abort(int32_t job_id) {
  std::lock_guard lock(mutex_);
  return jobs_.erase(job_id) == 1;
}

}  // namespace zep::crallis
