// CopyApi of remote_copy.h: the binding of the remote-copy library
// crallis.so and the four job calls the scan side makes through it.
//
// Loading, in order, each step ending the load on failure:
//   "Remote Copy" 0 -> not used (kCopyDone, nothing bound)
//   crallis.so from the Directory Path of zep_subkey -> kCopyFailed
//   CP_init, CP_StartJob, CP_SendData, CP_EndJob, CP_AbortJob -> kCopyFailed
//   CP_init(Debug Log Path) answering 0 -> kCopyInitRefused
// A failed load leaves no entry bound, so the job calls answer kCopyFailed
// without calling into the library.
#include "zep/scheduler/remote_copy.h"

#include <array>
#include <functional>
#include <string_view>

#include "zep/hestor_cfg.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_host.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/settings_chain.h"

namespace zep::scheduler {

namespace {

constexpr const char* kLibraryName = "crallis.dll";
constexpr const char* kRemoteCopyKey = "Remote Copy";
constexpr std::array<std::string_view, 5> kExports = {"CP_init", "CP_StartJob", "CP_SendData", "CP_EndJob",
                                                      "CP_AbortJob"};

}  // namespace

CopyApi::CopyApi(SchedulerHost& host) : host_(host) {}

CopyApi::~CopyApi() { free(); }

int32_t CopyApi::load() {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  free();
  log_line(table, 0, ">>> COPY-API LoadLibrary Start");
  const std::filesystem::path folder = host_.program_folder();
  const std::string setting_path =
      subkey_value(folder, zep::settings::kSchedulerSubkey, zep::settings::kSettingPath).value_or("");
  const int32_t wanted = zep::profile::get_int(zep::paths::join(setting_path, zep::hestor_cfg::kFileName),
                                               kControlSection, kRemoteCopyKey, 1);
  int32_t result = kCopyDone;
  if (wanted == 0) {
    log_line(table, 0, "$$$ COPY-API Not Used");
  } else {
    result = bind();
  }
  log_line(table, result, "<<< COPY-API LoadLibrary End");
  return result;
}

int32_t CopyApi::bind() {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  const std::filesystem::path folder = host_.program_folder();
  const std::string directory =
      subkey_value(folder, zep::settings::kSchedulerSubkey, zep::settings::kDirectoryPath).value_or("");
  // The library by absolute path only: a Directory Path that is missing or
  // relative names no folder to load from.
  const std::string file = zep::paths::join(directory, zep::library::module_file_name(kLibraryName));
  if (!directory.empty() && directory.front() == '/')
    library_ = zep::library::Library::open_in_folder(directory, kLibraryName);
  if (!library_) {
    log_line(table, kErrorModuleNotFound, format_text("$$$ %s Not Found", file.c_str()));
    return kCopyFailed;
  }
  std::array<void*, kExports.size()> found{};
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    found[i] = library_.find(kExports[i]);
    if (found[i] == nullptr) {
      library_.close();
      log_line(table, kErrorProcNotFound, format_text("$$$ %s Not Found", std::string(kExports[i]).c_str()));
      return kCopyFailed;
    }
  }
  const auto init = reinterpret_cast<CP_initFn>(found[0]);
  const std::string log_folder =
      subkey_value(folder, zep::settings::kSchedulerSubkey, zep::settings::kDebugLogPath).value_or("");
  if (init(log_folder.c_str()) == 0) {
    // The library stays loaded until free(); no entry is used.
    log_line(table, kCopyInitRefused, "$$$ CP_Init Failure");
    return kCopyInitRefused;
  }
  init_ = init;
  start_job_ = reinterpret_cast<CP_StartJobFn>(found[1]);
  send_data_ = reinterpret_cast<CP_SendDataFn>(found[2]);
  end_job_ = reinterpret_cast<CP_EndJobFn>(found[3]);
  abort_job_ = reinterpret_cast<CP_AbortJobFn>(found[4]);
  return kCopyDone;
}

void CopyApi::free() {
  clear_entries();
  library_.close();
}

void CopyApi::clear_entries() {
  init_ = nullptr;
  start_job_ = nullptr;
  send_data_ = nullptr;
  end_job_ = nullptr;
  abort_job_ = nullptr;
}

int32_t CopyApi::start_job(int32_t& job_id, int32_t copies) {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, format_text(">>> COPY-API CP_StartJob Start(numCopies:%d)", copies));
  int32_t result = kCopyFailed;
  if (start_job_ != nullptr && start_job_(&job_id, copies) != 0) result = kCopyDone;
  // A job that did not start has no identifier, whatever the library left there.
  if (result != kCopyDone) job_id = 0;
  log_line(table, result, format_text("<<< COPY-API CP_StartJob End  (JobID:%d Result:%d)", job_id, result));
  return result;
}

int32_t CopyApi::send_data(int32_t job_id, const std::string& path) {
  return job_call("CP_SendData", format_text("JobID:%d %s", job_id, path.c_str()), job_id,
                  send_data_ != nullptr ? [&] { return send_data_(job_id, path.c_str()); } : JobEntry{});
}

int32_t CopyApi::end_job(int32_t job_id) {
  return job_call("CP_EndJob", format_text("JobID:%d", job_id), job_id,
                  end_job_ != nullptr ? [&] { return end_job_(job_id); } : JobEntry{});
}

int32_t CopyApi::abort_job(int32_t job_id) {
  return job_call("CP_AbortJob", format_text("JobID:%d", job_id), job_id,
                  abort_job_ != nullptr ? [&] { return abort_job_(job_id); } : JobEntry{});
}

int32_t CopyApi::job_call(const char* entry, const std::string& arguments, int32_t job_id, const JobEntry& call) {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, format_text(">>> COPY-API %s Start(%s)", entry, arguments.c_str()));
  const int32_t result = call && call() != 0 ? kCopyDone : kCopyFailed;
  log_line(table, result, format_text("<<< COPY-API %s End  (JobID:%d Result:%d)", entry, job_id, result));
  return result;
}

}  // namespace zep::scheduler
