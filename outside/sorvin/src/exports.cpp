// The exports of Sorvin.so: start, stop and move the one LPD service of the
// process. The service object is owned here, under `g_service_mutex`; the
// mutex is never held while the service thread is joined, so a callback that
// calls SorvinPathChange cannot deadlock a concurrent SorvinEnd.
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "lpd_service.h"
#include "zep/lpr_records.h"
#include "zep/sorvin.h"

namespace {

std::mutex g_service_mutex;
std::unique_ptr<zep::sorvin::LpdService> g_service;  // guarded by g_service_mutex

// An absolute path of an existing folder, else empty.
std::filesystem::path receive_folder(const char* folder) {
  if (folder == nullptr || folder[0] != '/') return {};
  std::error_code error;
  std::filesystem::path path(folder);
  return std::filesystem::is_directory(path, error) ? path : std::filesystem::path();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t SorvinStart(int32_t tcp_port, const char* folder,
                                                                     LprReceiveCallback callback) {
  using namespace zep::sorvin;
  std::filesystem::path path = receive_folder(folder);
  if (callback == nullptr || tcp_port <= 0 || tcp_port > 65535 || path.empty()) return kBadArgument;
  try {
    std::lock_guard lock(g_service_mutex);
    if (g_service) return kAlreadyRunning;
    int32_t error = kOk;
    g_service = LpdService::start(tcp_port, path, callback, error);
    return error;
  } catch (const std::exception&) {
    return kListenFailed;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t SorvinEnd() {
  using namespace zep::sorvin;
  std::unique_ptr<LpdService> stopping;
  {
    std::lock_guard lock(g_service_mutex);
    if (!g_service) return kNotRunning;
    if (g_service->on_service_thread()) return kInCallback;
    stopping = std::move(g_service);
  }
  stopping.reset();  // joins the service thread: no callback after this
  return kOk;
}

extern "C" __attribute__((visibility("default"))) int32_t SorvinPathChange(const char* folder) {
  using namespace zep::sorvin;
  std::filesystem::path path = receive_folder(folder);
  if (path.empty()) return kBadArgument;
  try {
    std::lock_guard lock(g_service_mutex);
    if (!g_service) return kNotRunning;
    g_service->change_folder(path);
    return kOk;
  } catch (const std::exception&) {
    return kBadArgument;
  }
}
