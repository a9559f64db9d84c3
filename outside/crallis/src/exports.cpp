// The exports of crallis.so: the remote-copy calls of the scan side. Each is
// a thin boundary over the job table; every entry answers CRALLIS_OK or
// CRALLIS_FAILED and lets no exception out.
#include <exception>
#include <filesystem>

#include "copy_jobs.h"
#include "print_command.h"
#include "zep/crallis.h"
#include "zep/paths.h"

namespace {

zep::crallis::CopyJobs g_jobs;

// Crallis.ini lives beside the library itself, wherever it was loaded from.
std::filesystem::path library_folder() {
  static const int anchor = 0;
  return zep::paths::module_path_of(&anchor).parent_path();
}

int32_t answer(bool ok) { return ok ? CRALLIS_OK : CRALLIS_FAILED; }

}  // namespace

// Remembers the log folder and checks that Crallis.ini names a command.
extern "C" __attribute__((visibility("default"))) int32_t CP_init(const char* log_folder) {
  try {
    g_jobs.set_log_folder(log_folder != nullptr ? log_folder : "");
    const std::string command = zep::crallis::configured_command(library_folder());
    return answer(!zep::crallis::print_arguments(command, 1, "/").empty());
  } catch (const std::exception&) {
    return CRALLIS_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t CP_StartJob(int32_t* job_id, int32_t copies) {
  if (job_id == nullptr) return CRALLIS_FAILED;
  try {
    *job_id = g_jobs.start(copies);
    return answer(*job_id != 0);
  } catch (const std::exception&) {
    *job_id = 0;
    return CRALLIS_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t CP_SendData(int32_t job_id, const char* path) {
  if (path == nullptr) return CRALLIS_FAILED;
  try {
    return answer(g_jobs.add_file(job_id, path));
  } catch (const std::exception&) {
    return CRALLIS_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t CP_EndJob(int32_t job_id) {
  try {
    return answer(g_jobs.end(job_id, library_folder()));
  } catch (const std::exception&) {
    return CRALLIS_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t CP_AbortJob(int32_t job_id) {
  try {
    return answer(g_jobs.abort(job_id));
  } catch (const std::exception&) {
    return CRALLIS_FAILED;
  }
}
