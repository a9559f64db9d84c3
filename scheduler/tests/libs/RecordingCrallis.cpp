// A recording stand-in of crallis.so for the remote-copy tests, copied into
// a test root's Directory Path as crallis.so. Each entry appends its call to
// STANDIN_CALLS and answers STANDIN_RESULT_<entry> (default 1, success);
// CP_StartJob hands out job 7 even when it fails, so a caller that keeps a
// failed job's identifier shows. Built once more per entry with that entry
// renamed away (testlibs/scheduler/crallis_without_<entry>).
#include <cstdint>
#include <string>

#include "standin_record.h"
#include "zep/crallis.h"

#define CRALLIS_EXPORT extern "C" __attribute__((visibility("default")))

CRALLIS_EXPORT int32_t CP_init(const char* log_folder) {
  standin_record(std::string("CP_init(") + log_folder + ")");
  return standin_result("CP_init", 1);
}

CRALLIS_EXPORT int32_t CP_StartJob(int32_t* job_id, int32_t copies) {
  standin_record("CP_StartJob(" + std::to_string(copies) + ")");
  *job_id = 7;
  return standin_result("CP_StartJob", 1);
}

CRALLIS_EXPORT int32_t CP_SendData(int32_t job_id, const char* path) {
  standin_record("CP_SendData(" + std::to_string(job_id) + "," + path + ")");
  return standin_result("CP_SendData", 1);
}

CRALLIS_EXPORT int32_t CP_EndJob(int32_t job_id) {
  standin_record("CP_EndJob(" + std::to_string(job_id) + ")");
  return standin_result("CP_EndJob", 1);
}

CRALLIS_EXPORT int32_t CP_AbortJob(int32_t job_id) {
  standin_record("CP_AbortJob(" + std::to_string(job_id) + ")");
  return standin_result("CP_AbortJob", 1);
}
