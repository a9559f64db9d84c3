// A recording stand-in of the sharing library for the scheduler's tests,
// copied into a test root's bin folder as Corrin.so. CorrinEnd hands one
// device notice to the stored callback before it returns, as a last pass of
// the real library may; the scheduler must drop it. Built with
// STANDIN_WITHOUT_SEND_LOG_DELETE it lacks the optional CorrinSendLogDelete.
// With STANDIN_CORRIN_REGISTRATION naming a file, CorrinStart35 writes there
// what document registration it was given: "null", or "available=<n>" with
// the callback's answer to the availability question (no file, folder
// registration), which only the scheduler's ZepBrindonRegEx gives; the
// common call log stays as other tests read it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin_record.h"
#include "zep/corrin.h"

namespace {
CorrinNotifyCallback g_notify = nullptr;
}

namespace {
// The registration is asked as the sharing library's thread would before its
// first import: with no file, for a folder registration.
constexpr int32_t kRegistrationFolder = 1;

void record_registration(DocumentRegisterCallback registration) {
  const char* path = std::getenv("STANDIN_CORRIN_REGISTRATION");
  if (path == nullptr) return;
  const std::string line =
      registration == nullptr
          ? std::string("null")
          : "available=" + std::to_string(registration(nullptr, nullptr, nullptr, 0, kRegistrationFolder, nullptr));
  if (FILE* file = std::fopen(path, "w")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}
}  // namespace

CORRIN_API int32_t CorrinStart35(int32_t sync_time, int32_t pbget_time, CorrinNotifyCallback notify,
                                 DocumentRegisterCallback registration) {
  g_notify = notify;
  record_registration(registration);
  standin_record("CorrinStart35(" + std::to_string(sync_time) + "," + std::to_string(pbget_time) + ")");
  return standin_result("CorrinStart35", 0);
}

CORRIN_API int32_t CorrinEnd() {
  standin_record("CorrinEnd");
  if (g_notify != nullptr) {
    ShareNoticeRecord notice{};
    notice.Type = zep::corrin::kNoticeDeviceDisconnection;
    notice.Connect[0] = 1;
    notice.SectionId[0] = 1;
    notice.Status = 2;
    g_notify(&notice);
  }
  g_notify = nullptr;
  return 0;
}

#ifndef STANDIN_WITHOUT_SEND_LOG_DELETE
CORRIN_API int32_t CorrinSendLogDelete(const char* computer_name) {
  standin_record(std::string("CorrinSendLogDelete(") + computer_name + ")");
  return 0;
}
#endif
