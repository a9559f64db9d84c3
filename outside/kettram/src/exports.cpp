// The exports of Kettram.so: start and stop the one address-registration
// service of the process. The service object is owned here, under
// `g_service_mutex`; the mutex is not held while the service thread is
// joined, so a callback that asks for the stop is refused rather than
// deadlocked.
#include <exception>
#include <memory>
#include <mutex>

#include "registration_service.h"
#include "zep/kettram.h"

namespace {

std::mutex g_service_mutex;
std::unique_ptr<zep::kettram::RegistrationService> g_service;  // guarded by g_service_mutex

}  // namespace

// The lease is accepted as the callers give it: this service only answers
// requests and announces nothing, so there is no registration to renew.
extern "C" __attribute__((visibility("default"))) int32_t NS_autoreg_initialize(
    int32_t udp_port, int32_t group_id, int32_t /*lease_seconds*/, KettramAddressCallback callback) {
  if (callback == nullptr || udp_port <= 0 || udp_port > 65535) return KETTRAM_NOT_STARTED;
  try {
    std::lock_guard lock(g_service_mutex);
    if (g_service) return KETTRAM_NOT_STARTED;
    g_service = zep::kettram::RegistrationService::start(udp_port, static_cast<uint32_t>(group_id), callback);
    return g_service ? KETTRAM_STARTED : KETTRAM_NOT_STARTED;
  } catch (const std::exception&) {
    return KETTRAM_NOT_STARTED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t NS_autoreg_terminate() {
  std::unique_ptr<zep::kettram::RegistrationService> stopping;
  {
    std::lock_guard lock(g_service_mutex);
    if (!g_service) return KETTRAM_NOT_RUNNING;
    if (g_service->on_service_thread()) return KETTRAM_IN_CALLBACK;
    stopping = std::move(g_service);
  }
  stopping.reset();  // joins the service thread: no callback after this
  return KETTRAM_STOPPED;
}
